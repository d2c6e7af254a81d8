// A fresh folder under the temporary folder for one test, removed with all
// its contents when the test ends (tests of the demo programs and of the
// hardening helpers; Windows only).
#ifndef VARDECK_TESTS_LAUNCHER_DEMO_TEMP_FOLDER_H
#define VARDECK_TESTS_LAUNCHER_DEMO_TEMP_FOLDER_H

#include <string>

#include "platform/rv_windows.h"

class TempFolder {
 public:
  // prefix names the folder ("<prefix> <process id> <counter>"); blanks in
  // it are welcome, they are part of what the tests exercise.
  explicit TempFolder(const char* prefix) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + prefix + " " + std::to_string(GetCurrentProcessId()) + " " +
            std::to_string(counter_++);
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TempFolder() { Remove(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string Child(const char* name) const { return path_ + "\\" + name; }

 private:
  static void Remove(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = path + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Remove(child);
        } else {
          SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileA(child.c_str());
        }
      } while (FindNextFileA(find, &data));
      FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
  }

  static inline int counter_ = 0;
  std::string path_;
};

#endif
