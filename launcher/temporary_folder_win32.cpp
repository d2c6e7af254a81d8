#include "launcher/temporary_folder.h"
#include "platform/rv_windows.h"

double FreeDiskSpace(const char* folder) {
  // kernel32.dll is loaded in every process; the 64-bit query is looked up at
  // run time because the oldest systems lack it.
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  DiskFreeSpaceExQuery query = nullptr;
  if (kernel32 != nullptr) {
    query = reinterpret_cast<DiskFreeSpaceExQuery>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "GetDiskFreeSpaceExA")));
  }
  return FreeDiskSpaceFrom(folder, query);
}

double FreeDiskSpaceFrom(const char* folder, DiskFreeSpaceExQuery query) {
  if (query != nullptr) {
    // The bytes available to the calling user (quotas included) on the
    // volume that holds folder itself, which is another than the drive's
    // root when a volume is mounted into a folder on the way; the total
    // free bytes are not asked for. When the call fails the value stays 0.
    ULARGE_INTEGER freeToCaller;
    ULARGE_INTEGER total;
    freeToCaller.QuadPart = 0;
    total.QuadPart = 0;
    query(folder, &freeToCaller, &total, nullptr);
    return static_cast<double>(freeToCaller.QuadPart);
  }
  // The cluster query wants the root folder of the drive ("C:\"); the
  // systems that lack the 64-bit query mount no volumes into folders.
  char root[4] = {folder[0], ':', '\\', '\0'};
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD totalClusters = 0;
  if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &totalClusters)) {
    return 0.0;
  }
  return FreeBytesFromClusters(sectorsPerCluster, bytesPerSector, freeClusters);
}
