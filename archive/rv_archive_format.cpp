#include "archive/rv_archive_format.h"

#include <cstring>

#include "string/ascii_case.h"
#include "string/little_endian.h"

std::uint32_t ReadArchiveUInt32(const std::uint8_t* bytes) { return ReadLe32(bytes); }

void WriteArchiveUInt32(std::uint8_t* bytes, std::uint32_t value) { WriteLe32(bytes, value); }

const char* DescribeArchiveFault(ArchiveFault fault) {
  switch (fault) {
    case ArchiveFaultNone: return "no fault";
    case ArchiveFaultTooShort: return "archive shorter than its directory offset field";
    case ArchiveFaultDirectoryOutside: return "directory lies outside the archive";
    case ArchiveFaultEntryOutside: return "directory entry reaches beyond the end of the archive";
    case ArchiveFaultDataOutside: return "entry data lie outside the archive";
    case ArchiveFaultBadName: return "entry name is not a relative path below the target folder";
    case ArchiveFaultDataNotContiguous: return "entry data are not back to back from offset 4";
    case ArchiveFaultDataNotBeforeDirectory: return "entry data do not end at the directory";
    case ArchiveFaultTrailingBytes: return "bytes follow the directory";
    case ArchiveFaultDuplicateName: return "entry name occurs twice (without regard to case)";
  }
  // Reached only by a value that is no enumerator. With no default label, compilers can warn when
  // a new fault lacks its case.
  return "unknown fault";
}

bool ArchiveRangeInside(std::uint32_t offset, std::uint32_t length, std::uint32_t size) {
  // The first test keeps size - offset from wrapping. With size 100, offset 0xFFFFFFF0 and length
  // 0x20, offset + length would wrap to 0x10 and seem to fit. An empty range at offset == size
  // counts as inside.
  return offset <= size && length <= size - offset;
}

// Reads nothing yet; with entryCount 0, a Next before Begin just returns false.
RvArchiveDirectory::RvArchiveDirectory(const void* archive, std::uint32_t size)
    : bytes(static_cast<const std::uint8_t*>(archive)),
      size(size),
      directoryOffset(0),
      entryCount(0),
      index(0),
      position(0),
      fault(ArchiveFaultNone) {}

bool RvArchiveDirectory::Begin() {
  index = 0;
  entryCount = 0;
  fault = ArchiveFaultNone;
  if (size < 4) {
    fault = ArchiveFaultTooShort;
    return false;
  }
  directoryOffset = ReadArchiveUInt32(bytes);
  if (!ArchiveRangeInside(directoryOffset, 4, size)) {
    fault = ArchiveFaultDirectoryOutside;
    return false;
  }
  entryCount = ReadArchiveUInt32(bytes + directoryOffset);
  position = directoryOffset + 4;
  return true;
}

bool RvArchiveDirectory::Next(ArchiveEntry& entry) {
  // A fault is sticky until Begin is called again. entryCount is only the archive's claim: one
  // that is too large ends the walk at the first entry that does not fit.
  if (fault != ArchiveFaultNone || index >= entryCount) return false;
  // position <= size holds here: it starts at directoryOffset + 4 and only
  // ever advances over checked entries.
  if (!ArchiveRangeInside(position, 1, size)) {
    fault = ArchiveFaultEntryOutside;
    return false;
  }
  const std::uint32_t nameLength = bytes[position];
  // At most 25 + 255 = 280, so the sum cannot wrap. The length byte needs its own range check
  // above, because the entry's size is unknown until it is read.
  const std::uint32_t entrySize = ArchiveEntryFixedSize + nameLength;
  if (!ArchiveRangeInside(position, entrySize, size)) {
    fault = ArchiveFaultEntryOutside;
    return false;
  }
  const std::uint8_t* p = bytes + position + 1;
  entry.name = reinterpret_cast<const char*>(p);
  entry.nameLength = nameLength;
  p += nameLength;
  entry.dataOffset = ReadArchiveUInt32(p);
  entry.compressedSize = ReadArchiveUInt32(p + 4);
  entry.uncompressedSize = ReadArchiveUInt32(p + 8);
  entry.createdTime = ReadArchiveUInt32(p + 12);
  entry.writtenTime = ReadArchiveUInt32(p + 16);
  entry.accessedTime = ReadArchiveUInt32(p + 20);
  // position and index move only on success, so a failed Next leaves both at the entry that did
  // not fit.
  position += entrySize;
  ++index;
  return true;
}

namespace {

bool EqualsNoCase(const char* a, std::size_t aLength, const char* b) {
  if (std::strlen(b) != aLength) return false;
  for (std::size_t i = 0; i < aLength; ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Windows opens a device instead of a file for these base names, whatever
// extension follows them. COM and LPT also take the superscript digits
// 1, 2 and 3 of Windows-1252
// (0 is listed as reserved as well) (0xB9, 0xB2, 0xB3).
bool IsReservedDeviceName(const char* component, std::size_t length) {
  // The base ends at the first dot, not the last, so "nul.tar.gz" is tested as "nul".
  std::size_t base = 0;
  while (base < length && component[base] != '.') ++base;
  while (base > 0 && component[base - 1] == ' ') --base;  // "NUL .txt" is NUL too
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* name : plain) {
    if (EqualsNoCase(component, base, name)) return true;
  }
  // Exactly four characters: "COM1.txt" has the base "COM1" and is reserved, while "COM10" has
  // five and passes.
  if (base == 4 && (EqualsNoCase(component, 3, "COM") || EqualsNoCase(component, 3, "LPT"))) {
    // Where plain char is signed, 0xB9 would be negative and never equal the constants below.
    const unsigned char digit = static_cast<unsigned char>(component[3]);
    if ((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) {
      return true;
    }
  }
  return false;
}

// Characters that Windows refuses in file and folder names, beside the
// colon, the slashes and the control characters, which are tested on their
// own. * and ? would also act as wildcards in the cleanup script's lines.
const char kForbiddenInFileNames[] = "*?<>|\"";

const char* CheckComponent(const char* component, std::size_t length) {
  if (length == 0) return "empty folder level (leading, doubled or trailing backslash)";
  if ((length == 1 && component[0] == '.') ||
      (length == 2 && component[0] == '.' && component[1] == '.')) {
    return "\".\" or \"..\" as a folder level";
  }
  // Windows drops trailing dots and blanks, so "a." would open "a" and two different entry names
  // could reach one file. This also catches "...".
  const char last = component[length - 1];
  if (last == '.' || last == ' ') return "a level ends in a dot or a blank";
  if (IsReservedDeviceName(component, length)) return "reserved device name";
  return nullptr;
}

}  // namespace

const char* CheckArchiveEntryName(const char* name, std::size_t length) {
  if (length == 0) return "empty name";
  if (name[0] == '\\') return "leading backslash";
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '\0') return "NUL byte in the name";
    if (c < 0x20) return "control character in the name";
    if (c == ':') return "drive or colon in the name";
    if (c == '/') return "forward slash in the name";
    // strchr also finds the terminator, so a zero byte has to be handled before this for its own
    // reason to be reported.
    if (std::strchr(kForbiddenInFileNames, c) != nullptr) {
      return "character that Windows does not allow in file names";
    }
  }
  std::size_t start = 0;
  // Runs one step past the last byte so that the end closes the final level; i == length is tested
  // first, so name[length] is never read. For "a\" the last level is empty and is refused.
  for (std::size_t i = 0; i <= length; ++i) {
    if (i == length || name[i] == '\\') {
      if (const char* reason = CheckComponent(name + start, i - start)) return reason;
      start = i + 1;
    }
  }
  return nullptr;
}

ArchiveFault CheckArchiveBounds(const void* archive, std::uint32_t size,
                                std::uint32_t* faultEntry) {
  if (faultEntry) *faultEntry = 0;
  RvArchiveDirectory directory(archive, size);
  if (!directory.Begin()) return directory.GetFault();
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    const std::uint32_t index = directory.GetIndex() - 1;
    // Compares with the whole archive only: data overlapping the directory pass here and are left
    // to CheckArchiveLayout.
    if (!ArchiveRangeInside(entry.dataOffset, entry.compressedSize, size)) {
      if (faultEntry) *faultEntry = index;
      return ArchiveFaultDataOutside;
    }
    if (CheckArchiveEntryName(entry.name, entry.nameLength)) {
      if (faultEntry) *faultEntry = index;
      return ArchiveFaultBadName;
    }
  }
  // After a failed Next this is the index of the entry that did not fit; without a fault it is the
  // number of entries.
  if (faultEntry) *faultEntry = directory.GetIndex();
  return directory.GetFault();
}

ArchiveFault CheckArchiveLayout(const void* archive, std::uint32_t size,
                                std::uint32_t* faultEntry) {
  const ArchiveFault bounds = CheckArchiveBounds(archive, size, faultEntry);
  if (bounds != ArchiveFaultNone) return bounds;

  RvArchiveDirectory directory(archive, size);
  directory.Begin();
  ArchiveEntry entry;
  std::uint32_t expectedOffset = 4;
  while (directory.Next(entry)) {
    if (entry.dataOffset != expectedOffset) {
      if (faultEntry) *faultEntry = directory.GetIndex() - 1;
      return ArchiveFaultDataNotContiguous;
    }
    // Inside the archive (checked above), so this cannot overflow.
    expectedOffset = entry.dataOffset + entry.compressedSize;
  }
  if (faultEntry) *faultEntry = directory.GetIndex();
  if (expectedOffset != directory.GetDirectoryOffset()) return ArchiveFaultDataNotBeforeDirectory;
  if (directory.GetPosition() != size) return ArchiveFaultTrailingBytes;

  RvArchiveDirectory outer(archive, size);
  outer.Begin();
  ArchiveEntry a;
  while (outer.Next(a)) {
    RvArchiveDirectory inner(archive, size);
    inner.Begin();
    ArchiveEntry b;
    while (inner.Next(b) && inner.GetIndex() < outer.GetIndex()) {
      if (a.nameLength != b.nameLength) continue;
      bool same = true;
      for (std::uint32_t i = 0; i < a.nameLength && same; ++i) {
        same = AsciiUpper(a.name[i]) == AsciiUpper(b.name[i]);
      }
      if (same) {
        if (faultEntry) *faultEntry = outer.GetIndex() - 1;
        return ArchiveFaultDuplicateName;
      }
    }
  }
  return ArchiveFaultNone;
}
