// RvString's heap use, seen through a replaced global operator new: which
// blocks it requests (exactly header + n + 1 bytes), that empty strings and
// copies request none, and that a failed allocation leaves strings valid.
#include "string/rv_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/string/string_probe.h"

namespace {

// The recorder is active only inside a test's Recording scope, so the test
// framework's own allocations are neither counted nor failed.
struct Recorder {
  // Both operators test this flag before they touch the counts, so allocations outside a recording
  // pass straight through to malloc and free.
  bool active = false;
  int failAt = 0;  // fail the n-th allocation while active (1-based), 0: none
  // Includes the request that is made to fail, and goes on counting after the 64 stored sizes are
  // used up.
  int allocations = 0;
  int frees = 0;
  std::size_t sizes[64] = {};
};
Recorder recorder;

class Recording {
 public:
  // Starts from a fresh recorder, so no count carries over from an earlier scope. The recorder is
  // one global, so two scopes must not overlap: the second would wipe the counts of the first, and
  // the end of either would stop both.
  explicit Recording(int failAt = 0) {
    recorder = Recorder();
    recorder.failAt = failAt;
    recorder.active = true;
  }
  ~Recording() { Stop(); }
  // Clears only the flag, so the counts stay readable until the next Recording resets them. Call
  // it before Sizes(), whose result vector goes through the replaced operator new and would
  // otherwise be recorded itself.
  void Stop() { recorder.active = false; }
  std::vector<std::size_t> Sizes() const {
    return std::vector<std::size_t>(recorder.sizes, recorder.sizes + (recorder.allocations < 64 ? recorder.allocations : 64));
  }
  int Frees() const { return recorder.frees; }
};

}  // namespace

// The replacements pass blocks between malloc and free themselves; the
// compiler cannot tell that from the new/delete pairs it sees inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (recorder.active) {
    // Counting comes before the failure check, which makes failAt 1-based: with failAt 2 the first
    // request gets its block and the second throws. The throw happens before malloc, so there is
    // no block to give back.
    ++recorder.allocations;
    if (recorder.allocations <= 64) {
      recorder.sizes[recorder.allocations - 1] = size;
    }
    if (recorder.allocations == recorder.failAt) {
      throw std::bad_alloc();
    }
  }
  // malloc(0) may return null, which the check below would take for exhaustion, so a request for
  // zero bytes asks for one.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

void operator delete(void* block) noexcept {
  // Deleting null is legal and releases nothing; counting it would spoil the comparison of frees
  // with allocations.
  if (block != nullptr && recorder.active) {
    ++recorder.frees;
  }
  std::free(block);
}

// Forwards to the unsized form, so a block is counted once whichever form the compiler calls.
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

constexpr std::size_t kHeader = sizeof(RvStringData);

// Three characters take 12 + 3 + 1 = 16 bytes: the header, the text and the terminating NUL.
std::size_t Block(int length) { return kHeader + static_cast<std::size_t>(length) + 1; }

TEST(RvStringMemory, HeaderIsThreeCounts) { EXPECT_EQ(kHeader, 12u); }

TEST(RvStringMemory, EmptyStringsAndCopiesAllocateNothing) {
  // Created before the recording starts, so its own block is not counted and any request seen
  // later comes from the copies.
  RvString text("some text");
  Recording recording;
  {
    // These objects live in an inner scope so that their destructors run while recording is still
    // on. That is why the arrays of the two vectors show up as frees as well as allocations.
    RvString a;
    RvString b(a);
    RvString c("");
    RvString d(static_cast<const char*>(nullptr));
    RvString e('x', 0);
    RvString f("abc", 0);
    RvString g(RvGetEmptyString());
    a = b;
    b = "";
    c = RvGetEmptyString();
    d += "";
    e += a;
    RvString sum = a + "";
    RvString sum2 = "" + b;
    f.Empty();
    g.FreeExtra();
    a.LockBuffer();
    a.UnlockBuffer();
    b.GetBuffer(0);
    b.ReleaseBuffer(-1);
    c.Format("");
    std::vector<RvString> many(100);
    std::vector<RvString> copies(many);

    RvString shared(text);  // copies of text share its buffer
    RvString assigned;
    assigned = text;
    RvString returned = [&text] { return RvString(text); }();
  }
  recording.Stop();
  EXPECT_EQ(recording.Sizes().size(), 2u);  // the two vectors' own arrays
  EXPECT_EQ(recording.Frees(), 2);
}

struct SizeCase {
  const char* name;
  void (*run)();
  // The requests in the order they must occur; the number of entries is also the expected number
  // of frees.
  std::vector<std::size_t> sizes;
};

// Each lambda destroys its strings before it returns, so a case is complete in itself. For
// example, "%*d" with -50 first gets the 32 estimated for an integer, then a second block of
// exactly 50 for the padded text.
const SizeCase kSizeCases[] = {
    {"text", [] { RvString s("abc"); }, {Block(3)}},
    {"repeated character", [] { RvString s('x', 7); }, {Block(7)}},
    {"counted text", [] { RvString s("a\0b", 3); }, {Block(3)}},
    {"concatenation", [] { RvString s = RvString("abc") + "defg"; }, {Block(3), Block(7)}},
    {"char concatenation", [] { RvString s = 'a' + RvString(); }, {Block(1)}},
    {"growing append", [] { RvString s("abc"); s += "def"; }, {Block(3), Block(6)}},
    {"append into spare room",
     [] {
       // ReleaseBuffer(-1) takes the length from the text again, which gives 3. The append needs 6
       // of the 20 reserved characters, so no third block is requested.
       RvString s("abc");
       s.GetBuffer(20);
       s.ReleaseBuffer(-1);
       s += "def";
     },
     {Block(3), Block(20)}},
    {"assignment that grows", [] { RvString s("ab"); s = "abcdef"; }, {Block(2), Block(6)}},
    {"assignment that fits", [] { RvString s("abcdef"); s = "ab"; }, {Block(6)}},
    {"copy before write", [] { RvString s("abcd"); RvString t(s); t.GetBuffer(0); }, {Block(4), Block(4)}},
    {"get buffer", [] { RvString s("abc"); s.GetBuffer(100); }, {Block(3), Block(100)}},
    {"free extra",
     [] {
       // ReleaseBuffer(2) cuts the text to "ab" but keeps the room for 50; FreeExtra then moves it
       // to a block for exactly 2.
       RvString s("abc");
       s.GetBuffer(50);
       s.ReleaseBuffer(2);
       s.FreeExtra();
     },
     {Block(3), Block(50), Block(2)}},
    {"copy of a locked string",
     [] {
       // A locked buffer cannot be shared, so the copy needs a second block of the same size
       // instead of a higher reference count.
       RvString s("abc");
       s.LockBuffer();
       RvString t(s);
     },
     {Block(3), Block(3)}},
    {"format estimate", [] { RvString s; s.Format("VDKSetup%d", 7); }, {Block(40)}},
    {"format that outgrows its estimate", [] { RvString s; s.Format("%*d", -50, 1); }, {Block(32), Block(50)}},
    {"format measured from empty", [] { RvString s; s.Format("%.*s", -1, "hello"); }, {Block(5)}},
};

TEST(RvStringMemory, BlocksAreExactlyHeaderPlusLengthPlusOne) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(c.name);
    Recording recording;
    // Runs between the start of the recording and Stop(), so neither the trace message above nor
    // the comparisons below add to the counts.
    c.run();
    recording.Stop();
    EXPECT_EQ(recording.Sizes(), c.sizes);
    EXPECT_EQ(recording.Frees(), static_cast<int>(c.sizes.size()));
  }
}

struct ExhaustionCase {
  const char* name;
  int failAt;  // which allocation of the operation fails
  void (*operation)(InspectableString& s);
  const char* textAfter;  // nullptr: either the old text or empty is fine
};

// Several of these operations allocate only because the test shares the buffer first:
// GetBuffer(0), ReleaseBuffer(-1) and LockBuffer() then need a copy of their own. In "format
// growth" the first request, for the estimate, succeeds and the second, for the longer text,
// fails.
const ExhaustionCase kExhaustionCases[] = {
    {"get buffer", 1, [](InspectableString& s) { s.GetBuffer(100); }, "abc"},
    {"copy before write of a shared buffer", 1, [](InspectableString& s) { s.GetBuffer(0); }, "abc"},
    {"release buffer of a shared buffer", 1, [](InspectableString& s) { s.ReleaseBuffer(-1); }, "abc"},
    {"growing append", 1, [](InspectableString& s) { s += "def"; }, "abc"},
    {"self append", 1, [](InspectableString& s) { s += s; }, "abc"},
    {"free extra", 1, [](InspectableString& s) { s.FreeExtra(); }, "abc"},
    {"lock", 1, [](InspectableString& s) { s.LockBuffer(); }, "abc"},
    {"growing assignment", 1, [](InspectableString& s) { s = "a longer text"; }, nullptr},
    {"format", 1, [](InspectableString& s) { s.Format("%d", 5); }, nullptr},
    {"format growth", 2, [](InspectableString& s) { s.Format("%*d", -50, 1); }, nullptr},
    {"concatenation", 1, [](InspectableString& s) { RvString t = s + "x"; }, "abc"},
};

TEST(RvStringMemory, FailedAllocationLeavesTheStringValid) {
  for (const ExhaustionCase& c : kExhaustionCases) {
    SCOPED_TRACE(c.name);
    InspectableString s("abc");
    s.GetBuffer(4);  // private spare room of one, so FreeExtra has work
    s.ReleaseBuffer(-1);
    // Raises the reference count to 2, so changing the string in place is not allowed, and gives
    // the test a second view of the old text.
    InspectableString sharer(s);
    bool raised = false;
    {
      // The inner block ends the recording before the checks, whose own allocations must neither
      // fail nor be counted.
      Recording recording(c.failAt);
      try {
        c.operation(s);
      } catch (const std::bad_alloc&) {
        raised = true;
      }
    }
    EXPECT_TRUE(raised);
    // A failed operation must not have written to the shared buffer or released the reference that
    // the sharer holds.
    EXPECT_STREQ(sharer, "abc");
    std::string after(static_cast<const char*>(s), s.GetLength());
    if (c.textAfter != nullptr) {
      EXPECT_EQ(after, c.textAfter);
    } else {
      EXPECT_TRUE(after == "abc" || after.empty()) << after;
    }
    EXPECT_LE(s.GetLength(), s.GetAllocLength());
    EXPECT_EQ(s.Chars()[s.GetLength()], '\0');
    // Still usable, and the counts still balance (leak checking natively).
    s += "!";
    // The append before this line needs a buffer that can be written, and the copy needs a header
    // and count that still agree with the text.
    RvString copy(s);
    EXPECT_EQ(copy.Compare(s), 0);
  }
}

}  // namespace
