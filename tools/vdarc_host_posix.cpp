// vdarc's host file system on POSIX: opendir/stat, and statx for the
// creation time where the file system records one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/vdarc_host.h"

// Lists files, reads their sizes and times, creates folder paths and removes files through POSIX
// calls. ListHostFiles starts the recursive ListBelow, which builds the archive name and the host
// path side by side and gets each file's details from ReadHostFileInfo. Functions that can fail
// return false and leave a message in error.
const char HostPathSeparator = '/';

namespace {

// Archive times are unsigned 32-bit seconds, so -5 becomes 0 and anything past 4294967295 becomes
// that maximum instead of wrapping.
std::uint32_t ClampTime(long long seconds) {
  if (seconds < 0) return 0;
  if (seconds > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(seconds);
}

// Reads errno, so call it straight after the failed system call.
std::string Describe(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

bool ListBelow(const std::string& folder, const std::string& prefix,
               std::vector<HostFile>& files, std::string& error) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    error = Describe("cannot read folder", folder);
    return false;
  }
  bool ok = true;
  while (dirent* item = readdir(dir)) {
    const std::string leaf = item->d_name;
    if (leaf == "." || leaf == "..") continue;
    const std::string path = folder + "/" + leaf;
    if (leaf.find('\\') != std::string::npos) {
      // In an archive a backslash separates folder levels.
      error = "backslash in a file name: '" + path + "'";
      ok = false;
      break;
    }
    const std::string name = prefix.empty() ? leaf : prefix + "\\" + leaf;
    struct stat info;
    // stat follows links, so a link to a file is listed like the file, and a dangling link fails
    // the listing.
    if (stat(path.c_str(), &info) != 0) {
      error = Describe("cannot examine", path);
      ok = false;
      break;
    }
    if (S_ISDIR(info.st_mode)) {
      if (!ListBelow(path, name, files, error)) {
        ok = false;
        break;
      }
    } else if (S_ISREG(info.st_mode)) {
      HostFile file;
      file.name = name;
      file.path = path;
      if (!ReadHostFileInfo(path, file, error)) {
        ok = false;
        break;
      }
      files.push_back(file);
    } else {
      error = "neither a file nor a folder: '" + path + "'";
      ok = false;
      break;
    }
  }
  // Errors leave the loop by break, not return, so the folder handle is closed on those paths too.
  closedir(dir);
  return ok;
}

}  // namespace

bool ListHostFiles(const std::string& folder, std::vector<HostFile>& files, std::string& error) {
  return ListBelow(folder, "", files, error);
}

bool ReadHostFileInfo(const std::string& path, HostFile& file, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = Describe("cannot examine", path);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "not a file: '" + path + "'";
    return false;
  }
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.writtenTime = ClampTime(info.st_mtime);
  file.accessedTime = ClampTime(info.st_atime);
  // Status-change time serves as a fallback and is replaced below where a creation time exists.
  file.createdTime = ClampTime(info.st_ctime);
#ifdef STATX_BTIME
  struct statx extended;
  // statx can succeed without supplying the creation time, so the returned mask must be checked
  // too.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &extended) == 0 &&
      (extended.stx_mask & STATX_BTIME)) {
    file.createdTime = ClampTime(extended.stx_btime.tv_sec);
  }
#endif
  return true;
}

bool MakeHostFolders(const std::string& folder, std::string& error) {
  // Creates each prefix in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 avoids an empty
  // first prefix.
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = Describe("cannot create folder", part);
      return false;
    }
  }
  // EEXIST is also reported when a plain file has the name, so the result is checked here.
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "not a folder: '" + folder + "'";
    return false;
  }
  return true;
}

void RemoveHostFile(const std::string& path) { unlink(path.c_str()); }
