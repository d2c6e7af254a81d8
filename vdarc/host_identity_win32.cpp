// File identities on Windows: the volume serial number and the file index
// of an open handle (folders open with FILE_FLAG_BACKUP_SEMANTICS).
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "vdarc/host_identity.h"
#include "vdarc/vdarc_host_win32.h"

bool ReadHostIdentity(const std::string& path, HostFileIdentity& identity) {
  const ScopedHandle handle(CreateFileW(HostWidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle.IsValid() || !GetFileInformationByHandle(handle.Get(), &info)) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.known = true;
  return true;
}
