// The "VDArc" archive format: reading its directory and checking it.
//
// Layout (all integers unsigned 32-bit little-endian, all offsets counted
// from the archive's first byte):
//
//   0                  directoryOffset
//   4                  the compressed data of every entry, back to back
//   directoryOffset    entryCount
//   directoryOffset+4  entryCount directory entries, back to back:
//                        nameLength (1 byte), name (nameLength bytes, no
//                        terminator), dataOffset, compressedSize,
//                        uncompressedSize, createdTime, writtenTime,
//                        accessedTime (4 bytes each)
//
// An entry is 25 + nameLength bytes and has no alignment: its fixed fields
// may start at any byte offset, so every field is read byte by byte. Each
// entry's data are one complete zlib stream (RFC 1950). The three times are
// seconds since 1970-01-01 00:00:00 UTC. Names are relative paths whose
// folder levels are separated by backslashes.
//
// Everything here is pure logic: no platform calls, no allocation, nothing
// raised. Archive bytes are borrowed and read in place.
#ifndef VARDECK_ARCHIVE_RV_ARCHIVE_FORMAT_H
#define VARDECK_ARCHIVE_RV_ARCHIVE_FORMAT_H

#include <cstddef>
#include <cstdint>

// Size of the fixed part of a directory entry (nameLength byte and six
// 32-bit fields); an entry is this plus nameLength bytes.
constexpr std::uint32_t ArchiveEntryFixedSize = 25;
// Size of an archive without entries: directoryOffset 4 and entryCount 0.
constexpr std::uint32_t ArchiveEmptySize = 8;
// The longest name the one-byte nameLength can describe.
constexpr std::uint32_t ArchiveMaxNameLength = 255;

// Reads a little-endian 32-bit value from four bytes at any address.
std::uint32_t ReadArchiveUInt32(const std::uint8_t* bytes);
// Stores value as four little-endian bytes at any address.
void WriteArchiveUInt32(std::uint8_t* bytes, std::uint32_t value);

// One directory entry as read from the archive. name points into the
// archive's bytes (not terminated) and is valid as long as they are.
struct ArchiveEntry {
  const char* name;
  std::uint32_t nameLength;
  std::uint32_t dataOffset;
  std::uint32_t compressedSize;
  std::uint32_t uncompressedSize;
  std::uint32_t createdTime;
  std::uint32_t writtenTime;
  std::uint32_t accessedTime;
};

// What is wrong with an archive; ArchiveFaultNone when nothing is.
enum ArchiveFault : int {
  ArchiveFaultNone = 0,
  ArchiveFaultTooShort,         // fewer than 4 bytes: no directoryOffset
  ArchiveFaultDirectoryOutside, // directoryOffset + 4 lies beyond the end
  ArchiveFaultEntryOutside,     // an entry's fields reach beyond the end
  ArchiveFaultDataOutside,      // dataOffset + compressedSize beyond the end
  ArchiveFaultBadName,          // the name is not a safe relative path (see CheckArchiveEntryName)
  // Writer invariants, checked only by CheckArchiveLayout:
  ArchiveFaultDataNotContiguous,  // data do not start at 4 or leave gaps/overlaps
  ArchiveFaultDataNotBeforeDirectory,  // the last entry's data do not end at directoryOffset
  ArchiveFaultTrailingBytes,    // bytes follow the directory
  ArchiveFaultDuplicateName,    // two names equal when compared without regard to case
};

// A short English description of fault ("entry data lie outside the
// archive", ...); never null.
const char* DescribeArchiveFault(ArchiveFault fault);

// Walks an archive's directory front to back, with every read checked
// against the archive's size, using overflow-free arithmetic. A walker
// never reads outside [archive, archive + size).
//
//   RvArchiveDirectory dir(bytes, size);
//   ArchiveEntry e;
//   if (dir.Begin()) while (dir.Next(e)) { ... }
//   if (dir.GetFault() != ArchiveFaultNone) { ... }
class RvArchiveDirectory {
 public:
  RvArchiveDirectory(const void* archive, std::uint32_t size);

  // Reads directoryOffset and entryCount. Returns false and sets the fault
  // when the archive is too short or the directory head lies beyond its end.
  bool Begin();
  // Reads the next entry into entry and returns true; returns false after
  // the last entry (fault none) or when the entry does not fit inside the
  // archive (fault ArchiveFaultEntryOutside). The entry's data range is not
  // checked here (see CheckArchiveBounds).
  bool Next(ArchiveEntry& entry);

  std::uint32_t GetDirectoryOffset() const { return directoryOffset; }
  std::uint32_t GetEntryCount() const { return entryCount; }
  // Number of entries read so far; after a failed Next the index of the
  // entry that did not fit.
  std::uint32_t GetIndex() const { return index; }
  // Read position: the offset of the next entry (the end of the directory
  // once every entry is read).
  std::uint32_t GetPosition() const { return position; }
  ArchiveFault GetFault() const { return fault; }

 private:
  const std::uint8_t* bytes;
  std::uint32_t size;
  std::uint32_t directoryOffset;
  std::uint32_t entryCount;
  std::uint32_t index;
  std::uint32_t position;
  ArchiveFault fault;
};

// True when [offset, offset + length) lies inside size bytes, computed
// without overflow.
bool ArchiveRangeInside(std::uint32_t offset, std::uint32_t length, std::uint32_t size);

// Checks that name (length bytes, not terminated) is a relative path below
// the folder it is unpacked into, on Windows: not empty; no NUL byte and no
// other control character (0x01 to 0x1F, tab included); none of the
// characters that Windows does not allow in file names (* ? < > | and the
// double quotation mark); no colon (drive letters, alternate data streams);
// no forward slash; no leading backslash; no empty component (doubled or
// trailing backslash); no component "." or ".."; no component that is a
// reserved device name (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, also with
// an extension and in any case); no component ending in a dot or a blank.
// Bytes from 0x80 up are the archive's 8-bit code page and are accepted.
// Returns null when the name is acceptable, otherwise a short English
// reason. Pure: no platform call, no allocation, nothing raised.
const char* CheckArchiveEntryName(const char* name, std::size_t length);

// Walks the whole directory and checks every entry against the archive's
// size: the directory head, every entry's fields, every dataOffset +
// compressedSize, and every name (CheckArchiveEntryName). Returns the first
// fault found; *faultEntry (when given) receives the index of the entry
// concerned (0 for faults of the archive head).
ArchiveFault CheckArchiveBounds(const void* archive, std::uint32_t size,
                                std::uint32_t* faultEntry);

// CheckArchiveBounds plus the invariants that an archive writer keeps: the
// first entry's data start at 4, each further entry's data follow the
// previous ones without gap or overlap, the last entry's data end at
// directoryOffset (an archive without entries has directoryOffset 4), the
// directory ends exactly at the end of the archive, and names are unique
// without regard to case (ASCII letters folded). Compares names pairwise:
// meant for tools, not for the launcher.
ArchiveFault CheckArchiveLayout(const void* archive, std::uint32_t size,
                                std::uint32_t* faultEntry);

#endif
