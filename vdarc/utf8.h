// UTF-8, decoded strictly and encoded: the one conversion vdarc's texts and
// names pass through (Windows-1252 names, version resource texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes the code point that starts at text[at]. Returns the number of
// bytes it takes (1 to 4), or 0 when the bytes there are not valid UTF-8: a
// stray continuation byte, a sequence cut short or broken, an overlong form,
// a surrogate, or a value above U+10FFFF.
std::size_t DecodeUtf8(const std::string& text, std::size_t at, std::uint32_t& value);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, std::uint32_t value);

// UTF-8 to UTF-16 code units; each invalid sequence (DecodeUtf8) becomes
// U+FFFD, one byte at a time.
std::u16string Utf16FromUtf8(const std::string& utf8);

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::u16string& text);
