// Which descriptor of this process is open on a file (POSIX, through
// /proc/self/fd): how the tests see that a file is still open where an
// open file can be deleted.
#ifndef VARDECK_TESTS_ARCHIVE_DESCRIPTOR_OF_POSIX_H
#define VARDECK_TESTS_ARCHIVE_DESCRIPTOR_OF_POSIX_H

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The descriptor of this process that is open on path (an absolute path
// without links, as /proc shows it), or -1.
inline int DescriptorOf(const std::string& path) {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int found = -1;
  while (dirent* entry = readdir(folder)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (path == target) {
      found = std::atoi(entry->d_name);
      break;
    }
  }
  closedir(folder);
  return found;
}

#endif
