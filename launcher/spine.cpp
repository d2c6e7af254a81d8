/*
 * Settles the folder for temporary files, works out and judges free space, words the message for a
 * shortage and bounds the final wait. SettleTemporaryFolder has to come before MakeDriveString,
 * which copies the folder's first character unchecked. No function here keeps state between calls.
 */
#include "launcher/spine.h"

#include <cstdio>
#include <cstring>

const char SetupWindowClass[] = "AfxFrameOrView42";
const char SetupWindowTitle[] = "Vardeck Setup";
const char FallbackTemporaryFolder[] = "C:\\";

bool IsDriveFolder(const char* path) {
  // The tests run left to right and stop at the first mismatch, so a short text is never read past
  // its terminator.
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
  // Each factor is widened before multiplying: 8 * 512 * 2097152 is 8589934592, which would wrap
  // to 0 in 32 bits.
  return static_cast<double>(sectorsPerCluster) * static_cast<double>(bytesPerSector) *
         static_cast<double>(freeClusters);
}

std::string FormatNoSpaceMessage(const char* pattern, const char* drive, double freeBytes) {
  const double required = MinimumFreeBytes / BytesPerMegabyte;
  const double available = freeBytes / BytesPerMegabyte;
  // The pattern is one of the message table's own texts, never outside input.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
  int length = std::snprintf(nullptr, 0, pattern, drive, required, available);
  if (length <= 0) return std::string();
  // The extra character takes the terminator that snprintf writes; the resize below drops it.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), pattern, drive, required, available);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  text.resize(static_cast<std::size_t>(length));
  return text;
}

bool FinalWaitGoesOn(bool splashAlive, std::uint32_t start, std::uint32_t now) {
  // The unsigned difference survives a counter wrap: from 0xFFFFFFF0 to 0x10 it is 32 ms.
  return splashAlive && static_cast<std::uint32_t>(now - start) < LongestFinalWaitMs;
}
