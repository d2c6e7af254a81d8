// The payload model's rules: conversion to Windows-1252, the names Windows
// refuses, collisions in the work folder, the front end's presence, and the
// reading of a payload folder.
#include "vdarc/payload.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "archive/rv_archive_format.h"
#include "string/ascii_case.h"
#include "vdarc/pe_image.h"
#include "vdarc/utf8.h"

namespace {

// How much of a program CheckFrontEndPrograms reads: its headers lie well
// within the first 64 KiB.
const std::size_t ProgramHeadersSize = 65536;

// Unicode values of the bytes 0x80-0x9F in Windows-1252; 0 where the code
// page defines no character. 0xA0-0xFF are U+00A0-U+00FF.
const std::uint16_t HighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a Unicode value, or -1 when there is none.
int Windows1252Byte(std::uint32_t value) {
  // The table is searched only for values outside the ranges that map to themselves. U+20AC is
  // found at i = 0 and gives 0x80, U+0178 at i = 31 and gives 0x9F. U+0080 to U+009F reach the
  // loop too, match no table value and so give -1.
  if (value < 0x80 || (value >= 0xA0 && value <= 0xFF)) return static_cast<int>(value);
  for (int i = 0; i < 32; ++i) {
    if (HighControls[i] != 0 && HighControls[i] == value) return 0x80 + i;
  }
  return -1;
}

// The inverse of Windows1252Byte, except that an undefined byte such as 0x81 becomes U+FFFD, which
// does not convert back. The parameter must be an unsigned char: a negative char would pass the
// first test and come back as a huge value.
std::uint32_t UnicodeOf(unsigned char byte) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const std::uint16_t value = HighControls[byte - 0x80];
  return value != 0 ? value : 0xFFFD;
}

std::string CodePoint(std::uint32_t value) {
  // The longest text a caller can ask for is "U+10FFFF", 8 characters and the zero, as
  // Utf8ToWindows1252 has refused larger values before it calls this.
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(value));
  return text;
}

bool IsUndefinedWindows1252(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 && HighControls[byte - 0x80] == 0;
}

// How an error or warning names an entry: its host path, or archive and name.
std::string Where(const PayloadArchive& archive, const PayloadEntry& entry) {
  if (!entry.source.path.empty()) return "'" + entry.source.path + "'";
  return "'" + entry.source.name + "' in archive " + archive.name;
}

bool SameFolded(const std::string& a, const std::string& b) {
  return FoldWindows1252(a) == FoldWindows1252(b);
}

}  // namespace

bool IsUnpackedArchive(const std::string& archive) {
  for (const char* name : UnpackedArchiveNames) {
    if (archive == name) return true;
  }
  return false;
}

bool Utf8ToWindows1252(const std::string& utf8, std::string& cp1252, std::string& error) {
  cp1252.clear();
  const std::size_t length = utf8.size();
  for (std::size_t i = 0; i < length;) {
    std::uint32_t value;
    const std::size_t count = DecodeUtf8(utf8, i, value);
    if (count == 0) {
      error = "not valid UTF-8 at byte " + std::to_string(i);
      return false;
    }
    const int byte = (value >= 0x80 && value < 0xA0) ? -1 : Windows1252Byte(value);
    if (byte < 0) {
      error = CodePoint(value) + " '" + utf8.substr(i, count) + "' has no Windows-1252 form";
      return false;
    }
    cp1252 += static_cast<char>(byte);
    i += count;
  }
  return true;
}

std::string Windows1252ToUtf8(const std::string& cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  // The cast to unsigned char matters where char is signed: bytes from 0x80 up would otherwise be
  // negative and miss the table.
  for (const char c : cp1252) AppendUtf8(out, UnicodeOf(static_cast<unsigned char>(c)));
  return out;
}

std::string FoldWindows1252(const std::string& cp1252) {
  std::string folded = cp1252;
  for (char& c : folded) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (IsAsciiLower(c)) {
      c = AsciiUpper(c);
    } else if (b >= 0xE0 && b <= 0xFE && b != 0xF7) {  // à-þ -> À-Þ, but ÷
      c = static_cast<char>(b - 0x20);
    } else if (b == 0x9A || b == 0x9C || b == 0x9E) {  // š œ ž
      c = static_cast<char>(b - 0x10);
    } else if (b == 0xFF) {  // ÿ -> Ÿ
      c = static_cast<char>(0x9F);
    }
  }
  return folded;
}

bool FindNamesEqualIgnoringCase(const std::vector<std::string>& names, std::size_t& first,
                                std::size_t& second) {
  std::map<std::string, std::size_t> seen;  // folded name -> its first position
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto found = seen.emplace(FoldWindows1252(names[i]), i);
    if (found.second) continue;
    first = found.first->second;
    second = i;
    return true;
  }
  return false;
}

namespace {

// A character of a plain 8.3 name other than a letter or a digit.
bool ShortNameSymbol(char c) {
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}


// Splits component at its one dot into base and extension: false when it
// has more than one dot, a base of 0 or more than 8 characters, or a dot
// without 1 to 3 characters after it.
bool SplitShortName(const std::string& component, std::string& base, std::string& extension) {
  const std::size_t dot = component.find('.');
  if (dot != std::string::npos && component.find('.', dot + 1) != std::string::npos) return false;
  base = component.substr(0, dot);
  extension = dot == std::string::npos ? std::string() : component.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  return dot == std::string::npos || (!extension.empty() && extension.size() <= 3);
}

}  // namespace

bool IsPlainShortName(const std::string& component) {
  std::string base;
  std::string extension;
  if (!SplitShortName(component, base, extension)) return false;
  for (const char c : base + extension) {
    if (!IsAsciiUpper(c) && !IsAsciiDigit(c) && !ShortNameSymbol(c)) return false;
  }
  return true;
}

bool IsShortNameAliasForm(const std::string& component) {
  std::string base;
  std::string extension;
  if (!SplitShortName(component, base, extension)) return false;
  for (const char c : base + extension) {
    if (!IsAsciiUpper(c) && !IsAsciiLower(c) && !IsAsciiDigit(c) && !ShortNameSymbol(c)) return false;
  }
  const std::size_t tilde = base.rfind('~');
  if (tilde == std::string::npos || tilde + 1 == base.size()) return false;
  for (std::size_t i = tilde + 1; i < base.size(); ++i) {
    if (!IsAsciiUpper(base[i]) && !IsAsciiLower(base[i]) && !IsAsciiDigit(base[i])) return false;
  }
  return true;
}

const char* CheckPayloadName(const std::string& name) {
  if (name.size() > ArchiveMaxNameLength) return "longer than 255 bytes";
  // The launcher's own check of entry names: the characters, device names
  // and components that Windows refuses.
  return CheckArchiveEntryName(name.data(), name.size());
}

std::string EscapeArchiveName(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    // '<' is escaped as well so that the output has one reading: a line feed gives "<0A>", while a
    // name that really contains the text "<0A>" gives "<3C>0A>". Undefined bytes are shown by
    // their value because AppendUtf8 would make them all the same U+FFFD.
    if (b < 0x20 || b == 0x7F || b == '<' || IsUndefinedWindows1252(b)) {
      out += '<';
      out += hex[b >> 4];
      out += hex[b & 0xF];
      out += '>';
    } else {
      AppendUtf8(out, UnicodeOf(b));
    }
  }
  return out;
}

bool ArchiveNameFromFolder(const std::string& folderName, std::string& archive, std::string& error) {
  archive.clear();
  bool ok = !folderName.empty() && !IsAsciiDigit(folderName[0]);
  for (const char c : folderName) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') ok = false;
    archive += AsciiUpper(c);
  }
  if (!ok) {
    error = "an archive folder's name needs letters, digits and underscores only, not starting with a digit";
  }
  return ok;
}

void ConvertPayloadNames(std::vector<PayloadArchive>& archives, std::vector<std::string>& errors,
                         std::vector<std::string>& /*warnings: none at present*/) {
  std::sort(archives.begin(), archives.end(),
            [](const PayloadArchive& a, const PayloadArchive& b) { return a.name < b.name; });
  for (PayloadArchive& archive : archives) {
    archive.unpacked = IsUnpackedArchive(archive.name);
    for (PayloadEntry& entry : archive.entries) {
      std::string reason;
      if (!Utf8ToWindows1252(entry.source.name, entry.name, reason)) {
        errors.push_back(Where(archive, entry) + ": name cannot be stored: " + reason);
        entry.name.clear();
        continue;
      }
      if (const char* refused = CheckPayloadName(entry.name)) {
        errors.push_back(Where(archive, entry) + ": name refused: " + refused);
        continue;
      }
      if (!archive.unpacked) continue;
      if (entry.name.find('!') != std::string::npos) {
        errors.push_back(Where(archive, entry) +
                         ": name refused: it holds '!', which the cleanup script cannot name safely: cmd "
                         "with delayed expansion on (a setting of the user's) reads !...! as a variable");
      }
      const std::size_t cut = entry.name.rfind('\\');
      const std::size_t folder = cut == std::string::npos ? 0 : cut;
      if (entry.name.size() > MaxUnpackedNameLength || folder > MaxUnpackedFolderLength) {
        const bool file = entry.name.size() > MaxUnpackedNameLength;
        errors.push_back(Where(archive, entry) + ": name refused: " +
                         (file ? "its " + std::to_string(entry.name.size()) + " bytes"
                               : "its folder's " + std::to_string(folder) + " bytes") +
                         " pass the " +
                         std::to_string(file ? MaxUnpackedNameLength : MaxUnpackedFolderLength) +
                         " that fit the launcher's longest work folder (" +
                         std::to_string(LongestWorkFolderLength) + " characters, " + LongestRunFolderParent +
                         "VDK<32 hex digits>\\VDKSetup0\\) within the " +
                         std::to_string(file ? MaxWorkFolderFilePath : MaxWorkFolderFolderPath) + " characters of a " +
                         (file ? "file" : "folder") + " path that Windows creates and removes whole");
      }
    }
    std::sort(archive.entries.begin(), archive.entries.end(),
              [](const PayloadEntry& a, const PayloadEntry& b) { return a.name < b.name; });
  }
}

namespace {

// The names of the 8.3 alias form (IsShortNameAliasForm) in a folder that
// also holds a name Windows may give such an alias. Folders are those of
// the one work folder for the unpacked archives and of each other archive
// on its own; a folder's names are its files' and its sub-folders'.
void FindShortNameAliases(const std::vector<PayloadArchive>& archives, std::vector<std::string>& errors) {
  struct Name {
    std::string text;  // as the first entry that has it spells it
    const PayloadArchive* archive;
    const PayloadEntry* entry;
  };
  // (archive, or null for the work folder; the folder, folded) -> its names by their folded form
  std::map<std::pair<const PayloadArchive*, std::string>, std::map<std::string, Name>> folders;
  for (const PayloadArchive& archive : archives) {
    for (const PayloadEntry& entry : archive.entries) {
      if (entry.name.empty()) continue;  // not converted; reported above
      const std::string folded = FoldWindows1252(entry.name);
      std::size_t start = 0;
      for (;;) {
        const std::size_t cut = entry.name.find('\\', start);
        const std::size_t end = cut == std::string::npos ? entry.name.size() : cut;
        const auto key = std::make_pair(archive.unpacked ? nullptr : &archive,
                                        start == 0 ? std::string() : folded.substr(0, start - 1));
        folders[key].emplace(folded.substr(start, end - start),
                             Name{entry.name.substr(start, end - start), &archive, &entry});
        if (cut == std::string::npos) break;
        start = cut + 1;
      }
    }
  }
  for (const auto& folder : folders) {
    const Name* aliased = nullptr;  // the first name that Windows may give an alias
    for (const auto& name : folder.second) {
      if (!IsPlainShortName(name.second.text) && !IsShortNameAliasForm(name.second.text)) {
        aliased = &name.second;
        break;
      }
    }
    if (!aliased) continue;
    for (const auto& name : folder.second) {
      if (!IsShortNameAliasForm(name.second.text)) continue;
      const std::string own = Windows1252ToUtf8(name.second.text);
      errors.push_back(Where(*name.second.archive, *name.second.entry) + ": name refused: '" + own +
                       "' has the form of an 8.3 short name (BASE~N.EXT), which Windows may give to '" +
                       Windows1252ToUtf8(aliased->text) + "' (" + Where(*aliased->archive, *aliased->entry) +
                       ") in the same folder" + (folder.first.first ? "" : " of the work folder") +
                       ": both would be one file (rename '" + own + "')");
    }
  }
}

}  // namespace

void FindPayloadCollisions(const std::vector<PayloadArchive>& archives,
                           std::vector<std::string>& errors) {
  // Every name (files and the folders above them) goes into a map of folded
  // names; the unpacked archives share one map (one work folder), every
  // other archive has its own.
  struct Seen {
    const PayloadArchive* archive;
    const PayloadEntry* entry;
    bool folder;
  };
  std::map<std::string, Seen> workFolder;
  for (const PayloadArchive& archive : archives) {
    std::map<std::string, Seen> own;
    std::map<std::string, Seen>& seen = archive.unpacked ? workFolder : own;
    for (const PayloadEntry& entry : archive.entries) {
      if (entry.name.empty()) continue;  // not converted; reported above
      const std::string folded = FoldWindows1252(entry.name);
      for (std::size_t cut = folded.find('\\'); cut != std::string::npos;
           cut = folded.find('\\', cut + 1)) {
        const auto found = seen.find(folded.substr(0, cut));
        if (found == seen.end()) {
          seen.emplace(folded.substr(0, cut), Seen{&archive, &entry, true});
        } else if (!found->second.folder) {
          errors.push_back(Where(archive, entry) + ": its folder has the name of the file " +
                           Where(*found->second.archive, *found->second.entry) +
                           " (names are compared without regard to case)");
        }
      }
      const auto found = seen.find(folded);
      if (found == seen.end()) {
        seen.emplace(folded, Seen{&archive, &entry, false});
        continue;
      }
      const Seen& other = found->second;
      if (other.folder) {
        errors.push_back(Where(archive, entry) + ": has the name of the folder of " +
                         Where(*other.archive, *other.entry) +
                         " (names are compared without regard to case)");
      } else {
        const std::string place =
            other.archive == &archive ? "in the same archive" : "in the one work folder";
        errors.push_back(Where(archive, entry) + " and " + Where(*other.archive, *other.entry) +
                         " would both be '" + Windows1252ToUtf8(entry.name) + "' " + place +
                         " (names are compared without regard to case)");
      }
    }
  }
  FindShortNameAliases(archives, errors);
}

void CheckFrontEndPresent(const std::vector<PayloadArchive>& archives,
                          std::vector<std::string>& errors) {
  const PayloadArchive* frontEnd = nullptr;
  for (const PayloadArchive& archive : archives) {
    // Archive names are compared exactly because ArchiveNameFromFolder has already put them in
    // capitals. Without such an archive frontEnd stays null and both programs are reported.
    if (archive.name == FrontEndArchiveName) frontEnd = &archive;
  }
  for (const char* program : {SetupFrontEndName, WaiterProgramName}) {
    bool present = false;
    if (frontEnd) {
      for (const PayloadEntry& entry : frontEnd->entries) {
        // The whole entry name is compared, so a copy in a sub-folder, such as "sub\holdpid.exe",
        // does not count as present.
        if (SameFolded(entry.name, program)) present = true;
      }
    }
    if (!present) {
      errors.push_back(std::string("archive ") + FrontEndArchiveName + " lacks \"" + program +
                       (program == SetupFrontEndName
                            ? "\", the setup front end that the launcher starts"
                            : "\", which the cleanup script runs to wait for the front end") +
                       "; a setup without it cannot install (--allow-missing-front-end accepts it for a "
                       "test setup that is not to be shipped)");
    }
  }
}

void CheckRequiredArchives(const std::vector<PayloadArchive>& archives, std::vector<std::string>& errors) {
  for (const char* required : RequiredArchiveNames) {
    if (std::string(required) == FrontEndArchiveName) continue;  // CheckFrontEndPresent's
    // Only the archive's name is looked for, so an archive without entries satisfies this check.
    const bool present = std::any_of(archives.begin(), archives.end(),
                                     [&](const PayloadArchive& archive) { return archive.name == required; });
    if (present) continue;
    errors.push_back(std::string("the payload lacks archive ") + required + " (a folder " + required +
                     "); a setup needs FUNDA, SETUPFUNDA, QUILLET and VDVERSION and cannot install without "
                     "them (--allow-missing-front-end accepts it for a test setup that is not to be shipped)");
  }
}

void CheckPayloadSizes(const std::vector<PayloadArchive>& archives, std::vector<std::string>& errors) {
  for (const PayloadArchive& archive : archives) {
    for (const PayloadEntry& entry : archive.entries) {
      // The limit itself is allowed: 4294967295 bytes pass, 4294967296 do not.
      if (entry.source.size <= MaxPayloadFileSize) continue;
      errors.push_back(Where(archive, entry) + ": " + std::to_string(entry.source.size) +
                       " bytes; an archive entry holds at most " + std::to_string(MaxPayloadFileSize) +
                       " bytes (its sizes are 32-bit)");
    }
  }
}

void CheckFrontEndPrograms(const std::vector<PayloadArchive>& archives, std::vector<std::string>& errors,
                           bool x64) {
  for (const PayloadArchive& archive : archives) {
    if (archive.name != FrontEndArchiveName) continue;
    for (const PayloadEntry& entry : archive.entries) {
      const bool frontEnd = SameFolded(entry.name, SetupFrontEndName);
      // A program that is absent is no error here, which lets this check run even when a missing
      // front end is allowed.
      if (!frontEnd && !SameFolded(entry.name, WaiterProgramName)) continue;
      std::vector<std::uint8_t> head;
      std::string error;
      if (!ReadHostFileHead(entry.source.path, ProgramHeadersSize, head, error)) {
        errors.push_back(error);
        continue;
      }
      const std::string who = frontEnd ? "the launcher's front end" : "holdpid";
      const std::string reason = CheckWin32Program(
          head, x64 ? who + " must be x86-64 for a 64-bit launcher"
                    : who + " must be 32-bit x86 (32-bit Windows cannot start it)", x64);
      // An empty reason means that CheckWin32Program accepted the headers; otherwise its text ends
      // the message.
      if (reason.empty()) continue;
      errors.push_back(Where(archive, entry) + ": \"" + Windows1252ToUtf8(entry.name) + "\" is not a " +
                       (x64 ? "x86-64" : "32-bit x86") + " Windows program: " + reason);
    }
  }
}

namespace {

// The archives of the payload folder's sub-folders (leaves), each with the
// files below it, into payload; index maps an archive's name to its place.
// Returns false when the front end's folder could not be listed whole.
bool ReadArchiveFolders(const std::string& folder, const std::vector<std::string>& folders, Payload& payload,
                        std::map<std::string, std::size_t>& index) {
  bool frontEndWalkFailed = false;  // SETUPFUNDA's listing is not whole: what it lacks is not known
  std::string error;
  for (const std::string& leaf : folders) {
    const std::string path = folder + HostPathSeparator + leaf;
    PayloadArchive archive;
    if (!ArchiveNameFromFolder(leaf, archive.name, error)) {
      payload.errors.push_back("payload folder '" + path + "': " + error);
      continue;
    }
    if (index.count(archive.name)) {
      payload.errors.push_back("payload folders '" + payload.archives[index[archive.name]].folder +
                               "' and '" + path + "' both give archive " + archive.name);
      continue;
    }
    archive.folder = path;
    archive.unpacked = false;
    std::vector<HostFile> below;
    if (!ListHostFiles(path, below, error, &payload.warnings, folder)) {
      if (archive.name == FrontEndArchiveName) frontEndWalkFailed = true;
      // Every problem of the walk, one a line: all of them at once. The
      // files it did list go on to the other checks.
      AppendLines(error, payload.errors);
    }
    for (const HostFile& file : below) archive.entries.push_back(PayloadEntry{file, std::string()});
    index[archive.name] = payload.archives.size();
    payload.archives.push_back(archive);
  }
  return !frontEndWalkFailed;
}

// The files of --add, each into its archive (a new one where the payload
// folder has none of that name).
void ReadAddedFiles(const std::vector<PayloadAddedFile>& added, Payload& payload,
                    std::map<std::string, std::size_t>& index) {
  std::string error;
  for (const PayloadAddedFile& file : added) {
    std::string name;
    if (!ArchiveNameFromFolder(file.archive, name, error)) {
      payload.errors.push_back("archive '" + file.archive + "' of '" + file.path + "': " + error);
      continue;
    }
    if (!index.count(name)) {
      PayloadArchive archive;
      archive.name = name;
      archive.unpacked = false;
      index[name] = payload.archives.size();
      payload.archives.push_back(archive);
    }
    PayloadEntry entry;
    entry.source.path = file.path;
    entry.source.name = file.name;
    std::replace(entry.source.name.begin(), entry.source.name.end(), '/', '\\');
    if (!ReadHostFileInfo(file.path, entry.source, error)) {
      payload.errors.push_back(error);
      continue;
    }
    payload.archives[index[name]].entries.push_back(entry);
  }
}

// The folder above the payload, named by mistake: none of the unpacked
// archives' folders here, but in one of its sub-folders. Returns the error
// that names those sub-folders, or an empty string. Its own name, not an
// option that would let the wrong folder through, is the remedy; the
// archives this folder would give are no payload's, so the caller reports
// nothing else.
std::string PayloadFolderOneTooHigh(const std::string& folder, const std::vector<std::string>& folders) {
  const auto holdsArchiveFolder = [](const std::vector<std::string>& leaves) {
    return std::any_of(leaves.begin(), leaves.end(), [](const std::string& leaf) {
      std::string name;
      std::string reason;
      return ArchiveNameFromFolder(leaf, name, reason) && IsUnpackedArchive(name);
    });
  };
  if (holdsArchiveFolder(folders)) return std::string();
  std::vector<std::string> payloads;
  std::string error;
  for (const std::string& leaf : folders) {
    const std::string inner = folder + HostPathSeparator + leaf;
    std::vector<std::string> innerFolders;
    std::vector<std::string> innerFiles;
    if (ListHostFolder(inner, innerFolders, innerFiles, error) && holdsArchiveFolder(innerFolders)) {
      payloads.push_back("'" + inner + "'");
    }
  }
  if (payloads.empty()) return std::string();
  std::string named = payloads[0];
  for (std::size_t i = 1; i < payloads.size(); ++i) {
    named += (i + 1 == payloads.size() ? " and " : ", ") + payloads[i];
  }
  return "payload folder '" + folder + "' holds no archive folder (FUNDA, SETUPFUNDA, ...), but " +
         (payloads.size() == 1 ? "its folder " + named + " does: name " + named + " as the payload folder"
                               : "its folders " + named + " do: name one of them as the payload folder");
}

}  // namespace

Payload ReadPayload(const std::string& folder, const PayloadOptions& options) {
  Payload payload;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::string error;
  // A payload folder that is not there is a mistyped path, not an empty
  // payload: a launcher without archives would be built without a word.
  if (!HostFolderExists(folder)) {
    payload.errors.push_back("payload folder '" + folder + "' does not exist");
    return payload;
  }
  if (!ListHostFolder(folder, folders, files, error)) {
    payload.errors.push_back(error);
    return payload;
  }
  if (folders.empty() && options.added.empty() && !options.allowMissingFrontEnd) {
    payload.errors.push_back("payload folder '" + folder +
                             "' has no archive folders (one sub-folder per archive: FUNDA, SETUPFUNDA, ...)");
    return payload;
  }
  for (const std::string& file : files) {
    payload.warnings.push_back("'" + folder + HostPathSeparator + file +
                               "' lies directly in the payload folder and belongs to no archive; "
                               "it is left out");
  }
  std::map<std::string, std::size_t> index;  // archive name -> position in archives
  const bool frontEndListed = ReadArchiveFolders(folder, folders, payload, index);
  ReadAddedFiles(options.added, payload, index);
  if (options.added.empty()) {
    const std::string tooHigh = PayloadFolderOneTooHigh(folder, folders);
    if (!tooHigh.empty()) {
      payload.errors.assign(1, tooHigh);
      payload.archives.clear();
      return payload;
    }
  }
  ConvertPayloadNames(payload.archives, payload.errors, payload.warnings);
  FindPayloadCollisions(payload.archives, payload.errors);
  if (!options.allowMissingFrontEnd) {
    CheckRequiredArchives(payload.archives, payload.errors);
    if (frontEndListed) CheckFrontEndPresent(payload.archives, payload.errors);
  }
  CheckFrontEndPrograms(payload.archives, payload.errors, options.x64FrontEnd);
  CheckPayloadSizes(payload.archives, payload.errors);
  return payload;
}
