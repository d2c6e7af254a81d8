// vdarc's host file system on Windows: FindFirstFileA and the file times it
// reports, CreateDirectoryA.
#include "platform/rv_windows.h"
#include "tools/vdarc_host.h"

// Does the file system work through the ANSI Windows calls. ListHostFiles confirms the folder and
// then lets ListBelow recurse, while ReadHostFileInfo looks up a single path; both convert the
// find record with Fill. Failures return false with a message in error, often carrying the
// GetLastError code.
const char HostPathSeparator = '\\';

namespace {

// FILETIME counts 100 ns steps since 1601-01-01 UTC.
std::uint32_t UnixSeconds(const FILETIME& time) {
  const unsigned long long ticks =
      (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The tick count at 1970-01-01. Earlier times must return 0 before the unsigned subtraction,
  // which would wrap. One second after it, 10000000 ticks remain and give 1.
  const unsigned long long epoch = 116444736000000000ULL;
  if (ticks < epoch) return 0;
  const unsigned long long seconds = (ticks - epoch) / 10000000ULL;
  return seconds > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(seconds);
}

std::string Describe(const std::string& what, const std::string& path) {
  return what + " '" + path + "' (error " + std::to_string(GetLastError()) + ")";
}

// Leaves name and path alone; callers set those. The size comes in two halves: high 1 and low 0
// mean 4294967296 bytes.
void Fill(HostFile& file, const WIN32_FIND_DATAA& data) {
  file.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  file.createdTime = UnixSeconds(data.ftCreationTime);
  file.writtenTime = UnixSeconds(data.ftLastWriteTime);
  file.accessedTime = UnixSeconds(data.ftLastAccessTime);
}

bool ListBelow(const std::string& folder, const std::string& prefix,
               std::vector<HostFile>& files, std::string& error) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    // No match at all, not even "." or "..", counts as an empty folder, as in an empty drive root.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    error = Describe("cannot read folder", folder);
    return false;
  }
  bool ok = true;
  do {
    const std::string leaf = data.cFileName;
    if (leaf == "." || leaf == "..") continue;
    const std::string path = folder + "\\" + leaf;
    const std::string name = prefix.empty() ? leaf : prefix + "\\" + leaf;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!ListBelow(path, name, files, error)) {
        ok = false;
        break;
      }
    } else {
      HostFile file;
      file.name = name;
      file.path = path;
      Fill(file, data);
      files.push_back(file);
    }
  } while (FindNextFileA(find, &data));
  // FindNextFileA returns false both at the end and on failure, and only the error code tells them
  // apart. It must be read before FindClose. After a break, ok is false and the message already
  // set is kept.
  if (ok && GetLastError() != ERROR_NO_MORE_FILES) {
    error = Describe("cannot read folder", folder);
    ok = false;
  }
  FindClose(find);
  return ok;
}

}  // namespace

bool ListHostFiles(const std::string& folder, std::vector<HostFile>& files, std::string& error) {
  // Needed first because ListBelow accepts "file not found" as an empty folder.
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = Describe("cannot read folder", folder);
    return false;
  }
  return ListBelow(folder, "", files, error);
}

bool ReadHostFileInfo(const std::string& path, HostFile& file, std::string& error) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    error = Describe("cannot examine", path);
    return false;
  }
  // The record is already copied into data, so the handle can be closed before it is used.
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = "not a file: '" + path + "'";
    return false;
  }
  Fill(file, data);
  return true;
}

bool MakeHostFolders(const std::string& folder, std::string& error) {
  // For "C:\a\b" the prefixes are "C:", which is skipped, then "C:\a" and "C:\a\b".
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '\\' && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (part.size() == 2 && part[1] == ':') continue;  // a drive, not a folder
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      // Creation can fail with another code, such as access denied, although the folder exists, so
      // its attributes decide.
      const DWORD attributes = GetFileAttributesA(part.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = Describe("cannot create folder", part);
        return false;
      }
    }
  }
  // "Already exists" also covers a plain file of that name, which is caught here.
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = "not a folder: '" + folder + "'";
    return false;
  }
  return true;
}

// The result is ignored: Extract calls this while it is already reporting another failure.
void RemoveHostFile(const std::string& path) { DeleteFileA(path.c_str()); }
