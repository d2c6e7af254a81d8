// Whether one folder lies in another, by identity: the portable walk over
// ReadHostIdentity and ResolveHostPath.
#include "vdarc/host_identity.h"

bool FolderLiesIn(const std::string& folder, const std::string& outer) {
  HostFileIdentity target;
  if (!ReadHostIdentity(outer, target)) return false;
  // The nearest folder on the way up that exists.
  std::string here = folder;
  HostFileIdentity identity;
  while (!ReadHostIdentity(here, identity)) {
    const std::string up = HostParentFolder(here);
    if (up == here) return false;
    here = up;
  }
  std::string resolved;
  std::string error;
  if (!ResolveHostPath(here, resolved, error)) return false;
  for (;;) {
    if (ReadHostIdentity(resolved, identity) && identity == target) return true;
    const std::string up = HostParentFolder(resolved);
    if (up == resolved || up == ".") return false;
    resolved = up;
  }
}
