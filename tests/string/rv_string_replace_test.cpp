// RvString: the text forms of Replace and ReplaceNoCase. Results, counts and
// the buffer rules for a buffer without room, with room, shared and locked;
// patterns taken from the string itself; text with NUL characters; and a
// comparison with a plain model over many generated inputs.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "string/rv_string.h"
#include "tests/string/rv_string_test_util.h"

using namespace std::literals;
using rvtest::ExpectConsistent;
using rvtest::Make;
using rvtest::MakeWithRoom;
using rvtest::RefCount;
using rvtest::SharesBuffer;
using rvtest::Text;

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The model: leftmost, non-overlapping occurrences over the whole length
// (a pattern without NUL never spans a NUL of the text), each search resuming
// behind the previous occurrence.
std::string ModelReplace(std::string_view text, std::string_view oldText, std::string_view newText,
                         bool ignoreCase, int* count) {
  *count = 0;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool match = !oldText.empty() && i + oldText.size() <= text.size();
    for (std::size_t j = 0; match && j < oldText.size(); ++j) {
      const char a = text[i + j];
      const char b = oldText[j];
      match = ignoreCase ? Upper(a) == Upper(b) : a == b;
    }
    if (match) {
      out += newText;
      i += oldText.size();
      ++*count;
    } else {
      out += text[i++];
    }
  }
  return out;
}

struct ReplaceCase {
  std::string_view text;
  const char* oldText;
  const char* newText;
  std::string_view expected;
  int count;
};

const ReplaceCase kReplaceCases[] = {
    {"banana", "ana", "x", "bxna", 1},
    {"aaa", "a", "aa", "aaaaaa", 3},
    {"banana", "", "x", "banana", 0},
    {"banana", nullptr, "x", "banana", 0},
    {"banana", "a", nullptr, "bnn", 3},
    {"banana", "a", "", "bnn", 3},
    {"banana", "a", "xyz", "bxyznxyznxyz", 3},
    {"banana", "x", "y", "banana", 0},
    {"banana", "banana", "", "", 1},
    {"banana", "banana", "ok", "ok", 1},
    {"banana", "bananas", "x", "banana", 0},
    {"aaaa", "aa", "b", "bb", 2},
    {"aaa", "aa", "b", "ba", 1},
    {"abab", "ab", "ba", "baba", 2},
    {"xabx", "x", "<>", "<>ab<>", 2},
    {"abc", "abc", "abcabc", "abcabc", 1},
    {"", "a", "b", "", 0},
    {"del \"C:\\VDKSetup0\\a.txt\"", "\\", "\\\\", "del \"C:\\\\VDKSetup0\\\\a.txt\"", 2},
    {"ABab", "ab", "x", "ABx", 1},  // case matters
    {"\xE9t\xE9", "\xE9", "e", "ete", 2},
    // Text holding NUL characters: every run is searched and replaced.
    {"a\0a"sv, "a", "xyz", "xyz\0xyz"sv, 2},
    {"b\0a"sv, "a", "xyz", "b\0xyz"sv, 1},
    {"ab\0ab\0"sv, "ab", "c", "c\0c\0"sv, 2},
    {"a\0\0a"sv, "a", "", "\0\0"sv, 2},
    {"aa\0aa"sv, "aa", "b", "b\0b"sv, 2},
    {"a\0b"sv, "b", "bb", "a\0bb"sv, 1},
};

const ReplaceCase kNoCaseCases[] = {
    {"aBcAb", "AB", "x", "xcx", 2},
    {"banana", "ANA", "x", "bxna", 1},
    {"BaNaNa", "a", "o", "BoNoNo", 3},
    {"ABC", "abc", "d", "d", 1},
    {"abc", "ABC", "Xy", "Xy", 1},  // the new text keeps its own case
    {"a_A_", "a", "", "__", 2},
    {"\xC9\xE9", "\xE9", "e", "\xC9" "e", 1},  // no folding from 0x80 up
    {"[{", "[", "(", "({", 1},  // '[' and '{' are not letters
    {"@`", "`", "x", "@x", 1},    // nor '@' and '`'
    {"zZaA", "Z", "-", "--aA", 2},
    {"zZaA", "a", "-", "zZ--", 2},
    {"A\0a"sv, "a", "xyz", "xyz\0xyz"sv, 2},
    {"", "a", "b", "", 0},
    {"abc", "", "b", "abc", 0},
};

// Runs one case on a string in the given state and checks the text, the
// count and where the result lives.
enum class Start { Exact, Roomy, Shared, Locked };

void CheckCase(const ReplaceCase& c, bool ignoreCase, Start start) {
  const int oldLength = static_cast<int>(c.text.size());
  const int newLength = static_cast<int>(c.expected.size());
  const int room = 64;
  RvString s = start == Start::Roomy || start == Start::Locked ? MakeWithRoom(c.text, room)
                                                               : Make(c.text);
  RvString other;
  if (start == Start::Shared) {
    other = s;
  }
  if (start == Start::Locked) {
    s.LockBuffer();
  }
  const char* before = s;
  const int allocBefore = s.GetAllocLength();

  const int count = ignoreCase ? s.ReplaceNoCase(c.oldText, c.newText)
                               : s.Replace(c.oldText, c.newText);
  EXPECT_EQ(count, c.count);
  EXPECT_EQ(Text(s), c.expected);
  ExpectConsistent(s);

  if (count == 0) {
    // Nothing found: the string is not touched at all.
    EXPECT_EQ(static_cast<const char*>(s), before);
    EXPECT_EQ(s.GetAllocLength(), allocBefore);
    if (start == Start::Shared) {
      EXPECT_TRUE(SharesBuffer(s, other));
    }
    return;
  }
  switch (start) {
    case Start::Exact:
      // Growth reallocates to exactly the new length; shrinking works in place.
      EXPECT_EQ(s.GetAllocLength(), newLength > oldLength ? newLength : oldLength);
      if (newLength <= oldLength) {
        EXPECT_EQ(static_cast<const char*>(s), before);
      }
      break;
    case Start::Roomy:
    case Start::Locked:
      EXPECT_EQ(static_cast<const char*>(s), before);
      EXPECT_EQ(s.GetAllocLength(), room);
      EXPECT_EQ(RefCount(s), start == Start::Locked ? -1 : 1);
      break;
    case Start::Shared:
      EXPECT_EQ(Text(other), c.text);
      EXPECT_FALSE(SharesBuffer(s, other));
      EXPECT_EQ(RefCount(other), 1);
      EXPECT_EQ(RefCount(s), 1);
      EXPECT_EQ(s.GetAllocLength(), newLength > oldLength ? newLength : oldLength);
      break;
  }
  if (start == Start::Locked) {
    s.UnlockBuffer();
  }
}

TEST(RvStringReplace, TableInEveryBufferState) {
  for (Start start : {Start::Exact, Start::Roomy, Start::Shared, Start::Locked}) {
    for (const ReplaceCase& c : kReplaceCases) {
      SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" "
                                      << (c.oldText ? c.oldText : "(null)") << " -> "
                                      << (c.newText ? c.newText : "(null)") << " state "
                                      << static_cast<int>(start));
      CheckCase(c, false, start);
    }
  }
}

TEST(RvStringReplaceNoCase, TableInEveryBufferState) {
  for (Start start : {Start::Exact, Start::Roomy, Start::Shared, Start::Locked}) {
    for (const ReplaceCase& c : kNoCaseCases) {
      SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" " << c.oldText
                                      << " -> " << c.newText << " state "
                                      << static_cast<int>(start));
      CheckCase(c, true, start);
    }
  }
}

TEST(RvStringReplace, CaseSensitiveCasesAgreeWithNoCaseWhereCaseCannotMatter) {
  // Patterns without letters behave the same in both forms.
  RvString a("1-2-3");
  RvString b("1-2-3");
  EXPECT_EQ(a.Replace("-", "+="), b.ReplaceNoCase("-", "+="));
  EXPECT_EQ(Text(a), Text(b));
}

TEST(RvStringReplace, GrowingWithoutRoomReallocatesExactly) {
  RvString s("banana");
  EXPECT_EQ(s.Replace("a", "xyz"), 3);
  EXPECT_EQ(s.GetAllocLength(), s.GetLength());
  EXPECT_EQ(s.GetLength(), 12);
}

TEST(RvStringReplace, ShrinkingKeepsTheRoomForLaterAppends) {
  RvString s("a--b--c");
  const char* before = s;
  EXPECT_EQ(s.Replace("--", "/"), 2);
  EXPECT_EQ(Text(s), "a/b/c");
  EXPECT_EQ(s.GetAllocLength(), 7);
  s += "/d";
  EXPECT_EQ(Text(s), "a/b/c/d");
  EXPECT_EQ(static_cast<const char*>(s), before);
}

TEST(RvStringReplace, LockedBufferTooSmallBecomesPrivate) {
  RvString s("abc");
  s.LockBuffer();
  EXPECT_EQ(s.Replace("b", "xyz"), 1);
  EXPECT_EQ(Text(s), "axyzc");
  EXPECT_EQ(RefCount(s), 1);
  EXPECT_EQ(s.GetAllocLength(), 5);
}

// Old or new text taken from the string's own buffer is used as it was
// before the call. Run under the sanitizers this also shows that no byte is
// read from a freed or moved buffer.
TEST(RvStringReplace, PatternsFromTheOwnBuffer) {
  struct Case {
    std::string_view text;
    int oldFrom;  // -1: the old text is "a"
    int newFrom;  // -1: the new text is "<>"
    bool ignoreCase;
    std::string_view expected;
    int count;
  };
  const Case cases[] = {
      {"abcabc", 0, -1, false, "<>", 1},          // old: the whole text
      {"abcabc", 3, -1, false, "<><>", 2},        // old: "abc" from the middle
      {"banana", -1, 0, false, "bbanananbanananbanana", 3},  // new: the whole text
      {"banana", -1, 4, false, "bnannanna", 3},    // new: "na" from the tail
      {"xAyA", -1, 0, true, "xxAyAyxAyA", 2},     // ReplaceNoCase, new: own text
      {"aXaX", 2, -1, true, "<><>", 2},           // ReplaceNoCase, old: "aX"
  };
  for (int room : {0, 128}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << '"' << std::string(c.text) << "\" old " << c.oldFrom
                                      << " new " << c.newFrom << " room " << room);
      RvString s = room != 0 ? MakeWithRoom(c.text, room) : Make(c.text);
      const char* own = s;
      const char* oldText = c.oldFrom >= 0 ? own + c.oldFrom : "a";
      const char* newText = c.newFrom >= 0 ? own + c.newFrom : "<>";
      const int count = c.ignoreCase ? s.ReplaceNoCase(oldText, newText)
                                     : s.Replace(oldText, newText);
      EXPECT_EQ(count, c.count);
      EXPECT_EQ(Text(s), c.expected);
      ExpectConsistent(s);
    }
  }
}

// Differential check against the model: many small texts over a tiny
// alphabet (with a NUL and a byte above 0x7F), patterns drawn from the same
// alphabet, replacements shorter, equal and longer, and buffers without room,
// with some room and shared.
TEST(RvStringReplace, AgreesWithTheModel) {
  const char alphabet[] = {'a', 'b', 'A', 'B', '\0', '\xE9'};
  const char patternAlphabet[] = {'a', 'b', 'A', 'B', '\xE9'};
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string text(next(12), ' ');
    for (char& ch : text) ch = alphabet[next(sizeof alphabet)];
    std::string oldText(1 + next(3), ' ');
    for (char& ch : oldText) ch = patternAlphabet[next(sizeof patternAlphabet)];
    std::string newText(next(5), ' ');
    for (char& ch : newText) ch = "xyZ"[next(3)];
    const bool ignoreCase = next(2) == 1;
    const int mode = static_cast<int>(next(3));  // 0 exact, 1 some room, 2 shared

    int expectedCount = 0;
    const std::string expected = ModelReplace(text, oldText, newText, ignoreCase, &expectedCount);
    SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode << " noCase "
                                    << ignoreCase);

    RvString s = mode == 1 ? MakeWithRoom(text, static_cast<int>(text.size()) + static_cast<int>(next(20)))
                           : Make(text);
    RvString other;
    if (mode == 2) {
      other = s;
    }
    const int allocBefore = s.GetAllocLength();
    const int count = ignoreCase ? s.ReplaceNoCase(oldText.c_str(), newText.c_str())
                                 : s.Replace(oldText.c_str(), newText.c_str());
    ASSERT_EQ(count, expectedCount);
    ASSERT_EQ(Text(s), expected);
    ExpectConsistent(s);
    if (count > 0) {
      const int n = static_cast<int>(expected.size());
      const int fitted = mode == 2 ? static_cast<int>(text.size()) : allocBefore;
      EXPECT_EQ(s.GetAllocLength(), n > fitted ? n : fitted);
    }
    if (mode == 2) {
      ASSERT_EQ(Text(other), text);
    }
  }
}

}  // namespace
