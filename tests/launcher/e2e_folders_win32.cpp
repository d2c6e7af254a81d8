#include "tests/launcher/e2e_folders_win32.h"

#include <cstring>

#include "harness/folder_tree_win32.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

namespace e2e {

std::vector<std::string> NamesIn(const std::string& folder) { return FolderNames(folder); }

// C:\a\b.txt gives C:\a\. Without a backslash, npos plus 1 is 0 and the result is empty.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('\\') + 1); }

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ListTree(const std::string& folder, const std::string& prefix,
              std::vector<std::string>& files, std::vector<std::string>& folders) {
  WIN32_FIND_DATAA data;
  const ScopedFindHandle find(FindFirstFileA((folder + "*").c_str(), &data));
  if (!find.IsValid()) return;
  do {
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
    const std::string name = prefix + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      folders.push_back(name);
      ListTree(folder + data.cFileName + "\\", name + "\\", files, folders);
    } else {
      files.push_back(name);
    }
  } while (FindNextFileA(find.Get(), &data));
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Text that ends in CR LF gets no empty last line, while empty lines in between are kept.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char& ch : path) {
      if (ch == '/') ch = '\\';
    }
  }
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

}  // namespace e2e
