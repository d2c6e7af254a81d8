// A fresh folder under the platform's temporary folder for one test, removed
// with everything in it when the test ends. Its path is given the way the
// launcher writes paths (backslashes; see folders/folders.h) and as the
// platform reads it back, which is the form MakePath records.
#ifndef VARDECK_TESTS_FOLDERS_FOLDERS_TEMP_FOLDER_H
#define VARDECK_TESTS_FOLDERS_FOLDERS_TEMP_FOLDER_H

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "folders/folders.h"
#include "tests/support/scoped_temp_folder.h"

namespace fs = std::filesystem;

// A launcher path (backslashes) in the form the host's file functions take.
inline fs::path HostPath(const std::string& launcherPath) {
#ifdef _WIN32
  return fs::path(launcherPath);
#else
  std::string p = launcherPath;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return fs::path(p);
#endif
}

// A launcher path as text for functions that take the host's form (RvFile).
inline std::string HostText(const std::string& launcherPath) {
  return HostPath(launcherPath).string();
}

// The launcher's form of the current directory.
inline std::string CurrentFolder() {
  char buffer[1024];
  const int length = PlatformFolderOperations().GetCurrentFolder(buffer, sizeof buffer);
  if (length == 0) throw std::runtime_error("current directory unreadable");
  return std::string(buffer, static_cast<std::size_t>(length));
}

class TempFolder {
 public:
  // name: the start of the folder's name; it may hold any character that a
  // folder name may hold.
  explicit TempFolder(const std::string& name = "vardeck test ") : folder_(name) {
    host = HostPath(folder_.path());
    // Read the folder's name back from the platform, as MakePath would.
    const fs::path before = fs::current_path();
    fs::current_path(host);
    path = CurrentFolder();
    fs::current_path(before);
  }

  std::string path;  // launcher form, no trailing backslash
  fs::path host;     // the host's form, for the host's file functions

 private:
  ScopedTempFolder folder_;  // made and removed by tests/support/scoped_temp_folder.h
};

inline void WriteTextFile(const std::string& launcherPath, const std::string& text) {
  std::ofstream out(HostPath(launcherPath), std::ios::binary);
  out << text;
}

inline std::string ReadTextFile(const std::string& launcherPath) {
  std::ifstream in(HostPath(launcherPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#endif
