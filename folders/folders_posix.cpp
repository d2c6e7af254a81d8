/*
 * Runs the folder operations on a POSIX host, turning backslash names into slash form before each
 * system call and the current directory back again, so that a path from GetCurrentFolder can be
 * passed to ChangeFolder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "folders/folders.h"

namespace {

// Backslash paths, as the launcher writes them, in the host's form.
std::string HostPath(const char* name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool IsDriveName(const char* name) {
  return name[0] != '\0' && name[1] == ':' && name[2] == '\0';
}

class PosixFolderOperations final : public FolderOperations {
 public:
  bool Exists(const char* name) override {
    struct stat info;
    return stat(HostPath(name).c_str(), &info) == 0;
  }

  bool IsTaken(const char* name) override {
    struct stat info;
    if (stat(HostPath(name).c_str(), &info) == 0) return true;
    // ENOTDIR means that something above the name is not a folder, so the name cannot exist;
    // EACCES, for example, proves nothing and counts as taken.
    return errno != ENOENT && errno != ENOTDIR;
  }

  int GetCurrentFolder(char* buffer, int size) override {
    // With size 256 a path of 255 characters fits beside its terminator; one more makes getcwd
    // fail.
    if (size <= 0 || getcwd(buffer, static_cast<std::size_t>(size)) == nullptr) return 0;
    for (char* c = buffer; *c != '\0'; ++c) {
      if (*c == '/') *c = '\\';
    }
    return static_cast<int>(std::strlen(buffer));
  }

  bool ChangeFolder(const char* name) override {
    // There are no drives here; a drive name never means a folder "C:".
    if (IsDriveName(name)) return false;
    return chdir(HostPath(name).c_str()) == 0;
  }

  void CreateFolder(const char* name) override { mkdir(HostPath(name).c_str(), 0777); }

  bool CreateNewFolder(const char* name) override {
    // mkdir fails on an existing name, so success proves that this call made the folder.
    return mkdir(HostPath(name).c_str(), 0777) == 0;
  }

  bool RemoveFolder(const char* name) override { return rmdir(HostPath(name).c_str()) == 0; }
};

}  // namespace

FolderOperations& PlatformFolderOperations() {
  static PosixFolderOperations operations;
  return operations;
}
