// A fresh folder under the temporary folder for one test, removed with all
// its contents when the test ends (tests of the demo programs and of the
// hardening helpers; Windows only).
#ifndef VARDECK_TESTS_LAUNCHER_DEMO_TEMP_FOLDER_H
#define VARDECK_TESTS_LAUNCHER_DEMO_TEMP_FOLDER_H

#include <string>

#include "platform/rv_windows.h"
#include "tests/support/folder_tree_win32.h"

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
  ~TempFolder() { RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string Child(const char* name) const { return path_ + "\\" + name; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

#endif
