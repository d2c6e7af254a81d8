#include "launcher/temporary_folder.h"

#include <cstring>

const char FallbackTemporaryFolder[] = "C:\\";

bool IsDriveFolder(const char* path) {
  return path[0] != '\0' && path[1] == ':' && path[2] == '\\';
}

void SettleTemporaryFolder(char (&folder)[PathBufferSize], std::uint32_t queryLength) {
  // A result of PathBufferSize or more is the size the folder would need: the
  // buffer was left unwritten and is treated like a failed query.
  bool usable = queryLength != 0 && queryLength < PathBufferSize;
  if (usable) {
    folder[queryLength] = '\0';
    usable = IsDriveFolder(folder);
  }
  if (!usable) std::memcpy(folder, FallbackTemporaryFolder, sizeof FallbackTemporaryFolder);
}

void MakeDriveString(const char* folder, char (&drive)[3]) {
  drive[0] = folder[0];
  drive[1] = ':';
  drive[2] = '\0';
}

bool HasEnoughFreeSpace(double freeBytes) { return !(freeBytes < MinimumFreeBytes); }

double FreeBytesFromClusters(std::uint32_t sectorsPerCluster, std::uint32_t bytesPerSector,
                             std::uint32_t freeClusters) {
  return static_cast<double>(sectorsPerCluster) * static_cast<double>(bytesPerSector) *
         static_cast<double>(freeClusters);
}

RvString FormatNoSpaceMessage(const char* pattern, const char* drive, double freeBytes) {
  RvString text;
  text.Format(pattern, drive, MinimumFreeBytes / BytesPerMegabyte, freeBytes / BytesPerMegabyte);
  return text;
}
