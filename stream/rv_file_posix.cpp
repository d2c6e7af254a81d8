// RvFile on POSIX (the host tools and the native tests): open, read, write,
// lseek, close, flock and fcntl, with the Win32 results that RvFile relies on.
//
// Share field. POSIX has no share modes; the nearest form is an advisory
// whole-file lock taken with flock() right after the open and held until the
// descriptor is closed:
//   ShareNone, ShareExclusive                -> exclusive lock (LOCK_EX)
//   ShareRead, ShareWrite, ShareReadWrite    -> shared lock (LOCK_SH)
// An open whose lock conflicts with the lock of another open of the same
// file, in this process or another, fails, as a sharing violation does on
// Windows. The guard is advisory: it keeps out every RvFile and every other
// program that takes flock() locks, not a plain open(). The access asked for
// does not enter: two sharing opens are always compatible, whatever each
// shares. An adopted descriptor takes no such lock.
// OpenCreate without OpenKeepContents empties the file only after the lock
// is held, so that an open that fails because the file is held elsewhere
// leaves its contents alone. OpenCreate with OpenNew opens with O_EXCL: an
// existing name fails, whatever it is. Directories are refused, as
// CreateFileA does.
//
// Range locks. LockRange takes an open file description lock (F_OFD_SETLK,
// Linux 3.15 and later; classic per-process F_SETLK where that is missing):
// it conflicts with the locks of other descriptors opened on their own,
// also inside this process, and with other processes' fcntl locks. A
// descriptor open for writing takes a write lock (exclusive); a read-only
// descriptor can only take a read lock, which keeps writers' locks out but
// admits other read locks. Like Windows locks, and unlike plain fcntl locks,
// the ranges of one descriptor do not merge: this file keeps a table of the
// ranges locked through each descriptor, so that a range overlapping one
// already held cannot be locked again and UnlockRange must name exactly a
// range locked before (anything else fails, raising code 6). A zero-length
// range locks no byte (fcntl cannot express it) but is recorded, so it can be
// unlocked once. Closing a descriptor drops its locks and its table entry.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "stream/rv_file_platform.h"

namespace rv_file_platform {

namespace {

int ToDescriptor(RvFile::Handle handle) { return static_cast<int>(handle); }

struct LockedRange {
  std::uint32_t offset;
  std::uint32_t length;
};

// The ranges locked through each descriptor, per descriptor number.
class RangeTable {
 public:
  void Forget(int fd) {
    std::lock_guard<std::mutex> guard(mutex);
    ranges.erase(fd);
  }

  bool Overlaps(int fd, std::uint32_t offset, std::uint32_t length) {
    std::lock_guard<std::mutex> guard(mutex);
    auto found = ranges.find(fd);
    if (found == ranges.end()) {
      return false;
    }
    const std::uint64_t begin = offset;
    const std::uint64_t end = begin + length;
    for (const LockedRange& held : found->second) {
      const std::uint64_t heldBegin = held.offset;
      const std::uint64_t heldEnd = heldBegin + held.length;
      if (begin < heldEnd && heldBegin < end) {
        return true;
      }
    }
    return false;
  }

  void Add(int fd, std::uint32_t offset, std::uint32_t length) {
    std::lock_guard<std::mutex> guard(mutex);
    ranges[fd].push_back(LockedRange{offset, length});
  }

  bool Contains(int fd, std::uint32_t offset, std::uint32_t length) {
    std::lock_guard<std::mutex> guard(mutex);
    return Find(fd, offset, length) != nullptr;
  }

  void Remove(int fd, std::uint32_t offset, std::uint32_t length) {
    std::lock_guard<std::mutex> guard(mutex);
    auto found = ranges.find(fd);
    if (found == ranges.end()) {
      return;
    }
    std::vector<LockedRange>& held = found->second;
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (it->offset == offset && it->length == length) {
        held.erase(it);
        break;
      }
    }
    if (held.empty()) {
      ranges.erase(found);
    }
  }

 private:
  const LockedRange* Find(int fd, std::uint32_t offset, std::uint32_t length) const {
    auto found = ranges.find(fd);
    if (found == ranges.end()) {
      return nullptr;
    }
    for (const LockedRange& held : found->second) {
      if (held.offset == offset && held.length == length) {
        return &held;
      }
    }
    return nullptr;
  }

  std::mutex mutex;
  std::map<int, std::vector<LockedRange>> ranges;
};

RangeTable& Ranges() {
  static RangeTable table;
  return table;
}

#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

bool SetRangeLock(int fd, short type, std::uint32_t offset, std::uint32_t length) {
  struct flock request = {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(offset);
  request.l_len = static_cast<off_t>(length);
  request.l_pid = 0;  // must be 0 for open file description locks
  int result;
  do {
    result = fcntl(fd, kSetLock, &request);
  } while (result == -1 && errno == EINTR);
  return result != -1;
}

void CloseQuietly(int fd) {
  Ranges().Forget(fd);
  close(fd);
}

}  // namespace

RvFile::Handle OpenHandle(const char* name, std::uint32_t flags) {
  int mode;
  switch (flags & RvFile::AccessMask) {
    case RvFile::AccessRead: mode = O_RDONLY; break;
    case RvFile::AccessWrite: mode = O_WRONLY; break;
    case RvFile::AccessReadWrite: mode = O_RDWR; break;
    default: return RvFile::NoHandle;
  }
  int shareLock;
  switch (flags & RvFile::ShareMask) {
    case RvFile::ShareNone:
    case RvFile::ShareExclusive: shareLock = LOCK_EX; break;
    case RvFile::ShareRead:
    case RvFile::ShareWrite:
    case RvFile::ShareReadWrite: shareLock = LOCK_SH; break;
    default: return RvFile::NoHandle;
  }
  const bool create = (flags & RvFile::OpenCreate) != 0;
  const bool onlyNew = create && (flags & RvFile::OpenNew) != 0;
  const bool empty = create && !onlyNew && (flags & RvFile::OpenKeepContents) == 0;
  if (create) {
    mode |= O_CREAT;
  }
  if (onlyNew) {
    mode |= O_EXCL;  // an existing name (a link too) fails, as CREATE_NEW does
  }

  int fd;
  do {
    fd = open(name, mode | O_CLOEXEC, 0666);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    return RvFile::NoHandle;
  }
  // A new descriptor number: whatever was recorded for an earlier
  // descriptor of that number is stale.
  Ranges().Forget(fd);

  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    CloseQuietly(fd);
    return RvFile::NoHandle;
  }
  int locked;
  do {
    locked = flock(fd, shareLock | LOCK_NB);
  } while (locked == -1 && errno == EINTR);
  if (locked != 0) {
    CloseQuietly(fd);
    return RvFile::NoHandle;
  }
  if (empty && S_ISREG(info.st_mode) && info.st_size != 0 && ftruncate(fd, 0) != 0) {
    CloseQuietly(fd);
    return RvFile::NoHandle;
  }
  return fd;
}

bool ReadHandle(RvFile::Handle handle, void* buffer, std::uint32_t size, std::uint32_t* count) {
  ssize_t done;
  do {
    done = read(ToDescriptor(handle), buffer, size);
  } while (done == -1 && errno == EINTR);
  if (done < 0) {
    return false;
  }
  *count = static_cast<std::uint32_t>(done);
  return true;
}

bool WriteHandle(RvFile::Handle handle, const void* data, std::uint32_t size,
                 std::uint32_t* count) {
  ssize_t done;
  do {
    done = write(ToDescriptor(handle), data, size);
  } while (done == -1 && errno == EINTR);
  if (done < 0) {
    return false;
  }
  *count = static_cast<std::uint32_t>(done);
  return true;
}

bool SeekHandle(RvFile::Handle handle, std::int32_t offset, int origin,
                std::uint32_t* position) {
  // Only the three Win32 methods; lseek would read 3 and 4 as SEEK_DATA
  // and SEEK_HOLE.
  if (origin != 0 && origin != 1 && origin != 2) {
    return false;
  }
  static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2, "Win32 method numbers");
  const int fd = ToDescriptor(handle);
  const off_t before = lseek(fd, 0, SEEK_CUR);
  if (before == -1) {
    return false;
  }
  const off_t after = lseek(fd, offset, origin);
  if (after == -1) {
    return false;
  }
  // Positions are 32-bit and 0xFFFFFFFF stands for a failure: a position
  // beyond is refused and the old one kept, as SetFilePointer without a
  // high part does.
  if (after >= static_cast<off_t>(0xFFFFFFFFu)) {
    lseek(fd, before, SEEK_SET);
    return false;
  }
  *position = static_cast<std::uint32_t>(after);
  return true;
}

bool LockHandleRange(RvFile::Handle handle, std::uint32_t offset, std::uint32_t length) {
  const int fd = ToDescriptor(handle);
  const int status = fcntl(fd, F_GETFL);
  if (status == -1) {
    return false;
  }
  if (Ranges().Overlaps(fd, offset, length)) {
    return false;
  }
  if (length != 0) {
    const short type = (status & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    if (!SetRangeLock(fd, type, offset, length)) {
      return false;
    }
  }
  Ranges().Add(fd, offset, length);
  return true;
}

std::int32_t UnlockHandleRange(RvFile::Handle handle, std::uint32_t offset,
                               std::uint32_t length) {
  const int fd = ToDescriptor(handle);
  if (!Ranges().Contains(fd, offset, length)) {
    return 0;
  }
  if (length != 0 && !SetRangeLock(fd, F_UNLCK, offset, length)) {
    return 0;
  }
  Ranges().Remove(fd, offset, length);
  return 1;
}

bool CloseHandleOf(RvFile::Handle handle) {
  const int fd = ToDescriptor(handle);
  Ranges().Forget(fd);
  // Linux releases the descriptor even when close reports EINTR; retrying
  // could close a descriptor that another thread has just been given.
  return close(fd) == 0 || errno == EINTR;
}

}  // namespace rv_file_platform
