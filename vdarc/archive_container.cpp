// Reading an archive or a setup's archives for list, verify and extract.
#include "vdarc/archive_container.h"

#include "archive/rv_archive_entry.h"
#include "stream/rv_inflate.h"
#include "stream/rv_memory_input_stream.h"
#include "vdarc/payload.h"
#include "vdarc/pe_image.h"
#include "vdarc/vdarc_command.h"
#include "vdarc/vdarc_host.h"

std::string EntryName(const ArchiveEntry& entry) {
  return std::string(entry.name, entry.nameLength);
}

// Checks the archive's structure (strict: also the writer's invariants);
// raises a failure (VdarcError) saying what is wrong.
void CheckOrFail(const ArchiveView& archive, bool strict) {
  std::uint32_t faultEntry = 0;
  const ArchiveFault fault = strict ? CheckArchiveLayout(archive.data, archive.size, &faultEntry)
                                    : CheckArchiveBounds(archive.data, archive.size, &faultEntry);
  if (fault == ArchiveFaultNone) return;
  if (fault == ArchiveFaultTooShort) {
    Fail(archive.label + ": not a VDArc archive: " + CountOf(archive.size, "byte", "bytes") +
         ", too short for the directory offset");
  }
  if (fault == ArchiveFaultDirectoryOutside) {
    Fail(archive.label + ": not a VDArc archive: its first 4 bytes give the directory offset " +
         std::to_string(ReadArchiveUInt32(archive.data)) + ", beyond its end (" +
         std::to_string(archive.size) + " bytes)");
  }
  // The name of the entry concerned, when the walk reaches it.
  std::string name;
  RvArchiveDirectory directory(archive.data, archive.size);
  ArchiveEntry entry;
  if (directory.Begin()) {
    while (directory.GetIndex() <= faultEntry && directory.Next(entry)) {
      if (directory.GetIndex() - 1 == faultEntry) {
        name = " ('" + EscapeArchiveName(EntryName(entry)) + "')";
      }
    }
  }
  Fail(archive.label + ": not a VDArc archive, or a damaged one: entry " +
       std::to_string(faultEntry) + name + ": " + DescribeArchiveFault(fault));
}

// Reads the file at path: a setup when it reads as a Windows executable
// with a resource directory, otherwise an archive. Raises a failure
// (VdarcError) with the system's reason, or saying why it is neither.
ArchiveContainer ReadContainer(const std::string& path) {
  ArchiveContainer container;
  std::string error;
  if (!ReadHostFile(path, container.bytes, error)) Fail(error);
  const std::vector<std::uint8_t>& bytes = container.bytes;
  if (bytes.empty()) Fail("'" + path + "': not a VDArc archive: the file is empty");
  const std::uint64_t size = bytes.size();
  if (size > MaxPayloadFileSize) Fail("'" + path + "': not a VDArc archive: larger than 4294967295 bytes");
  const ArchiveView whole{bytes.data(), static_cast<std::uint32_t>(size), "'" + path + "'", SetupArchive()};
  if (LooksLikeWindowsExecutable(bytes)) {
    std::vector<SetupArchive> found;
    try {
      found = ReadSetupArchives(bytes);
    } catch (const PeFormatError& e) {
      // An archive whose directory offset happens to begin with "MZ".
      std::uint32_t faultEntry = 0;
      if (CheckArchiveBounds(whole.data, whole.size, &faultEntry) == ArchiveFaultNone) {
        container.archives.push_back(whole);
        return container;
      }
      Fail("'" + path + "': not a setup, or a damaged one: " + e.what());
    }
    if (found.empty()) Fail("'" + path + "': a Windows executable without \"VDArc\" archives");
    container.setup = true;
    for (const SetupArchive& archive : found) {
      container.archives.push_back(ArchiveView{bytes.data() + archive.offset, archive.size,
                                               "'" + path + "', archive " + archive.name, archive});
    }
    return container;
  }
  container.archives.push_back(whole);
  return container;
}

// Decompresses one entry into output; true when its stream ends cleanly
// with exactly uncompressedSize bytes.
bool InflateEntry(const ArchiveView& archive, const ArchiveEntry& entry, RvOutputStream& output) {
  RvMemoryInputStream input(archive.data + entry.dataOffset, entry.compressedSize);
  RvInflateCopier copier;
  // One byte beyond the size shows a stream that is too long; at the
  // largest size, reaching the stream's end there shows it.
  const std::uint32_t limit = entry.uncompressedSize == 0xFFFFFFFFu ? entry.uncompressedSize
                                                                    : entry.uncompressedSize + 1u;
  const std::uint32_t written = copier.Copy(output, input, limit);
  return copier.ReachedStreamEnd() && written == entry.uncompressedSize;
}

const std::string& OneArchiveOperand(const std::vector<std::string>& args, const char* command) {
  if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-')) {
    FailUsage(std::string(command) + ": needs exactly one ARCHIVE or SETUP");
  }
  return args[0];
}

void RefuseNamesEqualIgnoringCase(const ArchiveView& archive, const std::string& suffix) {
  std::vector<std::string> names;
  RvArchiveDirectory directory(archive.data, archive.size);
  directory.Begin();
  ArchiveEntry entry;
  while (directory.Next(entry)) names.push_back(EntryName(entry));
  std::size_t first = 0;
  std::size_t second = 0;
  if (!FindNamesEqualIgnoringCase(names, first, second)) return;
  Fail(archive.label + ": entries " + std::to_string(first) + " ('" + EscapeArchiveName(names[first]) +
       "') and " + std::to_string(second) + " ('" + EscapeArchiveName(names[second]) + "'): " +
       DescribeArchiveFault(ArchiveFaultDuplicateName) + suffix);
}
