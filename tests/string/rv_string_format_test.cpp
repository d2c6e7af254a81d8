// RvString::Format: the formatted text and the buffer that the size estimate
// reserves (GetAllocLength right after Format).
//
// Runtime facts these tests rely on: natively glibc's printf; on Windows
// mingw-w64's own C99 printf (g++ defines __USE_MINGW_ANSI_STDIO=1 in C++
// mode), so "%s" of a null pointer prints "(null)", 'e' prints at least two
// exponent digits, 'E' and 'F' are conversions and "ll" is 64-bit on both.
// The form of "%p" differs and is not tested.
#include "string/rv_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/string/string_probe.h"

namespace {

std::string Text(const RvString& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

const char* NullText() {
  static const char* volatile nullText = nullptr;
  return nullText;
}

struct FormatCase {
  const char* name;
  void (*format)(RvString& s);
  std::string text;
  int allocLength;  // the estimate, or the measured length where it falls short
};

// Formats whose estimate suffices: the buffer is exactly the estimate.
const FormatCase kEstimateCases[] = {
    {"integer", [](RvString& s) { s.Format("%d", 5); }, "5", 32},
    {"name pattern", [](RvString& s) { s.Format("VDKSetup%d", 7); }, "VDKSetup7", 40},
    {"script name", [](RvString& s) { s.Format("%d.bat", 12345); }, "12345.bat", 36},
    {"null text", [](RvString& s) { s.Format("%s", NullText()); }, "(null)", 6},
    {"text", [](RvString& s) { s.Format("[%s]", "abc"); }, "[abc]", 5},
    {"empty text counts 1", [](RvString& s) { s.Format("%s", ""); }, "", 1},
    {"precision and width", [](RvString& s) { s.Format("%5.2s", "abcdef"); }, "   ab", 5},
    {"wider width", [](RvString& s) { s.Format("%10.3s", "abcdefgh"); }, "       abc", 10},
    {"width below text", [](RvString& s) { s.Format("%2s", "abcd"); }, "abcd", 4},
    {"left text", [](RvString& s) { s.Format("%-6s|", "ab"); }, "ab    |", 7},
    {"alternate hex", [](RvString& s) { s.Format("%#x", 255); }, "0xff", 34},
    {"alternate octal", [](RvString& s) { s.Format("%#o", 8); }, "010", 34},
    {"percent", [](RvString& s) { s.Format("%%"); }, "%", 1},
    {"percents around", [](RvString& s) { s.Format("a%%b%%"); }, "a%b%", 4},
    {"star width", [](RvString& s) { s.Format("%-*d", 40, 7); }, "7" + std::string(39, ' '), 40},
    {"star precision double", [](RvString& s) { s.Format("%.*f", 3, 1.5); }, "1.500", 128},
    {"character", [](RvString& s) { s.Format("%c", 'A'); }, "A", 2},
    {"character width", [](RvString& s) { s.Format("%4c", 'A'); }, "   A", 4},
    {"megabytes", [](RvString& s) { s.Format("%.1f MB", 12.34); }, "12.3 MB", 131},
    {"free space message", [](RvString& s) { s.Format("%c: %.1f MB / %.1f MB", 'C', 3.5, 10.0); },
     "C: 3.5 MB / 10.0 MB", 2 + 2 + 128 + 6 + 128 + 3},
    {"width plus precision", [](RvString& s) { s.Format("%30.10d", 42); }, std::string(20, ' ') + "0000000042", 40},
    {"flags", [](RvString& s) { s.Format("%+05d|% d", 42, 7); }, "+0042| 7", 32 + 1 + 32},
    {"size modifiers", [](RvString& s) { s.Format("%ld %hd %lu", 123L, static_cast<short>(-4), 5UL); }, "123 -4 5",
     32 + 1 + 32 + 1 + 32},
    {"upper hex", [](RvString& s) { s.Format("%X", 0xBEEFu); }, "BEEF", 32},
    {"exponent", [](RvString& s) { s.Format("%e", 1.0); }, "1.000000e+00", 128},
    {"general", [](RvString& s) { s.Format("%g|%G", 0.5, 1e-10); }, "0.5|1E-10", 128 + 1 + 128},
    {"long double", [](RvString& s) { s.Format("%Lf %s", 2.5L, "x"); }, "2.500000 x", 128 + 1 + 1},
    {"arguments in order", [](RvString& s) { s.Format("%s=%d;%c%s", "key", 10, '!', "end"); }, "key=10;!end",
     3 + 1 + 32 + 1 + 2 + 3},
    {"NUL character cuts", [](RvString& s) { s.Format("x%cy", '\0'); }, "x", 1 + 2 + 1},
    {"empty format", [](RvString& s) { s.Format(""); }, "", 0},
    {"hash beside a width", [](RvString& s) { s.Format("%#8x", 255); }, "    0xff", 34},
    {"several flags", [](RvString& s) { s.Format("%-+ 05d|", 3); }, "+3   |", 32 + 1},
    {"zero precision text", [](RvString& s) { s.Format("%.0s|", "abc"); }, "|", 3 + 1},
    {"empty precision text", [](RvString& s) { s.Format("%.s|", "abc"); }, "|", 3 + 1},
    {"character precision", [](RvString& s) { s.Format("%.1c", 'A'); }, "A", 1},
    {"star width and precision", [](RvString& s) { s.Format("%*.*s|", 6, 2, "abcdef"); }, "    ab|", 6 + 1},
    {"double then text", [](RvString& s) { s.Format("%e %s", 2.0, "ok"); }, "2.000000e+00 ok", 128 + 1 + 2},
    {"general then text", [](RvString& s) { s.Format("%g %s %d", 0.25, "ok", 3); }, "0.25 ok 3",
     128 + 1 + 2 + 1 + 32},
    {"l before f", [](RvString& s) { s.Format("%lf %s", 0.5, "x"); }, "0.500000 x", 128 + 1 + 1},
    {"h before d", [](RvString& s) { s.Format("%hd|%s", static_cast<short>(9), "y"); }, "9|y",
     32 + 1 + 1},
    {"script line", [](RvString& s) { s.Format("del \"%s\"\r\n", "C:\\T\\a b.txt"); },
     "del \"C:\\T\\a b.txt\"\r\n", 5 + 12 + 3},
};

TEST(RvStringFormat, EstimateReservesTheBuffer) {
  for (const FormatCase& c : kEstimateCases) {
    SCOPED_TRACE(c.name);
    InspectableString s;
    c.format(s);
    EXPECT_EQ(Text(s), c.text);
    EXPECT_EQ(s.GetAllocLength(), c.allocLength);
    EXPECT_EQ(s.Chars()[s.GetLength()], '\0');
    EXPECT_EQ(s.RefCount(), c.allocLength == 0 ? -2 : 1);
  }
}

// Formats whose text exceeds the estimate: the buffer grows to exactly the
// text, and nothing is written past it (AddressSanitizer checks natively).
const FormatCase kShortEstimateCases[] = {
    {"negative star width", [](RvString& s) { s.Format("%*d|", -40, 7); }, "7" + std::string(39, ' ') + "|", 41},
    {"negative star width text", [](RvString& s) { s.Format("%*s", -10, "ab"); }, "ab" + std::string(8, ' '), 10},
    {"negative star precision", [](RvString& s) { s.Format("%.*s", -1, "hello"); }, "hello", 5},
    {"precision above estimate", [](RvString& s) { s.Format("%.200e", 1.0); },
     "1." + std::string(200, '0') + "e+00", 206},
    {"negative with precision", [](RvString& s) { s.Format("%.40d", -5); }, "-" + std::string(39, '0') + "5", 41},
    {"long long then text", [](RvString& s) { s.Format("%lld %s", 1LL << 40, "tail"); }, "1099511627776 tail", 18},
    {"unknown conversion then text", [](RvString& s) { s.Format("%E|%s", 1.5, "x"); }, "1.500000E+00|x", 14},
    {"F conversion then text", [](RvString& s) { s.Format("%F|%s", 1.5, "ab"); }, "1.500000|ab", 11},
#if defined(_WIN32)
    // The runtime's I64 prefix is unknown to the estimate, which then reads
    // no further argument: on 32-bit the text pointer is not read from half
    // of the 64-bit value.
    {"I64 then text", [](RvString& s) { s.Format("%I64d %s", 1LL << 40, "tail"); }, "1099511627776 tail", 18},
#endif
};

TEST(RvStringFormat, ShortEstimateGrowsToTheText) {
  for (const FormatCase& c : kShortEstimateCases) {
    SCOPED_TRACE(c.name);
    InspectableString s;
    c.format(s);
    EXPECT_EQ(Text(s), c.text);
    EXPECT_EQ(s.GetLength(), static_cast<int>(c.text.size()));
    EXPECT_EQ(s.GetAllocLength(), c.allocLength);
  }
}

TEST(RvStringFormat, LargeFixedValueIsComplete) {
  InspectableString s;
  s.Format("%f", 1e300);
  EXPECT_EQ(s.GetLength(), 301 + 7);
  EXPECT_EQ(s.GetAllocLength(), s.GetLength());
  EXPECT_EQ(Text(s).substr(0, 20), "10000000000000000525");
  EXPECT_EQ(Text(s).substr(301), ".000000");
}

TEST(RvStringFormat, PrivateBufferLargerThanTheEstimateIsKept) {
  InspectableString s;
  s.GetBuffer(100);
  s.ReleaseBuffer(0);
  char* buffer = s.GetBuffer(0);
  s.Format("%d", 5);
  EXPECT_EQ(s.Chars(), buffer);
  EXPECT_EQ(s.GetAllocLength(), 100);
  EXPECT_STREQ(s, "5");

  // Text that exceeds the estimate (32) but fits the buffer stays in it too.
  s.Format("%*d", -60, 1);
  EXPECT_EQ(s.Chars(), buffer);
  EXPECT_EQ(s.GetLength(), 60);
  EXPECT_EQ(s.GetAllocLength(), 100);

  // Text larger than the buffer grows it to exactly the text.
  s.Format("%*d", -150, 1);
  EXPECT_EQ(s.GetLength(), 150);
  EXPECT_EQ(s.GetAllocLength(), 150);
  EXPECT_EQ(Text(s), "1" + std::string(149, ' '));
}

TEST(RvStringFormat, SmallerPrivateBufferGrowsToTheEstimate) {
  InspectableString s("abcdef");
  s.Format("%d", 12);
  EXPECT_EQ(s.GetAllocLength(), 32);
  EXPECT_STREQ(s, "12");
}

TEST(RvStringFormat, SharedStringGetsABufferOfItsOwn) {
  InspectableString a("original");
  InspectableString b(a);
  b.Format("%s!", "new");
  EXPECT_STREQ(a, "original");
  EXPECT_STREQ(b, "new!");
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(b.RefCount(), 1);
}

// The string itself as an argument: the text is read before it is replaced,
// and the buffer ends as it would after formatting an unrelated copy of the
// text. Under AddressSanitizer a read of the freed old buffer fails the test.
struct SelfFormatCase {
  const char* name;
  int room;  // allocated length of the "abcdef" string before Format
  enum { Private, Shared, Locked } state;
  void (*format)(RvString& s);
  std::string text;
  int allocLength;  // after Format
  bool keepsBuffer;
};

const SelfFormatCase kSelfFormatCases[] = {
    {"shorter", 6, SelfFormatCase::Private, [](RvString& s) { s.Format("%.3s", static_cast<const char*>(s)); },
     "abc", 6, true},
    {"same length", 6, SelfFormatCase::Private, [](RvString& s) { s.Format("%s", static_cast<const char*>(s)); },
     "abcdef", 6, true},
    {"growing across a reallocation", 6, SelfFormatCase::Private,
     [](RvString& s) { s.Format("%s!", static_cast<const char*>(s)); }, "abcdef!", 7, false},
    {"twice, growing", 6, SelfFormatCase::Private,
     [](RvString& s) { s.Format("%s-%s", static_cast<const char*>(s), static_cast<const char*>(s)); },
     "abcdef-abcdef", 13, false},
    {"growing into spare room", 40, SelfFormatCase::Private,
     [](RvString& s) { s.Format("[%s]", static_cast<const char*>(s)); }, "[abcdef]", 40, true},
    {"the middle of the text", 6, SelfFormatCase::Private,
     [](RvString& s) { s.Format("%s%s", static_cast<const char*>(s) + 4, static_cast<const char*>(s)); },
     "efabcdef", 8, false},
    {"beyond the estimate, formatted twice", 6, SelfFormatCase::Private,
     [](RvString& s) { s.Format("%*s|%s", -10, static_cast<const char*>(s), static_cast<const char*>(s)); },
     "abcdef    |abcdef", 17, false},
    {"beyond the estimate within the room", 20, SelfFormatCase::Private,
     [](RvString& s) { s.Format("%*s|", -12, static_cast<const char*>(s)); }, "abcdef      |", 20, true},
    {"after a conversion the estimate cannot follow", 6, SelfFormatCase::Private,
     [](RvString& s) { s.Format("%lld %s", 1LL << 40, static_cast<const char*>(s)); }, "1099511627776 abcdef", 20,
     false},
    {"shared, shorter", 6, SelfFormatCase::Shared,
     [](RvString& s) { s.Format("%.2s", static_cast<const char*>(s)); }, "ab", 2, false},
    {"shared, growing", 6, SelfFormatCase::Shared,
     [](RvString& s) { s.Format("%s!", static_cast<const char*>(s)); }, "abcdef!", 7, false},
    {"locked, shorter", 6, SelfFormatCase::Locked,
     [](RvString& s) { s.Format("<%.3s>", static_cast<const char*>(s)); }, "<abc>", 6, true},
    {"locked, growing", 6, SelfFormatCase::Locked,
     [](RvString& s) { s.Format("%s%s", static_cast<const char*>(s), static_cast<const char*>(s)); },
     "abcdefabcdef", 12, false},
};

TEST(RvStringFormat, TheStringItselfAsAnArgument) {
  for (const SelfFormatCase& c : kSelfFormatCases) {
    SCOPED_TRACE(c.name);
    InspectableString s("abcdef");
    s.GetBuffer(c.room);
    s.ReleaseBuffer(-1);
    InspectableString sharer;
    if (c.state == SelfFormatCase::Shared) sharer = s;
    if (c.state == SelfFormatCase::Locked) s.LockBuffer();
    const char* before = s.Chars();
    c.format(s);
    EXPECT_EQ(Text(s), c.text);
    EXPECT_EQ(s.GetAllocLength(), c.allocLength);
    EXPECT_EQ(s.Chars() == before, c.keepsBuffer);
    EXPECT_EQ(s.Chars()[s.GetLength()], '\0');
    EXPECT_EQ(s.RefCount(), c.state == SelfFormatCase::Locked && c.keepsBuffer ? -1 : 1);
    if (c.state == SelfFormatCase::Shared) {
      EXPECT_STREQ(sharer, "abcdef");
      EXPECT_EQ(sharer.RefCount(), 1);
    }
    if (s.RefCount() == -1) s.UnlockBuffer();
  }
}

TEST(RvStringFormat, FormatIntoAnEmptyStringLeavesTheSharedEmptyStringIntact) {
  InspectableString s;
  s.Format("");
  EXPECT_TRUE(s.IsSharedEmpty());
  InspectableString t("abc");
  t.Format("%s", "");
  EXPECT_EQ(t.GetLength(), 0);
  const RvString& empty = RvGetEmptyString();
  EXPECT_EQ(empty.GetLength(), 0);
  EXPECT_EQ(empty.GetAllocLength(), 0);
  EXPECT_EQ(static_cast<const char*>(empty)[0], '\0');
}

TEST(RvStringFormat, TrailingPercentIsEstimatedWithoutReadingPastTheEnd) {
  // The runtimes disagree on the text of a lone '%' at the end; the estimate
  // covers the text before it and the string stays consistent.
  const char* formats[] = {"abc%", "abc%-", "abc%5", "abc%.", "abc%.*", "abc%l", "abc%#"};
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    InspectableString s;
    s.Format(format, 1, 2);
    EXPECT_GE(s.GetAllocLength(), s.GetLength());
    EXPECT_EQ(s.Chars()[s.GetLength()], '\0');
    EXPECT_EQ(std::strlen(s.Chars()), static_cast<std::size_t>(s.GetLength()));
  }
  InspectableString exact;
  exact.Format("abc%");
  EXPECT_LE(exact.GetLength(), 4);
}

void CallFormatV(RvString& s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  s.FormatV(format, args);
  va_end(args);
}

TEST(RvStringFormat, FormatVTakesAnArgumentList) {
  InspectableString s;
  CallFormatV(s, "%s-%d-%.2f", "a", 3, 0.25);
  EXPECT_STREQ(s, "a-3-0.25");
  EXPECT_EQ(s.GetAllocLength(), 1 + 1 + 32 + 1 + 128);
  CallFormatV(s, "%*s", -3, "x");  // grows: the list is read again from the start
  EXPECT_STREQ(s, "x  ");
}

TEST(RvStringFormat, PointerHasItsOwnEstimate) {
  InspectableString s;
  int value = 0;
  s.Format("%p", static_cast<void*>(&value));
  EXPECT_EQ(s.GetAllocLength(), 32);
  EXPECT_GT(s.GetLength(), 0);
}

}  // namespace
