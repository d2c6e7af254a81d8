// RvString: searching, extraction, case and order, SetAt, trimming, Delete,
// Insert, Remove and the 16-bit view; results and buffer rules.
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "string/rv_string.h"
#include "tests/string/rv_string_test_util.h"

using namespace std::literals;
using rvtest::ExpectConsistent;
using rvtest::IsSharedEmpty;
using rvtest::Make;
using rvtest::MakeWithRoom;
using rvtest::RefCount;
using rvtest::SharesBuffer;
using rvtest::Text;

namespace {

// --- Searching -------------------------------------------------------------------

enum class FindKind { Char, CharFrom, Sub, SubFrom, Reverse, OneOf };

// One row of the search table. The kind decides which fields count: start is read only by CharFrom
// and SubFrom, and the unused ones hold 0 or null.
struct FindCase {
  std::string_view text;
  FindKind kind;
  char ch;
  const char* sub;  // sub or set
  int start;
  int expected;
};

// The forms without a start call their own overloads instead of passing 0, since the results can
// differ: on an empty string Find of NUL gives 0, but with start 0 it gives -1.
int RunFind(const RvString& s, const FindCase& c) {
  switch (c.kind) {
    case FindKind::Char: return s.Find(c.ch);
    case FindKind::CharFrom: return s.Find(c.ch, c.start);
    case FindKind::Sub: return s.Find(c.sub);
    case FindKind::SubFrom: return s.Find(c.sub, c.start);
    case FindKind::Reverse: return s.ReverseFind(c.ch);
    case FindKind::OneOf: return s.FindOneOf(c.sub);
  }
  // No row expects -99, so a kind without a case above would fail its row instead of passing as
  // "not found".
  return -99;
}

TEST(RvStringFind, Table) {
  // The terminator counts as findable, so NUL in "abc" is at 3. A start equal to the length fails
  // for a character but succeeds for an empty substring: in "abcabc" the empty text is found from
  // 6 at 6, and from 7 not at all.
  const FindCase cases[] = {
      {"abc", FindKind::Char, '\0', nullptr, 0, 3},
      {"abc", FindKind::Reverse, '\0', nullptr, 0, 3},
      {"abc", FindKind::Sub, 0, "", 0, 0},
      {"abc", FindKind::SubFrom, 0, "", 3, 3},
      {"abc", FindKind::CharFrom, 'c', nullptr, 3, -1},
      {"abc", FindKind::SubFrom, 0, "c", 4, -1},
      {"abc", FindKind::OneOf, 0, "", 0, -1},
      {"abcb", FindKind::CharFrom, 'b', nullptr, 2, 3},
      {"abcb", FindKind::Reverse, 'b', nullptr, 0, 3},
      {"abcb", FindKind::Char, 'b', nullptr, 0, 1},
      {"abcb", FindKind::Char, 'x', nullptr, 0, -1},
      {"abcb", FindKind::CharFrom, 'a', nullptr, 1, -1},
      {"abcb", FindKind::CharFrom, 'b', nullptr, 3, 3},
      {"abcb", FindKind::CharFrom, '\0', nullptr, 1, 4},
      {"abcabc", FindKind::Sub, 0, "ca", 0, 2},
      {"abcabc", FindKind::Sub, 0, "abcabcd", 0, -1},
      {"abcabc", FindKind::SubFrom, 0, "abc", 1, 3},
      {"abcabc", FindKind::SubFrom, 0, "abc", 3, 3},
      {"abcabc", FindKind::SubFrom, 0, "abc", 4, -1},
      {"abcabc", FindKind::SubFrom, 0, "", 6, 6},
      {"abcabc", FindKind::SubFrom, 0, "", 7, -1},
      {"abcabc", FindKind::OneOf, 0, "xc", 0, 2},
      {"abcabc", FindKind::OneOf, 0, "xyz", 0, -1},
      {"", FindKind::Char, 'a', nullptr, 0, -1},
      {"", FindKind::Char, '\0', nullptr, 0, 0},
      {"", FindKind::CharFrom, '\0', nullptr, 0, -1},
      {"", FindKind::Sub, 0, "", 0, 0},
      {"", FindKind::SubFrom, 0, "", 0, 0},
      {"", FindKind::Reverse, 'a', nullptr, 0, -1},
      // Bytes from 0x80 up are found as themselves.
      {"a\xE9z\xE9", FindKind::Char, '\xE9', nullptr, 0, 1},
      {"a\xE9z\xE9", FindKind::Reverse, '\xE9', nullptr, 0, 3},
      {"a\xE9z\xE9", FindKind::CharFrom, '\xE9', nullptr, 2, 3},
      {"a\xE9z\xE9", FindKind::OneOf, 0, "\xE9", 0, 1},
      // A negative start searches from the beginning.
      {"abcb", FindKind::CharFrom, 'a', nullptr, -1, 0},
      {"abcb", FindKind::CharFrom, 'b', nullptr, INT_MIN, 1},
      {"abcb", FindKind::SubFrom, 0, "ab", -3, 0},
      {"abcb", FindKind::SubFrom, 0, "cb", INT_MIN, 2},
      {"abcb", FindKind::SubFrom, 0, "", -1, 0},
      // Searches stop at the first NUL; positions count from the start.
      {"ab\0cb"sv, FindKind::Char, '\0', nullptr, 0, 2},
      {"ab\0cb"sv, FindKind::Char, 'c', nullptr, 0, -1},
      {"ab\0cb"sv, FindKind::Reverse, 'b', nullptr, 0, 1},
      {"ab\0cb"sv, FindKind::Reverse, '\0', nullptr, 0, 2},
      {"ab\0cb"sv, FindKind::CharFrom, 'b', nullptr, 2, -1},
      {"ab\0cb"sv, FindKind::CharFrom, 'b', nullptr, 3, 4},
      {"ab\0cb"sv, FindKind::Sub, 0, "cb", 0, -1},
      {"ab\0cb"sv, FindKind::SubFrom, 0, "cb", 3, 3},
      {"ab\0cb"sv, FindKind::OneOf, 0, "c", 0, -1},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" kind "
                                    << static_cast<int>(c.kind) << " start " << c.start);
    const RvString s = Make(c.text);
    EXPECT_EQ(RunFind(s, c), c.expected);
    // Compares the full length, so a search that wrote into the buffer, even behind a NUL, would
    // show up here.
    EXPECT_EQ(Text(s), c.text);
  }
}

TEST(RvStringFind, SearchingLeavesASharedBufferShared) {
  const RvString a("abcabc");
  const RvString b(a);
  EXPECT_EQ(b.Find("ca"), 2);
  // The result counts from the beginning of the string and not from the start argument: the second
  // c of "abcabc" is at 5, not at 2.
  EXPECT_EQ(b.Find('c', 3), 5);
  EXPECT_EQ(b.ReverseFind('a'), 3);
  EXPECT_EQ(b.FindOneOf("c"), 2);
  EXPECT_TRUE(SharesBuffer(a, b));
  // Still exactly the two owners a and b, so no search kept a reference or dropped one.
  EXPECT_EQ(RefCount(a), 2);
}

// --- Extraction ----------------------------------------------------------------------

enum class ExtractKind { Mid2, Mid1, Left, Right, Including, Excluding };

// One row of the extraction table. a is the start for both Mid forms and the count for Left and
// Right; b is the count and is read by Mid2 alone, so its 0 in other rows does not mean "no
// characters".
struct ExtractCase {
  std::string_view text;
  ExtractKind kind;
  int a;
  int b;
  const char* set;
  std::string_view expected;
};

RvString RunExtract(const RvString& s, const ExtractCase& c) {
  switch (c.kind) {
    case ExtractKind::Mid2: return s.Mid(c.a, c.b);
    case ExtractKind::Mid1: return s.Mid(c.a);
    case ExtractKind::Left: return s.Left(c.a);
    case ExtractKind::Right: return s.Right(c.a);
    case ExtractKind::Including: return s.SpanIncluding(c.set);
    case ExtractKind::Excluding: return s.SpanExcluding(c.set);
  }
  return RvString();
}

TEST(RvStringExtract, Table) {
  // A negative start is moved to 0 without shortening the count, so Mid(-2, 3) gives "abc" and not
  // "a". Mid(2, INT_MAX) must give "cdef" although start plus count does not fit in an int, so the
  // count has to be limited without forming that sum.
  const ExtractCase cases[] = {
      {"abcdef", ExtractKind::Mid2, -2, 3, nullptr, "abc"},
      {"abcdef", ExtractKind::Mid2, 4, 10, nullptr, "ef"},
      {"abcdef", ExtractKind::Mid2, 7, 1, nullptr, ""},
      {"abcdef", ExtractKind::Mid2, 6, 1, nullptr, ""},
      {"abcdef", ExtractKind::Mid2, 1, -4, nullptr, ""},
      {"abcdef", ExtractKind::Mid2, 1, 0, nullptr, ""},
      {"abcdef", ExtractKind::Mid2, 0, 6, nullptr, "abcdef"},
      {"abcdef", ExtractKind::Mid2, 2, 2, nullptr, "cd"},
      {"abcdef", ExtractKind::Mid2, 2, INT_MAX, nullptr, "cdef"},
      {"abcdef", ExtractKind::Mid2, INT_MIN, INT_MAX, nullptr, "abcdef"},
      {"abcdef", ExtractKind::Mid2, INT_MAX, INT_MAX, nullptr, ""},
      {"abcdef", ExtractKind::Mid1, 2, 0, nullptr, "cdef"},
      {"abcdef", ExtractKind::Mid1, -3, 0, nullptr, "abcdef"},
      {"abcdef", ExtractKind::Mid1, INT_MIN, 0, nullptr, "abcdef"},
      {"abcdef", ExtractKind::Mid1, 6, 0, nullptr, ""},
      {"abcdef", ExtractKind::Mid1, 9, 0, nullptr, ""},
      {"abcdef", ExtractKind::Left, -1, 0, nullptr, ""},
      {"abcdef", ExtractKind::Left, 0, 0, nullptr, ""},
      {"abcdef", ExtractKind::Left, 2, 0, nullptr, "ab"},
      {"abcdef", ExtractKind::Left, 10, 0, nullptr, "abcdef"},
      {"abcdef", ExtractKind::Right, 2, 0, nullptr, "ef"},
      {"abcdef", ExtractKind::Right, -1, 0, nullptr, ""},
      {"abcdef", ExtractKind::Right, 10, 0, nullptr, "abcdef"},
      {"abcdef", ExtractKind::Right, INT_MAX, 0, nullptr, "abcdef"},
      {"cabbage", ExtractKind::Including, 0, 0, "abc", "cabba"},
      {"cabbage", ExtractKind::Including, 0, 0, "", ""},
      {"cabbage", ExtractKind::Including, 0, 0, "x", ""},
      {"cabbage", ExtractKind::Including, 0, 0, "abcegx", "cabbage"},
      {"key;value", ExtractKind::Excluding, 0, 0, ";,", "key"},
      {"key;value", ExtractKind::Excluding, 0, 0, "", "key;value"},
      {"key;value", ExtractKind::Excluding, 0, 0, "k", ""},
      {"", ExtractKind::Mid2, 0, 5, nullptr, ""},
      {"", ExtractKind::Right, 3, 0, nullptr, ""},
      // NUL characters within the length are kept by the position forms; the
      // set forms stop at the first NUL.
      {"a\0bc"sv, ExtractKind::Mid2, 1, 3, nullptr, "\0bc"sv},
      {"a\0bc"sv, ExtractKind::Right, 2, 0, nullptr, "bc"},
      {"a\0bc"sv, ExtractKind::Left, 4, 0, nullptr, "a\0bc"sv},
      {"ab\0ab"sv, ExtractKind::Including, 0, 0, "ab", "ab"},
      {"ab\0ab"sv, ExtractKind::Excluding, 0, 0, "x", "ab"},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" kind "
                                    << static_cast<int>(c.kind) << " a " << c.a << " b " << c.b);
    const RvString s = Make(c.text);
    const RvString result = RunExtract(s, c);
    EXPECT_EQ(Text(result), c.expected);
    EXPECT_EQ(Text(s), c.text);
    ExpectConsistent(result);
    // Empty results must refer to the common empty string, so extracting nothing costs no buffer.
    // Code that changes this has to keep empty strings from getting buffers of their own.
    if (c.expected.empty()) {
      EXPECT_TRUE(IsSharedEmpty(result));
    } else {
      // A buffer of its own, exactly as long as the result.
      EXPECT_FALSE(SharesBuffer(result, s));
      EXPECT_EQ(RefCount(result), 1);
      EXPECT_EQ(result.GetAllocLength(), result.GetLength());
    }
  }
}

TEST(RvStringExtract, WholeTextResultsNeverShareTheSource) {
  RvString s("abcdef");
  const RvString copy(s);  // the source is shared, too
  // Each call asks for at least the whole text, by an exact count, a count past the end or a set
  // that matches throughout. This is where returning a shared reference would be tempting, and the
  // test rules it out.
  const RvString whole[] = {s.Left(10), s.Right(6), s.Mid(0), s.Mid(-1, 100),
                            s.SpanIncluding("abcdef"), s.SpanExcluding("xyz")};
  for (const RvString& r : whole) {
    EXPECT_EQ(Text(r), "abcdef");
    EXPECT_FALSE(SharesBuffer(r, s));
    EXPECT_EQ(RefCount(r), 1);
  }
  // Only s and copy hold the source buffer; the six results added no reference to it.
  EXPECT_EQ(RefCount(s), 2);
}

TEST(RvStringExtract, FromALockedString) {
  RvString s("abcdef");
  // Locking sets the reference count to -1, which the check below reads back. Extraction must
  // neither end the lock nor pass that mark on to the result, whose count is an ordinary 1.
  s.LockBuffer();
  const RvString mid = s.Mid(1, 2);
  EXPECT_EQ(Text(mid), "bc");
  EXPECT_EQ(RefCount(mid), 1);
  EXPECT_EQ(RefCount(s), -1);
  s.UnlockBuffer();
}

// --- Case, order, single characters ------------------------------------------------------

enum class EditKind { Upper, Lower, Reverse };

// One row of the edit table; the expected text includes what lies behind an embedded NUL.
struct EditCase {
  std::string_view text;
  EditKind kind;
  std::string_view expected;
};

TEST(RvStringCase, Table) {
  // The signs @ [ ` { are the direct neighbours of A, Z, a and z in ASCII, so a range that is off
  // by one would change them. Bytes from 0x80 up keep their value, and the edits end at the first
  // NUL: "ab", NUL, "cd" reversed is "ba", NUL, "cd".
  const EditCase cases[] = {
      {"Hello, World 09@[`{", EditKind::Upper, "HELLO, WORLD 09@[`{"},
      {"Hello, World 09@[`{", EditKind::Lower, "hello, world 09@[`{"},
      {"azAZ", EditKind::Upper, "AZAZ"},
      {"azAZ", EditKind::Lower, "azaz"},
      {"\xE9", EditKind::Upper, "\xE9"},
      {"\xE9", EditKind::Lower, "\xE9"},
      {"\xC9\xE9\xFF\xDF", EditKind::Upper, "\xC9\xE9\xFF\xDF"},
      {"\xC9\xE9\xFF\xDF", EditKind::Lower, "\xC9\xE9\xFF\xDF"},
      {"ab\0cd"sv, EditKind::Upper, "AB\0cd"sv},
      {"AB\0CD"sv, EditKind::Lower, "ab\0CD"sv},
      {"abc", EditKind::Reverse, "cba"},
      {"abcd", EditKind::Reverse, "dcba"},
      {"a", EditKind::Reverse, "a"},
      {"", EditKind::Reverse, ""},
      {"", EditKind::Upper, ""},
      {"ab\0cd"sv, EditKind::Reverse, "ba\0cd"sv},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" kind "
                                    << static_cast<int>(c.kind));
    RvString s = Make(c.text);
    switch (c.kind) {
      case EditKind::Upper: s.MakeUpper(); break;
      case EditKind::Lower: s.MakeLower(); break;
      case EditKind::Reverse: s.MakeReverse(); break;
    }
    EXPECT_EQ(Text(s), c.expected);
    ExpectConsistent(s);
  }
}

TEST(RvStringCase, SharedBufferIsCopiedBeforeTheChange) {
  for (EditKind kind : {EditKind::Upper, EditKind::Lower, EditKind::Reverse}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Spare room in the shared buffer does not carry over to the copy.
    RvString a = MakeWithRoom("aBc", 20);
    // Copying shares the buffer, so the edit below has to detach b first or it would change a as
    // well.
    RvString b(a);
    switch (kind) {
      case EditKind::Upper: b.MakeUpper(); break;
      case EditKind::Lower: b.MakeLower(); break;
      case EditKind::Reverse: b.MakeReverse(); break;
    }
    EXPECT_EQ(Text(a), "aBc");
    // The mixed case of "aBc" makes this check work for the three kinds, which give "ABC", "abc"
    // and "cBa". With "abc", lowering would change nothing.
    EXPECT_NE(Text(b), "aBc");
    EXPECT_FALSE(SharesBuffer(a, b));
    EXPECT_EQ(RefCount(a), 1);
    EXPECT_EQ(RefCount(b), 1);
    EXPECT_EQ(b.GetAllocLength(), 3);
    EXPECT_EQ(a.GetAllocLength(), 20);
  }
}

TEST(RvStringCase, PrivateAndLockedBuffersAreChangedInPlace) {
  RvString s = MakeWithRoom("abc", 20);
  // Remembers the buffer address. EXPECT_EQ on two char pointers compares the addresses and not
  // the text, so an equal pointer later means that the buffer was not replaced.
  const char* before = s;
  s.MakeUpper();
  EXPECT_EQ(static_cast<const char*>(s), before);
  EXPECT_EQ(s.GetAllocLength(), 20);

  // Under a lock the caller holds this pointer, so the edits have to work in the same buffer for
  // it to stay usable.
  char* locked = s.LockBuffer();
  s.MakeLower();
  s.MakeReverse();
  EXPECT_EQ(static_cast<const char*>(s), locked);
  // The count is still the lock mark, so neither edit ended the lock or treated the buffer as
  // shared.
  EXPECT_EQ(RefCount(s), -1);
  EXPECT_EQ(Text(s), "cba");
  s.UnlockBuffer();
}

TEST(RvStringSetAt, ChangesOnlyThisString) {
  RvString a("abc");
  RvString b(a);
  // The write goes to b's own copy. Without detaching first, a would read "axc" too.
  b.SetAt(1, 'x');
  EXPECT_EQ(Text(b), "axc");
  EXPECT_EQ(Text(a), "abc");
  EXPECT_FALSE(SharesBuffer(a, b));
  EXPECT_EQ(b.GetAllocLength(), 3);

  // A NUL keeps the length.
  b.SetAt(2, '\0');
  EXPECT_EQ(b.GetLength(), 3);
  EXPECT_EQ(Text(b), "ax\0"sv);
  // As a C string the text now ends after "ax", while the length still counts three characters.
  // Code that takes strlen for the length would disagree with GetLength here.
  EXPECT_STREQ(static_cast<const char*>(b), "ax");
  ExpectConsistent(b);
}

// --- Trimming -----------------------------------------------------------------------

enum class TrimKind { Right, RightChar, RightSet, Left, LeftChar, LeftSet };

// One row of the trim table. ch is read by the two Char kinds and set by the two Set kinds; the
// white space kinds read neither.
struct TrimCase {
  std::string_view text;
  TrimKind kind;
  char ch;
  const char* set;
  std::string_view expected;
};

// Changes s in place. The static types of ch and set choose the overload, so a null set still
// reaches the form that takes a set.
void RunTrim(RvString& s, const TrimCase& c) {
  switch (c.kind) {
    case TrimKind::Right: s.TrimRight(); break;
    case TrimKind::RightChar: s.TrimRight(c.ch); break;
    case TrimKind::RightSet: s.TrimRight(c.set); break;
    case TrimKind::Left: s.TrimLeft(); break;
    case TrimKind::LeftChar: s.TrimLeft(c.ch); break;
    case TrimKind::LeftSet: s.TrimLeft(c.set); break;
  }
}

TEST(RvStringTrim, Table) {
  // A set is a collection of characters and not a prefix or suffix, so "yx" empties "xyxy". NUL as
  // the trim character removes nothing, as does an empty set. In "a ", NUL, "b" the blank run
  // reaches the NUL, so the text is cut to "a" and the part behind is lost; in "ab", NUL, blank
  // the run before the NUL is empty and the string stays whole.
  const TrimCase cases[] = {
      {" a b\t ", TrimKind::Right, 0, nullptr, " a b"},
      {" a b\t ", TrimKind::Left, 0, nullptr, "a b\t "},
      {"\t\n\v\f\r x \t\n\v\f\r", TrimKind::Right, 0, nullptr, "\t\n\v\f\r x"},
      {"\t\n\v\f\r x \t\n\v\f\r", TrimKind::Left, 0, nullptr, "x \t\n\v\f\r"},
      {"   ", TrimKind::Right, 0, nullptr, ""},
      {"   ", TrimKind::Left, 0, nullptr, ""},
      {"abc", TrimKind::Right, 0, nullptr, "abc"},
      {"abc", TrimKind::Left, 0, nullptr, "abc"},
      {"", TrimKind::Right, 0, nullptr, ""},
      {"", TrimKind::Left, 0, nullptr, ""},
      // Only the default locale's white space: not 0x1C..0x1F, 0x85, 0xA0.
      {"\x1F" "a\xA0", TrimKind::Right, 0, nullptr, "\x1F" "a\xA0"},
      {"\xA0\x85" "a", TrimKind::Left, 0, nullptr, "\xA0\x85" "a"},
      {"axyyx", TrimKind::RightSet, 0, "xy", "a"},
      {"axyyx", TrimKind::RightSet, 0, "", "axyyx"},
      {"xyaxy", TrimKind::LeftSet, 0, "xy", "axy"},
      {"xyaxy", TrimKind::LeftSet, 0, "", "xyaxy"},
      {"xyaxy", TrimKind::LeftSet, 0, nullptr, "xyaxy"},
      {"xyxy", TrimKind::LeftSet, 0, "yx", ""},
      {"xyxy", TrimKind::RightSet, 0, "yx", ""},
      {"axbx", TrimKind::RightChar, 'x', nullptr, "axb"},
      {"axbxx", TrimKind::RightChar, 'x', nullptr, "axb"},
      {"xxa", TrimKind::LeftChar, 'x', nullptr, "a"},
      {"xxx", TrimKind::LeftChar, 'x', nullptr, ""},
      {"xxx", TrimKind::RightChar, 'x', nullptr, ""},
      {"", TrimKind::LeftChar, '\0', nullptr, ""},
      {"ab", TrimKind::LeftChar, '\0', nullptr, "ab"},
      {"ab", TrimKind::RightChar, '\0', nullptr, "ab"},
      {"\xE9\xE9" "a\xE9", TrimKind::LeftChar, '\xE9', nullptr, "a\xE9"},
      {"\xE9\xE9" "a\xE9", TrimKind::RightSet, 0, "\xE9", "\xE9\xE9" "a"},
      // Trimming reads up to the first NUL: a trailing run before it ends the
      // text there; leading skips stop at it and keep what follows.
      {"a \0b"sv, TrimKind::Right, 0, nullptr, "a"},
      {"ab\0 "sv, TrimKind::Right, 0, nullptr, "ab\0 "sv},
      {"  \0b"sv, TrimKind::Left, 0, nullptr, "\0b"sv},
      {"xx\0x"sv, TrimKind::LeftChar, 'x', nullptr, "\0x"sv},
      {"xx\0x"sv, TrimKind::LeftSet, 0, "x", "\0x"sv},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" kind "
                                    << static_cast<int>(c.kind));
    RvString exact = Make(c.text);
    RunTrim(exact, c);
    EXPECT_EQ(Text(exact), c.expected);
    ExpectConsistent(exact);

    // Trimming never reallocates: spare room stays.
    RvString roomy = MakeWithRoom(c.text, 40);
    const char* before = roomy;
    // Repeats the row on a string with spare room, so that a reallocation would show in the
    // address and in the allocated length.
    RunTrim(roomy, c);
    EXPECT_EQ(Text(roomy), c.expected);
    // Holds for left trims too: the remaining text moves to the front of the same buffer, and the
    // start pointer does not advance.
    EXPECT_EQ(static_cast<const char*>(roomy), before);
    EXPECT_EQ(roomy.GetAllocLength(), 40);
    ExpectConsistent(roomy);
  }
}

// Which trims make a shared buffer private even when there is nothing to
// trim: all of them except TrimLeft with a null or empty set.
TEST(RvStringTrim, SharedBufferRules) {
  // staysShared tells whether b may still use a's buffer after a trim that finds nothing to
  // remove.
  struct Case {
    TrimKind kind;
    char ch;
    const char* set;
    bool staysShared;
  };
  const Case cases[] = {
      {TrimKind::Right, 0, nullptr, false},  {TrimKind::RightChar, 'q', nullptr, false},
      {TrimKind::RightSet, 0, "", false},    {TrimKind::RightSet, 0, "q", false},
      {TrimKind::Left, 0, nullptr, false},   {TrimKind::LeftChar, 'q', nullptr, false},
      {TrimKind::LeftChar, '\0', nullptr, false}, {TrimKind::LeftSet, 0, "q", false},
      {TrimKind::LeftSet, 0, "", true},      {TrimKind::LeftSet, 0, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    RvString a = MakeWithRoom("abc", 10);
    RvString b(a);
    // RunTrim reads only kind, ch and set, so the empty text and expected fields are mere fillers.
    RunTrim(b, TrimCase{"", c.kind, c.ch, c.set, ""});
    EXPECT_EQ(Text(b), "abc");
    EXPECT_EQ(Text(a), "abc");
    // Compared in both directions: a trim that detaches needlessly for an empty left set fails
    // just like one that stays shared where a private buffer is due.
    EXPECT_EQ(SharesBuffer(a, b), c.staysShared);
    if (!c.staysShared) {
      EXPECT_EQ(b.GetAllocLength(), 3);  // the private copy is exact
      // b gave back its reference when it detached, which leaves a as the only owner.
      EXPECT_EQ(RefCount(a), 1);
    }
  }
}

TEST(RvStringTrim, TrimmedTextLeavesRoomForAppending) {
  RvString s("  name  ");
  s.TrimLeft();
  s.TrimRight();
  EXPECT_EQ(Text(s), "name");
  // The constructor allocated for the eight characters of "  name  ", and trimming to four leaves
  // that size as it was.
  EXPECT_EQ(s.GetAllocLength(), 8);
  const char* before = s;
  // Four characters remain and four are added, which fills the eight exactly, so the append must
  // not allocate.
  s += ".txt";
  EXPECT_EQ(Text(s), "name.txt");
  EXPECT_EQ(static_cast<const char*>(s), before);
}

// --- Delete and Insert ----------------------------------------------------------------

TEST(RvStringDelete, Table) {
  struct Case {
    std::string_view text;
    int index;
    int count;
    std::string_view expected;
  };
  // A negative index counts as 0 and does not use up part of the count: Delete(-5, 1) on "abc"
  // removes the a. An index at or past the end, or a count of 0 or less, changes nothing. A count
  // such as INT_MAX must be limited to the rest of the text, because adding it to an index of 1
  // would overflow.
  const Case cases[] = {
      {"abcdef", 1, 2, "adef"},
      {"abc", -5, 1, "bc"},
      {"abc", 3, 1, "abc"},
      {"abc", 7, 1, "abc"},
      {"abc", 0, 0, "abc"},
      {"abc", 1, -2, "abc"},
      {"abc", 0, 3, ""},
      {"abc", 2, 1, "ab"},
      // A count that reaches past the end deletes up to the end.
      {"abcdef", 4, 10, "abcd"},
      {"abcdef", 0, 7, ""},
      {"abcdef", 1, INT_MAX, "a"},
      {"abcdef", INT_MIN, 2, "cdef"},
      {"", 0, 1, ""},
      // Deleting works on the whole length, NUL characters included.
      {"a\0b\0c"sv, 1, 2, "a\0c"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" " << c.index << ", "
                                    << c.count);
    RvString s = MakeWithRoom(c.text, 16);
    const char* before = s;
    // Delete returns the length from before the call, not the new one: removing two characters
    // from "abcdef" returns 6 although four remain.
    EXPECT_EQ(s.Delete(c.index, c.count), static_cast<int>(c.text.size()));
    EXPECT_EQ(Text(s), c.expected);
    if (!c.text.empty()) {
      EXPECT_EQ(static_cast<const char*>(s), before);  // in place
      EXPECT_EQ(s.GetAllocLength(), 16);
    }
    ExpectConsistent(s);
  }
}

TEST(RvStringDelete, SharedBufferIsCopiedOnlyWhenSomethingIsDeleted) {
  RvString a("abcdef");
  RvString b(a);
  // Index 6 is the end of the text, and the next call has a count of 0. Both find nothing to
  // delete, so they must return before the buffer is detached.
  EXPECT_EQ(b.Delete(6, 1), 6);
  EXPECT_EQ(b.Delete(1, 0), 6);
  EXPECT_TRUE(SharesBuffer(a, b));

  EXPECT_EQ(b.Delete(0, 2), 6);
  EXPECT_EQ(Text(b), "cdef");
  EXPECT_EQ(Text(a), "abcdef");
  EXPECT_FALSE(SharesBuffer(a, b));
  // The copy is made at the old length of 6 before the characters are removed, so b has room for
  // two more than it holds.
  EXPECT_EQ(b.GetAllocLength(), 6);
}

TEST(RvStringInsert, Table) {
  // One row of the insert table. A null insert selects the character form, which allows a row to
  // insert NUL itself; a text form cannot do that, since its text ends there.
  struct Case {
    std::string_view text;
    int index;
    const char* insert;  // null: insert the character ch
    char ch;
    std::string_view expected;
  };
  // The index is brought into the range from 0 to the length, so -1 and INT_MIN insert in front,
  // and 10 and INT_MAX append to "ab". No index is an error.
  const Case cases[] = {
      {"ab", 10, nullptr, 'x', "abx"},
      {"ab", -1, "xy", 0, "xyab"},
      {"ab", 1, "", 0, "ab"},
      {"ab", 1, nullptr, 'x', "axb"},
      {"ab", 0, nullptr, 'x', "xab"},
      {"ab", 2, nullptr, 'x', "abx"},
      {"ab", INT_MIN, nullptr, 'x', "xab"},
      {"ab", INT_MAX, "yz", 0, "abyz"},
      {"ab", 1, "xyz", 0, "axyzb"},
      {"", 0, nullptr, 'x', "x"},
      {"", 3, "xyz", 0, "xyz"},
      // The character NUL is inserted as a character; the length grows.
      {"ab", 1, nullptr, '\0', "a\0b"sv},
      // The tail moves whole, NUL characters included.
      {"a\0b"sv, 1, "xy", 0, "axy\0b"sv},
      {"a\0b"sv, 3, nullptr, 'c', "a\0bc"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" at " << c.index);
    // Text counts up to its NUL, while a single character adds 1 even when it is NUL.
    const int addLength =
        c.insert != nullptr ? static_cast<int>(std::strlen(c.insert)) : 1;
    const int expectedLength = static_cast<int>(c.text.size()) + addLength;

    // Without room: a new buffer of exactly the new length.
    RvString exact = Make(c.text);
    const int r = c.insert != nullptr ? exact.Insert(c.index, c.insert) : exact.Insert(c.index, c.ch);
    // Insert returns the new length, unlike Delete, which returns the old one.
    EXPECT_EQ(r, expectedLength);
    EXPECT_EQ(Text(exact), c.expected);
    // Growth is exact, without a reserve for later inserts: "ab" with "xyz" inserted allocates 5.
    EXPECT_EQ(exact.GetAllocLength(), expectedLength);
    ExpectConsistent(exact);

    // With room: in place.
    RvString roomy = MakeWithRoom(c.text, 32);
    const char* before = roomy;
    const int r2 = c.insert != nullptr ? roomy.Insert(c.index, c.insert) : roomy.Insert(c.index, c.ch);
    EXPECT_EQ(r2, expectedLength);
    EXPECT_EQ(Text(roomy), c.expected);
    // The same address shows that the tail was moved within the buffer, which the 32 characters of
    // room allow for the longest row.
    EXPECT_EQ(static_cast<const char*>(roomy), before);
    EXPECT_EQ(roomy.GetAllocLength(), 32);
    ExpectConsistent(roomy);
  }
}

TEST(RvStringInsert, SharedBufferRules) {
  RvString a("ab");
  RvString b(a);
  EXPECT_EQ(b.Insert(1, ""), 2);
  // Null text counts as empty text. Like the call above it returns the unchanged length of 2 and
  // does not detach b.
  EXPECT_EQ(b.Insert(1, static_cast<const char*>(nullptr)), 2);
  EXPECT_TRUE(SharesBuffer(a, b));

  EXPECT_EQ(b.Insert(1, 'x'), 3);
  EXPECT_EQ(Text(b), "axb");
  EXPECT_EQ(Text(a), "ab");
  EXPECT_EQ(b.GetAllocLength(), 3);

  // b has already left a's buffer, so a and c are now the two owners; the append has to detach c
  // and leave a alone.
  RvString c(a);
  EXPECT_EQ(c.Insert(2, "cd"), 4);
  EXPECT_EQ(Text(c), "abcd");
  EXPECT_EQ(Text(a), "ab");
  EXPECT_EQ(RefCount(a), 1);
}

TEST(RvStringInsert, ReallocatingALockedBufferGivesAPrivateOne) {
  RvString s("ab");
  s.LockBuffer();
  // Five characters do not fit into the buffer made for "ab", so it is replaced even though it is
  // locked. The pointer that LockBuffer returned must not be used after this.
  EXPECT_EQ(s.Insert(1, "xyz"), 5);
  EXPECT_EQ(Text(s), "axyzb");
  // The lock mark of -1 belongs to the old buffer and is not carried over; the new one starts with
  // a normal count, so no UnlockBuffer follows.
  EXPECT_EQ(RefCount(s), 1);
  ExpectConsistent(s);
}

// Text taken from the string's own buffer is inserted as it was before the
// call, whether the buffer has room or is replaced (a sanitizer run shows
// that nothing is read outside the buffers).
TEST(RvStringInsert, TextFromTheOwnBuffer) {
  struct Case {
    std::string_view text;
    int index;
    int from;  // the inserted text starts at this position of the string
    std::string_view expected;
  };
  // In the first row the source "abcdef" lies across the insert position 2. Opening the gap moves
  // its "cdef" away, so an in-place insert has to take "ab" from the old place and "cdef" from the
  // moved tail to get "ab", "abcdef", "cdef". The rows with sources at 4 and 5 lie wholly in the
  // moved tail.
  const Case cases[] = {
      {"abcdef", 2, 0, "ababcdefcdef"},
      {"abcdef", 0, 0, "abcdefabcdef"},
      {"abcdef", 6, 0, "abcdefabcdef"},
      {"abcdef", 1, 4, "aefbcdef"},
      {"abcdef", 5, 3, "abcdedeff"},
      {"abcdef", 3, 5, "abcfdef"},
  };
  // Room 0 gives an exact buffer, so the insert has to allocate and must read the source before
  // the old buffer goes. Room 64 makes it work in place, where source and gap can overlap.
  for (int room : {0, 64}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" at " << c.index
                                      << " from " << c.from << " room " << room);
      RvString s = room != 0 ? MakeWithRoom(c.text, room) : Make(c.text);
      // Points into the string's own buffer and runs to its terminator, so position 4 of "abcdef"
      // inserts "ef". It may dangle once Insert has replaced the buffer and is not read after the
      // call.
      const char* own = static_cast<const char*>(s) + c.from;
      EXPECT_EQ(s.Insert(c.index, own), static_cast<int>(c.expected.size()));
      EXPECT_EQ(Text(s), c.expected);
      ExpectConsistent(s);
    }
  }
}

// --- Remove and the character form of Replace ----------------------------------------------

TEST(RvStringRemove, Table) {
  struct Case {
    std::string_view text;
    char ch;
    std::string_view expected;
    int removed;
  };
  // The remaining characters close up and keep their order, and the length shrinks by the number
  // removed. Removing NUL from "a", NUL, "b", NUL joins the text to "ab" and returns 2.
  const Case cases[] = {
      {"banana", 'a', "bnn", 3},
      {"banana", 'x', "banana", 0},
      {"aaaa", 'a', "", 4},
      {"", 'a', "", 0},
      {"a\xE9" "b\xE9", '\xE9', "ab", 2},
      // Remove walks the whole length: NUL characters are seen and removable.
      {"a\0b\0a"sv, 'a', "\0b\0"sv, 2},
      {"a\0b\0"sv, '\0', "ab", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" " << c.ch);
    RvString s = MakeWithRoom(c.text, 16);
    EXPECT_EQ(s.Remove(c.ch), c.removed);
    EXPECT_EQ(Text(s), c.expected);
    if (!c.text.empty()) {
      // Removing characters does not shrink the buffer, even when "aaaa" loses its whole text.
      EXPECT_EQ(s.GetAllocLength(), 16);
    }
    ExpectConsistent(s);
  }
}

TEST(RvStringRemove, AlwaysMakesTheBufferPrivate) {
  RvString a("banana");
  RvString b(a);
  // Nothing matches, yet b detaches. An early return for this case would change the sharing rule
  // that the next line checks.
  EXPECT_EQ(b.Remove('x'), 0);
  EXPECT_FALSE(SharesBuffer(a, b));
  EXPECT_EQ(Text(b), "banana");
  EXPECT_EQ(b.Remove('n'), 2);
  EXPECT_EQ(Text(b), "baaa");
  EXPECT_EQ(Text(a), "banana");
}

TEST(RvStringReplaceChar, Table) {
  struct Case {
    std::string_view text;
    char oldCh;
    char newCh;
    std::string_view expected;
    int count;
  };
  // The count tells how many characters were replaced. Equal old and new characters give 0
  // although "banana" holds three of them. Replacing b by NUL in "ab" leaves the length at 2, so
  // the new NUL is part of the text.
  const Case cases[] = {
      {"banana", 'a', 'a', "banana", 0},
      {"banana", 'a', 'b', "bbnbnb", 3},
      {"banana", 'x', 'b', "banana", 0},
      {"", 'a', 'b', "", 0},
      {"\xE9t\xE9", '\xE9', 'e', "ete", 2},
      // The whole length is walked, NUL characters included.
      {"a\0a"sv, 'a', 'b', "b\0b"sv, 2},
      {"a\0b\0"sv, '\0', '_', "a_b_", 2},
      {"ab", 'b', '\0', "a\0"sv, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" " << c.oldCh << "->"
                                    << c.newCh);
    RvString s = Make(c.text);
    EXPECT_EQ(s.Replace(c.oldCh, c.newCh), c.count);
    EXPECT_EQ(Text(s), c.expected);
    ExpectConsistent(s);
  }
}

TEST(RvStringReplaceChar, SharedBufferRules) {
  RvString a("banana");
  RvString b(a);
  EXPECT_EQ(b.Replace('a', 'a'), 0);
  EXPECT_TRUE(SharesBuffer(a, b));  // equal characters: nothing happens

  EXPECT_EQ(b.Replace('x', 'y'), 0);
  EXPECT_FALSE(SharesBuffer(a, b));  // otherwise always private
  // b owns its buffer since the call before, so these two replacements happen without touching a.
  EXPECT_EQ(b.Replace('n', 'm'), 2);
  EXPECT_EQ(Text(b), "bamama");
  EXPECT_EQ(Text(a), "banana");
}

// --- The 16-bit view ------------------------------------------------------------------------

TEST(RvStringWide, UnitsFollowTheBytes) {
  // minAlloc is three times the offset computed in the loop: the bytes take one share and the
  // 16-bit units, at two bytes each, take two.
  struct Case {
    std::string_view text;
    int minAlloc;
  };
  const Case cases[] = {
      {"abc", 12},
      {"\xE9", 6},
      {"", 6},
      {"ab", 12},
      {"\x01\x7F\x80\xFF", 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    RvString s = Make(c.text);
    const unsigned short* units = s;
    // Read after the conversion to units, because that conversion may replace the buffer; a
    // pointer fetched earlier could be stale.
    const char* bytes = s;
    // The units begin behind the text and its NUL, rounded up to an even position for 16-bit
    // access. For "abc" this is (3 + 2) & ~1 = 4, for "ab" also 4, and for the empty string 2.
    const int offset = (static_cast<int>(c.text.size()) + 2) & ~1;
    EXPECT_EQ(reinterpret_cast<const char*>(units), bytes + offset);
    for (std::size_t i = 0; i < c.text.size(); ++i) {
      // Bytes widen without a sign, so 0xE9 becomes 0x00E9. Where char is signed, comparing
      // without the cast would expect a negative number.
      EXPECT_EQ(units[i], static_cast<unsigned char>(c.text[i])) << i;
    }
    // The view has its own terminator, one 16-bit zero behind the last unit.
    EXPECT_EQ(units[c.text.size()], 0);
    EXPECT_EQ(Text(s), c.text);  // the 8-bit text stays
    EXPECT_GE(s.GetAllocLength(), c.minAlloc);
    EXPECT_EQ(RefCount(s), 1);
    ExpectConsistent(s);
  }
}

TEST(RvStringWide, EmptyStringGetsAPrivateBufferOfSix) {
  RvString s;
  const unsigned short* units = s;
  EXPECT_EQ(units[0], 0);
  EXPECT_FALSE(IsSharedEmpty(s));
  // The offset for length 0 is 2, and three times 2 gives the 6.
  EXPECT_EQ(s.GetAllocLength(), 6);
  EXPECT_EQ(s.GetLength(), 0);
  // The common empty string still carries its special count of -2, so the conversion neither wrote
  // into it nor counted a reference on it.
  EXPECT_EQ(RefCount(RvGetEmptyString()), -2);
}

TEST(RvStringWide, SharedBufferIsLeftAlone) {
  RvString a("abc");
  RvString b(a);
  // The conversion needs more room and writes behind the text, so b has to leave the shared
  // buffer; a keeps its address space of three characters and becomes sole owner.
  const unsigned short* units = b;
  EXPECT_EQ(units[0], 'a');
  EXPECT_FALSE(SharesBuffer(a, b));
  EXPECT_EQ(Text(a), "abc");
  EXPECT_EQ(a.GetAllocLength(), 3);
  EXPECT_EQ(RefCount(a), 1);
}

TEST(RvStringWide, StopsAtTheFirstNulAndMeasuresAgain) {
  RvString s = Make("ab\0cd"sv);
  const unsigned short* units = s;
  EXPECT_EQ(units[0], 'a');
  EXPECT_EQ(units[1], 'b');
  EXPECT_EQ(units[2], 0);
  // The length drops from 5 to 2, because the conversion measures up to the first NUL. Merely
  // asking for the 16-bit view therefore cuts off "cd" for later 8-bit use as well.
  EXPECT_EQ(s.GetLength(), 2);
  ExpectConsistent(s);
}

TEST(RvStringWide, LongTextAndARepeatedCall) {
  const std::string text(1001, 'x');
  RvString s(text.c_str());
  const unsigned short* units = s;
  // For 1001 characters the offset is (1001 + 2) & ~1 = 1002, and three times that is the least
  // room for both forms.
  EXPECT_GE(s.GetAllocLength(), 3 * 1002);
  EXPECT_EQ(units[1000], 'x');
  EXPECT_EQ(units[1001], 0);
  // A second call reuses the now large enough private buffer.
  const char* before = s;
  const unsigned short* again = s;
  EXPECT_EQ(static_cast<const char*>(s), before);
  // The unchanged length gives the same offset in the same buffer, so the earlier pointer still
  // refers to the current view.
  EXPECT_EQ(again, units);
  EXPECT_EQ(again[999], 'x');
}

}  // namespace
