// vdarc's host file system on POSIX: opendir/stat, and statx for the
// creation time where the file system records one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vdarc/vdarc_host.h"

const char HostPathSeparator = '/';

namespace {

std::uint32_t ClampTime(long long seconds) {
  if (seconds < 0) return 0;
  if (seconds > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(seconds);
}

std::string Describe(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

std::string Utf8FromHost(const std::string& host) { return host; }
std::string HostFromUtf8(const std::string& utf8) { return utf8; }

bool HostFolderExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ListHostFolder(const std::string& folder, std::vector<std::string>& folders,
                    std::vector<std::string>& files, std::string& error) {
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
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      error = Describe("cannot examine", path);
      ok = false;
      break;
    }
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &info) != 0) {
      files.push_back(leaf);  // a link that leads nowhere; the walk names it
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      folders.push_back(leaf);
    } else if (S_ISREG(info.st_mode)) {
      files.push_back(leaf);
    } else {
      error = "neither a file nor a folder: '" + path + "'";
      ok = false;
      break;
    }
  }
  closedir(dir);
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  return ok;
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
  file.createdTime = ClampTime(info.st_ctime);
#ifdef STATX_BTIME
  struct statx extended;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &extended) == 0 &&
      (extended.stx_mask & STATX_BTIME)) {
    file.createdTime = ClampTime(extended.stx_btime.tv_sec);
  }
#endif
  return true;
}

bool MakeHostFolders(const std::string& folder, std::string& error, std::vector<std::string>* created) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0777) == 0) {
      if (created) created->push_back(part);
    } else if (errno != EEXIST) {
      error = Describe("cannot create folder", part);
      return false;
    }
  }
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "not a folder: '" + folder + "'";
    return false;
  }
  return true;
}

bool IsHostLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool ResolveHostPath(const std::string& path, std::string& resolved, std::string& error) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) {
    error = Describe("cannot resolve", path);
    return false;
  }
  resolved = real;
  std::free(real);
  return true;
}

void RemoveHostFile(const std::string& path) { unlink(path.c_str()); }

void RemoveHostFolder(const std::string& path) { rmdir(path.c_str()); }

bool MarkHostFileExecutable(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = Describe("cannot examine", path);
    return false;
  }
  const mode_t mode = info.st_mode & 07777;
  if (chmod(path.c_str(), mode | ((mode & 0444) >> 2)) != 0) {
    error = Describe("cannot make executable", path);
    return false;
  }
  return true;
}

bool WriteHostFile(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                   bool replace, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0666);
  if (fd < 0) {
    if (errno == EEXIST) {
      error = "'" + path + "' exists already";
    } else {
      error = Describe("cannot create", path);
    }
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      error = Describe("cannot write", path);
      close(fd);
      unlink(path.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) {
    error = Describe("cannot write", path);
    unlink(path.c_str());
    return false;
  }
  return true;
}

HostInputFile::~HostInputFile() = default;

bool HostInputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Describe("cannot open", path);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "cannot read '" + path + "': it is a folder"
                                  : Describe("cannot examine", path);
    close(fd);
    return false;
  }
  handle_ = ScopedHandle(fd);
  return true;
}

bool HostInputFile::Read(void* buffer, std::size_t size, std::size_t& got, std::string& error) {
  got = 0;
  while (got < size) {
    const ssize_t n = read(handle_.Get(), static_cast<char*>(buffer) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Describe("cannot read", path_);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool HostInputFile::Seek(std::uint64_t offset, std::string& error) {
  if (lseek(handle_.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    error = Describe("cannot read", path_);
    return false;
  }
  return true;
}

HostOutputFile::~HostOutputFile() { Discard(); }

unsigned long HostOutputFile::ProcessId() { return static_cast<unsigned long>(getpid()); }

bool HostOutputFile::OpenNew(bool& exists, std::string& error) {
  const int fd = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    handle_ = ScopedHandle(fd);
    return true;
  }
  exists = errno == EEXIST;
  error = Describe("cannot create", path_);
  return false;
}

namespace {

// Writes size bytes at offset, or at the file's position when offset is
// null; false with errno set.
bool WriteFully(int fd, const void* bytes, std::size_t size, const std::uint64_t* offset) {
  std::size_t done = 0;
  while (done < size) {
    const char* from = static_cast<const char*>(bytes) + done;
    const ssize_t n = offset ? pwrite(fd, from, size - done, static_cast<off_t>(*offset + done))
                             : write(fd, from, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool HostOutputFile::Write(const void* bytes, std::size_t size, std::string& error) {
  if (!WriteFully(handle_.Get(), bytes, size, nullptr)) {
    error = Describe("cannot write", path_);
    return false;
  }
  size_ += size;
  return true;
}

bool HostOutputFile::WriteAt(std::uint64_t offset, const void* bytes, std::size_t size, std::string& error) {
  if (!WriteFully(handle_.Get(), bytes, size, &offset)) {
    error = Describe("cannot write", path_);
    return false;
  }
  return true;
}

bool HostOutputFile::CloseHandleOnly() { return handle_.Close(); }

bool HostOutputFile::CloseAndReplace(std::string& error) {
  if (!CloseHandleOnly()) {
    error = Describe("cannot write", path_);
    return false;
  }
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = Describe("cannot create", path_);
    return false;
  }
  return true;
}

void HostOutputFile::Discard() {
  CloseHandleOnly();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool HostStderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
