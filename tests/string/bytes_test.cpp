// rv_bytes: the little-endian fields and the ASCII case rule that every file
// format and name comparison of the project takes from one place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "string/ascii_case.h"
#include "string/little_endian.h"

namespace {

// Bytes with the high bit set in every position: a field read through a
// signed char or assembled in the wrong order shows here.
const std::uint8_t kField[8] = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8};

TEST(LittleEndian, ReadsTheLowByteFirst) {
  EXPECT_EQ(ReadLe16(kField), 0x9281u);
  EXPECT_EQ(ReadLe32(kField), 0xB4A39281u);
  EXPECT_EQ(ReadLe64(kField), 0xF8E7D6C5B4A39281ull);
  const std::vector<std::uint8_t> bytes(kField, kField + 8);
  EXPECT_EQ(ReadLe16(bytes, 6), 0xF8E7u);
  EXPECT_EQ(ReadLe32(bytes, 4), 0xF8E7D6C5u);
}

TEST(LittleEndian, WritesAndAppendsWhatItReads) {
  std::vector<std::uint8_t> bytes(12, 0);
  WriteLe64(bytes.data() + 2, 0xF8E7D6C5B4A39281ull);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 2, bytes.begin() + 10),
            std::vector<std::uint8_t>(kField, kField + 8));
  EXPECT_EQ(bytes[1], 0);   // nothing before
  EXPECT_EQ(bytes[10], 0);  // or after the field
  WriteLe16(bytes, 0, 0xBEEF);
  WriteLe32(bytes, 8, 0x01020304u);
  EXPECT_EQ(ReadLe16(bytes, 0), 0xBEEFu);
  EXPECT_EQ(ReadLe32(bytes, 8), 0x01020304u);
  EXPECT_EQ(bytes[7], 0xD6);  // the 64-bit field's bytes below keep theirs

  std::vector<std::uint8_t> appended{0x55};
  AppendLe16(appended, 0x9281);
  AppendLe32(appended, 0xF8E7D6C5u);
  EXPECT_EQ(appended, (std::vector<std::uint8_t>{0x55, 0x81, 0x92, 0xC5, 0xD6, 0xE7, 0xF8}));
}

TEST(AsciiCase, OnlyTheTwentySixLettersChange) {
  struct Case {
    char c, upper, lower;
    bool letter, digit;
  };
  const Case cases[] = {
      {'a', 'A', 'a', true, false},  {'z', 'Z', 'z', true, false},  {'A', 'A', 'a', true, false},
      {'Z', 'Z', 'z', true, false},  {'m', 'M', 'm', true, false},  {'@', '@', '@', false, false},
      {'[', '[', '[', false, false}, {'`', '`', '`', false, false}, {'{', '{', '{', false, false},
      {'0', '0', '0', false, true},  {'9', '9', '9', false, true},  {'/', '/', '/', false, false},
      {':', ':', ':', false, false}, {'\0', '\0', '\0', false, false},
      // Bytes from 0x80 up (Windows-1252's letters among them) keep their case.
      {'\xE9', '\xE9', '\xE9', false, false}, {'\xC9', '\xC9', '\xC9', false, false},
      {'\xFF', '\xFF', '\xFF', false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(AsciiUpper(c.c), c.upper);
    EXPECT_EQ(AsciiLower(c.c), c.lower);
    EXPECT_EQ(IsAsciiLetter(c.c), c.letter);
    EXPECT_EQ(IsAsciiDigit(c.c), c.digit);
    EXPECT_EQ(IsAsciiUpper(c.c), c.letter && c.c == c.upper);
    EXPECT_EQ(IsAsciiLower(c.c), c.letter && c.c == c.lower);
  }
  static_assert(AsciiUpper('q') == 'Q', "usable in constant expressions");
}

}  // namespace
