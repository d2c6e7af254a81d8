#include "launcher/spine.h"
#include "platform/rv_windows.h"

double FreeDiskSpace(const char* drive) {
  // kernel32.dll is loaded in every process; the 64-bit query is looked up at
  // run time because the oldest systems lack it.
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  DiskFreeSpaceExQuery query = nullptr;
  if (kernel32 != nullptr) {
    query = reinterpret_cast<DiskFreeSpaceExQuery>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "GetDiskFreeSpaceExA")));
  }
  return FreeDiskSpaceFrom(drive, query);
}

double FreeDiskSpaceFrom(const char* drive, DiskFreeSpaceExQuery query) {
  if (query != nullptr) {
    // The bytes available to the calling user (quotas included); the total
    // free bytes are not asked for. When the call fails the value stays 0.
    ULARGE_INTEGER freeToCaller;
    ULARGE_INTEGER total;
    freeToCaller.QuadPart = 0;
    total.QuadPart = 0;
    query(drive, &freeToCaller, &total, nullptr);
    return static_cast<double>(freeToCaller.QuadPart);
  }
  // The cluster query wants the root folder of the drive ("C:\"); given the
  // bare drive it fails on the systems that need this path.
  char root[4] = {drive[0], ':', '\\', '\0'};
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
