/*
 * Runs the folder operations through the Windows ANSI calls, which take backslash paths and drive
 * names unchanged; the object holds no state, but the current directory it changes belongs to the
 * whole process.
 */
#include "folders/folders.h"
#include "platform/rv_windows.h"

namespace {

class Win32FolderOperations final : public FolderOperations {
 public:
  bool Exists(const char* name) override {
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
  }

  bool IsTaken(const char* name) override {
    if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return true;
    // Read at once, since a later API call could overwrite the error code.
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }

  int GetCurrentFolder(char* buffer, int size) override {
    if (size <= 0) return 0;
    // The result is the length on success and the size needed (terminator
    // included) when the buffer is too small.
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
    // With size 256, a 255-character path returns 255 and passes; a 256-character one returns 257
    // and gives 0.
    if (length == 0 || length >= static_cast<DWORD>(size)) return 0;
    return static_cast<int>(length);
  }

  bool ChangeFolder(const char* name) override { return SetCurrentDirectoryA(name) != 0; }

  void CreateFolder(const char* name) override { CreateDirectoryA(name, nullptr); }

  bool CreateNewFolder(const char* name) override { return CreateDirectoryA(name, nullptr) != 0; }

  bool RemoveFolder(const char* name) override { return RemoveDirectoryA(name) != 0; }
};

}  // namespace

FolderOperations& PlatformFolderOperations() {
  static Win32FolderOperations operations;
  return operations;
}
