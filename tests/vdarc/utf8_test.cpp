// UTF-8 decoding and encoding (pure logic).
#include "vdarc/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, DecodesValidFormsAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string text;
    // The number of bytes the code point takes, which is also what DecodeUtf8 returns.
    std::size_t count;  // 0: refused
    std::uint32_t value;
  };
  const Case cases[] = {
      {"ASCII", "A", 1, 0x41},
      {"two bytes", "\xC3\xA9", 2, 0xE9},
      {"three bytes", "\xE2\x82\xAC", 3, 0x20AC},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"largest", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"stray continuation", "\x80", 0, 0},
      {"lead without its byte", "\xC3", 0, 0},
      {"cut short", "\xE2\x82", 0, 0},
      {"broken sequence", "\xE2\x41\xAC", 0, 0},
      {"overlong two", "\xC0\xAF", 0, 0},
      {"overlong three", "\xE0\x80\xAF", 0, 0},
      {"overlong four", "\xF0\x80\x80\xAF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"no lead byte F8", "\xF8\x88\x80\x80\x80", 0, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t value = 0;
    EXPECT_EQ(DecodeUtf8(c.text, 0, value), c.count) << c.what;
    // After a refusal the value is not looked at, so the 0 in those rows promises nothing about
    // the output.
    if (c.count) {
      EXPECT_EQ(value, c.value) << c.what;
    }
  }
}

TEST(Utf8, EncodesWhatItDecodes) {
  // The values on both sides of each change of length: 0x7F takes one byte and 0x80 two, 0x7FF two
  // and 0x800 three, 0xFFFF three and 0x10000 four. Zero must give one real byte, not an empty
  // text.
  for (const std::uint32_t value : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string text;
    AppendUtf8(text, value);
    std::uint32_t back = 0;
    // The count must be the whole text, so a form followed by surplus bytes fails as well.
    ASSERT_EQ(DecodeUtf8(text, 0, back), text.size()) << std::hex << value;
    EXPECT_EQ(back, value) << std::hex << value;
  }
}

TEST(Utf8, ConvertsToAndFromUtf16) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"empty", "", u""},
      {"mixed", "A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
      {"outside the BMP: a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16) << c.what;
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8) << c.what;
  }
  // Invalid input is never taken as a code point: each bad byte is U+FFFD,
  // and the text after it is kept.
  EXPECT_EQ(Utf16FromUtf8("a\xC0\xAF" "b"), u"a\uFFFD\uFFFDb");
  // These three bytes would spell the surrogate U+D800. They are refused one at a time, which
  // gives three replacements and not one.
  EXPECT_EQ(Utf16FromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(Utf16FromUtf8("x\xE2\x82"), u"x\uFFFD\uFFFD");
  // A lone surrogate in UTF-16 becomes U+FFFD.
  EXPECT_EQ(Utf8FromUtf16(std::u16string(1, u'\xD800') + u"a"), "\xEF\xBF\xBD" "a");
  // A low surrogate with no high one before it is as lone as a high one at the end.
  EXPECT_EQ(Utf8FromUtf16(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
}

}  // namespace
