// RvString: representation, memory steps, construction, assignment,
// concatenation, access, direct buffer access and comparison.
#include "string/rv_string.h"

#include "string/ascii_case.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// The shared empty string: one header and its single NUL, laid out as every
// heap block is (header, then the characters), plus the one pointer that the
// static RvString consists of. All of it is constant-initialised data in the
// executable's image, so it is valid before (and without) any start-up code.
struct SharedEmptyBlock {
  RvStringData header;
  char nul;
};
SharedEmptyBlock sharedEmptyBlock = {{-2, 0, 0}, '\0'};

// The static RvString of the shared empty string. RvString's destructor is
// user-provided, so a static object of that type would register its
// destructor from start-up code; this pointer is instead the object's whole
// representation (RvString is standard-layout with `chars` as its only
// member), which needs no start-up code and no exit-time destruction.
char* const sharedEmptyString = &sharedEmptyBlock.nul;

static_assert(std::is_standard_layout<RvString>::value, "RvString must be standard-layout");
static_assert(sizeof(RvString) == sizeof(char*), "RvString holds exactly one pointer");
static_assert(offsetof(SharedEmptyBlock, nul) == sizeof(RvStringData),
              "the characters follow the header directly");

constexpr std::int32_t kLocked = -1;
constexpr std::int32_t kSharedEmpty = -2;

std::int32_t AtomicIncrement(std::int32_t* count) {
  return __atomic_add_fetch(count, 1, __ATOMIC_ACQ_REL);
}

std::int32_t AtomicDecrement(std::int32_t* count) {
  return __atomic_sub_fetch(count, 1, __ATOMIC_ACQ_REL);
}

// -1, 0 or 1 from any comparison result.
int Sign(int value) { return (value > 0) - (value < 0); }

// CompareNoCase folds to lower case, so that "_" (between the cases)
// orders above "A".
unsigned char FoldAscii(unsigned char ch) {
  return static_cast<unsigned char>(AsciiLower(static_cast<char>(ch)));
}

}  // namespace

// --- Basic steps -------------------------------------------------------------

const RvString& RvGetEmptyString() {
  return *reinterpret_cast<const RvString*>(&sharedEmptyString);
}

void RvString::Init() { chars = RvGetEmptyString().chars; }

RvStringData* RvString::GetData() const { return reinterpret_cast<RvStringData*>(chars) - 1; }

int RvString::SafeStrlen(const char* text) {
  return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

void RvString::AllocBuffer(int length) {
  if (length <= 0) {
    Init();
    return;
  }
  // Exactly the header plus length + 1 characters. The pointer changes only
  // once the block exists, so a failed allocation leaves the string as it was.
  std::size_t size = sizeof(RvStringData) + static_cast<std::size_t>(length) + 1;
  RvStringData* data = static_cast<RvStringData*>(::operator new(size));
  data->refCount = 1;
  data->length = length;
  data->allocLength = length;
  data->GetChars()[length] = '\0';
  chars = data->GetChars();
}

void RvString::Release(RvStringData* data) {
  if (data->refCount == kSharedEmpty) {
    return;
  }
  // A locked buffer (-1) drops to -2 here and is freed like a private one.
  if (AtomicDecrement(&data->refCount) <= 0) {
    ::operator delete(data);
  }
}

void RvString::Release() {
  RvStringData* data = GetData();
  if (data->refCount == kSharedEmpty) {
    return;
  }
  Release(data);
  Init();
}

void RvString::CopyBeforeWrite() {
  RvStringData* old = GetData();
  if (old->refCount <= 1) {
    return;  // private, locked or the shared empty string
  }
  // The copy is made before this string gives up its reference, so the old
  // buffer stays alive while it is read even if the other sharers release it
  // meanwhile, and a failed allocation leaves this string sharing as before.
  int length = old->length;
  AllocBuffer(length);
  if (length > 0) {
    std::memmove(chars, old->GetChars(), static_cast<std::size_t>(length) + 1);
  }
  Release(old);
}

void RvString::AllocBeforeWrite(int length) {
  RvStringData* data = GetData();
  if (data->refCount > 1 || length > data->allocLength) {
    Release();
    AllocBuffer(length);
  }
}

void RvString::AssignCopy(int count, const char* text) {
  AllocBeforeWrite(count);
  RvStringData* data = GetData();
  if (data->refCount == kSharedEmpty) {
    return;  // count is 0: the shared empty string is never written
  }
  if (count > 0) {
    std::memmove(chars, text, static_cast<std::size_t>(count));
  }
  data->length = count;
  chars[count] = '\0';
}

void RvString::AllocCopy(RvString& dest, int count, int index, int extra) const {
  int total = count + extra;
  if (total == 0) {
    dest.Init();
    return;
  }
  dest.AllocBuffer(total);
  if (count > 0) {
    std::memmove(dest.chars, chars + index, static_cast<std::size_t>(count));
  }
}

void RvString::ConcatCopy(int count1, const char* text1, int count2, const char* text2) {
  if (count1 + 0LL + count2 > INT_MAX) {
    throw std::bad_alloc();  // no buffer can hold that much text
  }
  int total = count1 + count2;
  if (total == 0) {
    return;
  }
  AllocBuffer(total);
  if (count1 > 0) {
    std::memmove(chars, text1, static_cast<std::size_t>(count1));
  }
  if (count2 > 0) {
    std::memmove(chars + count1, text2, static_cast<std::size_t>(count2));
  }
}

void RvString::ConcatInPlace(int count, const char* text) {
  if (count == 0) {
    return;
  }
  RvStringData* data = GetData();
  if (data->refCount <= 1 && data->length + 0LL + count <= data->allocLength) {
    std::memmove(chars + data->length, text, static_cast<std::size_t>(count));
    data->length += count;
    chars[data->length] = '\0';
    return;
  }
  // The old buffer is released only after the copy, so text may lie inside
  // this string's own buffer.
  ConcatCopy(data->length, chars, count, text);
  Release(data);
}

// --- Construction and destruction ----------------------------------------------

RvString::RvString() { Init(); }

RvString::RvString(const RvString& src) {
  RvStringData* data = src.GetData();
  if (data->refCount >= 0) {
    AtomicIncrement(&data->refCount);
    chars = src.chars;
  } else {
    // Locked: a private copy of the text up to its first NUL. The shared
    // empty string: stays there and allocates nothing.
    Init();
    *this = src.chars;
  }
}

RvString::RvString(const char* text) {
  Init();
  int length = SafeStrlen(text);
  if (length > 0) {
    AllocBuffer(length);
    std::memcpy(chars, text, static_cast<std::size_t>(length));
  }
}

RvString::RvString(const unsigned char* text) {
  Init();
  *this = reinterpret_cast<const char*>(text);
}

RvString::RvString(char ch, int count) {
  Init();
  if (count >= 1) {
    AllocBuffer(count);
    std::memset(chars, ch, static_cast<std::size_t>(count));
  }
}

RvString::RvString(const char* text, int count) {
  Init();
  // A negative count would otherwise copy into the shared empty string.
  if (count > 0) {
    AllocBuffer(count);
    std::memcpy(chars, text, static_cast<std::size_t>(count));
  }
}

RvString::~RvString() { Release(GetData()); }

// --- Assignment ----------------------------------------------------------------

const RvString& RvString::operator=(const RvString& src) {
  if (chars == src.chars) {
    return *this;
  }
  RvStringData* mine = GetData();
  RvStringData* theirs = src.GetData();
  if (mine->refCount == kLocked || theirs->refCount == kLocked) {
    AssignCopy(theirs->length, src.chars);
  } else if (theirs->refCount == kSharedEmpty) {
    Release();
    chars = src.chars;
  } else {
    AtomicIncrement(&theirs->refCount);
    Release();
    chars = src.chars;
  }
  return *this;
}

const RvString& RvString::operator=(const char* text) {
  AssignCopy(SafeStrlen(text), text);
  return *this;
}

const RvString& RvString::operator=(const unsigned char* text) {
  return *this = reinterpret_cast<const char*>(text);
}

const RvString& RvString::operator=(char ch) {
  AssignCopy(1, &ch);
  return *this;
}

// --- Concatenation ---------------------------------------------------------------

const RvString& RvString::operator+=(const RvString& src) {
  ConcatInPlace(src.GetData()->length, src.chars);
  return *this;
}

const RvString& RvString::operator+=(const char* text) {
  ConcatInPlace(SafeStrlen(text), text);
  return *this;
}

const RvString& RvString::operator+=(char ch) {
  ConcatInPlace(1, &ch);
  return *this;
}

namespace {

// Builds the result of operator+ in a fresh buffer of exactly the combined
// length; the free operators reach ConcatCopy through it.
class RvConcatenation : public RvString {
 public:
  RvConcatenation(int count1, const char* text1, int count2, const char* text2) {
    ConcatCopy(count1, text1, count2, text2);
  }
};

}  // namespace

RvString operator+(const RvString& left, const RvString& right) {
  return RvConcatenation(left.GetLength(), left, right.GetLength(), right);
}

RvString operator+(const RvString& left, const char* right) {
  return RvConcatenation(left.GetLength(), left, right == nullptr ? 0 : static_cast<int>(std::strlen(right)),
                         right);
}

RvString operator+(const char* left, const RvString& right) {
  return RvConcatenation(left == nullptr ? 0 : static_cast<int>(std::strlen(left)), left, right.GetLength(),
                         right);
}

RvString operator+(const RvString& left, char right) {
  return RvConcatenation(left.GetLength(), left, 1, &right);
}

RvString operator+(char left, const RvString& right) {
  return RvConcatenation(1, &left, right.GetLength(), right);
}

// --- Access ----------------------------------------------------------------------

int RvString::GetLength() const { return GetData()->length; }

int RvString::GetAllocLength() const { return GetData()->allocLength; }

bool RvString::IsEmpty() const { return GetData()->length == 0; }

void RvString::Empty() {
  RvStringData* data = GetData();
  if (data->length == 0) {
    return;
  }
  if (data->refCount < 0) {
    AssignCopy(0, "");  // locked: buffer and lock stay
    return;
  }
  Release();
}

char RvString::GetAt(int index) const { return chars[index]; }

char RvString::operator[](int index) const { return chars[index]; }

RvString::operator const char*() const { return chars; }

// --- Direct buffer access -----------------------------------------------------------

char* RvString::GetBuffer(int minLength) {
  RvStringData* old = GetData();
  if (old->refCount > 1 || minLength > old->allocLength) {
    int length = old->length;
    AllocBuffer(minLength > length ? minLength : length);
    if (GetData() != old) {
      if (GetData()->refCount != kSharedEmpty) {
        std::memmove(chars, old->GetChars(), static_cast<std::size_t>(length) + 1);
        GetData()->length = length;
      }
      Release(old);
    }
  }
  return chars;
}

char* RvString::GetBufferSetLength(int newLength) {
  // A negative length counts as 0, as a negative count does in the
  // constructors and in Mid: it would otherwise put the terminator in front
  // of the characters, into the header.
  if (newLength < 0) {
    newLength = 0;
  }
  GetBuffer(newLength);
  RvStringData* data = GetData();
  if (data->refCount != kSharedEmpty) {
    data->length = newLength;
    chars[newLength] = '\0';
  }
  return chars;
}

void RvString::ReleaseBuffer(int newLength) {
  CopyBeforeWrite();
  RvStringData* data = GetData();
  if (data->refCount == kSharedEmpty) {
    return;
  }
  if (newLength == -1) {
    newLength = static_cast<int>(std::strlen(chars));
  }
  data->length = newLength;
  chars[newLength] = '\0';
}

void RvString::FreeExtra() {
  RvStringData* old = GetData();
  if (old->length == old->allocLength) {
    return;
  }
  int length = old->length;
  AllocBuffer(length);
  if (length > 0) {
    std::memmove(chars, old->GetChars(), static_cast<std::size_t>(length));
  }
  Release(old);
}

char* RvString::LockBuffer() {
  GetBuffer(0);
  RvStringData* data = GetData();
  if (data->refCount != kSharedEmpty) {
    data->refCount = kLocked;
  }
  return chars;
}

void RvString::UnlockBuffer() {
  RvStringData* data = GetData();
  if (data->refCount != kSharedEmpty) {
    data->refCount = 1;
  }
}

// --- Comparison ------------------------------------------------------------------------

int RvString::Compare(const char* text) const { return Sign(std::strcmp(chars, text)); }

int RvString::CompareNoCase(const char* text) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(chars);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  for (;; ++a, ++b) {
    unsigned char ca = FoldAscii(*a);
    unsigned char cb = FoldAscii(*b);
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
    if (ca == '\0') {
      return 0;
    }
  }
}

int RvString::Collate(const char* text) const { return Sign(std::strcoll(chars, text)); }

// The system never leaves the default locale, whose case-blind collation is
// the ASCII folding of CompareNoCase followed by byte order.
int RvString::CollateNoCase(const char* text) const { return CompareNoCase(text); }

bool operator==(const RvString& a, const RvString& b) { return a.Compare(b) == 0; }
bool operator==(const RvString& a, const char* b) { return a.Compare(b) == 0; }
bool operator==(const char* a, const RvString& b) { return b.Compare(a) == 0; }
bool operator!=(const RvString& a, const RvString& b) { return a.Compare(b) != 0; }
bool operator!=(const RvString& a, const char* b) { return a.Compare(b) != 0; }
bool operator!=(const char* a, const RvString& b) { return b.Compare(a) != 0; }
bool operator<(const RvString& a, const RvString& b) { return a.Compare(b) < 0; }
bool operator<(const RvString& a, const char* b) { return a.Compare(b) < 0; }
bool operator<(const char* a, const RvString& b) { return b.Compare(a) > 0; }
bool operator>(const RvString& a, const RvString& b) { return a.Compare(b) > 0; }
bool operator>(const RvString& a, const char* b) { return a.Compare(b) > 0; }
bool operator>(const char* a, const RvString& b) { return b.Compare(a) < 0; }
bool operator<=(const RvString& a, const RvString& b) { return a.Compare(b) <= 0; }
bool operator<=(const RvString& a, const char* b) { return a.Compare(b) <= 0; }
bool operator<=(const char* a, const RvString& b) { return b.Compare(a) >= 0; }
bool operator>=(const RvString& a, const RvString& b) { return a.Compare(b) >= 0; }
bool operator>=(const RvString& a, const char* b) { return a.Compare(b) >= 0; }
bool operator>=(const char* a, const RvString& b) { return b.Compare(a) <= 0; }
