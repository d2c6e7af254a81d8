// RvString: a reference-counted, copy-before-write string of 8-bit characters.
//
// Representation. A string holds one pointer, `chars`, to the first character
// of its text. The buffer header (RvStringData: reference count, length,
// allocated length) lies directly before the characters in the same heap
// block, and the block holds exactly the header plus allocLength + 1
// characters: there is no rounding and no growth factor. The character at
// `length` is always NUL; text may contain NUL characters before it.
//
// Sharing. Copying a string shares its buffer and raises the reference count
// (atomically, so strings that share a buffer may live on different threads;
// one RvString object is still used by one thread at a time). A string makes
// a private copy of a shared buffer just before it changes it. Every empty
// string points at one static shared empty string (refCount -2), which is
// constant-initialised data: it is valid even in a process that loads this
// executable as a library and never ran its start-up code.
//
// Reference counts: 1 private, n >= 2 shared, -1 locked by LockBuffer (one
// owner, never shared: copies from and to it copy characters), -2 the shared
// empty string (never counted, never freed).
//
// Errors. The class raises nothing of its own except FormatMessageA (below).
// When memory for a buffer cannot be obtained, the allocation raises
// std::bad_alloc; the string involved is then left valid (at its old text or
// at the shared empty string), never half-built.
//
// Text arguments are NUL-terminated; a null pointer given to a constructor,
// an assignment, operator+ or operator+= counts as empty text. Lengths,
// indexes and positions are signed 32-bit; a search that finds nothing
// returns -1.
//
// Export. On Windows the class, its free operators and RvGetEmptyString are
// exported from VardeckSetup.exe; a program that uses them through the
// executable's import library defines RV_STRING_IMPORT before including this
// header.
#ifndef VARDECK_STRING_RV_STRING_H
#define VARDECK_STRING_RV_STRING_H

#include <cstdarg>
#include <cstdint>

#if defined(_WIN32)
#if defined(RV_STRING_IMPORT)
#define RV_STRING_API __declspec(dllimport)
#else
#define RV_STRING_API __declspec(dllexport)
#endif
#else
#define RV_STRING_API __attribute__((visibility("default")))
#endif

// The buffer header. It lies immediately before the characters.
struct RvStringData {
  std::int32_t refCount;     // 1 private, >= 2 shared, -1 locked, -2 shared empty
  std::int32_t length;       // characters of text, terminator not counted
  std::int32_t allocLength;  // characters the buffer can hold, terminator not counted

  // The first character; allocLength + 1 characters follow the header.
  char* GetChars() { return reinterpret_cast<char*>(this + 1); }
};

class RV_STRING_API RvString {
 public:
  // --- Construction and destruction -----------------------------------
  RvString();                          // the shared empty string; allocates nothing
  RvString(const RvString& src);       // shares src's buffer unless src is locked
  RvString(const char* text);          // copies text up to its NUL; null is empty
  RvString(const unsigned char* text); // as (const char*)
  RvString(char ch, int count);        // count copies of ch; count <= 0 is empty
  RvString(const char* text, int count);  // exactly count characters, NULs included;
                                          // count <= 0 is empty
  ~RvString();

  // --- Assignment (each returns this string) ---------------------------
  const RvString& operator=(const RvString& src);
  const RvString& operator=(const char* text);
  const RvString& operator=(const unsigned char* text);
  const RvString& operator=(char ch);  // length 1, also for NUL

  // --- Appending: grows to exactly the new length unless there is room --
  const RvString& operator+=(const RvString& src);
  const RvString& operator+=(const char* text);
  const RvString& operator+=(char ch);

  // --- Access ------------------------------------------------------------
  int GetLength() const;
  int GetAllocLength() const;
  bool IsEmpty() const;
  void Empty();
  char GetAt(int index) const;        // no range check; 0 <= index <= length
  char operator[](int index) const;   // as GetAt
  operator const char*() const;       // valid until the string changes

  // --- Direct buffer access ----------------------------------------------
  // GetBuffer makes the buffer private and at least minLength characters
  // large; the length stays until ReleaseBuffer. ReleaseBuffer(-1) measures
  // the text up to its first NUL; any other value must lie in 0..allocLength.
  // GetBufferSetLength is GetBuffer(newLength) with the length set to
  // newLength and the terminator behind it; a negative newLength counts as 0.
  char* GetBuffer(int minLength);
  char* GetBufferSetLength(int newLength);
  void ReleaseBuffer(int newLength);
  void FreeExtra();      // shrinks the buffer to exactly the length
  char* LockBuffer();    // private buffer, refCount -1 (never shared)
  void UnlockBuffer();   // back to refCount 1

  // --- Comparison (text must not be null; stop at the first NUL) ---------
  int Compare(const char* text) const;        // strcmp, unsigned bytes: -1, 0, 1
  int CompareNoCase(const char* text) const;  // ASCII letters folded to lower case
  int Collate(const char* text) const;        // strcoll (default locale: as Compare)
  int CollateNoCase(const char* text) const;  // default locale: as CompareNoCase

  // --- Searching (stop at the first NUL) ---------------------------------
  // Each returns a position counted from the start of the string, or -1.
  // Find(ch): the first ch; Find('\0') gives the first NUL, which is the
  // length for text without NUL characters. Find(ch, start): the first ch at
  // or after start; -1 when start >= length. Find(sub): the first occurrence
  // of sub; "" is found at 0. Find(sub, start): the first occurrence at or
  // after start; -1 when start > length (with start = length only "" is
  // found). A negative start searches from position 0. ReverseFind(ch): the
  // last ch; for '\0' the first NUL. FindOneOf(set): the first byte that
  // occurs in set; an empty set gives -1. sub and set must not be null.
  int Find(char ch) const;
  int Find(char ch, int start) const;
  int Find(const char* sub) const;
  int Find(const char* sub, int start) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* set) const;

  // --- Extraction (results never share this string's buffer) -------------
  // Each result has a new buffer of exactly its length, or is the shared
  // empty string when it is empty. Mid(first, count): count characters from
  // first, NUL characters included; a negative first or count counts as 0
  // and the count is cut at the end. Mid(first): from first to the end (the
  // whole text for a negative first). Left(count), Right(count): the first
  // or last count characters, count clamped to 0..length.
  // SpanIncluding(set): the leading run of bytes that all occur in set;
  // SpanExcluding(set): the leading run of bytes none of which does (both
  // read up to the first NUL; set must not be null).
  RvString Mid(int first, int count) const;
  RvString Mid(int first) const;
  RvString Left(int count) const;
  RvString Right(int count) const;
  RvString SpanIncluding(const char* set) const;
  RvString SpanExcluding(const char* set) const;

  // --- Editing -------------------------------------------------------------
  // "Private first" below: a shared buffer is replaced by a private copy of
  // exactly the length before anything changes; private and locked buffers
  // are changed in place. Text arguments may lie inside this string.
  //
  // MakeUpper, MakeLower: the ASCII letters before the first NUL; bytes from
  // 0x80 up never change. MakeReverse: the characters before the first NUL.
  // SetAt: one character, also NUL (the length stays). All private first.
  void MakeUpper();
  void MakeLower();
  void MakeReverse();
  void SetAt(int index, char ch);  // no range check; 0 <= index < length
  // ANSI <-> OEM code page, in place, one byte per byte, up to the first NUL;
  // private first. On Windows the platform functions of the same names,
  // between the system's ANSI and OEM code pages. Natively Windows-1252 <->
  // code page 850 by table: characters of both code pages map one to one,
  // the others become the platform's best fit ('?' for the euro sign and the
  // unassigned bytes, ASCII look-alikes for quotes, dashes and box drawing);
  // see rv_string_oem_posix.cpp.
  void CharToOemA();
  void OemToCharA();
  // Trimming works in place and never reallocates: allocLength stays, so the
  // room is there for later appends. White space is the default locale's:
  // bytes 9 to 13 and 32. TrimRight removes the trailing run (of white
  // space, of ch, of bytes in set) of the text before the first NUL and ends
  // the text there; TrimLeft removes the leading run, stopping at the first
  // NUL, and moves the rest (NUL characters included) to the front. All are
  // private first, even when nothing is trimmed, except TrimLeft with a null
  // or empty set, which leaves the string untouched.
  void TrimLeft();
  void TrimLeft(char ch);
  void TrimLeft(const char* set);
  void TrimRight();
  void TrimRight(char ch);
  void TrimRight(const char* set);
  // Delete removes count characters at index (a negative index counts as 0,
  // a count that passes the end deletes up to the end); with count <= 0 or
  // index >= length nothing changes and a shared buffer stays shared.
  // Returns the length BEFORE the call.
  int Delete(int index, int count);
  // Insert puts ch or text at index, clamped to 0..length, and returns the
  // new length. A buffer too small is replaced by one of exactly the new
  // length. Inserting a null or empty text changes nothing (a shared buffer
  // stays shared); inserting ch is always private first.
  int Insert(int index, char ch);
  int Insert(int index, const char* text);
  // Replace(oldCh, newCh): every oldCh within the length, NUL characters
  // included; returns the number replaced. Equal characters change nothing;
  // otherwise private first.
  int Replace(char oldCh, char newCh);
  // Replace(oldText, newText): every non-overlapping occurrence, leftmost
  // first, in each run of text between NUL characters; the inserted text is
  // never searched again. A null or empty oldText replaces nothing; a null
  // newText removes the occurrences. Returns the number replaced. When there
  // is none the string is untouched. Otherwise the buffer is reallocated at
  // most once, to exactly the new length, when it is shared or too small;
  // a shrinking or fitting replacement works in place and keeps allocLength.
  // Raises std::bad_alloc, with the string unchanged, when the result would
  // be longer than INT_MAX characters.
  int Replace(const char* oldText, const char* newText);
  // As Replace(oldText, newText), with the ASCII letters of oldText matched
  // without regard to case (bytes from 0x80 up exactly); newText is inserted
  // as given.
  int ReplaceNoCase(const char* oldText, const char* newText);
  // Remove(ch): every ch within the length, NUL characters included; returns
  // the number removed. Always private first.
  int Remove(char ch);

  // 16-bit text inside this string's buffer: each byte up to the first NUL
  // becomes the unit of the same value (0x00 to 0xFF, no code page, the same
  // on every platform). The buffer is made private and at least 3 * m
  // characters large, m = (length + 2) & ~1; the units start m bytes behind
  // the text; then the length is measured again up to the first NUL. The
  // address stays valid until the string next changes.
  operator const unsigned short*();

  // --- Formatting ------------------------------------------------------------
  // printf-style (the runtime's vsnprintf) into a private buffer of at least
  // the size estimate of the formatted length: each ordinary character 1,
  // each '#' flag 2, "%c" 2 and "%s" the text's length (at least 1, 6 for a
  // null pointer), both capped by a precision and raised to a width, each
  // integer conversion and "%p" 32, each 'e', 'f', 'g', 'G' conversion 128
  // (or width + precision where larger), "%n" and unknown conversions 0. A
  // private buffer that already holds the estimate is kept. When the text is
  // longer than the buffer (conversions the estimate does not know, such as
  // "%E", "%lld" or "%I64d", a negative '*' width, a large value with 'f'),
  // the buffer grows to exactly the text's length: formatting never writes
  // past it. The length is then measured up to the first NUL. A format the
  // runtime rejects leaves the string empty. If a buffer cannot be obtained,
  // std::bad_alloc is raised and the string holds its old text or is empty.
  // A text argument may point into this string (s.Format("%s!", s)): the text
  // is then formatted into a separate buffer while this one still holds the
  // argument, and copied back (when this string's buffer is private and would
  // have been kept) or the separate buffer is taken over; the result and the
  // allocated length are those of a Format from an unrelated copy of the text.
  void FormatV(const char* format, va_list args);
  void Format(const char* format, ...);
  // The platform's message formatter with numbered inserts (%1 to %99, with
  // an optional printf conversion as in "%1!5d!"; %n is CR LF, %0 ends the text;
  // line feeds in format become CR LF). Raises RvFormatMessageError when the
  // formatter fails, also when its text comes out empty; the string is then
  // unchanged.
  //   Windows: FormatMessageA (FORMAT_MESSAGE_ALLOCATE_BUFFER |
  //     FORMAT_MESSAGE_FROM_STRING, the arguments as a va_list); the buffer is
  //     released with LocalFree; errorCode is GetLastError's code.
  //   Elsewhere: a stand-in with the same syntax for the plain cases (see
  //     rv_string_message_posix.cpp); errorCode is 87 for a malformed format.
  void FormatMessageA(const char* format, ...);

 protected:
  void Init();
  void CopyBeforeWrite();
  RvStringData* GetData() const;
  void AllocBuffer(int length);
  void AllocBeforeWrite(int length);
  void AssignCopy(int count, const char* text);
  void ConcatInPlace(int count, const char* text);
  void ConcatCopy(int count1, const char* text1, int count2, const char* text2);
  void AllocCopy(RvString& dest, int count, int index, int extra) const;
  void Release();
  static void Release(RvStringData* data);
  static int SafeStrlen(const char* text);

 private:
  friend RV_STRING_API const RvString& RvGetEmptyString();
  struct SharedEmptyTag {};
  // Only for the static shared empty string: constant initialisation.
  constexpr RvString(char* sharedEmpty, SharedEmptyTag) : chars(sharedEmpty) {}

  char* chars;
};

// The static string that every empty string points at.
RV_STRING_API const RvString& RvGetEmptyString();

// Raised by RvString::FormatMessageA when the platform formatter fails.
struct RvFormatMessageError {
  unsigned long errorCode;  // the platform's error code, 0 when none is known
};

// Concatenation: a new buffer of exactly the combined length (or the shared
// empty string when both sides are empty); never shares an operand's buffer.
RV_STRING_API RvString operator+(const RvString& left, const RvString& right);
RV_STRING_API RvString operator+(const RvString& left, const char* right);
RV_STRING_API RvString operator+(const char* left, const RvString& right);
RV_STRING_API RvString operator+(const RvString& left, char right);
RV_STRING_API RvString operator+(char left, const RvString& right);

// Relational operators: all case-sensitive, through Compare.
RV_STRING_API bool operator==(const RvString& a, const RvString& b);
RV_STRING_API bool operator==(const RvString& a, const char* b);
RV_STRING_API bool operator==(const char* a, const RvString& b);
RV_STRING_API bool operator!=(const RvString& a, const RvString& b);
RV_STRING_API bool operator!=(const RvString& a, const char* b);
RV_STRING_API bool operator!=(const char* a, const RvString& b);
RV_STRING_API bool operator<(const RvString& a, const RvString& b);
RV_STRING_API bool operator<(const RvString& a, const char* b);
RV_STRING_API bool operator<(const char* a, const RvString& b);
RV_STRING_API bool operator>(const RvString& a, const RvString& b);
RV_STRING_API bool operator>(const RvString& a, const char* b);
RV_STRING_API bool operator>(const char* a, const RvString& b);
RV_STRING_API bool operator<=(const RvString& a, const RvString& b);
RV_STRING_API bool operator<=(const RvString& a, const char* b);
RV_STRING_API bool operator<=(const char* a, const RvString& b);
RV_STRING_API bool operator>=(const RvString& a, const RvString& b);
RV_STRING_API bool operator>=(const RvString& a, const char* b);
RV_STRING_API bool operator>=(const char* a, const RvString& b);

#endif
