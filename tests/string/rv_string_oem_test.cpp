// RvString::CharToOemA and OemToCharA between Windows-1252 and code page 850.
// Natively this tests the built-in tables; on Windows the platform functions,
// with the test run in a German locale so that the system's ANSI and OEM code
// pages are 1252 and 850. The same expectations hold for both.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "string/rv_string.h"
#include "tests/string/rv_string_test_util.h"

using namespace std::literals;
using rvtest::ExpectConsistent;
using rvtest::Make;
using rvtest::SharesBuffer;
using rvtest::Text;

namespace {

// Makes a fresh string for each call, converts it in place and returns its text by value. Bytes
// behind an embedded NUL are part of the returned text, so callers can check that they stayed
// unconverted.
std::string ToOem(std::string_view ansi) {
  RvString s = Make(ansi);
  s.CharToOemA();
  ExpectConsistent(s);
  return Text(s);
}

std::string ToAnsi(std::string_view oem) {
  RvString s = Make(oem);
  s.OemToCharA();
  ExpectConsistent(s);
  return Text(s);
}

// Characters that both code pages hold: one byte each way.
TEST(RvStringOem, CharactersOfBothCodePages) {
  struct Pair {
    unsigned char ansi;
    unsigned char oem;
    const char* name;
  };
  // Each row is read in both directions, so an ANSI byte and an OEM byte may each appear only
  // once. The e acute row demands 0xE9 to 0x82 and also 0x82 back to 0xE9.
  const Pair pairs[] = {
      {0xE9, 0x82, "e acute"},       {0xC4, 0x8E, "A diaeresis"},
      {0xD6, 0x99, "O diaeresis"},   {0xDC, 0x9A, "U diaeresis"},
      {0xE4, 0x84, "a diaeresis"},   {0xF6, 0x94, "o diaeresis"},
      {0xFC, 0x81, "u diaeresis"},   {0xDF, 0xE1, "sharp s"},
      {0xA7, 0xF5, "section"},       {0xA3, 0x9C, "pound"},
      {0x83, 0x9F, "florin"},        {0xA0, 0xFF, "no-break space"},
      {0xA4, 0xCF, "currency"},      {0xC0, 0xB7, "A grave"},
      {0xF8, 0x9B, "o slash"},       {0xFF, 0x98, "y diaeresis"},
      {0xB5, 0xE6, "micro"},         {0xAD, 0xF0, "soft hyphen"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(ToOem(std::string(1, static_cast<char>(p.ansi))),
              std::string(1, static_cast<char>(p.oem)));
    EXPECT_EQ(ToAnsi(std::string(1, static_cast<char>(p.oem))),
              std::string(1, static_cast<char>(p.ansi)));
  }
}

// Characters the other code page lacks become their best fit.
TEST(RvStringOem, BestFitForMissingCharacters) {
  // One direction per row, because a best fit cannot be undone: S caron 0x8A becomes a plain S,
  // and S converts back to S.
  struct Case {
    bool toOem;
    unsigned char from;
    char to;
    const char* name;
  };
  const Case cases[] = {
      {true, 0x80, '?', "euro"},          {true, 0x81, '?', "unassigned"},
      {true, 0x84, '"', "low quotes"},    {true, 0x93, '"', "left quote"},
      {true, 0x92, '\'', "apostrophe"},   {true, 0x96, '-', "en dash"},
      {true, 0x97, '-', "em dash"},       {true, 0x8A, 'S', "S caron"},
      {true, 0x9E, 'z', "z caron"},       {true, 0x85, '.', "ellipsis"},
      {false, 0xC4, '-', "box horizontal"}, {false, 0xC5, '+', "box cross"},
      {false, 0xB3, '\xA6', "box vertical"}, {false, 0xD5, 'i', "dotless i"},
      {false, 0xF2, '=', "double low line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from(1, static_cast<char>(c.from));
    EXPECT_EQ(c.toOem ? ToOem(from) : ToAnsi(from), std::string(1, c.to));
  }
}

TEST(RvStringOem, LatinOneTextSurvivesTheRoundTrip) {
  std::string all;
  // 0xA0 to 0xFF are 96 bytes, few enough to fit one to one into the 128 OEM bytes above ASCII.
  for (int b = 0xA0; b <= 0xFF; ++b) {
    all += static_cast<char>(b);
  }
  const std::string oem = ToOem(all);
  // The loops below index by this size, and one byte must yield one byte, so a wrong size ends the
  // test here.
  ASSERT_EQ(oem.size(), all.size());
  for (std::size_t i = 0; i < oem.size(); ++i) {
    for (std::size_t j = i + 1; j < oem.size(); ++j) {
      // Two characters that shared an OEM byte could not both come back, so this names the
      // colliding positions before the round trip fails.
      EXPECT_NE(oem[i], oem[j]) << i << " and " << j << " share one OEM byte";
    }
  }
  EXPECT_EQ(ToAnsi(oem), all);
}

TEST(RvStringOem, AsciiAndControlBytesStay) {
  std::string ascii;
  // Starts at 1 because conversion ends at a NUL, which would leave the remaining bytes untested.
  for (int b = 1; b < 0x80; ++b) {
    ascii += static_cast<char>(b);
  }
  EXPECT_EQ(ToOem(ascii), ascii);
  EXPECT_EQ(ToAnsi(ascii), ascii);
  EXPECT_EQ(ToOem("C:\\Temp\\VDKSetup0\\Daten\\\xC4nderung.txt"),
            "C:\\Temp\\VDKSetup0\\Daten\\\x8Enderung.txt");
}

TEST(RvStringOem, ConvertsUpToTheFirstNulAndKeepsTheLength) {
  // The sv suffix keeps the bytes after the NUL in the literal. The first 0xE9 becomes 0x82, the
  // one behind the NUL stays 0xE9, and the length stays 3.
  EXPECT_EQ(ToOem("\xE9\0\xE9"sv), "\x82\0\xE9"sv);
  EXPECT_EQ(ToAnsi("\x82\0\x82"sv), "\xE9\0\x82"sv);
  EXPECT_EQ(ToOem(""), "");
  EXPECT_EQ(ToAnsi(""), "");
}

TEST(RvStringOem, SharedBufferIsCopiedFirst) {
  for (bool toOem : {true, false}) {
    RvString a("\xE9t\xE9");
    RvString b(a);
    if (toOem) {
      b.CharToOemA();
    } else {
      b.OemToCharA();
    }
    EXPECT_FALSE(SharesBuffer(a, b));
    EXPECT_EQ(Text(a), "\xE9t\xE9");
    EXPECT_EQ(b.GetLength(), 3);
    // The private copy is sized to the three characters, without spare room.
    EXPECT_EQ(b.GetAllocLength(), 3);
  }
}

}  // namespace
