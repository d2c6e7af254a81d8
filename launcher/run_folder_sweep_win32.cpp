// The run folder's record and the removal of dead run folders (Windows).

#include <cstring>
#include <vector>

#include "launcher/hardening.h"
#include "launcher/process_facts.h"
#include "launcher/run_folder.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

namespace {

bool WriteWhole(HANDLE file, const RvString& text) {
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(text.GetLength());
  return WriteFile(file, static_cast<const char*>(text), size, &written, nullptr) &&
         written == size;
}

// What the platform tells of the process under processId.
ProcessProbe ProbeProcess(std::uint32_t processId) {
  ProcessProbe probe;
  const ScopedHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId)));
  if (!process.IsValid()) {
    probe.openError = GetLastError();
    return probe;
  }
  probe.opened = true;
  probe.startTime = ProcessStartTime(process.Get());
  DWORD code = 0;
  probe.exitCodeRead = GetExitCodeProcess(process.Get(), &code) != FALSE;
  probe.stillActive = code == STILL_ACTIVE;
  return probe;
}

bool RecordedProcessMayRun(std::uint32_t processId, std::uint64_t startTime, void*) {
  if (processId == 0) return false;
  return ProcessMayRun(processId, startTime, ProbeProcess(processId));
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
      DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL |
          (directory ? FILE_LIST_DIRECTORY : FILE_WRITE_ATTRIBUTES),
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

// The record of the run folder path, read whole into text (it is small);
// false when it cannot be opened or read, or is larger than text.
bool ReadRecord(const RvString& path, char* text, DWORD size, DWORD& got) {
  const ScopedHandle file(CreateFileA((path + "\\" + RunRecordName), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.IsValid()) return false;
  got = 0;
  return ReadFile(file.Get(), text, size, &got, nullptr) && got < size;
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
bool ClaimScripts(const std::vector<Entry>& entries, const RvString& path, const RvString& final,
                  std::vector<ScopedHandle>& claimed) {
  for (const Entry& entry : entries) {
    if (!IsBatchFileName(entry.name) || (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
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

// The entries of a folder as the judgement takes them.
std::vector<FolderEntry> AsListing(const std::vector<Entry>& entries) {
  std::vector<FolderEntry> listing;
  listing.reserve(entries.size());
  for (const Entry& entry : entries) {
    listing.push_back({entry.name, (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                       (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0});
  }
  return listing;
}

bool IsRecord(const RvString& name) { return name.CompareNoCase(RunRecordName) == 0; }

// The system's last start as a file time: now less the time since then.
std::uint64_t BootTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t time = static_cast<std::uint64_t>(now.dwHighDateTime) << 32 |
                             now.dwLowDateTime;
  const std::uint64_t up = static_cast<std::uint64_t>(GetTickCount64()) * 10000;
  return up < time ? time - up : 0;
}

// One sweep: the hooks, and the steps that remove an entry.
class Sweep {
 public:
  explicit Sweep(const SweepHooks& hooks) : hooks_(hooks) {}

  // Removes everything in the held folder at path (whose FinalPathOf is
  // final, and whose entries are `entries`) but its record. The tree is
  // walked without recursion: each folder below is held while its own
  // entries go, then marked for deletion and closed, which removes it
  // once it is empty. What cannot be checked stays, and with it the
  // folders above it.
  void EmptyHeld(const RvString& path, const RvString& final, std::vector<Entry> entries) {
    struct Level {
      RvString path;
      RvString final;
      ScopedHandle handle;  // nothing for the root, which the caller holds
      std::vector<Entry> entries;
      std::size_t next = 0;
    };
    std::vector<Level> levels;
    levels.push_back({path, final, ScopedHandle(), std::move(entries), 0});
    while (!levels.empty()) {
      if (levels.back().next == levels.back().entries.size()) {
        if (levels.back().handle.IsValid()) DeleteOnClose(levels.back().handle.Get());
        levels.pop_back();  // closes the folder: it goes once it is empty
        continue;
      }
      const std::size_t depth = levels.size();
      const Entry entry = levels.back().entries[levels.back().next++];
      if (depth == 1 && IsRecord(entry.name)) continue;
      if (hooks_.between) hooks_.between(hooks_.context);
      const RvString child = levels.back().path + "\\" + entry.name;
      RvString childFinal = levels.back().final + "\\" + entry.name;
      childFinal.MakeUpper();
      const bool isFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      ScopedHandle handle = OpenOwnForDeletion(child, childFinal, isFolder);
      if (!handle.IsValid()) continue;
      if (hooks_.checked) hooks_.checked(child, hooks_.context);
      if (isFolder) {
        std::vector<Entry> inner;
        if (!ListHeld(handle.Get(), inner)) continue;
        levels.push_back({child, childFinal, std::move(handle), std::move(inner), 0});
        continue;
      }
      if (entry.attributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes =
            (entry.attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle.Get(), FileBasicInfo, &basic, sizeof basic);
      }
      DeleteOnClose(handle.Get());
    }
  }

  // Deletes the file at path when it is what its name says (expected, in
  // FinalPathOf form), through its own handle.
  void RemoveFile(const RvString& path, const RvString& expected) {
    ScopedHandle file = OpenOwnForDeletion(path, expected, false);
    if (!file.IsValid()) return;
    if (hooks_.checked) hooks_.checked(path, hooks_.context);
    DeleteOnClose(file.Get());
  }

  void Between() {
    if (hooks_.between) hooks_.between(hooks_.context);
  }

 private:
  const SweepHooks& hooks_;
};

// Judges the run folder path and acts on the verdict.
void SweepFolder(Sweep& sweep, const RvString& path, const std::vector<BYTE>& ownOwner,
                 std::uint64_t bootTime) {
  // Held from here on: it stays the folder that is judged and emptied.
  RvString final;
  ScopedHandle folder = HoldFolder(path, final);
  if (!folder.IsValid()) return;
  std::vector<Entry> entries;
  if (!ListHeld(folder.Get(), entries)) return;
  RunFolderFacts facts;
  facts.ownerMatches = OwnerOf(folder.Get()) == ownOwner;
  facts.listing = AsListing(entries);
  facts.bootTime = bootTime;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(folder.Get(), &information)) {
    facts.createdAt = static_cast<std::uint64_t>(information.ftCreationTime.dwHighDateTime) << 32 |
                      information.ftCreationTime.dwLowDateTime;
  }
  char record[256];
  for (const Entry& entry : entries) {
    if (!IsRecord(entry.name)) continue;
    facts.record = RunFolderFacts::Record::Unreadable;
    DWORD got = 0;
    if (ReadRecord(path, record, sizeof record, got)) {
      facts.record = RunFolderFacts::Record::Read;
      facts.recordText = record;
      facts.recordLength = got;
    }
  }
  const SweepVerdict verdict = JudgeRunFolder(facts, RecordedProcessMayRun, nullptr);
  if (verdict == SweepVerdict::Leave) return;
  {
    std::vector<ScopedHandle> scripts;
    if (!ClaimScripts(entries, path, final, scripts)) return;
  }  // the claimed scripts are deleted here
  sweep.EmptyHeld(path, final, std::move(entries));
  if (verdict != SweepVerdict::Remove) return;
  // Everything else has gone as far as it could: the record goes last, and
  // only when nothing else is left, so that a sweep that stopped before
  // resumes with the next run.
  std::vector<Entry> left;
  if (!ListHeld(folder.Get(), left)) return;
  for (const Entry& entry : left) {
    if (!IsRecord(entry.name)) return;
  }
  sweep.Between();
  if (!left.empty()) {
    RvString recordFinal = final + "\\" + RunRecordName;
    recordFinal.MakeUpper();
    sweep.RemoveFile(path + "\\" + RunRecordName, recordFinal);
  }
  DeleteOnClose(folder.Get());  // takes effect once it is empty and closed
  folder.Close();
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) RemoveParkingName(path, final);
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

void SweepDeadRunFolders(const char* base, const char* ownRunFolder, const SweepHooks& hooks) {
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
  const std::uint64_t bootTime = BootTime();
  Sweep sweep(hooks);

  WIN32_FIND_DATAA found;
  const ScopedFindHandle search(FindFirstFileA((RvString(base) + "VDK*"), &found));
  if (!search.IsValid()) return;
  do {
    const RvString name(found.cFileName);
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (isLink) continue;
    if (isFolder && IsRunFolderName(name) && name.Compare(ownName) != 0) {
      SweepFolder(sweep, RvString(base) + name, ownOwner, bootTime);
    }
  } while (FindNextFileA(search.Get(), &found));
}
