// A simulated Windows disk for the folder operations: drives, folders and
// files held as full paths ("C:\Temp\x"), one current directory, and a bare
// drive name ("D:") that leads to the root of another drive, as Win32 does
// when no directory is remembered for that drive. Names are resolved the
// Win32 way for the forms the launcher uses: "X:", "X:\...", "\...", ".",
// "..", and names relative to the current directory.
#ifndef VARDECK_TESTS_FOLDERS_FOLDERS_FAKE_DISK_H
#define VARDECK_TESTS_FOLDERS_FOLDERS_FAKE_DISK_H

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "folders/folders.h"

class FakeDisk final : public FolderOperations {
 public:
  std::set<std::string> folders;        // roots are "C:\"
  std::set<std::string> files;
  std::set<std::string> refuseCreate;   // full paths whose creation fails
  std::string current = "C:\\";
  std::vector<std::string> created;     // in order of creation
  std::vector<std::string> removed;
  std::vector<std::string> existenceTests;  // every name handed to Exists
  int folderChanges = 0;   // ChangeFolder calls
  int creations = 0;       // CreateFolder and CreateNewFolder calls

  void AddFolders(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) folders.insert(p);
  }

  // The full path that name stands for, "" when it is not a valid name.
  std::string Resolve(const char* name) const {
    std::string n(name);
    if (n.empty()) return "";
    if (n.size() >= 2 && n[1] == ':') {
      if (!std::isalpha(static_cast<unsigned char>(n[0]))) return "";
      const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
      if (n.size() == 2) {
        return drive == current[0] ? current : std::string(1, drive) + ":\\";
      }
      if (n[2] != '\\') return "";  // drive-relative names are not used
      n[0] = drive;
      return Valid(n) ? Trim(n) : "";
    }
    if (n[0] == '\\') return Valid(n) ? Trim(current.substr(0, 2) + n) : "";
    if (n == ".") return current;
    if (n == "..") return Parent(current);
    if (!Valid(n)) return "";
    return Trim(current.back() == '\\' ? current + n : current + "\\" + n);
  }

  bool Exists(const char* name) override {
    existenceTests.push_back(name);
    const std::string p = Resolve(name);
    return !p.empty() && (folders.count(p) != 0 || files.count(p) != 0);
  }

  int GetCurrentFolder(char* buffer, int size) override {
    if (static_cast<int>(current.size()) >= size) return 0;
    std::memcpy(buffer, current.c_str(), current.size() + 1);
    return static_cast<int>(current.size());
  }

  bool ChangeFolder(const char* name) override {
    ++folderChanges;
    const std::string p = Resolve(name);
    if (p.empty() || folders.count(p) == 0) return false;
    current = p;
    return true;
  }

  void CreateFolder(const char* name) override { Create(name); }

  bool CreateNewFolder(const char* name) override { return Create(name); }

  bool Create(const char* name) {
    ++creations;
    const std::string p = Resolve(name);
    if (p.empty() || p.size() <= 3 || folders.count(p) != 0 || files.count(p) != 0) return false;
    if (folders.count(Parent(p)) == 0 || refuseCreate.count(p) != 0) return false;
    folders.insert(p);
    created.push_back(p);
    return true;
  }

  bool RemoveFolder(const char* name) override {
    const std::string p = Resolve(name);
    if (p.empty() || folders.count(p) == 0 || p == current) return false;
    for (const std::string& f : folders) {
      if (f.size() > p.size() && f.compare(0, p.size() + 1, p + "\\") == 0) return false;
    }
    folders.erase(p);
    removed.push_back(p);
    return true;
  }

  static std::string Parent(const std::string& p) {
    if (p.size() <= 3) return p;  // a root is its own parent
    const std::size_t cut = p.rfind('\\');
    return cut <= 2 ? p.substr(0, 3) : p.substr(0, cut);
  }

 private:
  // Empty components are not allowed (a final backslash is). Other colons
  // are, as some file systems take them in names: the launcher must not
  // rely on the platform to refuse them.
  static bool Valid(const std::string& n) { return n.find("\\\\") == std::string::npos; }
  static std::string Trim(std::string p) {
    while (p.size() > 3 && p.back() == '\\') p.pop_back();
    return p;
  }
};

#endif
