#include "platform/scoped_handle.h"

#include <unistd.h>

#include <utility>

ScopedHandle::ScopedHandle() : handle(-1) {}

// Every negative descriptor is stored as -1, so that Get gives one value for
// nothing held.
ScopedHandle::ScopedHandle(NativeHandle handle) : handle(handle < 0 ? -1 : handle) {}

ScopedHandle::~ScopedHandle() { Close(); }

ScopedHandle::ScopedHandle(ScopedHandle&& other) noexcept
    : handle(std::exchange(other.handle, -1)) {}

ScopedHandle& ScopedHandle::operator=(ScopedHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle = std::exchange(other.handle, -1);
  }
  return *this;
}

bool ScopedHandle::IsValid() const { return handle >= 0; }

bool ScopedHandle::Close() {
  if (!IsValid()) {
    handle = -1;
    return true;
  }
  // The descriptor is gone after close whatever it returns (also after
  // EINTR on Linux), so it is never closed a second time.
  return close(std::exchange(handle, -1)) == 0;
}

NativeHandle ScopedHandle::NoNativeHandle() { return -1; }
