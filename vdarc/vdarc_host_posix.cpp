// vdarc's host file system on POSIX: opendir/stat, and statx for the
// creation time where the file system records one.
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "vdarc/vdarc_host.h"

// Carries out vdarc's host file operations with POSIX system calls and turns errno into messages
// naming the path. For input, ReadHostFileInfo records a file's resolved path, size and identity,
// and OpenListed later opens that path and compares what it finds before handle_ is set for Read
// and Seek. For output, OpenAnonymous or OpenNew sets handle_ and temporary_, the write methods
// and SetTimes work through handle_, and CloseAndReplace renames the result to path_. The flag
// anonymous_ tells whether temporary_ is a real name or a /proc path, so the two must change
// together.
const char HostPathSeparator = '/';

namespace {

// Fits a system time into the 32 bits that HostFile keeps: a time before 1970, such as -5, becomes
// 0, and one above 4294967295 becomes that maximum instead of wrapping round to an early date.
std::uint32_t ClampTime(long long seconds) {
  if (seconds < 0) return 0;
  if (seconds > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(seconds);
}

// Takes the reason from errno, so it must run straight after the failed call, before a close or
// unlink can overwrite errno.
std::string Describe(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

std::string Utf8FromHost(const std::string& host) { return host; }
std::string HostFromUtf8(const std::string& utf8) { return utf8; }

// stat follows links, so a link to a folder counts as a folder; a failed stat gives false.
bool HostFolderExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Stops at the first problem, yet still closes the folder and sorts what it has gathered. Names
// are appended to the caller's vectors and the whole vectors are sorted, so entries already there
// get mixed in.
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
    // lstat shows the link itself; the second stat overwrites info with the link's target, so the
    // tests below sort a link to a folder among the folders and a link to a file among the files.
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
  // readdir gives names in no defined order; sorting makes the result the same for the same
  // content.
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  return ok;
}

namespace {

// The path of the open file fd as the system knows it now (every link
// resolved). Empty when it cannot be read.
std::string PathOfDescriptor(int fd, const std::string& path) {
#ifdef __linux__
  char buffer[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminating zero, so the string is built from the returned length. A result
  // that does not begin with a slash is no path and falls through to realpath, as does a system
  // where /proc is not mounted.
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n > 0 && buffer[0] == '/') return std::string(buffer, static_cast<std::size_t>(n));
#else
  (void)fd;
#endif
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return std::string();
  std::string resolved = real;
  std::free(real);
  return resolved;
}

void FillFromStat(HostFile& file, const struct stat& info) {
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.writtenTime = ClampTime(info.st_mtime);
  file.accessedTime = ClampTime(info.st_atime);
  // The status-change time stands in as the creation time until ReadHostFileInfo finds a real one
  // through statx.
  file.createdTime = ClampTime(info.st_ctime);
  file.identity.device = static_cast<std::uint64_t>(info.st_dev);
  file.identity.index = static_cast<std::uint64_t>(info.st_ino);
  file.identity.known = true;
}

#ifdef O_PATH
// O_PATH needs no read permission on the file itself and does not open it for reading, so
// examining a pipe or a device neither blocks nor disturbs it.
const int ExamineFlags = O_PATH | O_CLOEXEC;
#else
// Without O_PATH the file is really opened; O_NONBLOCK keeps a pipe with no writer from hanging
// the open before its type can be checked.
const int ExamineFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

}  // namespace

// Sets the size, times, identity and real path but leaves file.name and file.path to the caller.
// On a false return some of the fields may already be filled.
bool ReadHostFileInfo(const std::string& path, HostFile& file, std::string& error) {
  // One descriptor for everything: what is examined is what is resolved.
  const ScopedHandle examined(open(path.c_str(), ExamineFlags));
  const int fd = examined.Get();
  if (!examined.IsValid()) {
    error = Describe("cannot examine", path);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = Describe("cannot examine", path);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "not a file: '" + path + "'";
    return false;
  }
  FillFromStat(file, info);
  file.realPath = PathOfDescriptor(fd, path);
#ifdef STATX_BTIME
  struct statx extended;
  // The empty path with AT_EMPTY_PATH makes statx examine fd itself. The call can succeed without
  // a creation time, so the returned mask decides whether stx_btime may be used.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME)) {
    file.createdTime = ClampTime(extended.stx_btime.tv_sec);
  }
#endif
  if (file.realPath.empty()) {
    error = Describe("cannot resolve", path);
    return false;
  }
  return true;
}

bool IsHostPathSeparator(char c) { return c == '/'; }

HostFolderMade MakeOneHostFolder(const std::string& folder, std::string& error) {
  if (mkdir(folder.c_str(), 0777) == 0) return HostFolderMade::Made;
  // EEXIST comes for whatever holds the name, a plain file too, so Existed does not prove that a
  // folder is there.
  if (errno == EEXIST) return HostFolderMade::Existed;
  error = Describe("cannot create folder", folder);
  return HostFolderMade::Failed;
}

bool IsHostLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool ResolveHostPath(const std::string& path, std::string& resolved, std::string& error) {
  // Given a null buffer, realpath allocates the result, which has to be released with free.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) {
    error = Describe("cannot resolve", path);
    return false;
  }
  resolved = real;
  std::free(real);
  return true;
}

bool ReadHostLinkTarget(const std::string& path, std::string& target) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    // readlink cuts a long target without an error, so a completely filled buffer may hold only a
    // part. A target of 300 bytes fills the first 256, the buffer grows to 512, and the second
    // call returns 300, which is accepted.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

void RemoveHostFile(const std::string& path) { unlink(path.c_str()); }

void RemoveHostFolder(const std::string& path) { rmdir(path.c_str()); }

bool MarkHostFileExecutable(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = Describe("cannot examine", path);
    return false;
  }
  // chmod sets all of these bits at once, so the special bits above the permissions are carried
  // along to keep them.
  const mode_t mode = info.st_mode & 07777;
  // Each read bit moved down two places is the execute bit of the same class: 0644 gives 0111 and
  // so 0755, while 0640 gives 0750, leaving others without access.
  if (chmod(path.c_str(), mode | ((mode & 0444) >> 2)) != 0) {
    error = Describe("cannot make executable", path);
    return false;
  }
  return true;
}

bool WriteHostFile(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                   bool replace, std::string& error) {
  // Writes straight to path, without a temporary. O_EXCL makes the test for an existing file and
  // its creation one step, so a file that appears in between is refused rather than overwritten.
  ScopedHandle file(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0666));
  if (!file.IsValid()) {
    if (errno == EEXIST) {
      error = "'" + path + "' exists already";
    } else {
      error = Describe("cannot create", path);
    }
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(file.Get(), bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno; ENOSPC gives the message a reason.
      if (n == 0) errno = ENOSPC;
      error = Describe("cannot write", path);
      file.Close();
      unlink(path.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the result counts as part of the
  // writing.
  if (!file.Close()) {
    error = Describe("cannot write", path);
    unlink(path.c_str());
    return false;
  }
  return true;
}

bool HostInputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  ScopedHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.IsValid()) {
    error = Describe("cannot open", path);
    return false;
  }
  struct stat info;
  if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "cannot read '" + path + "': it is a folder"
                                  : Describe("cannot examine", path);
    return false;
  }
  handle_ = std::move(file);
  return true;
}

bool HostInputFile::OpenListed(const HostFile& file, std::string& error) {
  path_ = file.path;
  // O_NOFOLLOW: a link put in place of the file is refused, not followed;
  // O_NONBLOCK: a pipe put there does not hang the open.
  ScopedHandle opened(open(file.realPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!opened.IsValid()) {
    // With O_NOFOLLOW, a link as the last part of the path makes open fail with ELOOP, which is
    // told apart here from ordinary failures.
    error = errno == ELOOP ? ChangedWhilePacked(file.path, "a link is in its place now")
                           : Describe("cannot open", file.path);
    return false;
  }
  struct stat info;
  if (fstat(opened.Get(), &info) != 0) {
    error = Describe("cannot examine", file.path);
    return false;
  }
  // Holds only what fstat tells, which includes the size and identity that the listing is compared
  // with; its names stay empty.
  HostFile now;
  FillFromStat(now, info);
  if (!IsStillListedFile(file, now, !S_ISREG(info.st_mode), error)) return false;
  // handle_ takes the file over only after the check, so a refused file never becomes readable
  // through this object.
  handle_ = std::move(opened);
  return true;
}

// Repeats short reads until size bytes are there or the file ends, so a caller may take got below
// size as the end. When it fails, got holds the count read before the error.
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
  // O_EXCL refuses any existing name, a link included, so another run's temporary is never opened.
  // The caller learns of the clash through exists, which is left untouched on success.
  ScopedHandle file(open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.IsValid()) {
    handle_ = std::move(file);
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
    // pwrite leaves the file position alone, which is why a Write after a WriteAt still appends.
    // After a short write of 4 bytes out of 10, the next turn writes the other 6 at offset plus 4.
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
  // Counted only once the whole piece is written. WriteAt leaves size_ alone because its range
  // lies within what is already counted.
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

bool HostOutputFile::SetTimes(std::uint32_t written, std::uint32_t accessed, std::string& error) {
  struct timespec times[2];
  // futimens expects the access time first and the last-write time second, the reverse of this
  // method's parameters.
  times[0].tv_sec = static_cast<time_t>(accessed);
  times[0].tv_nsec = 0;
  times[1].tv_sec = static_cast<time_t>(written);
  times[1].tv_nsec = 0;
  if (futimens(handle_.Get(), times) != 0) {
    error = Describe("cannot set the times of", path_);
    return false;
  }
  return true;
}

bool HostOutputFile::CloseHandleOnly() { return handle_.Close(); }

bool HostOutputFile::CloseAndReplace(std::string& error) {
  if (anonymous_) {
    // Give the unnamed file a short name of its own beside path_, then put
    // that in place of path_ in one step: path_ is never half-written, and
    // only a crash between the two calls leaves the whole file under a
    // .part name, for the next run to remove.
    std::string named;
    for (unsigned attempt = 0;; ++attempt) {
      named = TemporaryName(attempt);
      // temporary_ is a link under /proc, and AT_SYMLINK_FOLLOW makes linkat name the open file
      // behind it instead of the link. This must come before the close, since an unnamed file
      // vanishes with its last descriptor.
      if (linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      // Only a taken name is worth another try; numbers 0 to 1000 are tried before giving up.
      if (errno != EEXIST || attempt == 1000) {
        error = Describe("cannot create", path_);
        return false;
      }
    }
    const bool closed = CloseHandleOnly();
    // The file has a real name from here on, so if the close or the rename fails, Discard will
    // unlink it. This has to be recorded before closed is tested.
    anonymous_ = false;
    temporary_ = named;
    if (!closed) {
      error = Describe("cannot write", path_);
      return false;
    }
  } else if (!CloseHandleOnly()) {
    error = Describe("cannot write", path_);
    return false;
  }
  // Both names lie in the same folder, so rename swaps the file in as one step and a reader sees
  // either the old file or the whole new one.
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = Describe("cannot create", path_);
    return false;
  }
  return true;
}

// May be called repeatedly, as the destructor calls it too. An unnamed file goes by being closed,
// and its /proc path is not a name to unlink.
void HostOutputFile::Discard() {
  CloseHandleOnly();
  if (!temporary_.empty() && !anonymous_) unlink(temporary_.c_str());
  temporary_.clear();
  anonymous_ = false;
}

bool HostOutputFile::OpenAnonymous() {
#ifdef O_TMPFILE
  // Its name for reading back and for linkat is its entry under /proc.
  if (access("/proc/self/fd", X_OK) != 0) return false;
  handle_ = ScopedHandle(open(HostParentFolder(path_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (!handle_.IsValid()) return false;  // a file system without it: a named temporary
  const int fd = handle_.Get();
  anonymous_ = true;
  temporary_ = "/proc/self/fd/" + std::to_string(fd);
  // O_TMPFILE takes the mode as given, without the umask.
  const mode_t mask = umask(0);
  umask(mask);
  // With a umask of 022 this gives 0644, the mode a file created by name with 0666 would get.
  fchmod(fd, 0666 & ~mask);
  return true;
#else
  return false;
#endif
}

bool HostOutputFile::ProcessAlive(unsigned long id) {
  // Signal 0 sends nothing and only tests for the process. Any error but ESRCH, such as lacking
  // permission to signal another user's process, counts as alive, so that a running process is not
  // taken for an ended one.
  return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

bool HostOutputFile::Replaceable(const std::string& path, std::string& error) {
  struct stat info;
  // lstat judges a link as a link, whatever it leads to. A path that does not exist passes, since
  // there is nothing to replace.
  if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return true;
  const char* what = S_ISDIR(info.st_mode)    ? "a folder"
                     : S_ISLNK(info.st_mode)  ? "a symbolic link"
                     : S_ISFIFO(info.st_mode) ? "a pipe"
                     : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                      : "not a regular file";
  error = "'" + path + "' is " + what + "; vdarc replaces only a regular file (name another output)";
  return false;
}

bool HostStderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

unsigned HostUsableProcessors() {
#ifdef __linux__
  // Sets of up to 4096 processors; a larger machine counts as unknown.
  cpu_set_t* set = CPU_ALLOC(4096);
  if (!set) return 0;
  const std::size_t size = CPU_ALLOC_SIZE(4096);
  CPU_ZERO_S(size, set);
  unsigned count = 0;
  // When the call fails, count stays 0, the value for unknown.
  if (sched_getaffinity(0, size, set) == 0) count = static_cast<unsigned>(CPU_COUNT_S(size, set));
  CPU_FREE(set);
  return count;
#else
  // Counts the processors online, without regard to affinity; sysconf gives -1 when it cannot
  // tell, which becomes 0.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 0;
#endif
}
