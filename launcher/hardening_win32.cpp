/*
 * Narrows where the process may load DLLs from, reports whether it is elevated, and creates
 * folders and files in calls that fail when the name exists. The creating functions share one
 * pattern: a descriptor string is turned into an owned security descriptor, a failure there ends
 * the call before anything is created, and the descriptor goes into the same system call that
 * makes the item. Held folders go through the native NtCreateFile, which needs the path rewritten
 * first; the others use Win32 calls. Creation failures are told through GetLastError.
 */
#include "launcher/hardening.h"

#include "platform/rv_windows.h"
#include <ntsecapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <vector>

// Full control (FA) for Administrators (BA) and SYSTEM (SY), nobody else; P:
// protected. No entry for Users: a program of the user that could merely
// read a file of the run could hold it open and so keep the cleanup from
// deleting it, leaving a folder behind that the user can neither list nor
// remove.
const char kAdministratorsOnlyFolderSddl[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
// No inheritance flags here: a file has nothing inside to pass an entry on to.
const char kAdministratorsOnlyFileSddl[] = "D:P(A;;FA;;;BA)(A;;FA;;;SY)";
// O:BA owner Administrators; full control for Administrators and SYSTEM,
// inherited by files (OI) and folders (CI) inside; nobody else.
const char kRunFolderSddl[] = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

namespace {

// An owned security descriptor made from a descriptor string.
class Descriptor {
 public:
  // A null sddl gives no descriptor.
  explicit Descriptor(const char* sddl) {
    // The conversion allocates the descriptor, which LocalFree has to release; a failure leaves
    // null, which callers test through get().
    if (!sddl || !ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd_,
                                                                       nullptr)) {
      sd_ = nullptr;
    }
  }
  ~Descriptor() {
    if (sd_) LocalFree(sd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  PSECURITY_DESCRIPTOR get() const { return sd_; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
};

}  // namespace

bool RestrictDllSearch() {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (!kernel32) return false;
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  // A function that is present but fails also goes on to the fallback.
  if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return true;
  auto setDirectory = reinterpret_cast<SetDllDirectoryFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDllDirectoryA")));
  if (setDirectory) setDirectory("");
  return false;
}

bool IsProcessElevated() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
  // Takes the token over, so it is closed on every way out.
  const ScopedHandle token(opened);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const BOOL ok =
      GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size);
  return ok && size == sizeof elevation && elevation.TokenIsElevated != 0;
}

bool CreateRunFolderExclusive(const char* path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Must live until CreateDirectoryA returns, since the attributes only point to it.
  Descriptor descriptor(kRunFolderSddl);
  if (!descriptor.get()) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor.get();
  attributes.bInheritHandle = FALSE;
  return CreateDirectoryA(path, &attributes) != FALSE;
}

bool SystemRandomBytes(void* buffer, unsigned long size) {
  // RtlGenRandom is exported by advapi32 (a system DLL the launcher imports
  // already) under the name SystemFunction036.
  return SystemFunction036(buffer, size) != FALSE;
}

namespace {

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                        PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                        ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

// The native name ("\??\C:\...") of a path given in the ANSI code page,
// with its terminator; empty when it cannot be formed.
std::vector<wchar_t> NativePath(const char* path) {
  // With length -1 the count includes the terminator: 0 is a failure and 1 an empty path, and both
  // give no name.
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (wideLength <= 1) return {};
  std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), wideLength);
  // Makes the path absolute, because the native call knows no current folder and does not resolve
  // . or .. parts. Asked without a buffer, the function returns the size with the terminator.
  const DWORD fullLength = GetFullPathNameW(wide.data(), 0, nullptr, nullptr);
  if (fullLength == 0) return {};
  static const wchar_t prefix[] = L"\\??\\";
  const std::size_t prefixLength = sizeof prefix / sizeof prefix[0] - 1;
  std::vector<wchar_t> native(prefixLength + fullLength);
  std::copy(prefix, prefix + prefixLength, native.begin());
  const DWORD written = GetFullPathNameW(wide.data(), fullLength, native.data() + prefixLength,
                                         nullptr);
  // On success the count leaves out the terminator, so fullLength or more means the path no longer
  // fits, as when the current folder changed between the calls. For C:\a, fullLength is 5 and
  // written 4; the prefix's 4, those 4 and the terminator keep 9 characters.
  if (written == 0 || written >= fullLength) return {};
  native.resize(prefixLength + written + 1);
  return native;
}

}  // namespace

ScopedHandle CreateAndHoldFolderExclusive(const char* path, bool protect) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ScopedHandle();
  }
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  auto createFile = ntdll ? reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void*>(
                                GetProcAddress(ntdll, "NtCreateFile")))
                          : nullptr;
  auto toDosError = ntdll ? reinterpret_cast<RtlNtStatusToDosErrorFn>(reinterpret_cast<void*>(
                                GetProcAddress(ntdll, "RtlNtStatusToDosError")))
                          : nullptr;
  if (!createFile || !toDosError) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return ScopedHandle();
  }
  Descriptor descriptor(protect ? kAdministratorsOnlyFolderSddl : nullptr);
  if (protect && !descriptor.get()) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return ScopedHandle();
  }
  std::vector<wchar_t> native = NativePath(path);
  if (native.empty() || (native.size() - 1) * sizeof(wchar_t) > 0xFFFE) {
    SetLastError(ERROR_INVALID_NAME);
    return ScopedHandle();
  }
  UNICODE_STRING name;
  name.Buffer = native.data();
  name.Length = static_cast<USHORT>((native.size() - 1) * sizeof(wchar_t));
  name.MaximumLength = static_cast<USHORT>(name.Length + sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  // Stores pointers only, so native and descriptor have to outlive the call below.
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr,
                             protect ? descriptor.get() : nullptr);
  IO_STATUS_BLOCK status = {};
  HANDLE folder = INVALID_HANDLE_VALUE;
  // FILE_SYNCHRONOUS_IO_NONALERT requires SYNCHRONIZE in the access mask. Leaving out
  // FILE_SHARE_DELETE is what blocks renaming and deletion while the handle is open.
  const NTSTATUS result = createFile(
      &folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &status,
      nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
      FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr,
      0);
  // Error statuses are negative. The native call does not set the last error, so the status is
  // translated for callers.
  if (result < 0) {
    SetLastError(toDosError(result));
    return ScopedHandle();
  }
  return ScopedHandle(folder);
}

ScopedHandle CreateFileExclusive(const char* path, bool protect) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ScopedHandle();
  }
  // Without protect the descriptor is null and no attributes are passed, so the file takes the
  // permissions its parent hands down.
  Descriptor descriptor(protect ? kAdministratorsOnlyFileSddl : nullptr);
  SECURITY_ATTRIBUTES attributes = {};
  if (protect) {
    if (!descriptor.get()) {
      SetLastError(ERROR_INVALID_SECURITY_DESCR);
      return ScopedHandle();
    }
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.get();
    attributes.bInheritHandle = FALSE;
  }
  return ScopedHandle(CreateFileA(path, GENERIC_WRITE, 0, protect ? &attributes : nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}
