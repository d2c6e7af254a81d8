// ScopedHandle: the one owner of a platform handle (a HANDLE on Windows, a
// file descriptor elsewhere). It closes the handle exactly once: when it is
// destroyed, when another handle is moved into it, or when Close is called,
// whichever comes first. It can be moved (the source then holds nothing) but
// not copied, so a handle has one owner at a time, and the type says where.
//
// A handle given that is INVALID_HANDLE_VALUE or null on Windows (CreateFileA
// gives the one, CreateMutexA the other, on failure), or any negative
// descriptor elsewhere, is nothing held; it is kept as NoNativeHandle(), the
// one value for nothing on each platform. None of the members touches the
// platform's last error except Close (and the destructor and move
// assignment, which close), so a caller may construct one from a call's
// result and read GetLastError (errno) afterwards.
#ifndef VARDECK_PLATFORM_SCOPED_HANDLE_H
#define VARDECK_PLATFORM_SCOPED_HANDLE_H

#if defined(_WIN32)
#include "platform/rv_windows_types.h"
using NativeHandle = HANDLE;
#else
using NativeHandle = int;
#endif

class ScopedHandle {
 public:
  // Holds nothing.
  ScopedHandle();
  // Takes over handle (which may be nothing, kept as NoNativeHandle()).
  explicit ScopedHandle(NativeHandle handle);
  // Closes what it holds; a failed close is not reported.
  ~ScopedHandle();

  ScopedHandle(ScopedHandle&& other) noexcept;
  // Closes what this object held, then takes over other's handle.
  ScopedHandle& operator=(ScopedHandle&& other) noexcept;
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  // True when a handle is held.
  bool IsValid() const;
  // The handle, borrowed: it stays this object's. Nothing held gives
  // NoNativeHandle().
  NativeHandle Get() const { return handle; }
  // Closes the handle now (CloseHandle; close elsewhere) and holds nothing
  // afterwards, whatever the result. True when the platform closed it or
  // nothing was held; false when the platform refused (its last error
  // tells why), and the handle is not tried again.
  bool Close();

  // The value that stands for nothing: INVALID_HANDLE_VALUE, or -1.
  static NativeHandle NoNativeHandle();

 private:
  NativeHandle handle;
};

#if defined(_WIN32)
// ScopedFindHandle: the one owner of a search handle of FindFirstFileA,
// under ScopedHandle's contract, closed with FindClose instead of
// CloseHandle. INVALID_HANDLE_VALUE (what FindFirstFileA gives on failure)
// is nothing held.
class ScopedFindHandle {
 public:
  ScopedFindHandle();
  explicit ScopedFindHandle(HANDLE handle);
  ~ScopedFindHandle();

  ScopedFindHandle(ScopedFindHandle&& other) noexcept;
  ScopedFindHandle& operator=(ScopedFindHandle&& other) noexcept;
  ScopedFindHandle(const ScopedFindHandle&) = delete;
  ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;

  bool IsValid() const;
  HANDLE Get() const { return handle; }
  // FindClose now; holds nothing afterwards. True when it closed or nothing
  // was held.
  bool Close();

 private:
  HANDLE handle;
};
#endif

#endif
