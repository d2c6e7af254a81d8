// The run folder's record and the removal of dead run folders (Windows).

#include <cstring>
#include <string>
#include <vector>

#include "launcher/hardening.h"
#include "launcher/run_folder.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

std::uint64_t ProcessStartTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

namespace {

bool WriteWhole(HANDLE file, const RvString& text) {
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(text.GetLength());
  return WriteFile(file, static_cast<const char*>(text), size, &written, nullptr) &&
         written == size;
}

// Whether the process with this id and start time may still run: false
// only when it certainly does not (no such process, another one under the
// id, or one that has ended).
bool ProcessMayRun(std::uint32_t processId, std::uint64_t startTime, void*) {
  if (processId == 0) return false;
  const ScopedHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId)));
  if (!process.IsValid()) return GetLastError() != ERROR_INVALID_PARAMETER;
  const std::uint64_t started = ProcessStartTime(process.Get());
  if (started == 0) return true;
  if (started != startTime) return false;  // the id was given to another process
  DWORD code = 0;
  if (!GetExitCodeProcess(process.Get(), &code)) return true;
  return code == STILL_ACTIVE;
}

// The owner of what handle names, as the bytes of its SID; empty when
// unknown.
std::vector<BYTE> OwnerOf(HANDLE handle) {
  std::vector<BYTE> descriptor(256);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD needed = 0;
    if (GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION, descriptor.data(),
                                static_cast<DWORD>(descriptor.size()), &needed)) {
      PSID owner = nullptr;
      BOOL defaulted = FALSE;
      if (!GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || !owner ||
          !IsValidSid(owner)) {
        return {};
      }
      const BYTE* bytes = static_cast<const BYTE*>(owner);
      return std::vector<BYTE>(bytes, bytes + GetLengthSid(owner));
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) return {};
    descriptor.resize(needed);
  }
  return {};
}

// Opens the folder itself (a link as the link, never its target), held
// against renaming and deletion. Nothing when it is no folder or a link.
ScopedHandle HoldFolder(const std::string& path) {
  ScopedHandle folder(CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL |
                                                    FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!folder.IsValid()) return folder;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(folder.Get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return ScopedHandle();
  }
  return folder;
}

// Removes what is in the held folder path and then the folder. A link is
// removed as a name; a folder inside is held and emptied in the same way,
// to a depth of at most depth.
void RemoveHeldTree(const std::string& path, ScopedHandle folder, int depth) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string child = path + "\\" + name;
      const DWORD attributes = found.dwFileAttributes;
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The link itself goes, whatever it points to.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveDirectoryA(child.c_str());
        } else {
          DeleteFileA(child.c_str());
        }
      } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (depth > 0) {
          ScopedHandle inner = HoldFolder(child);
          if (inner.IsValid()) RemoveHeldTree(child, std::move(inner), depth - 1);
        }
      } else {
        if (attributes & FILE_ATTRIBUTE_READONLY) {
          SetFileAttributesA(child.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  folder.Close();
  RemoveDirectoryA(path.c_str());
}

// The record of the run folder path, read whole (it is small); false when
// there is none or it is not a record.
bool ReadRecord(const std::string& path, std::vector<RunRecordEntry>& entries) {
  const ScopedHandle file(CreateFileA((path + "\\" + RunRecordName).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) return false;
  char text[256];
  DWORD got = 0;
  if (!ReadFile(file.Get(), text, sizeof text, &got, nullptr) || got == sizeof text) return false;
  return ParseRunRecord(text, got, entries);
}

// The parking name of a dead run folder goes too, when it is a plain file.
void RemoveParkingName(const std::string& folder) {
  const std::string parked = folder + ".bat";
  const DWORD attributes = GetFileAttributesA(parked.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return;
  }
  DeleteFileA(parked.c_str());
}

// Claims every batch file directly in the folder path for deletion: each
// is opened without sharing and deleted when its handle closes. False, with
// nothing claimed, when one of them is open elsewhere: a command
// interpreter may be running it, so the folder is in use. Windows' cmd
// opens the batch again for every line: once it is claimed, cmd can no
// longer read it, and it ends the batch instead of reading from whatever
// might later be put under its name.
bool ClaimScripts(const std::string& path, std::vector<ScopedHandle>& claimed) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*.bat").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool all = true;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }
    ScopedHandle script(CreateFileA((path + "\\" + found.cFileName).c_str(), DELETE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!script.IsValid()) {
      all = false;
      break;
    }
    claimed.push_back(std::move(script));
  } while (FindNextFileA(search, &found));
  FindClose(search);
  if (!all) {
    claimed.clear();
    return false;
  }
  for (ScopedHandle& script : claimed) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(script.Get(), FileDispositionInfo, &disposition,
                               sizeof disposition);
  }
  return true;
}

}  // namespace

bool CreateRunRecord(const char* runFolder) {
  const RvString path = RvString(runFolder) + RunRecordName;
  ScopedHandle file = CreateFileExclusive(path, true);
  if (!file.IsValid()) return false;
  const RvString line = RunRecordLine('L', GetCurrentProcessId(),
                                      ProcessStartTime(GetCurrentProcess()));
  const bool written = WriteWhole(file.Get(), line);
  return file.Close() && written;
}

bool AppendRunRecord(const char* runFolder, char kind, std::uint32_t processId,
                     std::uint64_t startTime) {
  const RvString path = RvString(runFolder) + RunRecordName;
  ScopedHandle file(CreateFileA(path, FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) return false;
  const bool written = WriteWhole(file.Get(), RunRecordLine(kind, processId, startTime));
  return file.Close() && written;
}

void SweepDeadRunFolders(const char* base, const char* ownRunFolder) {
  std::string own(ownRunFolder);
  if (!own.empty() && own.back() == '\\') own.pop_back();
  std::vector<BYTE> ownOwner;
  {
    const ScopedHandle held = HoldFolder(own);
    if (!held.IsValid()) return;
    ownOwner = OwnerOf(held.Get());
  }
  if (ownOwner.empty()) return;
  const std::string ownName = own.substr(own.rfind('\\') + 1);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(base) + "VDK*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (!IsRunFolderName(name.c_str()) || name == ownName) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    const std::string path = std::string(base) + name;
    // Held from here on: it stays the folder that is judged and emptied.
    ScopedHandle folder = HoldFolder(path);
    if (!folder.IsValid() || OwnerOf(folder.Get()) != ownOwner) continue;
    std::vector<RunRecordEntry> entries;
    if (!ReadRecord(path, entries) || !RunRecordProvesDead(entries, ProcessMayRun, nullptr)) continue;
    {
      std::vector<ScopedHandle> scripts;
      if (!ClaimScripts(path, scripts)) continue;
    }  // the claimed scripts are deleted here
    RemoveHeldTree(path, std::move(folder), 16);
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) RemoveParkingName(path);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}
