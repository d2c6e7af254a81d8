// RvString representation and memory: sharing, copy before write, exact
// buffer sizes, locking, concatenation, buffer access and comparison.
#include "string/rv_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/string/string_probe.h"

namespace {

// Takes the length from GetLength instead of searching for a NUL, so comparisons through Text
// cover the whole string. EXPECT_STREQ stops at the first NUL and would accept "a" where "a\0b" is
// wanted.
std::string Text(const RvString& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

// A null text pointer that the compiler cannot see through.
const char* NullText() {
  // The volatile stands behind the star, so it qualifies the pointer and not the characters. Every
  // call must load it again, and the compiler cannot assume null at the call sites.
  static const char* volatile nullText = nullptr;
  return nullText;
}

TEST(RvStringRepresentation, HeaderLiesDirectlyBeforeTheCharacters) {
  InspectableString s("abc");
  // Adding 1 to the header pointer steps over one whole header. The characters must start at
  // exactly that address, because header and text are reached from each other by this fixed
  // distance.
  EXPECT_EQ(reinterpret_cast<const char*>(s.Data() + 1), s.Chars());
  EXPECT_EQ(s.Data()->GetChars(), s.Chars());
  EXPECT_EQ(s.Data()->length, 3);
  // allocLength counts characters without the terminator: it is 3 for "abc", although Chars()[3]
  // holds a NUL as well.
  EXPECT_EQ(s.Data()->allocLength, 3);
  EXPECT_EQ(s.RefCount(), 1);
  EXPECT_EQ(s.Chars()[3], '\0');
}

TEST(RvStringRepresentation, DefaultStringIsTheSharedEmptyString) {
  InspectableString s;
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetAllocLength(), 0);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ(s, "");
  EXPECT_TRUE(s.IsSharedEmpty());
  // The count also carries state: -2 marks the shared empty string, -1 a locked buffer, and a
  // positive value is the number of strings using the buffer.
  EXPECT_EQ(s.RefCount(), -2);

  const RvString& empty = RvGetEmptyString();
  EXPECT_EQ(&empty, &RvGetEmptyString());
  EXPECT_EQ(empty.GetLength(), 0);
  EXPECT_EQ(empty.GetAllocLength(), 0);
  EXPECT_EQ(static_cast<const char*>(empty)[0], '\0');
}

TEST(RvStringRepresentation, EmptyStringsNeverCountTheSharedEmptyString) {
  {
    // The inner block destroys these strings before the probe below looks at the shared empty
    // string. A constructor, assignment or destructor that counted it would leave something other
    // than -2 behind.
    InspectableString a;
    InspectableString b(a);
    InspectableString c("");
    InspectableString d(NullText());
    InspectableString e('x', 0);
    RvString f = RvGetEmptyString();
    b = a;
    c = b;
    for (const InspectableString* s : {&a, &b, &c, &d, &e}) {
      EXPECT_TRUE(s->IsSharedEmpty());
    }
    EXPECT_EQ(static_cast<const char*>(f), static_cast<const char*>(RvGetEmptyString()));
  }
  InspectableString probe;
  EXPECT_EQ(probe.RefCount(), -2);
  EXPECT_EQ(probe.Data()->length, 0);
  EXPECT_EQ(probe.Data()->allocLength, 0);
}

struct ConstructionCase {
  const char* name;
  // A plain function pointer, to which lambdas without captures convert. Each string is built
  // while its row runs, not when the table itself is initialised.
  RvString (*make)();
  // Rows with NUL characters give an explicit size, as in std::string("a\0b", 3). Built from the
  // bare literal, the expected text would end after "a".
  std::string text;  // the whole text, NUL characters included
  int allocLength;
  bool sharedEmpty;
};

const ConstructionCase kConstructionCases[] = {
    {"default", [] { return RvString(); }, "", 0, true},
    {"text", [] { return RvString("abc"); }, "abc", 3, false},
    {"empty text", [] { return RvString(""); }, "", 0, true},
    {"null text", [] { return RvString(NullText()); }, "", 0, true},
    {"unsigned text", [] { return RvString(reinterpret_cast<const unsigned char*>("\xe9t\xe9")); }, "\xe9t\xe9", 3,
     false},
    {"null unsigned text", [] { return RvString(reinterpret_cast<const unsigned char*>(NullText())); }, "", 0, true},
    {"repeated character", [] { return RvString('x', 4); }, "xxxx", 4, false},
    {"repeated NUL", [] { return RvString('\0', 2); }, std::string(2, '\0'), 2, false},
    {"character count 0", [] { return RvString('x', 0); }, "", 0, true},
    {"character count -3", [] { return RvString('x', -3); }, "", 0, true},
    {"counted text", [] { return RvString("abcdef", 4); }, "abcd", 4, false},
    {"counted text with NUL", [] { return RvString("a\0b", 3); }, std::string("a\0b", 3), 3, false},
    {"counted text count 0", [] { return RvString("abc", 0); }, "", 0, true},
    {"counted text count -1", [] { return RvString("abc", -1); }, "", 0, true},
};

TEST(RvStringConstruction, Table) {
  for (const ConstructionCase& c : kConstructionCases) {
    SCOPED_TRACE(c.name);
    // The RvString returned by make is gone once this declaration ends, so a count of 1 below
    // means that s alone holds the buffer.
    InspectableString s(c.make());
    EXPECT_EQ(Text(s), c.text);
    EXPECT_EQ(s.GetAllocLength(), c.allocLength);
    EXPECT_EQ(s.IsSharedEmpty(), c.sharedEmpty);
    EXPECT_EQ(s.Chars()[s.GetLength()], '\0');
    EXPECT_EQ(s.RefCount(), c.sharedEmpty ? -2 : 1);
  }
}

TEST(RvStringSharing, CopySharesAndCopyBeforeWriteSeparates) {
  InspectableString a("hello");
  InspectableString b(a);
  EXPECT_EQ(a.Chars(), b.Chars());
  EXPECT_EQ(a.RefCount(), 2);
  {
    // c lives only in this block. The count goes from 2 to 3 with the assignment and must return
    // to 2 when c is destroyed.
    InspectableString c;
    c = a;
    EXPECT_EQ(c.Chars(), a.Chars());
    EXPECT_EQ(a.RefCount(), 3);
  }
  EXPECT_EQ(a.RefCount(), 2);

  const char* shared = a.Chars();
  // The request for 0 characters does not shorten anything: the text needs 5, so the copy gets
  // room for 5. Without the copy, writing 'j' would turn a into "jello" too.
  b.GetBuffer(0)[0] = 'j';  // a private copy, exactly as long as the text
  EXPECT_NE(b.Chars(), shared);
  EXPECT_EQ(b.GetAllocLength(), 5);
  EXPECT_EQ(b.RefCount(), 1);
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(a.Chars(), shared);
  EXPECT_STREQ(a, "hello");
  EXPECT_STREQ(b, "jello");
}

TEST(RvStringSharing, CopyBeforeWriteLeavesPrivateBuffersAlone) {
  InspectableString a("abc");
  // Makes a private buffer with spare room: GetBuffer(10) raises the room to 10, and
  // ReleaseBuffer(-1) measures the text again and leaves the length at 3.
  a.GetBuffer(10);
  a.ReleaseBuffer(-1);
  const char* buffer = a.Chars();
  a.CopyBeforeWrite();
  EXPECT_EQ(a.Chars(), buffer);
  EXPECT_EQ(a.GetAllocLength(), 10);

  InspectableString shared(a);
  shared.CopyBeforeWrite();  // the copy keeps the text, not the spare room
  EXPECT_NE(shared.Chars(), buffer);
  EXPECT_EQ(shared.GetAllocLength(), 3);
  EXPECT_STREQ(shared, "abc");
  EXPECT_EQ(a.RefCount(), 1);

  InspectableString empty;
  empty.CopyBeforeWrite();
  EXPECT_TRUE(empty.IsSharedEmpty());
}

TEST(RvStringSharing, CountsAreAtomicAcrossThreads) {
  InspectableString original("shared by many threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each pass takes two references to the one buffer and drops both again. Four threads with
    // 20000 passes make 160000 increments and as many decrements, so a lost update would leave a
    // wrong final count or free the buffer too early.
    threads.emplace_back([&original] {
      for (int i = 0; i < 20000; ++i) {
        RvString copy(original);
        RvString other;
        other = copy;
      }
    });
  }
  // The threads hold original by reference, so all of them must have ended before its count is
  // read. Destroying a std::thread that is still joinable would also terminate the program.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(original.RefCount(), 1);
  EXPECT_STREQ(original, "shared by many threads");
}

TEST(RvStringAssignment, NullTextIsEmptyEverywhere) {
  RvString a("abc");
  a = NullText();
  EXPECT_STREQ(a, "");
  RvString b("abc");
  b = reinterpret_cast<const unsigned char*>(NullText());
  EXPECT_STREQ(b, "");
  RvString c("abc");
  c += NullText();
  EXPECT_STREQ(c, "abc");
  EXPECT_STREQ(RvString("abc") + NullText(), "abc");
  EXPECT_STREQ(NullText() + RvString("abc"), "abc");
}

TEST(RvStringAssignment, TextReusesALargeEnoughPrivateBuffer) {
  InspectableString s("abcdef");
  const char* buffer = s.Chars();
  s = "xy";
  EXPECT_EQ(s.Chars(), buffer);
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(s.GetAllocLength(), 6);

  // Assigning "" to a private buffer only sets the length to 0 and keeps the room of 6. Empty() on
  // a string that still has text gives the buffer up instead.
  s = "";
  EXPECT_EQ(s.Chars(), buffer);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetAllocLength(), 6);
  s.Empty();  // the length is 0 already: the buffer stays
  EXPECT_EQ(s.Chars(), buffer);
  EXPECT_EQ(s.GetAllocLength(), 6);

  // Eleven characters do not fit into the room of 6, so the string moves to a new buffer of
  // exactly 11.
  s = "longer text";
  EXPECT_STREQ(s, "longer text");
  EXPECT_EQ(s.GetAllocLength(), 11);
}

TEST(RvStringAssignment, TextIntoASharedBufferLeavesTheOtherSharer) {
  InspectableString a("abcdef");
  InspectableString b(a);
  // The buffer has room for 6, but a still uses it. b therefore gets a new buffer of exactly 2
  // characters and drops its reference, which leaves a with a count of 1.
  b = "xy";
  EXPECT_STREQ(a, "abcdef");
  EXPECT_STREQ(b, "xy");
  EXPECT_EQ(b.GetAllocLength(), 2);
  EXPECT_EQ(a.RefCount(), 1);
}

TEST(RvStringAssignment, TextFromInsideTheOwnBuffer) {
  RvString s("abcdef");
  // Source and target overlap: "cdef" starts at index 2 of the buffer that is about to be
  // overwritten from index 0. The copy must tolerate overlap, and the length must be known before
  // the first write.
  s = static_cast<const char*>(s) + 2;
  EXPECT_STREQ(s, "cdef");
  s = static_cast<const char*>(s);
  EXPECT_STREQ(s, "cdef");

  RvString shared("abcdef");
  RvString other(shared);
  // Here the source lies in a buffer that a second string still uses. Moving the characters down
  // in place would damage other, so "def" has to go to a new buffer.
  shared = static_cast<const char*>(shared) + 3;
  EXPECT_STREQ(shared, "def");
  EXPECT_STREQ(other, "abcdef");
}

TEST(RvStringAssignment, CharacterGivesLengthOneAlsoForNul) {
  RvString s("abc");
  s = 'x';
  EXPECT_STREQ(s, "x");
  EXPECT_EQ(s.GetLength(), 1);
  // A NUL character is content like any other. EXPECT_STREQ sees "" because it stops at the NUL,
  // while IsEmpty goes by the length of 1.
  s = '\0';
  EXPECT_EQ(s.GetLength(), 1);
  EXPECT_STREQ(s, "");
  EXPECT_FALSE(s.IsEmpty());
}

TEST(RvStringAssignment, StringSharesOrStaysAtTheSharedEmptyString) {
  InspectableString a("abc");
  InspectableString b("xyz");
  b = a;
  EXPECT_EQ(b.Chars(), a.Chars());
  EXPECT_EQ(a.RefCount(), 2);
  // Self-assignment must not change the count. Dropping the old reference before taking the new
  // one would be fatal for a buffer with a single user.
  b = b;  // the same characters: nothing happens
  EXPECT_EQ(a.RefCount(), 2);
  b = RvGetEmptyString();
  EXPECT_TRUE(b.IsSharedEmpty());
  EXPECT_EQ(a.RefCount(), 1);
  InspectableString c;
  a = c;
  EXPECT_TRUE(a.IsSharedEmpty());
}

TEST(RvStringAssignment, StringKeepsNulCharactersWithinItsLength) {
  RvString withNul("a\0b", 3);
  // Six characters give enough room for the three of withNul, so the locked buffer can take them
  // in place. The number copied comes from the length of the source, which is why the part behind
  // the NUL survives.
  RvString locked("xxxxxx");
  locked.LockBuffer();
  locked = withNul;  // to a locked string: characters are copied
  EXPECT_EQ(Text(locked), std::string("a\0b", 3));
  locked.UnlockBuffer();
}

TEST(RvStringLocking, LockedBuffersAreNeverShared) {
  InspectableString s("abcdef");
  InspectableString sharer(s);
  char* chars = s.LockBuffer();
  EXPECT_EQ(s.RefCount(), -1);
  EXPECT_EQ(chars, s.Chars());
  EXPECT_NE(chars, sharer.Chars());  // the lock made the buffer private first
  EXPECT_EQ(sharer.RefCount(), 1);

  // Code holding the pointer from LockBuffer may still write through it, and a sharer would see
  // its text change. A copy of a locked string therefore gets its own buffer, and the lock count
  // of -1 stays as it is.
  InspectableString copy(s);
  EXPECT_NE(copy.Chars(), s.Chars());
  EXPECT_EQ(copy.RefCount(), 1);
  EXPECT_STREQ(copy, "abcdef");

  InspectableString assigned("other");
  assigned = s;
  EXPECT_NE(assigned.Chars(), s.Chars());
  EXPECT_STREQ(assigned, "abcdef");
  EXPECT_EQ(s.RefCount(), -1);

  // Normally this assignment would share the buffer of source. That would replace the address the
  // caller holds in chars, so the characters are copied instead and source keeps a count of 1.
  InspectableString source("xyz");
  s = source;  // fits: the locked buffer and its lock stay
  EXPECT_EQ(s.Chars(), chars);
  EXPECT_EQ(s.RefCount(), -1);
  EXPECT_NE(s.Chars(), source.Chars());
  EXPECT_STREQ(s, "xyz");
  EXPECT_EQ(source.RefCount(), 1);

  s = "abc";
  EXPECT_EQ(s.Chars(), chars);
  EXPECT_EQ(s.RefCount(), -1);

  // Unlocking takes the count from -1 back to 1, and from then on copies share the buffer again.
  s.UnlockBuffer();
  EXPECT_EQ(s.RefCount(), 1);
  InspectableString sharedAgain(s);
  EXPECT_EQ(sharedAgain.Chars(), s.Chars());
  EXPECT_EQ(s.RefCount(), 2);
}

TEST(RvStringLocking, CopyOfALockedStringStopsAtItsFirstNul) {
  // The length is 4: 'a', NUL, 'b', 'c'. Copy construction from a locked string reads it as
  // NUL-terminated text and keeps just "a", unlike assignment to a locked string, which goes by
  // the length of the source.
  InspectableString s("a\0bc", 4);
  s.LockBuffer();
  InspectableString copy(s);
  EXPECT_EQ(copy.GetLength(), 1);
  EXPECT_STREQ(copy, "a");
  s.UnlockBuffer();
}

TEST(RvStringLocking, LockedStringThatMustGrowMovesToAPrivateBuffer) {
  InspectableString s("ab");
  s.LockBuffer();
  // The locked buffer has room for 2 and the text needs 16. The move ends the lock, so the count
  // is 1, the pointer LockBuffer returned is stale, and no UnlockBuffer follows.
  s = "much longer text";
  EXPECT_EQ(s.RefCount(), 1);
  EXPECT_EQ(s.GetAllocLength(), 16);
  EXPECT_STREQ(s, "much longer text");
}

TEST(RvStringLocking, EmptyOnALockedStringKeepsBufferAndLock) {
  InspectableString s("abc");
  char* locked = s.LockBuffer();
  // Without the lock, Empty would drop the buffer and go to the shared empty string. Under a lock
  // only the length and the terminator change, so the caller's pointer stays valid.
  s.Empty();
  EXPECT_EQ(s.Chars(), locked);
  EXPECT_EQ(s.RefCount(), -1);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetAllocLength(), 3);
  s.UnlockBuffer();
}

TEST(RvStringLocking, EmptyStringsStayAtTheSharedEmptyString) {
  InspectableString s;
  // Locking an empty string makes no private buffer. The pointer leads to the one NUL that all
  // empty strings use, so nothing may be written through it, and neither lock nor unlock may alter
  // the count of -2.
  char* chars = s.LockBuffer();
  EXPECT_EQ(*chars, '\0');
  EXPECT_TRUE(s.IsSharedEmpty());
  EXPECT_EQ(s.RefCount(), -2);
  s.UnlockBuffer();
  EXPECT_EQ(s.RefCount(), -2);
  InspectableString copy(s);
  EXPECT_TRUE(copy.IsSharedEmpty());
  s = "works";
  EXPECT_STREQ(s, "works");
  EXPECT_EQ(s.RefCount(), 1);
}

TEST(RvStringLocking, DestroyingALockedStringFreesItsBuffer) {
  // Leak checking (native) proves the block is freed.
  RvString s("abc");
  // There is deliberately no UnlockBuffer: the destructor meets a count of -1 and must still free
  // the block.
  s.LockBuffer();
}

TEST(RvStringEmpty, FreesAPrivateBufferAndReleasesASharedOne) {
  InspectableString s("abc");
  s.Empty();
  EXPECT_TRUE(s.IsSharedEmpty());
  EXPECT_EQ(s.GetAllocLength(), 0);

  InspectableString a("abc");
  InspectableString b(a);
  b.Empty();
  EXPECT_TRUE(b.IsSharedEmpty());
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_STREQ(a, "abc");
}

// --- Concatenation ----------------------------------------------------------------

struct ConcatCase {
  const char* name;
  RvString (*make)();
  std::string text;
};

const ConcatCase kConcatCases[] = {
    {"string + string", [] { return RvString("abc") + RvString("def"); }, "abcdef"},
    {"string + text", [] { return RvString("abc") + "de"; }, "abcde"},
    {"text + string", [] { return "ab" + RvString("cde"); }, "abcde"},
    {"string + char", [] { return RvString("ab") + 'c'; }, "abc"},
    {"char + string", [] { return 'a' + RvString("bc"); }, "abc"},
    {"string + NUL char", [] { return RvString("ab") + '\0'; }, std::string("ab\0", 3)},
    {"NUL within operands", [] { return RvString("a\0b", 3) + RvString("\0c", 2); }, std::string("a\0b\0c", 5)},
    {"empty + text", [] { return RvString() + "xy"; }, "xy"},
    {"string + empty", [] { return RvString("xy") + RvString(); }, "xy"},
    {"empty + empty", [] { return RvString() + ""; }, ""},
    {"empty text + empty", [] { return "" + RvString(); }, ""},
};

TEST(RvStringConcatenation, ResultHasExactlyTheCombinedLength) {
  for (const ConcatCase& c : kConcatCases) {
    SCOPED_TRACE(c.name);
    InspectableString s(c.make());
    EXPECT_EQ(Text(s), c.text);
    // The formula also holds for empty results, since the shared empty string has a room of 0.
    EXPECT_EQ(s.GetAllocLength(), static_cast<int>(c.text.size()));
    EXPECT_EQ(s.IsSharedEmpty(), c.text.empty());
    EXPECT_EQ(s.RefCount(), c.text.empty() ? -2 : 1);
  }
}

TEST(RvStringConcatenation, ResultNeverSharesAnOperand) {
  InspectableString left("abc");
  InspectableString right;
  // With right empty, the sum equals left, and sharing its buffer would be possible. The operator
  // builds a new buffer all the same, so left keeps a count of 1.
  InspectableString sum(left + right);
  EXPECT_NE(sum.Chars(), left.Chars());
  EXPECT_EQ(left.RefCount(), 1);
  EXPECT_EQ(sum.RefCount(), 1);
  InspectableString sum2("" + left);
  EXPECT_NE(sum2.Chars(), left.Chars());
}

TEST(RvStringConcatenation, AppendGrowsToExactlyTheNewLength) {
  InspectableString s("abc");
  s += "def";
  EXPECT_STREQ(s, "abcdef");
  EXPECT_EQ(s.GetAllocLength(), 6);
  // Growth adds no reserve: the room goes 3, 6, 7, 9 with the text. Code that appends often should
  // make room with GetBuffer first.
  s += 'g';
  EXPECT_EQ(s.GetAllocLength(), 7);
  s += RvString("hi");
  EXPECT_STREQ(s, "abcdefghi");
  EXPECT_EQ(s.GetAllocLength(), 9);
  s += "";
  EXPECT_EQ(s.GetAllocLength(), 9);

  InspectableString empty;
  empty += "";
  EXPECT_TRUE(empty.IsSharedEmpty());
  empty += RvString();
  EXPECT_TRUE(empty.IsSharedEmpty());
}

TEST(RvStringConcatenation, AppendIntoSpareRoomHappensInPlace) {
  InspectableString s("abc");
  s.GetBuffer(100);
  s.ReleaseBuffer(-1);
  const char* buffer = s.Chars();
  s += "def";
  EXPECT_EQ(s.Chars(), buffer);
  EXPECT_STREQ(s, "abcdef");
  EXPECT_EQ(s.GetLength(), 6);
  EXPECT_EQ(s.GetAllocLength(), 100);
}

TEST(RvStringConcatenation, AppendToASharedBufferCopies) {
  InspectableString a("abc");
  a.GetBuffer(100);
  a.ReleaseBuffer(-1);
  InspectableString b(a);
  b += "def";  // spare room, but shared: a new exact buffer
  EXPECT_NE(b.Chars(), a.Chars());
  EXPECT_EQ(b.GetAllocLength(), 6);
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(a.RefCount(), 1);
}

TEST(RvStringConcatenation, AppendingAStringToItselfDoublesIt) {
  InspectableString grows("abc");
  // The appended characters lie in the very buffer that is being replaced. It may be released only
  // after both halves have been copied out of it.
  grows += grows;  // reallocates
  EXPECT_STREQ(grows, "abcabc");
  EXPECT_EQ(grows.GetAllocLength(), 6);

  InspectableString fits("abc");
  fits.GetBuffer(10);
  fits.ReleaseBuffer(-1);
  const char* buffer = fits.Chars();
  // In place, the write starts on the terminator of the source. The length of 3 must be fixed
  // beforehand, since a copy that looks for the NUL would already have overwritten it.
  fits += fits;
  EXPECT_EQ(fits.Chars(), buffer);
  EXPECT_STREQ(fits, "abcabc");

  InspectableString text("xyz");
  // The same overlap through a plain pointer, where the argument is not a string object that could
  // be compared with the target.
  text += static_cast<const char*>(text);
  EXPECT_STREQ(text, "xyzxyz");

  InspectableString shared("ab");
  InspectableString sharer(shared);
  shared += shared;
  EXPECT_STREQ(shared, "abab");
  EXPECT_STREQ(sharer, "ab");
}

// --- Access and direct buffer access -----------------------------------------------

TEST(RvStringAccess, CharactersByIndexUpToTheTerminator) {
  RvString s("a\0c", 3);
  EXPECT_EQ(s.GetAt(0), 'a');
  EXPECT_EQ(s[1], '\0');
  EXPECT_EQ(s[2], 'c');
  // An index equal to the length is allowed and reads the terminator.
  EXPECT_EQ(s.GetAt(3), '\0');
}

TEST(RvStringBuffer, GetBufferOnASharedStringKeepsTheWholeText) {
  InspectableString a("abcdef");
  InspectableString b(a);
  // A request below the text length does not truncate: the private copy has room for 6, not 2.
  char* buffer = b.GetBuffer(2);
  EXPECT_EQ(buffer, b.Chars());
  EXPECT_NE(buffer, a.Chars());
  EXPECT_EQ(b.GetAllocLength(), 6);
  EXPECT_EQ(b.GetLength(), 6);
  EXPECT_STREQ(b, "abcdef");
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(b.RefCount(), 1);
}

TEST(RvStringBuffer, GetBufferGrowsAndKeepsTheLengthUntilRelease) {
  InspectableString s("abc");
  char* buffer = s.GetBuffer(10);
  EXPECT_EQ(s.GetAllocLength(), 10);
  EXPECT_EQ(s.GetLength(), 3);
  EXPECT_STREQ(buffer, "abc");
  // Three bytes are copied so that the NUL comes along. ReleaseBuffer(-1) needs it to find the new
  // length of 2.
  std::memcpy(buffer, "hi", 3);
  s.ReleaseBuffer(-1);
  EXPECT_STREQ(s, "hi");
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_EQ(s.GetAllocLength(), 10);

  s.ReleaseBuffer(1);
  EXPECT_STREQ(s, "h");
  EXPECT_EQ(s.GetLength(), 1);

  s.FreeExtra();
  EXPECT_EQ(s.GetAllocLength(), 1);
  EXPECT_STREQ(s, "h");

  char* same = s.GetBuffer(1);  // large enough and private: no change
  EXPECT_EQ(same, s.Chars());
  EXPECT_EQ(s.GetAllocLength(), 1);
}

TEST(RvStringBuffer, ReleaseBufferMeasuresUpToTheFirstNul) {
  InspectableString s;
  char* buffer = s.GetBuffer(8);
  // Six bytes: "ab", a NUL, "cd" and the terminator. ReleaseBuffer(-1) stops at length 2 but
  // leaves the characters behind it in place, so ReleaseBuffer(5) can bring them back.
  std::memcpy(buffer, "ab\0cd", 6);
  s.ReleaseBuffer(-1);
  EXPECT_EQ(s.GetLength(), 2);
  s.ReleaseBuffer(5);  // an explicit length keeps NUL characters within it
  EXPECT_EQ(Text(s), std::string("ab\0cd", 5));
}

TEST(RvStringBuffer, BufferOfAnEmptyString) {
  InspectableString s;
  char* chars = s.GetBuffer(0);
  EXPECT_EQ(chars, static_cast<const char*>(RvGetEmptyString()));
  s.ReleaseBuffer(-1);
  s.ReleaseBuffer(0);
  EXPECT_TRUE(s.IsSharedEmpty());
  EXPECT_EQ(RvGetEmptyString().GetLength(), 0);

  s.GetBufferSetLength(0);
  EXPECT_TRUE(s.IsSharedEmpty());

  char* grown = s.GetBuffer(4);
  EXPECT_FALSE(s.IsSharedEmpty());
  EXPECT_EQ(s.GetAllocLength(), 4);
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(grown[0], '\0');
  // This fills the whole room and copies no NUL, so the release must state the length; it then
  // puts the terminator at index 4.
  std::memcpy(grown, "wxyz", 4);
  s.ReleaseBuffer(4);
  EXPECT_STREQ(s, "wxyz");
}

TEST(RvStringBuffer, GetBufferSetLengthSetsTheLength) {
  InspectableString s("abc");
  char* buffer = s.GetBufferSetLength(5);
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_EQ(s.GetAllocLength(), 5);
  EXPECT_EQ(buffer[5], '\0');
  // Only the three old characters are compared. Indexes 3 and 4 are new room for the caller to
  // fill, and their content is not checked.
  EXPECT_EQ(std::string(buffer, 3), "abc");

  s.GetBufferSetLength(1);
  EXPECT_STREQ(s, "a");
  EXPECT_EQ(s.GetAllocLength(), 5);

  InspectableString a("shared");
  InspectableString b(a);
  // The cut writes a terminator at index 2. In the shared buffer that would shorten a to "sh" as
  // well, so b must be separated first.
  b.GetBufferSetLength(2);
  EXPECT_STREQ(b, "sh");
  EXPECT_STREQ(a, "shared");
}

// A negative length counts as 0: the terminator is never written in front of
// the characters (-1000 would land outside the block, where AddressSanitizer
// sees it; -1 lands in the header and shows as a length of -1).
TEST(RvStringBuffer, GetBufferSetLengthTakesANegativeLengthAsZero) {
  struct Case {
    const char* name;
    int newLength;
    bool shared;     // a second string shares the buffer, which must keep its text
    bool locked;
    int allocLength;  // afterwards
  };
  const Case cases[] = {
      {"-1 on a private buffer", -1, false, false, 6},
      {"-1000 on a private buffer", -1000, false, false, 6},
      {"-1 on a shared buffer", -1, true, false, 6},
      {"INT_MIN on a shared buffer", INT_MIN, true, false, 6},
      {"-1 on a locked buffer", -1, false, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InspectableString s("abcdef");
    InspectableString other;
    if (c.shared) other = s;
    if (c.locked) s.LockBuffer();
    const RvStringData* before = s.Data();
    char* buffer = s.GetBufferSetLength(c.newLength);
    EXPECT_EQ(buffer, s.Chars());
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetAllocLength(), c.allocLength);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(s.RefCount(), c.locked ? -1 : 1);
    // The header address may change only when the buffer was shared. Private and locked buffers
    // are cut in place and keep their room of 6.
    EXPECT_EQ(s.Data() != before, c.shared);
    if (c.shared) {
      EXPECT_STREQ(other, "abcdef");
      EXPECT_EQ(other.RefCount(), 1);
    }
    if (c.locked) s.UnlockBuffer();
  }

  InspectableString empty;
  EXPECT_EQ(empty.GetBufferSetLength(-1), static_cast<const char*>(RvGetEmptyString()));
  EXPECT_TRUE(empty.IsSharedEmpty());
  EXPECT_EQ(RvGetEmptyString().GetLength(), 0);
}

TEST(RvStringBuffer, FreeExtra) {
  InspectableString exact("abc");
  const char* buffer = exact.Chars();
  exact.FreeExtra();
  EXPECT_EQ(exact.Chars(), buffer);

  InspectableString zero("abc");
  zero.GetBuffer(10);
  // Length 0 with a room of 10: FreeExtra then returns to the shared empty string instead of
  // keeping a block for no characters.
  zero.ReleaseBuffer(0);
  zero.FreeExtra();
  EXPECT_TRUE(zero.IsSharedEmpty());

  InspectableString spare("abc");
  spare.GetBuffer(10);
  spare.ReleaseBuffer(-1);
  InspectableString sharer(spare);
  spare.FreeExtra();  // shared with spare room: a private exact buffer
  EXPECT_NE(spare.Chars(), sharer.Chars());
  EXPECT_EQ(spare.GetAllocLength(), 3);
  EXPECT_EQ(spare.RefCount(), 1);
  EXPECT_EQ(sharer.RefCount(), 1);
  EXPECT_EQ(sharer.GetAllocLength(), 10);
  EXPECT_STREQ(spare, "abc");

  InspectableString empty;
  empty.FreeExtra();
  EXPECT_TRUE(empty.IsSharedEmpty());
}

TEST(RvStringBuffer, ReleaseBufferOnASharedBufferCopiesFirst) {
  InspectableString a("abc");
  // GetBuffer does not lock, so the count stays 1 and the next copy shares the buffer even though
  // ReleaseBuffer has not been called.
  a.GetBuffer(10);
  InspectableString b(a);  // shared while the caller still holds the buffer
  b.ReleaseBuffer(1);
  EXPECT_STREQ(b, "a");
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(a.RefCount(), 1);
}

// --- Comparison --------------------------------------------------------------------

struct CompareCase {
  RvString (*make)();
  const char* text;
  // Results are compared for equality, so Compare must return exactly -1, 0 or 1 and not just a
  // value with the right sign.
  int compare;
  // The row "A" against "_" fixes the direction of folding: 'A' (65) is below '_' (95), but folded
  // to 'a' (97) it is above, hence 1. Folding to upper case would give -1.
  int compareNoCase;
};

const CompareCase kCompareCases[] = {
    {[] { return RvString("abc"); }, "abd", -1, -1},
    {[] { return RvString("abc"); }, "abc", 0, 0},
    {[] { return RvString("abd"); }, "abc", 1, 1},
    {[] { return RvString("abc"); }, "ab", 1, 1},
    {[] { return RvString("ab"); }, "abc", -1, -1},
    {[] { return RvString(); }, "", 0, 0},
    {[] { return RvString(); }, "a", -1, -1},
    {[] { return RvString("\xe9"); }, "z", 1, 1},
    {[] { return RvString("z"); }, "\xe9", -1, -1},
    {[] { return RvString("ABC"); }, "abc", -1, 0},
    {[] { return RvString("abc"); }, "ABC", 1, 0},
    {[] { return RvString("A"); }, "_", -1, 1},
    {[] { return RvString("Z"); }, "z", -1, 0},   // the last letters fold too
    {[] { return RvString("@"); }, "`", -1, -1},  // the neighbours of the letters do not
    {[] { return RvString("["); }, "{", -1, -1},
    {[] { return RvString("\xc9"); }, "\xe9", -1, -1},  // bytes from 0x80 up keep their case
    {[] { return RvString("a\0b", 3); }, "a", 0, 0},
    {[] { return RvString("a\0b", 3); }, "a\0c", 0, 0},
};

TEST(RvStringComparison, CompareAndCompareNoCase) {
  for (const CompareCase& c : kCompareCases) {
    RvString s = c.make();
    SCOPED_TRACE(std::string("\"") + static_cast<const char*>(s) + "\" vs \"" + c.text + "\"");
    EXPECT_EQ(s.Compare(c.text), c.compare);
    EXPECT_EQ(s.CompareNoCase(c.text), c.compareNoCase);
    // The default locale collates in byte order.
    EXPECT_EQ(s.Collate(c.text), c.compare);
    EXPECT_EQ(s.CollateNoCase(c.text), c.compareNoCase);
  }
}

TEST(RvStringComparison, RelationalOperatorsInAllForms) {
  struct Pair {
    const char* a;
    const char* b;
  };
  // The pair "\xe9" and "z" catches a comparison of signed characters: as unsigned bytes 233 is
  // above 122, while as a signed char 0xE9 is negative and would sort first.
  const Pair pairs[] = {{"abc", "abc"}, {"a", "b"}, {"b", "a"}, {"", "a"}, {"\xe9", "z"}, {"B", "a"}};
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " ? " + p.b);
    int expected = std::strcmp(p.a, p.b);
    expected = (expected > 0) - (expected < 0);  // strcmp compares unsigned bytes
    RvString a(p.a);
    RvString b(p.b);
    // One row per operator, with the forms string-string, string-text and text-string as columns.
    // The rows must stay in the same order as wanted, because the loop pairs them by index.
    const bool results[][3] = {
        {a == b, a == p.b, p.a == b}, {a != b, a != p.b, p.a != b}, {a < b, a < p.b, p.a < b},
        {a > b, a > p.b, p.a > b},    {a <= b, a <= p.b, p.a <= b}, {a >= b, a >= p.b, p.a >= b},
    };
    const bool wanted[] = {expected == 0, expected != 0, expected < 0, expected > 0, expected <= 0, expected >= 0};
    for (int op = 0; op < 6; ++op) {
      for (int form = 0; form < 3; ++form) {
        EXPECT_EQ(results[op][form], wanted[op]) << "operator " << op << ", form " << form;
      }
    }
  }
  EXPECT_TRUE("abc" == RvString("abc"));
  EXPECT_TRUE("a" < RvString("b"));
  EXPECT_FALSE(RvString("A") == "a");  // case-sensitive
}

}  // namespace
