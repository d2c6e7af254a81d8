// Which file or folder a path leads to, for telling whether two paths are
// one: make-setup refuses to write its output onto one of its inputs, and
// compares identities for it, not names (a hard link, a link, another
// spelling of a path or the case of a name all lead to the same file).
#ifndef VARDECK_VDARC_HOST_IDENTITY_H
#define VARDECK_VDARC_HOST_IDENTITY_H

#include <string>

#include "vdarc/vdarc_host.h"

// The identity of what path leads to, every link followed: a file or a
// folder (device and inode on POSIX; volume serial number and file index
// on Windows). False when nothing is there or it cannot be examined.
bool ReadHostIdentity(const std::string& path, HostFileIdentity& identity);

#endif
