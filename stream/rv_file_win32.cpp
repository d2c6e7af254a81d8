// RvFile on Win32: CreateFileA, ReadFile, WriteFile, SetFilePointer,
// LockFile, UnlockFile and CloseHandle, one call per operation.
#include "platform/rv_windows.h"
#include "stream/rv_file_platform.h"

namespace rv_file_platform {

namespace {

// The casts below go both ways between the integer and HANDLE, so equal sizes keep every bit,
// including those of INVALID_HANDLE_VALUE.
static_assert(sizeof(RvFile::Handle) == sizeof(HANDLE), "a HANDLE fits RvFile::Handle");

HANDLE ToHandle(RvFile::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// The three fields of the open flags as CreateFileA arguments; false for
// a value that has no mapping.
bool MapFlags(std::uint32_t flags, DWORD* access, DWORD* share, DWORD* disposition) {
  // Flags 0x1042, for example, give read and write access, both share bits and, with OpenCreate
  // alone, CREATE_ALWAYS.
  switch (flags & RvFile::AccessMask) {
    case RvFile::AccessRead: *access = GENERIC_READ; break;
    case RvFile::AccessWrite: *access = GENERIC_WRITE; break;
    case RvFile::AccessReadWrite: *access = GENERIC_READ | GENERIC_WRITE; break;
    default: return false;
  }
  switch (flags & RvFile::ShareMask) {
    case RvFile::ShareNone:
    case RvFile::ShareExclusive: *share = 0; break;
    case RvFile::ShareRead: *share = FILE_SHARE_READ; break;
    case RvFile::ShareWrite: *share = FILE_SHARE_WRITE; break;
    case RvFile::ShareReadWrite: *share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: return false;
  }
  // OpenNew is tested before OpenKeepContents, so 0x7000 yields CREATE_NEW and an existing file is
  // refused rather than opened.
  if ((flags & RvFile::OpenCreate) == 0) {
    *disposition = OPEN_EXISTING;  // OpenKeepContents and OpenNew alone change nothing
  } else if ((flags & RvFile::OpenNew) != 0) {
    *disposition = CREATE_NEW;
  } else if ((flags & RvFile::OpenKeepContents) == 0) {
    *disposition = CREATE_ALWAYS;
  } else {
    *disposition = OPEN_ALWAYS;
  }
  return true;
}

}  // namespace

RvFile::Handle OpenHandle(const char* name, std::uint32_t flags) {
  DWORD access = 0;
  DWORD share = 0;
  DWORD disposition = 0;
  // An unmapped value must stop here, before CreateFileA could create or empty a file.
  if (!MapFlags(flags, &access, &share, &disposition)) {
    return RvFile::NoHandle;
  }
  HANDLE handle = CreateFileA(name, access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null, so a null test would miss it.
  if (handle == INVALID_HANDLE_VALUE) {
    return RvFile::NoHandle;
  }
  return reinterpret_cast<RvFile::Handle>(handle);
}

bool ReadHandle(RvFile::Handle handle, void* buffer, std::uint32_t size, std::uint32_t* count) {
  DWORD done = 0;
  // Without an OVERLAPPED the call blocks and reads at the handle's own position, then advances
  // it. At the end of a file it succeeds with done 0, which gives true and a count of 0.
  if (!ReadFile(ToHandle(handle), buffer, size, &done, nullptr)) {
    return false;
  }
  *count = done;
  return true;
}

bool WriteHandle(RvFile::Handle handle, const void* data, std::uint32_t size,
                 std::uint32_t* count) {
  DWORD done = 0;
  // A short write still counts as success here; the caller has to compare count with size.
  if (!WriteFile(ToHandle(handle), data, size, &done, nullptr)) {
    return false;
  }
  *count = done;
  return true;
}

bool SeekHandle(RvFile::Handle handle, std::int32_t offset, int origin,
                std::uint32_t* position) {
  // No high part: positions are 32-bit, and 0xFFFFFFFF always counts as a
  // failure (it cannot be told apart from INVALID_SET_FILE_POINTER).
  const DWORD result = SetFilePointer(ToHandle(handle), offset, nullptr,
                                      static_cast<DWORD>(origin));
  // On failure position is left unwritten.
  if (result == INVALID_SET_FILE_POINTER) {
    return false;
  }
  *position = result;
  return true;
}

bool LockHandleRange(RvFile::Handle handle, std::uint32_t offset, std::uint32_t length) {
  // The zeros are the high halves of offset and length. LockFile takes an exclusive lock and fails
  // at once instead of waiting for a holder.
  return LockFile(ToHandle(handle), offset, 0, length, 0) != FALSE;
}

std::int32_t UnlockHandleRange(RvFile::Handle handle, std::uint32_t offset,
                               std::uint32_t length) {
  // The BOOL is passed on as it is, so test for non-zero, not for 1. Two adjacent locked ranges
  // need two calls: (0, 10) and (10, 10) cannot be released as (0, 20).
  return UnlockFile(ToHandle(handle), offset, 0, length, 0);
}

bool CloseHandleOf(RvFile::Handle handle) { return CloseHandle(ToHandle(handle)) != FALSE; }

}  // namespace rv_file_platform
