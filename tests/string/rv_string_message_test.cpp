// RvString::FormatMessageA: numbered inserts and escapes as the platform's
// message formatter reads them (Windows: the platform itself under Wine;
// natively the stand-in, which follows the same syntax).
#include "string/rv_string.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/string/string_probe.h"

namespace {

// The formatter is a captureless lambda because the arguments are variadic and differ in number
// and type from case to case.
struct MessageCase {
  const char* name;
  void (*format)(RvString& s);
  const char* text;
};

// An insert without a conversion between exclamation marks is read as text, so "%1!s!%1" uses the
// same argument twice and gives "rr". Insert numbers stop at two digits: "%100" is insert 10, here
// "j", followed by a plain "0". A bare line feed becomes CR LF, while an existing CR LF is not
// doubled.
const MessageCase kMessageCases[] = {
    {"plain text", [](RvString& s) { s.FormatMessageA("Vardeck Setup"); }, "Vardeck Setup"},
    {"inserts in order", [](RvString& s) { s.FormatMessageA("%1 and %2", "x", "y"); }, "x and y"},
    {"inserts reversed", [](RvString& s) { s.FormatMessageA("%2 and %1", "x", "y"); }, "y and x"},
    {"insert used twice", [](RvString& s) { s.FormatMessageA("%1!s!%1", "r"); }, "rr"},
    {"adjacent inserts", [](RvString& s) { s.FormatMessageA("%1%2", "a", "b"); }, "ab"},
    {"printf conversions", [](RvString& s) { s.FormatMessageA("%1!d! %2!5d! %3!-4s!|", 42, 7, "ab"); }, "42     7 ab  |"},
    {"hex conversions", [](RvString& s) { s.FormatMessageA("%1!x! %1!X!", 255); }, "ff FF"},
    {"size prefixes", [](RvString& s) { s.FormatMessageA("%1!lu! %2!hd!", 5ul, 3); }, "5 3"},
    {"character", [](RvString& s) { s.FormatMessageA("%1!c!", 'Q'); }, "Q"},
    {"precision", [](RvString& s) { s.FormatMessageA("%1!.2s!|", "abcdef"); }, "ab|"},
    {"two-digit insert",
     [](RvString& s) { s.FormatMessageA("%12", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"); }, "l"},
    {"inserts have two digits at most",
     [](RvString& s) { s.FormatMessageA("%100", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"); }, "j0"},
    {"line break escape", [](RvString& s) { s.FormatMessageA("a%nb"); }, "a\r\nb"},
    {"control escapes", [](RvString& s) { s.FormatMessageA("a%rb%tc"); }, "a\rb\tc"},
    {"literal escapes", [](RvString& s) { s.FormatMessageA("a%%b%.c%!d% e"); }, "a%b.c!d e"},
    {"other escaped character", [](RvString& s) { s.FormatMessageA("a%zb"); }, "azb"},
    {"end of message", [](RvString& s) { s.FormatMessageA("abc%0def"); }, "abc"},
    {"line feed", [](RvString& s) { s.FormatMessageA("line1\nline2"); }, "line1\r\nline2"},
    {"CR LF", [](RvString& s) { s.FormatMessageA("line1\r\nline2"); }, "line1\r\nline2"},
    {"8-bit text", [](RvString& s) { s.FormatMessageA("Ung\xfcltig %1", "\xe9t\xe9"); }, "Ung\xfcltig \xe9t\xe9"},
};

TEST(RvStringFormatMessage, InsertsAndEscapes) {
  for (const MessageCase& c : kMessageCases) {
    SCOPED_TRACE(c.name);
    // Starts with other text, so a result that was appended, or not stored at all, fails the
    // comparison.
    InspectableString s("previous");
    c.format(s);
    EXPECT_STREQ(s, c.text);
    // The comparison above stops at the first NUL; this one checks that the stored length agrees
    // with the text.
    EXPECT_EQ(s.GetLength(), static_cast<int>(std::string(c.text).size()));
  }
}

TEST(RvStringFormatMessage, SharedStringGetsItsOwnText) {
  InspectableString a("original");
  InspectableString b(a);
  b.FormatMessageA("%1!d! files", 3);
  EXPECT_STREQ(b, "3 files");
  EXPECT_STREQ(a, "original");
  // Writing to b must give up its reference to the common buffer, which takes the count from 2
  // back to 1.
  EXPECT_EQ(a.RefCount(), 1);
}

struct FailureCase {
  const char* name;
  void (*format)(RvString& s);
  unsigned long errorCode;  // 0: any code
};

// The first three messages break off in the middle of an insert or escape: nothing follows the
// percent sign, the conversion has no closing mark, or the message ends right after the opening
// mark. The empty message is well formed but also has to raise, with whatever code the platform
// gives.
const FailureCase kFailureCases[] = {
    {"percent at the end", [](RvString& s) { s.FormatMessageA("trail%"); }, 87},
    {"unterminated conversion", [](RvString& s) { s.FormatMessageA("%1!d", 1); }, 87},
    {"empty conversion end", [](RvString& s) { s.FormatMessageA("%1!", 1); }, 87},
    {"empty message", [](RvString& s) { s.FormatMessageA(""); }, 0},
};

TEST(RvStringFormatMessage, FailureRaisesAndLeavesTheStringUnchanged) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    InspectableString s("unchanged");
    InspectableString sharer(s);
    // Without this flag a call that does not throw would pass unnoticed, because the checks in the
    // handler would not run. The handler is written out, rather than using EXPECT_THROW, to read
    // the error code.
    bool raised = false;
    try {
      c.format(s);
    } catch (const RvFormatMessageError& error) {
      raised = true;
      if (c.errorCode != 0) {
        EXPECT_EQ(error.errorCode, c.errorCode);
      }
    }
    EXPECT_TRUE(raised);
    EXPECT_STREQ(s, "unchanged");
    // Equal text is not enough: the same address and a count of 2 show that the string was neither
    // copied nor detached before the failure.
    EXPECT_EQ(s.Chars(), sharer.Chars());
    EXPECT_EQ(s.RefCount(), 2);
  }
}

#if !defined(_WIN32)
// The stand-in reads each argument once, with one type.
TEST(RvStringFormatMessage, StandInRejectsOneArgumentReadAsTwoTypes) {
  // The first message reads one argument as text and as an integer, the second takes its width
  // from an argument, and the third asks for a floating-point conversion. One string serves all
  // three calls, so the final check covers each failure.
  RvString s("unchanged");
  EXPECT_THROW(s.FormatMessageA("%1!s! %1!d!", "x"), RvFormatMessageError);
  EXPECT_THROW(s.FormatMessageA("%1!*d!", 5, 3), RvFormatMessageError);
  EXPECT_THROW(s.FormatMessageA("%1!f!", 1.5), RvFormatMessageError);
  EXPECT_STREQ(s, "unchanged");
}
#endif

}  // namespace
