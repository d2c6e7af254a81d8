#include "platform/scoped_handle.h"

#include <utility>

#include "platform/rv_windows.h"

ScopedHandle::ScopedHandle() : handle(INVALID_HANDLE_VALUE) {}

// A null handle is stored as INVALID_HANDLE_VALUE, so that Get gives one
// value for nothing held.
ScopedHandle::ScopedHandle(NativeHandle handle)
    : handle(handle == nullptr ? INVALID_HANDLE_VALUE : handle) {}

ScopedHandle::~ScopedHandle() { Close(); }

ScopedHandle::ScopedHandle(ScopedHandle&& other) noexcept
    : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)) {}

ScopedHandle& ScopedHandle::operator=(ScopedHandle&& other) noexcept {
  // Without this test a self-move would close the very handle it should keep.
  if (this != &other) {
    Close();
    handle = std::exchange(other.handle, INVALID_HANDLE_VALUE);
  }
  return *this;
}

bool ScopedHandle::IsValid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

bool ScopedHandle::Close() {
  if (!IsValid()) {
    handle = INVALID_HANDLE_VALUE;
    return true;
  }
  // The field is reset before CloseHandle runs, so even after a refusal the destructor finds
  // nothing left to close.
  const bool closed = CloseHandle(std::exchange(handle, INVALID_HANDLE_VALUE)) != FALSE;
  return closed;
}

NativeHandle ScopedHandle::NoNativeHandle() { return INVALID_HANDLE_VALUE; }

ScopedFindHandle::ScopedFindHandle() : handle(INVALID_HANDLE_VALUE) {}

ScopedFindHandle::ScopedFindHandle(HANDLE handle)
    : handle(handle == nullptr ? INVALID_HANDLE_VALUE : handle) {}

ScopedFindHandle::~ScopedFindHandle() { Close(); }

ScopedFindHandle::ScopedFindHandle(ScopedFindHandle&& other) noexcept
    : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)) {}

ScopedFindHandle& ScopedFindHandle::operator=(ScopedFindHandle&& other) noexcept {
  if (this != &other) {
    Close();
    handle = std::exchange(other.handle, INVALID_HANDLE_VALUE);
  }
  return *this;
}

bool ScopedFindHandle::IsValid() const {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

bool ScopedFindHandle::Close() {
  if (!IsValid()) {
    handle = INVALID_HANDLE_VALUE;
    return true;
  }
  return FindClose(std::exchange(handle, INVALID_HANDLE_VALUE)) != FALSE;
}
