// The run folder's record and the removal of dead run folders (Windows).

#include <cstring>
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

// The path that the platform gives for what handle names, as it resolves
// links ("\\?\C:\..."), its ASCII letters upper-cased for comparison;
// empty when unknown.
RvString FinalPathOf(HANDLE handle) {
  char path[MAX_PATH + 8];
  const DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof path) return RvString();
  RvString text(path, static_cast<int>(length));
  text.MakeUpper();
  return text;
}

// Opens path itself for deletion, without sharing deletion, and only when
// the handle names exactly `expected` (FinalPathOf form): a link whose open
// leads elsewhere (under Wine every Unix link is followed) is never opened
// for deletion. directory: it must be a folder that is no link; otherwise
// it must be no folder (a link on Windows, which the open does not follow,
// counts as a file: deleting it deletes the link).
ScopedHandle OpenOwnForDeletion(const RvString& path, const RvString& expected,
                                bool directory) {
  ScopedHandle handle(CreateFileA(
      path,
      DELETE | FILE_READ_ATTRIBUTES |
          (directory ? FILE_LIST_DIRECTORY | READ_CONTROL : FILE_WRITE_ATTRIBUTES),
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.IsValid()) return handle;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle.Get(), &information) || expected.IsEmpty() ||
      FinalPathOf(handle.Get()) != expected) {
    return ScopedHandle();
  }
  const DWORD attributes = information.dwFileAttributes;
  const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (directory ? (!isFolder || isLink) : (isFolder && !isLink)) return ScopedHandle();
  return handle;
}

// Marks what handle names for deletion when the handle is closed.
void DeleteOnClose(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// One entry of a held folder.
struct Entry {
  RvString name;
  DWORD attributes;
};

// The entries of the folder that handle holds (open for listing), read
// through the handle itself, so that they are the entries of that very
// folder; "." and ".." and names that the ANSI code page cannot hold are
// left out (the latter, and so the folder, stay). False when the folder
// cannot be listed.
bool ListHeld(HANDLE folder, std::vector<Entry>& entries) {
  entries.clear();
  std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned for the records
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
      return GetLastError() == ERROR_NO_MORE_FILES;
    }
    kind = FileIdBothDirectoryInfo;
    const BYTE* at = reinterpret_cast<const BYTE*>(buffer.data());
    for (;;) {
      const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const int wide = static_cast<int>(record->FileNameLength / sizeof(WCHAR));
      char name[MAX_PATH];
      BOOL lossy = FALSE;
      const int length = WideCharToMultiByte(CP_ACP, 0, record->FileName, wide, name,
                                             sizeof name - 1, nullptr, &lossy);
      if (length > 0 && !lossy) {
        const RvString text(name, length);
        if (text.Compare(".") != 0 && text.Compare("..") != 0) {
          entries.push_back({text, record->FileAttributes});
        }
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  }
}

// Empties the held folder at path (whose FinalPathOf is final) and deletes
// it. Each entry is opened itself and checked to be what it seems (see
// OpenOwnForDeletion) before it is deleted through its handle; a folder
// inside is emptied in the same way, to a depth of at most depth. What
// cannot be checked stays, and with it the folder.
void RemoveHeldTree(const RvString& path, const RvString& final, ScopedHandle folder,
                    int depth) {
  std::vector<Entry> entries;
  if (!ListHeld(folder.Get(), entries)) return;
  for (const Entry& entry : entries) {
    const RvString child = path + "\\" + entry.name;
    RvString childFinal = final + "\\" + entry.name;
    childFinal.MakeUpper();
    const bool isFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                          (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (isFolder) {
      if (depth <= 0) continue;
      ScopedHandle inner = OpenOwnForDeletion(child, childFinal, true);
      if (inner.IsValid()) RemoveHeldTree(child, childFinal, std::move(inner), depth - 1);
      continue;
    }
    ScopedHandle file = OpenOwnForDeletion(child, childFinal, false);
    if (!file.IsValid()) continue;
    if (entry.attributes & FILE_ATTRIBUTE_READONLY) {
      FILE_BASIC_INFO basic = {};
      basic.FileAttributes = (entry.attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic);
    }
    DeleteOnClose(file.Get());
  }
  DeleteOnClose(folder.Get());  // takes effect once it is empty and closed
}

// Opens the run folder path as the sweep holds it: itself, for deletion,
// without sharing deletion (nobody can rename or replace it meanwhile).
// Nothing when it is no folder, a link, or not what its name says.
ScopedHandle HoldFolder(const RvString& path, RvString& final) {
  char full[MAX_PATH + 8] = "\\\\?\\";
  const DWORD length = GetFullPathNameA(path, MAX_PATH, full + 4, nullptr);
  if (length == 0 || length >= MAX_PATH) return ScopedHandle();
  final = full;
  final.MakeUpper();
  return OpenOwnForDeletion(path, final, true);
}

// The record of the run folder path, read whole (it is small); false when
// there is none or it is not a record.
bool ReadRecord(const RvString& path, std::vector<RunRecordEntry>& entries) {
  const ScopedHandle file(CreateFileA((path + "\\" + RunRecordName), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) return false;
  char text[256];
  DWORD got = 0;
  if (!ReadFile(file.Get(), text, sizeof text, &got, nullptr) || got == sizeof text) return false;
  return ParseRunRecord(text, got, entries);
}

// The parking name of a dead run folder goes too, when it is a file that
// is what it seems.
void RemoveParkingName(const RvString& folder, const RvString& folderFinal) {
  ScopedHandle parked = OpenOwnForDeletion(folder + ".bat", folderFinal + ".BAT", false);
  if (parked.IsValid()) DeleteOnClose(parked.Get());
}

// Claims every batch file directly in the folder path for deletion: each
// is opened without sharing and deleted when its handle closes. False, with
// nothing claimed, when one of them is open elsewhere: a command
// interpreter may be running it, so the folder is in use. Windows' cmd
// opens the batch again for every line: once it is claimed, cmd can no
// longer read it, and it ends the batch instead of reading from whatever
// might later be put under its name.
bool ClaimScripts(HANDLE folder, const RvString& path, const RvString& final,
                  std::vector<ScopedHandle>& claimed) {
  std::vector<Entry> entries;
  if (!ListHeld(folder, entries)) return false;
  for (const Entry& entry : entries) {
    if (entry.name.GetLength() < 4 || entry.name.Right(4).CompareNoCase(".bat") != 0) continue;
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const RvString script = path + "\\" + entry.name;
    ScopedHandle claim(CreateFileA(script, DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    RvString expected = final + "\\" + entry.name;
    expected.MakeUpper();
    if (!claim.IsValid() || FinalPathOf(claim.Get()) != expected) {
      claimed.clear();
      return false;
    }
    claimed.push_back(std::move(claim));
  }
  for (ScopedHandle& script : claimed) DeleteOnClose(script.Get());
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
  RvString own(ownRunFolder);
  if (own.Right(1) == "\\") own = own.Left(own.GetLength() - 1);
  std::vector<BYTE> ownOwner;
  {
    RvString final;
    const ScopedHandle held = HoldFolder(own, final);
    if (!held.IsValid()) return;
    ownOwner = OwnerOf(held.Get());
  }
  if (ownOwner.empty()) return;
  const RvString ownName = own.Mid(own.ReverseFind('\\') + 1);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((RvString(base) + "VDK*"), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const RvString name(found.cFileName);
    if (!IsRunFolderName(name) || name.Compare(ownName) == 0) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      continue;
    }
    const RvString path = RvString(base) + name;
    // Held from here on: it stays the folder that is judged and emptied.
    RvString final;
    ScopedHandle folder = HoldFolder(path, final);
    if (!folder.IsValid() || OwnerOf(folder.Get()) != ownOwner) continue;
    std::vector<RunRecordEntry> entries;
    if (!ReadRecord(path, entries) || !RunRecordProvesDead(entries, ProcessMayRun, nullptr)) {
      continue;
    }
    {
      std::vector<ScopedHandle> scripts;
      if (!ClaimScripts(folder.Get(), path, final, scripts)) continue;
    }  // the claimed scripts are deleted here
    RemoveHeldTree(path, final, std::move(folder), 16);
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) RemoveParkingName(path, final);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}
