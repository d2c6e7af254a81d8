// Fuzz target: the archive directory walk and its checks against the size.
// Whatever the bytes, the checks must not read outside them, and an archive
// they accept must only describe entries whose fields and data lie inside
// and whose names are safe.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/rv_archive_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const std::uint32_t length = static_cast<std::uint32_t>(size);

  std::uint32_t faultEntry = 0;
  const ArchiveFault fault = CheckArchiveBounds(data, length, &faultEntry);
  const ArchiveFault layout = CheckArchiveLayout(data, length, nullptr);
  // The strict check refuses everything the bounds check refuses.
  if (fault != ArchiveFaultNone && layout != fault) std::abort();

  RvArchiveDirectory directory(data, length);
  if (directory.Begin()) {
    ArchiveEntry entry;
    while (directory.Next(entry)) {
      const std::uint8_t* name = reinterpret_cast<const std::uint8_t*>(entry.name);
      if (name < data || name + entry.nameLength > data + size) std::abort();
      if (fault == ArchiveFaultNone) {
        if (!ArchiveRangeInside(entry.dataOffset, entry.compressedSize, length)) std::abort();
        if (CheckArchiveEntryName(entry.name, entry.nameLength) != nullptr) std::abort();
        if (std::memchr(entry.name, '/', entry.nameLength) != nullptr) std::abort();
        if (std::memchr(entry.name, ':', entry.nameLength) != nullptr) std::abort();
      }
    }
    if (fault == ArchiveFaultNone && directory.GetFault() != ArchiveFaultNone) std::abort();
    if (directory.GetPosition() > length) std::abort();
  }

  // The name check on its own, over the raw bytes.
  CheckArchiveEntryName(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
  return 0;
}
