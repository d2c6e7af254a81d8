// vdarc verify: an archive, or every archive of a setup, checked whole.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/rv_archive_entry.h"
#include "archive/rv_archive_format.h"
#include "stream/rv_stream.h"
#include "vdarc/archive_container.h"
#include "vdarc/commands.h"
#include "vdarc/payload.h"
#include "vdarc/vdarc_command.h"

namespace {

// An output stream that only counts (verify decompresses into it).
class CountingOutput : public RvOutputStream {
 public:
  std::uint32_t Write(const void*, std::uint32_t size) override { return size; }
};

// Checks one archive whole: its layout, its names and every entry's
// stream. Returns its number of entries; raises a failure (VdarcError)
// for the first fault.
std::uint32_t VerifyArchive(const ArchiveView& archive) {
  CheckOrFail(archive, true);
  RefuseNamesEqualIgnoringCase(archive, "");
  RvArchiveDirectory directory(archive.data, archive.size);
  directory.Begin();
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    CountingOutput output;
    if (!InflateEntry(archive, entry, output)) {
      Fail(archive.label + ": entry " + std::to_string(directory.GetIndex() - 1) + " ('" +
           EscapeArchiveName(EntryName(entry)) + "'): damaged data or wrong size");
    }
  }
  return directory.GetEntryCount();
}

}  // namespace

int Verify(const std::vector<std::string>& args) {
  const std::string& path = OneArchiveOperand(args, "verify");
  const ArchiveContainer container = ReadContainer(path);
  if (!container.setup) {
    const std::uint32_t entries = VerifyArchive(container.archives[0]);
    std::printf("%s: %s, all intact\n", path.c_str(), CountOf(entries, "entry", "entries").c_str());
    return VdarcSuccess;
  }
  // Every archive is checked, also after a damaged one.
  std::size_t damaged = 0;
  unsigned long total = 0;
  for (const ArchiveView& archive : container.archives) {
    try {
      const std::uint32_t entries = VerifyArchive(archive);
      total += entries;
      std::printf("%s, archive %s: %s, all intact\n", path.c_str(), archive.resource.name.c_str(),
                  CountOf(entries, "entry", "entries").c_str());
    } catch (const VdarcError& e) {
      std::fprintf(stderr, "vdarc: %s\n", EscapeMessage(e.message).c_str());
      ++damaged;
    }
  }
  if (damaged != 0) {
    Fail("'" + path + "': " + std::to_string(damaged) + " of " +
         CountOf(container.archives.size(), "archive", "archives") + " damaged");
  }
  std::printf("%s: %s, %s, all intact\n", path.c_str(),
              CountOf(container.archives.size(), "archive", "archives").c_str(),
              CountOf(total, "entry", "entries").c_str());
  return VdarcSuccess;
}
