// The portable half of RvFile: states, ownership and failure codes. The
// platform calls are in rv_file_win32.cpp and rv_file_posix.cpp.
#include "stream/rv_file.h"

#include "stream/rv_file_platform.h"

const RvFile::Handle RvFile::NoHandle = -1;

namespace {

[[noreturn]] void Raise(std::int32_t code) { throw new RvStreamException(code); }

}  // namespace

RvFile::RvFile() : handle(NoHandle), ownsHandle(0) {}

RvFile::RvFile(Handle handle) : handle(handle), ownsHandle(0) {}

RvFile::RvFile(const char* name, std::uint32_t flags) : handle(NoHandle), ownsHandle(0) {
  if (Open(name, flags) == 0) {
    throw new RvStreamException(FileCodeOpenFailed, name);
  }
}

RvFile::~RvFile() {
  if (handle != NoHandle && ownsHandle == 1) {
    try {
      Close();
    } catch (RvStreamException* failure) {
      // The handle is gone either way; a destructor must not raise.
      delete failure;
    } catch (...) {
      // Not even the allocation of the exception may escape.
    }
  }
}

int RvFile::Open(const char* name, std::uint32_t flags) {
  handle = NoHandle;
  ownsHandle = 0;
  if (name == nullptr) {
    return 0;
  }
  const Handle opened = rv_file_platform::OpenHandle(name, flags);
  if (opened == NoHandle) {
    return 0;
  }
  handle = opened;
  ownsHandle = 1;
  return 1;
}

void RvFile::Close() {
  if (handle == NoHandle) {
    return;
  }
  const bool closed = rv_file_platform::CloseHandleOf(handle);
  handle = NoHandle;
  ownsHandle = 0;
  if (!closed) {
    Raise(FileCodeCloseFailed);
  }
}

std::uint32_t RvFile::Read(void* buffer, std::uint32_t size) {
  if (size == 0) {
    return 0;
  }
  std::uint32_t count = 0;
  if (!rv_file_platform::ReadHandle(handle, buffer, size, &count)) {
    Raise(FileCodeReadFailed);
  }
  return count;
}

std::uint32_t RvFile::Write(const void* data, std::uint32_t size) {
  if (size == 0) {
    return 0;
  }
  std::uint32_t count = 0;
  if (!rv_file_platform::WriteHandle(handle, data, size, &count)) {
    Raise(FileCodeWriteFailed);
  }
  if (count != size) {
    Raise(FileCodeShortWrite);
  }
  return size;
}

std::uint32_t RvFile::GetPosition() {
  std::uint32_t position = 0;
  if (!rv_file_platform::SeekHandle(handle, 0, 1, &position)) {
    Raise(FileCodePositionFailed);
  }
  return position;
}

std::uint32_t RvFile::Seek(std::int32_t offset, int origin) {
  std::uint32_t position = 0;
  if (!rv_file_platform::SeekHandle(handle, offset, origin, &position)) {
    Raise(FileCodePositionFailed);
  }
  return position;
}

std::uint32_t RvFile::GetLength() {
  // Through the virtual Seek, so that a class derived from RvFile that
  // replaces Seek is measured with its own positioning.
  const std::uint32_t here = Seek(0, 1);
  const std::uint32_t length = Seek(0, 2);
  // Offsets are signed 32-bit: a position past 2 GiB cannot be restored
  // from the start, so the platform refuses and that is raised as well.
  const std::uint32_t back = Seek(static_cast<std::int32_t>(here), 0);
  if (back != here) {
    Raise(FileCodePositionFailed);
  }
  return length;
}

std::int32_t RvFile::LockRange(std::uint32_t offset, std::uint32_t length) {
  return rv_file_platform::LockHandleRange(handle, offset, length) ? 0 : -1;
}

std::int32_t RvFile::UnlockRange(std::uint32_t offset, std::uint32_t length) {
  const std::int32_t result = rv_file_platform::UnlockHandleRange(handle, offset, length);
  if (result == 0) {
    Raise(FileCodeUnlockFailed);
  }
  return result;
}
