// UTF-8 decoding and encoding; see utf8.h.
#include "vdarc/utf8.h"

namespace {

// Converts text between UTF-8 and UTF-16 one code point at a time. The strict decoder judges each
// sequence, and the way to UTF-16 puts U+FFFD for what it rejects, so bad input does not stop a
// conversion. The way back joins surrogate pairs itself and passes whole code points to the
// encoder, which checks nothing.
const std::uint32_t Replacement = 0xFFFD;

bool IsSurrogate(std::uint32_t value) { return value >= 0xD800 && value <= 0xDFFF; }

}  // namespace

std::size_t DecodeUtf8(const std::string& text, std::size_t at, std::uint32_t& value) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t count;
  std::uint32_t least;
  if (lead < 0x80) {
    count = 1, value = lead, least = 0;
  } else if ((lead & 0xE0) == 0xC0) {
    count = 2, value = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, value = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  // Needs at to be no larger than text.size(), or the unsigned subtraction would wrap and let the
  // loop read past the end.
  if (text.size() - at < count) return 0;
  for (std::size_t k = 1; k < count; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  // Comparing with least catches overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (value < least || value > 0x10FFFF || IsSurrogate(value)) return 0;
  return count;
}

void AppendUtf8(std::string& out, std::uint32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

std::u16string Utf16FromUtf8(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::uint32_t value;
    const std::size_t count = DecodeUtf8(utf8, i, value);
    if (count == 0) value = Replacement;
    // Stepping one byte after a failure lets decoding resume at the next valid lead: E2 82 41
    // becomes U+FFFD, U+FFFD, 'A'.
    i += count == 0 ? 1 : count;
    if (value >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
      value -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (value >> 10));
      out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      out += static_cast<char16_t>(value);
    }
  }
  return out;
}

std::string Utf8FromUtf16(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t value = text[i];
    if (value >= 0xD800 && value < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      // The low surrogate is already part of value; without this step it would be read again as a
      // lone one.
      ++i;
    } else if (IsSurrogate(value)) {
      value = Replacement;
    }
    AppendUtf8(out, value);
  }
  return out;
}
