// vdarc's host file system on Windows: FindFirstFileW and the file times it
// reports, CreateDirectoryW. Host paths are UTF-8, as on Linux, and go to the
// system as UTF-16: every name is reached whatever the ANSI code page holds.
#include "platform/rv_windows.h"
#include "vdarc/vdarc_host.h"
#include "vdarc/vdarc_host_win32.h"

#include <algorithm>
#include <utility>

// Wraps the wide Win32 file calls in functions that take and return UTF-8, giving false and a
// readable error text on failure. Paths pass through HostWidePath on the way in, and names the
// system reports come back through Utf8FromWide or its strict form. Most error texts are built by
// Describe from the thread's last error, so it must run before cleanup calls that could change
// that value. HostInputFile and HostOutputFile each keep one handle between calls. An output is
// written under a temporary name, closed, and then moved over its final path, while Discard
// deletes what was not moved.
const char HostPathSeparator = '\\';

namespace {

// FILETIME counts 100 ns steps since 1601-01-01 UTC.
std::uint32_t UnixSeconds(const FILETIME& time) {
  const unsigned long long ticks =
      (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  const unsigned long long epoch = 116444736000000000ULL;
  // A time before 1970 becomes 0; without this test the unsigned subtraction below would wrap to a
  // huge value. A time 25,000,000 ticks after the epoch gives 2, as part seconds are dropped, and
  // times too late for 32 bits stay at the largest value.
  if (ticks < epoch) return 0;
  const unsigned long long seconds = (ticks - epoch) / 10000000ULL;
  return seconds > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(seconds);
}

// The system's text for an error code, without its trailing line break,
// and the code itself.
std::string SystemReason(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, hence the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed
  // for placeholders such as %1 in the message.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length && text ? Utf8FromWide(std::wstring(text, length)) : std::string();
  if (text) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                             reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "system error";
  return reason + " (error " + std::to_string(code) + ")";
}

// Reads the thread's last error, so call it directly after the failed system call, before closing
// or deleting anything.
std::string Describe(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + SystemReason(GetLastError());
}

// The path a handle leads to, without the \\?\ (or \\?\UNC\) prefix that
// GetFinalPathNameByHandleW gives. False with the system's error set.
bool FinalPath(HANDLE handle, std::string& path) {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, &buffer[0], static_cast<DWORD>(buffer.size()),
                                                 FILE_NAME_NORMALIZED);
  // On success length leaves out the terminating null; when the buffer is too small it is the size
  // needed. A length that reaches the buffer size therefore means that no path was delivered.
  if (length == 0 || length >= buffer.size()) return false;
  buffer.resize(length);
  path = Utf8FromWide(buffer);
  // The longer prefix is tested first because it also begins with the shorter one.
  // \\?\UNC\server\share\f becomes \\server\share\f; the second branch alone would leave
  // UNC\server\share\f. \\?\C:\f becomes C:\f.
  if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) {
    path = "\\\\" + path.substr(8);
  } else if (path.compare(0, 4, "\\\\?\\") == 0) {
    path = path.substr(4);
  }
  return true;
}

}  // namespace

// Converts in two passes: the first call measures, the second fills a string of just that size.
// The length is passed explicitly, so no terminating null is counted. An empty result stands for
// empty input as well as for a failed conversion.
std::wstring HostWidePath(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (wide <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], wide);
  return out;
}

bool Utf8FromWideStrict(const std::wstring& wide, std::string& utf8) {
  utf8.clear();
  if (wide.empty()) return true;
  // WC_ERR_INVALID_CHARS makes this measuring call fail on a lone surrogate instead of replacing
  // it. The fallback then converts leniently, so the caller has text to show but must not use it
  // as the name.
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    utf8 = Utf8FromWide(wide);
    return false;
  }
  utf8.assign(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), &utf8[0], bytes,
                      nullptr, nullptr);
  return true;
}

// The lenient counterpart of Utf8FromWideStrict, with the same measure-then-fill passes. The early
// return matters because the system call treats a length of 0 as an error.
std::string Utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], bytes, nullptr, nullptr);
  return out;
}

// Paths and arguments are UTF-8 already (vdarc_main_win32.cpp converts the
// command line): nothing to convert, as on POSIX.
std::string Utf8FromHost(const std::string& host) { return host; }
std::string HostFromUtf8(const std::string& utf8) { return utf8; }

bool HostFolderExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(HostWidePath(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path would
  // pass as a folder without the first test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Appends leaf names to both lists without clearing them, then sorts each whole list, so the order
// does not depend on the file system. After a failure the lists may hold part of the folder.
bool ListHostFolder(const std::string& folder, std::vector<std::string>& folders,
                    std::vector<std::string>& files, std::string& error) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(HostWidePath(folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    // A search that matches nothing is an empty folder and not an error: a drive's root has no "."
    // and ".." entries that would otherwise match.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    error = Describe("cannot read folder", folder);
    return false;
  }
  bool ok = true;
  do {
    std::string leaf;
    if (!Utf8FromWideStrict(data.cFileName, leaf)) {
      // A name with a lone UTF-16 surrogate has no UTF-8 form: it could be
      // neither named again nor stored.
      error = "a name that is not Unicode text (a lone surrogate): '" + folder + "\\" + leaf + "'";
      ok = false;
      break;
    }
    // In a do-while loop, continue still evaluates the condition, so the search moves on to the
    // next entry.
    if (leaf == "." || leaf == "..") continue;
    (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? folders : files).push_back(leaf);
  } while (FindNextFileW(find, &data));
  // FindNextFileW returns false both at the end and on failure, and only the last error tells them
  // apart. It is read before FindClose can change it, and only if the loop was not left by break,
  // when it would say nothing about the search.
  if (ok && GetLastError() != ERROR_NO_MORE_FILES) {
    error = Describe("cannot read folder", folder);
    ok = false;
  }
  FindClose(find);
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  return ok;
}

namespace {

// Fills file from the open handle: size, times, identity, real path.
bool FillFromHandle(HANDLE handle, const std::string& path, HostFile& file, std::string& error) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    error = Describe("cannot examine", path);
    return false;
  }
  // Folders get this far because ReadHostFileInfo opens with FILE_FLAG_BACKUP_SEMANTICS, which
  // lets CreateFileW open them.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = "not a file: '" + path + "'";
    return false;
  }
  // The system gives 64-bit values as two halves: high 1 and low 5 make 4294967301. The cast must
  // come before the shift, as shifting a 32-bit value by 32 is undefined.
  file.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  file.createdTime = UnixSeconds(info.ftCreationTime);
  file.writtenTime = UnixSeconds(info.ftLastWriteTime);
  file.accessedTime = UnixSeconds(info.ftLastAccessTime);
  // The volume's serial number and the file's index together identify a file whatever path leads
  // to it, so two hard links to one file get the same identity.
  file.identity.device = info.dwVolumeSerialNumber;
  file.identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  file.identity.known = true;
  return true;
}

}  // namespace

bool ReadHostFileInfo(const std::string& path, HostFile& file, std::string& error) {
  // One handle for everything: what is examined is what is resolved.
  ScopedHandle handle(CreateFileW(HostWidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.IsValid()) {
    error = Describe("cannot examine", path);
    return false;
  }
  if (!FillFromHandle(handle.Get(), path, file, error)) return false;
  if (!FinalPath(handle.Get(), file.realPath)) {
    error = Describe("cannot resolve", path);
    return false;
  }
  return true;
}

bool IsHostPathSeparator(char c) { return c == '\\' || c == '/'; }

// Makes only the last folder of the path; its parent must exist. The result tells a folder made
// here from one that was there before.
HostFolderMade MakeOneHostFolder(const std::string& folder, std::string& error) {
  if (folder.size() == 2 && folder[1] == ':') return HostFolderMade::Existed;  // a drive, not a folder
  if (CreateDirectoryW(HostWidePath(folder).c_str(), nullptr)) return HostFolderMade::Made;
  // Creating an existing folder can fail for another reason (access
  // denied at a drive's root, for example): a folder there is enough.
  if (GetLastError() == ERROR_ALREADY_EXISTS || HostFolderExists(folder)) return HostFolderMade::Existed;
  error = Describe("cannot create folder", folder);
  return HostFolderMade::Failed;
}

bool IsHostLink(const std::string& path) {
  WIN32_FIND_DATAW data;
  // FindFirstFileW describes a link itself and not its target, and puts the reparse tag in
  // dwReserved0. That field has a meaning only when the reparse attribute is set, so the attribute
  // is tested first below.
  HANDLE find = FindFirstFileW(HostWidePath(path).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  // Symbolic links and junctions; other reparse points (deduplicated or
  // cloud files, for example) are the files they stand for.
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool ResolveHostPath(const std::string& path, std::string& resolved, std::string& error) {
  // Access 0 is enough to ask for the final path and needs no right to read the content. Links are
  // followed here, so resolved names the target, and the backup flag lets folders be resolved too.
  ScopedHandle file(CreateFileW(HostWidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.IsValid() || !FinalPath(file.Get(), resolved)) {
    error = Describe("cannot resolve", path);
    return false;
  }
  return true;
}

void RemoveHostFile(const std::string& path) { DeleteFileW(HostWidePath(path).c_str()); }

void RemoveHostFolder(const std::string& path) { RemoveDirectoryW(HostWidePath(path).c_str()); }

// Creates the file and writes all of bytes, or leaves no file behind. With replace, an existing
// file is emptied on opening, so a later failure removes it altogether. Without replace, an
// existing file is an error and stays untouched.
bool WriteHostFile(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                   bool replace, std::string& error) {
  ScopedHandle file(CreateFileW(HostWidePath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    // Kept in a variable because the code is compared twice and then described, while building the
    // message could disturb the last error.
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
      error = "'" + path + "' exists already";
    } else {
      error = "cannot create '" + path + "': " + SystemReason(code);
    }
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    // WriteFile takes a 32-bit count, so the size is capped at 1 MiB before the cast can cut it.
    // 2,621,440 bytes go out as two pieces of 1,048,576 and one of 524,288.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
    DWORD n = 0;
    if (!WriteFile(file.Get(), bytes + done, piece, &n, nullptr) || n == 0) {
      // A write that succeeds but takes no bytes may leave no error code. Setting one keeps the
      // message from reporting success as the reason, and stopping here keeps the loop from
      // running forever.
      if (n == 0 && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DISK_FULL);
      error = Describe("cannot write", path);
      // The message is complete by now, so these calls may change the last error. Closing comes
      // first because the file was opened without sharing, and deleting it through its path would
      // fail while the handle is open.
      file.Close();
      RemoveHostFile(path);
      return false;
    }
    done += n;
  }
  if (!file.Close()) {
    error = Describe("cannot write", path);
    RemoveHostFile(path);
    return false;
  }
  return true;
}

// Windows has no executable permission bit to set, so this succeeds without doing anything.
bool MarkHostFileExecutable(const std::string&, std::string&) { return true; }

namespace {

// Writes size bytes at the file pointer; false with the system's error set.
bool WriteAll(HANDLE file, const void* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
    DWORD n = 0;
    if (!WriteFile(file, static_cast<const char*>(bytes) + done, piece, &n, nullptr) || n == 0) {
      // Callers build their message from the last error, so a write of no bytes must leave one
      // behind.
      if (n == 0 && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += n;
  }
  return true;
}

// The offset counts from where method says: FILE_BEGIN for a position in the file, FILE_END with 0
// for its end.
bool SeekTo(HANDLE file, std::uint64_t offset, DWORD method) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, to, nullptr, method) != 0;
}

}  // namespace

bool HostInputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  // Tested first for the sake of the message: without the backup flag CreateFileW refuses a folder
  // with a plain access error.
  if (HostFolderExists(path)) {
    error = "cannot read '" + path + "': it is a folder";
    return false;
  }
  // Shared for writing too: make-setup reads back its own temporary file.
  ScopedHandle file(CreateFileW(HostWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.IsValid()) {
    error = Describe("cannot open", path);
    return false;
  }
  // The member takes over the handle only after a successful open, so a failed one leaves the
  // earlier handle in place.
  handle_ = std::move(file);
  return true;
}

// Opens the real path recorded in the listing, but names the listed path in messages. The open
// handle is examined again and IsStillListedFile compares the result with the listing, so the file
// judged is the very one Read will use.
bool HostInputFile::OpenListed(const HostFile& listed, std::string& error) {
  path_ = listed.path;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link put in place of the file is
  // opened itself, not followed, and then is not the listed file.
  handle_ = ScopedHandle(CreateFileW(HostWidePath(listed.realPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle_.IsValid()) {
    error = Describe("cannot open", listed.path);
    return false;
  }
  const HANDLE file = handle_.Get();
  HostFile now;
  if (!FillFromHandle(file, listed.path, now, error)) return false;
  BY_HANDLE_FILE_INFORMATION info;
  // The reparse attribute alone does not make a link, since deduplicated or cloud files carry it
  // too. IsHostLink decides by the tag.
  const bool link = GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    IsHostLink(listed.realPath);
  return IsStillListedFile(listed, now, link, error);
}

// Fills the buffer as far as the file goes. True with got below size means the end was reached:
// asking for 100 bytes with 30 left gives true and got 30.
bool HostInputFile::Read(void* buffer, std::size_t size, std::size_t& got, std::string& error) {
  got = 0;
  while (got < size) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 20));
    DWORD n = 0;
    if (!ReadFile(handle_.Get(), static_cast<char*>(buffer) + got, piece, &n, nullptr)) {
      error = Describe("cannot read", path_);
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  return true;
}

// Moving past the end is no error to the system; the next Read then returns true with got 0.
bool HostInputFile::Seek(std::uint64_t offset, std::string& error) {
  if (!SeekTo(handle_.Get(), offset, FILE_BEGIN)) {
    error = Describe("cannot read", path_);
    return false;
  }
  return true;
}

HostOutputFile::~HostOutputFile() { Discard(); }

unsigned long HostOutputFile::ProcessId() { return GetCurrentProcessId(); }

// CREATE_NEW tests for the name and creates the file in one step, so two processes cannot both get
// it. On failure exists tells a taken name from other causes; on success it is not touched. The
// handle shares reading only, so the file cannot be renamed or deleted by path until it is closed.
bool HostOutputFile::OpenNew(bool& exists, std::string& error) {
  ScopedHandle file(CreateFileW(HostWidePath(temporary_).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.IsValid()) {
    handle_ = std::move(file);
    return true;
  }
  const DWORD code = GetLastError();
  exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
  error = "cannot create '" + path_ + "': " + SystemReason(code);
  return false;
}

bool HostOutputFile::Write(const void* bytes, std::size_t size, std::string& error) {
  if (!WriteAll(handle_.Get(), bytes, size)) {
    error = Describe("cannot write", path_);
    return false;
  }
  // Counts appended bytes only, and only once the whole block is written.
  size_ += size;
  return true;
}

// Overwrites earlier bytes and returns to the end, so that Write goes on appending. After 100
// bytes, WriteAt(0, ...) with 8 bytes leaves the next Write at 100. size_ is not changed, so the
// range must lie within what is already written.
bool HostOutputFile::WriteAt(std::uint64_t offset, const void* bytes, std::size_t size, std::string& error) {
  if (!SeekTo(handle_.Get(), offset, FILE_BEGIN) || !WriteAll(handle_.Get(), bytes, size) ||
      !SeekTo(handle_.Get(), 0, FILE_END)) {
    error = Describe("cannot write", path_);
    return false;
  }
  return true;
}

bool HostOutputFile::CloseHandleOnly() { return handle_.Close(); }

bool HostOutputFile::CloseAndReplace(std::string& error) {
  // The open handle does not share deletion, which a rename needs, so the move below would fail
  // before this close.
  if (!CloseHandleOnly()) {
    error = Describe("cannot write", path_);
    return false;
  }
  // Copying is not allowed as a fallback, so both names must be on the same volume. If the move
  // fails, temporary_ stays set and Discard can still delete the file.
  if (!MoveFileExW(HostWidePath(temporary_).c_str(), HostWidePath(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = Describe("cannot create", path_);
    return false;
  }
  return true;
}

// Closes before deleting, as the open handle would block the deletion. Clearing the name means
// that a second call, such as the destructor's, deletes nothing.
void HostOutputFile::Discard() {
  CloseHandleOnly();
  if (!temporary_.empty()) RemoveHostFile(temporary_);
  temporary_.clear();
}

// No file without a name is made here; OpenNew creates a named one.
bool HostOutputFile::OpenAnonymous() { return false; }

bool HostOutputFile::ProcessAlive(unsigned long id) {
  const ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id)));
  // Any other failure, such as access denied, means that the process exists but cannot be opened,
  // so it counts as alive.
  if (!process.IsValid()) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  // A process handle becomes signaled when the process ends. A wait of 0 ms that times out
  // therefore means it is still running.
  return WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
}

bool HostOutputFile::Replaceable(const std::string& path, std::string& error) {
  const DWORD attributes = GetFileAttributesW(HostWidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  // Stays null for a regular file, and otherwise names the obstacle for the message. A path that
  // does not exist has already returned true.
  const char* what = nullptr;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    what = "a folder";
  } else if (IsHostLink(path)) {
    what = "a symbolic link";
  } else {
    ScopedHandle file(CreateFileW(HostWidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  0, nullptr));
    if (file.IsValid() && GetFileType(file.Get()) != FILE_TYPE_DISK) what = "a device";
  }
  if (!what) return true;
  error = "'" + path + "' is " + what + "; vdarc replaces only a regular file (name another output)";
  return false;
}

bool HostStderrIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle, so output redirected to a file or pipe gives
  // false. The mode itself is not used.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

unsigned HostUsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  unsigned count = 0;
  // Each step clears the lowest set bit, so the loop runs once per usable processor: 1011 becomes
  // 1010, 1000, then 0, which counts 3. A result of 0 means that the mask could not be read.
  for (; process != 0; process &= process - 1) ++count;
  return count;
}
