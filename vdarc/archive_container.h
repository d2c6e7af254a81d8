// An archive as vdarc's list, verify and extract read it: a .vdarc file,
// or the archives of a setup (a Windows executable with "VDArc" resources),
// and the checks that name what is wrong with one.
#ifndef VARDECK_VDARC_ARCHIVE_CONTAINER_H
#define VARDECK_VDARC_ARCHIVE_CONTAINER_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive/rv_archive_format.h"
#include "stream/rv_stream.h"
#include "vdarc/setup_reader.h"

// The name of an entry, as its bytes (Windows-1252).
std::string EntryName(const ArchiveEntry& entry);

// An archive as list, verify and extract read it: its bytes, in a .vdarc
// file or in a setup's resource, and how messages name it ("'a.vdarc'", or
// "'setup.exe', archive FUNDA").
struct ArchiveView {
  const std::uint8_t* data;
  std::uint32_t size;
  std::string label;
  SetupArchive resource;  // for an archive of a setup
};

// A file that list, verify and extract read: a .vdarc archive, or a setup
// with its archives.
struct ArchiveContainer {
  std::vector<std::uint8_t> bytes;
  bool setup = false;
  std::vector<ArchiveView> archives;
};

// Checks the archive's structure (strict: also the writer's invariants);
// raises VdarcError saying what is wrong.
void CheckOrFail(const ArchiveView& archive, bool strict);

// Reads the file at path: a setup when it reads as a Windows executable
// with a resource directory, otherwise an archive. Raises VdarcError with
// the system's reason, or saying why it is neither.
ArchiveContainer ReadContainer(const std::string& path);

// Decompresses one entry into output; true when its stream ends cleanly
// with exactly uncompressedSize bytes.
bool InflateEntry(const ArchiveView& archive, const ArchiveEntry& entry, RvOutputStream& output);

// The one operand of list and verify; raises the usage error
// "COMMAND: needs exactly one ARCHIVE or SETUP" for anything else.
const std::string& OneArchiveOperand(const std::vector<std::string>& args, const char* command);

// Refuses two entries of archive whose names are one on Windows
// (FindNamesEqualIgnoringCase, the rule make-setup applies too): there the
// second would replace the first, and elsewhere the same archive would
// unpack to other files. suffix ends the message.
void RefuseNamesEqualIgnoringCase(const ArchiveView& archive, const std::string& suffix);

#endif
