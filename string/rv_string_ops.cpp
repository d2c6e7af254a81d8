// RvString: searching, extraction, case and order, trimming, inserting,
// deleting, replacing and the 16-bit view. The code page conversions live in
// rv_string_oem_<platform>.cpp.
//
// Everything here works through the buffer steps of rv_string.cpp
// (CopyBeforeWrite, AllocBuffer, AllocCopy, GetBuffer, ReleaseBuffer, the
// static Release and SafeStrlen) and the header that precedes `chars`.
#include "string/rv_string.h"

#include "string/ascii_case.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// The default locale's white space: tab, line feed, vertical tab, form feed,
// carriage return and blank. Tested by value so that bytes from 0x80 up never
// count, whatever the caller's locale.
bool IsWhiteSpace(char ch) {
  const unsigned char u = static_cast<unsigned char>(ch);
  return u == ' ' || (u >= '\t' && u <= '\r');
}

// Whether a non-NUL byte occurs in the NUL-terminated set.
bool InSet(const char* set, char ch) {
  return std::strchr(set, static_cast<unsigned char>(ch)) != nullptr;
}

// Whether p lies inside [begin, end]; the comparison is made on addresses as
// integers, which is defined for unrelated pointers too.
bool LiesWithin(const char* p, const char* begin, const char* end) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  return a >= reinterpret_cast<std::uintptr_t>(begin) &&
         a <= reinterpret_cast<std::uintptr_t>(end);
}

// The first occurrence of the s bytes of pattern (s >= 1, no NUL among them)
// that lies wholly in [p, end), or null. Because the pattern holds no NUL, an
// occurrence never spans a NUL of the text, so this finds exactly what strstr
// finds run by run; it also never reads at or past end. With ignoreCase the
// ASCII letters compare without regard to case (bytes from 0x80 up exactly).
const char* FindPattern(const char* p, const char* end, const char* pattern, int s,
                        bool ignoreCase) {
  if (end - p < s) {
    return nullptr;
  }
  const char* last = end - s;  // the last place an occurrence can start
  if (!ignoreCase) {
    const char first = pattern[0];
    while (p <= last) {
      const void* hit = std::memchr(p, static_cast<unsigned char>(first),
                                    static_cast<std::size_t>(last - p) + 1);
      if (hit == nullptr) {
        return nullptr;
      }
      p = static_cast<const char*>(hit);
      if (std::memcmp(p + 1, pattern + 1, static_cast<std::size_t>(s) - 1) == 0) {
        return p;
      }
      ++p;
    }
    return nullptr;
  }
  for (; p <= last; ++p) {
    int i = 0;
    while (i < s && AsciiUpper(p[i]) == AsciiUpper(pattern[i])) {
      ++i;
    }
    if (i == s) {
      return p;
    }
  }
  return nullptr;
}

// Number of non-overlapping occurrences in [p, end), each search resuming
// just behind the previous occurrence.
int CountPattern(const char* p, const char* end, const char* pattern, int s,
                 bool ignoreCase) {
  int count = 0;
  while ((p = FindPattern(p, end, pattern, s, ignoreCase)) != nullptr) {
    ++count;
    p += s;
  }
  return count;
}

// Copies [src, srcEnd) to dst with every occurrence of the s-byte pattern
// replaced by the r bytes of replacement, then the terminator at srcEnd.
// dst may lie in the same buffer as long as it never overtakes the reading
// position (dst <= src, and the distance never shrinks below r - s while an
// occurrence is still ahead); memmove keeps the copies overlap-safe.
void CopyReplacing(char* dst, const char* src, const char* srcEnd, const char* pattern,
                   int s, const char* replacement, int r, bool ignoreCase) {
  const char* q;
  while ((q = FindPattern(src, srcEnd, pattern, s, ignoreCase)) != nullptr) {
    const std::size_t plain = static_cast<std::size_t>(q - src);
    std::memmove(dst, src, plain);
    dst += plain;
    std::memcpy(dst, replacement, static_cast<std::size_t>(r));
    dst += r;
    src = q + s;
  }
  std::memmove(dst, src, static_cast<std::size_t>(srcEnd - src) + 1);
}

}  // namespace

// --- Searching ---------------------------------------------------------------

int RvString::Find(char ch) const {
  const char* hit = std::strchr(chars, static_cast<unsigned char>(ch));
  return hit != nullptr ? static_cast<int>(hit - chars) : -1;
}

int RvString::Find(char ch, int start) const {
  if (start < 0) {
    start = 0;  // a negative start searches the whole text
  }
  if (start >= GetData()->length) {
    return -1;
  }
  const char* hit = std::strchr(chars + start, static_cast<unsigned char>(ch));
  return hit != nullptr ? static_cast<int>(hit - chars) : -1;
}

int RvString::Find(const char* sub) const {
  const char* hit = std::strstr(chars, sub);
  return hit != nullptr ? static_cast<int>(hit - chars) : -1;
}

int RvString::Find(const char* sub, int start) const {
  if (start < 0) {
    start = 0;  // a negative start searches the whole text
  }
  if (start > GetData()->length) {
    return -1;
  }
  const char* hit = std::strstr(chars + start, sub);
  return hit != nullptr ? static_cast<int>(hit - chars) : -1;
}

int RvString::ReverseFind(char ch) const {
  const char* hit = std::strrchr(chars, static_cast<unsigned char>(ch));
  return hit != nullptr ? static_cast<int>(hit - chars) : -1;
}

int RvString::FindOneOf(const char* set) const {
  const char* hit = std::strpbrk(chars, set);
  return hit != nullptr ? static_cast<int>(hit - chars) : -1;
}

// --- Extraction ----------------------------------------------------------------

RvString RvString::Mid(int first, int count) const {
  const int length = GetData()->length;
  if (first < 0) {
    first = 0;
  }
  if (count < 0) {
    count = 0;
  }
  // Compared as count > length - first so that a large count cannot overflow.
  if (first > length) {
    count = 0;
  } else if (count > length - first) {
    count = length - first;
  }
  RvString result;
  AllocCopy(result, count, first, 0);
  return result;
}

RvString RvString::Mid(int first) const {
  if (first < 0) {
    first = 0;  // the whole text
  }
  return Mid(first, GetData()->length - first);
}

RvString RvString::Left(int count) const {
  const int length = GetData()->length;
  if (count < 0) {
    count = 0;
  } else if (count > length) {
    count = length;
  }
  RvString result;
  AllocCopy(result, count, 0, 0);
  return result;
}

RvString RvString::Right(int count) const {
  const int length = GetData()->length;
  if (count < 0) {
    count = 0;
  } else if (count > length) {
    count = length;
  }
  RvString result;
  AllocCopy(result, count, length - count, 0);
  return result;
}

RvString RvString::SpanIncluding(const char* set) const {
  return Left(static_cast<int>(std::strspn(chars, set)));
}

RvString RvString::SpanExcluding(const char* set) const {
  return Left(static_cast<int>(std::strcspn(chars, set)));
}

// --- Case, order, single characters ----------------------------------------------

void RvString::MakeUpper() {
  CopyBeforeWrite();
  for (char* p = chars; *p != '\0'; ++p) *p = AsciiUpper(*p);
}

void RvString::MakeLower() {
  CopyBeforeWrite();
  for (char* p = chars; *p != '\0'; ++p) *p = AsciiLower(*p);
}

void RvString::MakeReverse() {
  CopyBeforeWrite();
  char* low = chars;
  char* high = chars + std::strlen(chars);
  while (high - low > 1) {
    --high;
    const char t = *low;
    *low = *high;
    *high = t;
    ++low;
  }
}

void RvString::SetAt(int index, char ch) {
  CopyBeforeWrite();
  chars[index] = ch;
}

// --- Trimming (in place: the buffer keeps its allocLength) -------------------------

namespace {

// Ends the text before the first NUL at the start of its trailing run of
// bytes that `belongs` accepts, if it ends in such a run.
template <typename Belongs>
void CutTrailingRun(RvStringData* data, Belongs belongs) {
  char* const text = data->GetChars();
  char* run = nullptr;
  for (char* p = text; *p != '\0'; ++p) {
    if (!belongs(*p)) {
      run = nullptr;
    } else if (run == nullptr) {
      run = p;
    }
  }
  if (run != nullptr) {
    *run = '\0';
    data->length = static_cast<int>(run - text);
  }
}

// Drops the leading run of bytes that `belongs` accepts, stopping at the
// first NUL, and moves the rest of the text (NUL characters and terminator
// included) to the front. Nothing moves when nothing was skipped, so the
// shared empty string is never written.
template <typename Belongs>
void DropLeadingRun(RvStringData* data, Belongs belongs) {
  char* const text = data->GetChars();
  const char* p = text;
  while (*p != '\0' && belongs(*p)) {
    ++p;
  }
  if (p != text) {
    const int rest = data->length - static_cast<int>(p - text);
    std::memmove(text, p, static_cast<std::size_t>(rest) + 1);
    data->length = rest;
  }
}

}  // namespace

void RvString::TrimRight() {
  CopyBeforeWrite();
  CutTrailingRun(GetData(), IsWhiteSpace);
}

void RvString::TrimRight(char ch) {
  CopyBeforeWrite();
  CutTrailingRun(GetData(), [ch](char c) { return c == ch; });
}

void RvString::TrimRight(const char* set) {
  CopyBeforeWrite();
  CutTrailingRun(GetData(), [set](char c) { return InSet(set, c); });
}

void RvString::TrimLeft() {
  CopyBeforeWrite();
  DropLeadingRun(GetData(), IsWhiteSpace);
}

void RvString::TrimLeft(char ch) {
  CopyBeforeWrite();
  DropLeadingRun(GetData(), [ch](char c) { return c == ch; });
}

void RvString::TrimLeft(const char* set) {
  if (SafeStrlen(set) == 0) {
    return;  // nothing to trim: a shared buffer stays shared
  }
  CopyBeforeWrite();
  DropLeadingRun(GetData(), [set](char c) { return InSet(set, c); });
}

// --- Deleting and inserting -----------------------------------------------------------

int RvString::Delete(int index, int count) {
  const int length = GetData()->length;
  if (index < 0) {
    index = 0;
  }
  if (count > 0 && index < length) {
    // A count that reaches past the end deletes up to the end.
    if (count > length - index) {
      count = length - index;
    }
    CopyBeforeWrite();
    const int tail = length - (index + count) + 1;  // terminator included
    std::memmove(chars + index, chars + index + count, static_cast<std::size_t>(tail));
    GetData()->length = length - count;
  }
  return length;
}

int RvString::Insert(int index, char ch) {
  CopyBeforeWrite();
  RvStringData* data = GetData();
  const int length = data->length;
  if (index < 0) {
    index = 0;
  } else if (index > length) {
    index = length;
  }
  const int newLength = length + 1;
  if (data->allocLength < newLength) {
    AllocBuffer(newLength);
    std::memcpy(chars, data->GetChars(), static_cast<std::size_t>(length) + 1);
    Release(data);
  }
  // The tail and its terminator move one place up.
  std::memmove(chars + index + 1, chars + index, static_cast<std::size_t>(newLength - index));
  chars[index] = ch;
  GetData()->length = newLength;
  return newLength;
}

int RvString::Insert(int index, const char* text) {
  if (index < 0) {
    index = 0;
  }
  const int k = SafeStrlen(text);
  if (k == 0) {
    return GetData()->length;
  }
  // Text taken from this string's own buffer is copied first: the buffer is
  // about to move or be replaced.
  RvString own;
  if (LiesWithin(text, chars, chars + GetData()->allocLength)) {
    own = RvString(text, k);
    text = own.chars;
  }
  CopyBeforeWrite();
  RvStringData* data = GetData();
  const int length = data->length;
  if (index > length) {
    index = length;
  }
  const int newLength = length + k;
  if (data->allocLength < newLength) {
    AllocBuffer(newLength);
    std::memcpy(chars, data->GetChars(), static_cast<std::size_t>(length) + 1);
    Release(data);
  }
  std::memmove(chars + index + k, chars + index, static_cast<std::size_t>(length - index) + 1);
  std::memcpy(chars + index, text, static_cast<std::size_t>(k));
  GetData()->length = newLength;
  return newLength;
}

// --- Replacing and removing --------------------------------------------------------------

int RvString::Replace(char oldCh, char newCh) {
  if (oldCh == newCh) {
    return 0;
  }
  CopyBeforeWrite();
  const int length = GetData()->length;
  int count = 0;
  for (int i = 0; i < length; ++i) {
    if (chars[i] == oldCh) {
      chars[i] = newCh;
      ++count;
    }
  }
  return count;
}

namespace {

// The text forms of Replace and ReplaceNoCase. Counts the occurrences first
// and leaves the string untouched when there are none; otherwise GetBuffer
// makes the buffer private and at least as large as the final length (a
// buffer that is too small is replaced by one of exactly that length), the
// occurrences are replaced in one pass and ReleaseBuffer sets the final
// length. A replacement that grows the text in place first moves the old text
// to the back of the room, so that the pass can write from the front without
// overtaking what it still has to read.
int ReplaceAll(RvString& self, const char* oldText, const char* newText, bool ignoreCase) {
  const int s = oldText != nullptr ? static_cast<int>(std::strlen(oldText)) : 0;
  if (s == 0) {
    return 0;
  }
  if (newText == nullptr) {
    newText = "";  // removes the occurrences
  }
  const int r = static_cast<int>(std::strlen(newText));
  const char* text = self;
  const int length = self.GetLength();
  const int count = CountPattern(text, text + length, oldText, s, ignoreCase);
  if (count == 0) {
    return 0;
  }
  const long long finalLength =
      static_cast<long long>(length) + static_cast<long long>(r - s) * count;
  if (finalLength > INT_MAX) {
    throw std::bad_alloc();  // no buffer can hold it; the string is unchanged
  }
  const int n = static_cast<int>(finalLength);

  // Patterns taken from this string's own buffer are copied first, since the
  // pass rewrites that buffer (or GetBuffer replaces it).
  RvString ownOld;
  RvString ownNew;
  const char* bufferEnd = text + self.GetAllocLength();
  if (LiesWithin(oldText, text, bufferEnd)) {
    ownOld = oldText;
    oldText = ownOld;
  }
  if (r != 0 && LiesWithin(newText, text, bufferEnd)) {
    ownNew = newText;
    newText = ownNew;
  }

  char* buffer = self.GetBuffer(n);
  const char* source = buffer;
  if (n > length) {
    std::memmove(buffer + (n - length), buffer, static_cast<std::size_t>(length) + 1);
    source = buffer + (n - length);
  }
  CopyReplacing(buffer, source, source + length, oldText, s, newText, r, ignoreCase);
  self.ReleaseBuffer(n);
  return count;
}

}  // namespace

int RvString::Replace(const char* oldText, const char* newText) {
  return ReplaceAll(*this, oldText, newText, false);
}

int RvString::ReplaceNoCase(const char* oldText, const char* newText) {
  return ReplaceAll(*this, oldText, newText, true);
}

int RvString::Remove(char ch) {
  CopyBeforeWrite();
  RvStringData* data = GetData();
  const int length = data->length;
  int write = 0;
  for (int read = 0; read < length; ++read) {
    if (chars[read] != ch) {
      chars[write++] = chars[read];
    }
  }
  const int removed = length - write;
  if (removed != 0) {
    chars[write] = '\0';
    data->length = write;
  }
  return removed;
}

// --- 16-bit view ---------------------------------------------------------------------

RvString::operator const unsigned short*() {
  const int length = GetData()->length;
  // The smallest even offset behind the text and its terminator.
  const int offset = (length + 2) & ~1;
  GetBuffer(3 * offset);
  unsigned short* units = reinterpret_cast<unsigned short*>(chars + offset);
  // Every byte becomes the unit of the same value, up to and including the
  // first NUL (the terminator at the latest).
  for (int i = 0; i <= length; ++i) {
    units[i] = static_cast<unsigned char>(chars[i]);
    if (chars[i] == '\0') {
      break;
    }
  }
  ReleaseBuffer(-1);
  return units;
}
