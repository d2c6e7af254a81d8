// File identities on POSIX: stat's device and inode.
#include <sys/stat.h>

#include "vdarc/host_identity.h"

bool ReadHostIdentity(const std::string& path, HostFileIdentity& identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.index = static_cast<std::uint64_t>(info.st_ino);
  identity.known = true;
  return true;
}
