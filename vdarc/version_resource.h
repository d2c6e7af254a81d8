// The version information of a Windows program: the VERSIONINFO resource
// (type 16, name 1) that Explorer shows in a file's Properties, as its
// bytes are laid out (VS_VERSIONINFO: a VS_FIXEDFILEINFO with the file and
// product versions, a StringFileInfo with one string table, a VarFileInfo
// with its one translation).
//
// vdarc writes the string table for U.S. English in Windows-1252
// ("040904E4", translation 0x0409 / 1252), the code page of every other
// text of the setup; its strings are stored as UTF-16, as Windows wants.
#ifndef VARDECK_VDARC_VERSION_RESOURCE_H
#define VARDECK_VDARC_VERSION_RESOURCE_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The language and code page of the string table vdarc writes, and the
// resource's own language.
constexpr std::uint16_t VersionLanguage = 0x0409;
constexpr std::uint16_t VersionCodePage = 1252;
// The most characters one text may have (Explorer shows far fewer).
constexpr std::size_t VersionTextLimit = 1024;

using VersionNumber = std::array<std::uint16_t, 4>;  // a.b.c.d

struct VersionInfo {
  VersionNumber fileVersion{};
  VersionNumber productVersion{};
  // The string table's language and code page, as its key gives them.
  std::uint16_t language = VersionLanguage;
  std::uint16_t codePage = VersionCodePage;
  // The strings in their order: (key, value), both as UTF-8.
  std::vector<std::pair<std::string, std::string>> strings;

  // The value of key, or null when the table has none.
  const std::string* Find(const std::string& key) const;
};

// Reads "a.b.c.d" (four decimal numbers, each from 0 to 65535, nothing
// else) into version. Returns false with the reason in error ("'1.2.3' has
// 3 parts, not 4", "part 2 of '1.70000.0.0' is above 65535") otherwise.
bool ParseVersionNumber(const std::string& text, VersionNumber& version, std::string& error);

// "a.b.c.d".
std::string FormatVersionNumber(const VersionNumber& version);

// The bytes of the VERSIONINFO resource for info: the fixed part
// (signature 0xFEEF04BD, the two versions, a 32-bit Windows application,
// no flags, no date) and the string table with info.strings in their
// order, the keys and values converted from UTF-8 to UTF-16. The texts
// must be valid UTF-8 (make-setup's pass CheckVersionText, setup_face.h).
std::vector<std::uint8_t> BuildVersionResource(const VersionInfo& info);

// Reads a VERSIONINFO resource: the fixed part and the first string table
// (any language and code page; values as UTF-8). Returns false with the
// reason in error when the bytes are not one (a wrong key or signature, a
// length that reaches beyond its parent or the bytes).
bool ReadVersionResource(const std::vector<std::uint8_t>& bytes, VersionInfo& info, std::string& error);

#endif
