// The VERSIONINFO resource, written and read; see version_resource.h.
#include "vdarc/version_resource.h"

#include <cstdio>

#include "string/little_endian.h"
#include "vdarc/utf8.h"

namespace {

// Turns a VersionInfo into the bytes of a version resource and back, and converts dotted version
// numbers to and from text. Writing works from the inside out: the strings become nodes, which
// Node wraps into a table, then into their container and the root, so each length is known once
// the content is complete. Reading works from the outside in: ReadAt checks one node against the
// end of its parent and records offsets, which the caller then uses to walk the children. Both
// directions rely on the same 4-byte alignment and little-endian 16-bit units. The functions share
// no state beyond their arguments.
const std::uint32_t FixedSignature = 0xFEEF04BDu;
const std::size_t FixedSize = 52;  // VS_FIXEDFILEINFO
const std::uint16_t TypeBinary = 0, TypeText = 1;

void Pad4(std::vector<std::uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}
std::size_t Align4(std::size_t at) { return (at + 3) & ~static_cast<std::size_t>(3); }

// One node of the version tree: its header, key, value and children, each
// on a 32-bit boundary. valueLength is the header's field: bytes for a
// binary value, characters (with the terminator) for a text.
std::vector<std::uint8_t> Node(const std::string& key, std::uint16_t type, const std::vector<std::uint8_t>& value,
                               std::uint16_t valueLength, const std::vector<std::vector<std::uint8_t>>& children) {
  std::vector<std::uint8_t> b(6, 0);
  for (const char16_t unit : Utf16FromUtf8(key)) AppendLe16(b, unit);
  AppendLe16(b, 0);
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const std::vector<std::uint8_t>& child : children) {
    Pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  WriteLe16(b, 0, static_cast<std::uint16_t>(b.size()));
  WriteLe16(b, 2, valueLength);
  WriteLe16(b, 4, type);
  return b;
}

std::vector<std::uint8_t> TextNode(const std::string& key, const std::string& value) {
  std::vector<std::uint8_t> bytes;
  const std::u16string units = Utf16FromUtf8(value);
  for (const char16_t unit : units) AppendLe16(bytes, unit);
  AppendLe16(bytes, 0);
  return Node(key, TypeText, bytes, static_cast<std::uint16_t>(units.size() + 1), {});
}

std::string TableKey(std::uint16_t language, std::uint16_t codePage) {
  // Eight hexadecimal digits and the terminating null; code page 1252 prints as 04E4.
  char key[9];
  std::snprintf(key, sizeof key, "%04X%04X", language, codePage);
  return key;
}

// A node as read: where its parts lie in the bytes.
struct ReadNode {
  std::size_t end;  // one past its last byte
  std::string key;
  std::uint16_t type;
  std::size_t value;  // the value's first byte
  std::size_t valueSize;  // in bytes
  std::size_t children;  // the first child's offset
};

bool ReadAt(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t limit, ReadNode& node,
            std::string& error) {
  if (at + 6 > limit) {
    error = "a version entry reaches beyond its parent";
    return false;
  }
  const std::uint16_t length = ReadLe16(b, at);
  const std::uint16_t valueLength = ReadLe16(b, at + 2);
  node.type = ReadLe16(b, at + 4);
  if (length < 6 || at + length > limit) {
    error = "a version entry's length reaches beyond its parent";
    return false;
  }
  node.end = at + length;
  std::u16string key;
  std::size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > node.end) {
      error = "a version entry's key has no end";
      return false;
    }
    const char16_t unit = ReadLe16(b, p);
    if (unit == 0) break;
    key += unit;
  }
  node.key = Utf8FromUtf16(key);
  node.value = Align4(p + 2);
  node.valueSize = node.type == TypeText ? 2u * valueLength : valueLength;
  if (node.value + node.valueSize > node.end) {
    if (node.valueSize != 0) {
      error = "the value of version entry '" + node.key + "' reaches beyond it";
      return false;
    }
    node.value = node.end;
  }
  node.children = Align4(node.value + node.valueSize);
  return true;
}

// The text value of a node, without its terminator.
std::string TextValue(const std::vector<std::uint8_t>& b, const ReadNode& node) {
  std::u16string text;
  for (std::size_t p = node.value; p + 2 <= node.value + node.valueSize; p += 2) {
    const char16_t unit = ReadLe16(b, p);
    if (unit == 0) break;
    text += unit;
  }
  return Utf8FromUtf16(text);
}

// Each 32-bit half holds two parts, the earlier one in the high word: 0x00010002 and 0x00030004
// give 1.2.3.4.
VersionNumber Unpack(std::uint32_t ms, std::uint32_t ls) {
  return {static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms), static_cast<std::uint16_t>(ls >> 16),
          static_cast<std::uint16_t>(ls)};
}

}  // namespace

// Compares keys exactly, including case, and returns the first match if a key occurs twice. The
// pointer refers into strings and lasts only until that vector changes.
const std::string* VersionInfo::Find(const std::string& key) const {
  for (const auto& s : strings) {
    if (s.first == key) return &s.second;
  }
  return nullptr;
}

// Cuts the text at each dot and stores parts as they pass, so after a failure version may hold the
// first few.
bool ParseVersionNumber(const std::string& text, VersionNumber& version, std::string& error) {
  std::size_t part = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t dot = text.find('.', at);
    const std::string digits = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // Checked before the store below, which would otherwise write past the array. "1.2.3.4." also
    // ends here, since its last dot opens a fifth, empty part.
    if (part == 4) {
      error = "'" + text + "' has more than 4 parts; a version is a.b.c.d";
      return false;
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
      error = "part " + std::to_string(part + 1) + " of '" + text +
              "' is not a decimal number; a version is a.b.c.d, each part from 0 to 65535";
      return false;
    }
    // The length test comes first, so std::stoul only sees up to five digits and cannot throw for
    // a number out of range.
    if (digits.size() > 5 || std::stoul(digits) > 65535) {
      error = "part " + std::to_string(part + 1) + " of '" + text + "' is above 65535, which Windows cannot show";
      return false;
    }
    version[part++] = static_cast<std::uint16_t>(std::stoul(digits));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  if (part != 4) {
    error = "'" + text + "' has " + std::to_string(part) + " part" + (part == 1 ? "" : "s") +
            ", not 4; a version is a.b.c.d";
    return false;
  }
  return true;
}

std::string FormatVersionNumber(const VersionNumber& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

std::vector<std::uint8_t> BuildVersionResource(const VersionInfo& info) {
  std::vector<std::uint8_t> fixed;
  const VersionNumber& f = info.fileVersion;
  const VersionNumber& p = info.productVersion;
  AppendLe32(fixed, FixedSignature);
  AppendLe32(fixed, 0x00010000u);  // structure version 1.0
  AppendLe32(fixed, static_cast<std::uint32_t>(f[0]) << 16 | f[1]);
  AppendLe32(fixed, static_cast<std::uint32_t>(f[2]) << 16 | f[3]);
  AppendLe32(fixed, static_cast<std::uint32_t>(p[0]) << 16 | p[1]);
  AppendLe32(fixed, static_cast<std::uint32_t>(p[2]) << 16 | p[3]);
  AppendLe32(fixed, 0x3Fu);        // every flag is meaningful ...
  AppendLe32(fixed, 0);            // ... and none is set: a release build
  AppendLe32(fixed, 0x00040004u);  // VOS_NT_WINDOWS32
  AppendLe32(fixed, 1);            // VFT_APP
  AppendLe32(fixed, 0);            // no subtype
  AppendLe32(fixed, 0);            // no date
  AppendLe32(fixed, 0);

  std::vector<std::vector<std::uint8_t>> strings;
  for (const auto& s : info.strings) strings.push_back(TextNode(s.first, s.second));
  const std::vector<std::uint8_t> table = Node(TableKey(info.language, info.codePage), TypeText, {}, 0, strings);
  const std::vector<std::uint8_t> stringInfo = Node("StringFileInfo", TypeText, {}, 0, {table});
  std::vector<std::uint8_t> translation;
  AppendLe16(translation, info.language);
  AppendLe16(translation, info.codePage);
  const std::vector<std::uint8_t> var = Node("Translation", TypeBinary, translation, 4, {});
  const std::vector<std::uint8_t> varInfo = Node("VarFileInfo", TypeText, {}, 0, {var});
  return Node("VS_VERSION_INFO", TypeBinary, fixed, FixedSize, {stringInfo, varInfo});
}

bool ReadVersionResource(const std::vector<std::uint8_t>& b, VersionInfo& info, std::string& error) {
  info = VersionInfo();
  ReadNode root;
  if (!ReadAt(b, 0, b.size(), root, error)) return false;
  if (root.key != "VS_VERSION_INFO") {
    error = "not version information (its key is '" + root.key + "')";
    return false;
  }
  if (root.valueSize < FixedSize || ReadLe32(b, root.value) != FixedSignature) {
    error = "its fixed part is missing or has the wrong signature";
    return false;
  }
  info.fileVersion = Unpack(ReadLe32(b, root.value + 8), ReadLe32(b, root.value + 12));
  info.productVersion = Unpack(ReadLe32(b, root.value + 16), ReadLe32(b, root.value + 20));
  bool table = false;
  for (std::size_t at = root.children; at < root.end;) {
    ReadNode child;
    if (!ReadAt(b, at, root.end, child, error)) return false;
    if (child.key == "StringFileInfo" && !table) {
      ReadNode t;
      if (child.children < child.end) {
        if (!ReadAt(b, child.children, child.end, t, error)) return false;
        table = true;
        if (t.key.size() == 8 && t.key.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
          const unsigned long key = std::stoul(t.key, nullptr, 16);
          info.language = static_cast<std::uint16_t>(key >> 16);
          info.codePage = static_cast<std::uint16_t>(key);
        }
        for (std::size_t s = t.children; s < t.end;) {
          ReadNode text;
          if (!ReadAt(b, s, t.end, text, error)) return false;
          info.strings.emplace_back(text.key, TextValue(b, text));
          s = Align4(text.end);
        }
      }
    }
    at = Align4(child.end);
  }
  return true;
}
