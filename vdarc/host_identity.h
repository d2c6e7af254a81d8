// Which file or folder a path leads to, for telling whether two paths are
// one: make-setup, pack and pack-payload refuse to write their output onto
// one of their inputs, and compare identities for it, not names (a hard link, a link, another
// spelling of a path or the case of a name all lead to the same file).
#ifndef VARDECK_VDARC_HOST_IDENTITY_H
#define VARDECK_VDARC_HOST_IDENTITY_H

#include <string>

#include "vdarc/vdarc_host.h"

// The identity of what path leads to, every link followed: a file or a
// folder (device and inode on POSIX; volume serial number and file index
// on Windows). False when nothing is there or it cannot be examined.
bool ReadHostIdentity(const std::string& path, HostFileIdentity& identity);

// True when folder is outer or lies below it, however either is spelled
// (links resolved, identities compared). A folder that does not exist yet
// counts by the nearest folder above it that does: an output that would be
// made there would lie in outer as well. False when outer cannot be
// examined.
bool FolderLiesIn(const std::string& folder, const std::string& outer);

#endif
