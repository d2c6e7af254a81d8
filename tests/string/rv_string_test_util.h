// Helpers shared by the RvString operation tests: building strings that hold
// NUL characters or spare room, and looking at the buffer header that the
// class documents to lie directly before the characters.
#ifndef VARDECK_TESTS_STRING_RV_STRING_TEST_UTIL_H
#define VARDECK_TESTS_STRING_RV_STRING_TEST_UTIL_H

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "string/rv_string.h"

namespace rvtest {

// The whole text of s, NUL characters within its length included.
inline std::string Text(const RvString& s) {
  return std::string(static_cast<const char*>(s), static_cast<std::size_t>(s.GetLength()));
}

// A string holding exactly the characters of text (NULs included), in a
// buffer of exactly that length.
inline RvString Make(std::string_view text) {
  return RvString(text.data(), static_cast<int>(text.size()));
}

// A private string holding text in a buffer of room characters (room must not
// be smaller than the text).
inline RvString MakeWithRoom(std::string_view text, int room) {
  RvString s = Make(text);
  s.GetBuffer(room);
  s.ReleaseBuffer(static_cast<int>(text.size()));
  return s;
}

inline const RvStringData* Header(const RvString& s) {
  return reinterpret_cast<const RvStringData*>(static_cast<const char*>(s)) - 1;
}

inline int RefCount(const RvString& s) { return Header(s)->refCount; }

inline bool SharesBuffer(const RvString& a, const RvString& b) {
  return static_cast<const char*>(a) == static_cast<const char*>(b);
}

inline bool IsSharedEmpty(const RvString& s) {
  return SharesBuffer(s, RvGetEmptyString());
}

// The invariants every string keeps after any member: the terminator at
// length, the length within the buffer, a known buffer state.
inline void ExpectConsistent(const RvString& s) {
  const RvStringData* h = Header(s);
  EXPECT_GE(h->length, 0);
  EXPECT_LE(h->length, h->allocLength);
  EXPECT_EQ(static_cast<const char*>(s)[h->length], '\0');
  EXPECT_TRUE(h->refCount == -2 || h->refCount == -1 || h->refCount >= 1) << h->refCount;
  if (h->refCount == -2) {
    EXPECT_TRUE(IsSharedEmpty(s));
  }
}

}  // namespace rvtest

#endif
