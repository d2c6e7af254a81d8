// Folder trees in tests and benchmarks: what a folder holds, whether it is
// empty, and taking away what is in it. Through the ANSI functions, so that
// a name of any character of the ANSI code page is read as the launcher
// writes it. Windows only.
#ifndef VARDECK_HARNESS_FOLDER_TREE_WIN32_H
#define VARDECK_HARNESS_FOLDER_TREE_WIN32_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

namespace folder_tree_detail {

inline std::string WithBackslash(std::string folder) {
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

inline bool IsDotName(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace folder_tree_detail

// The names directly in folder (with or without its trailing backslash),
// "." and ".." left out, sorted; empty when it cannot be listed.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const ScopedFindHandle find(
      FindFirstFileA((folder_tree_detail::WithBackslash(folder) + "*").c_str(), &data));
  if (!find.IsValid()) return names;
  do {
    if (!folder_tree_detail::IsDotName(data.cFileName)) names.push_back(data.cFileName);
  } while (FindNextFileA(find.Get(), &data));
  std::sort(names.begin(), names.end());
  return names;
}

// True when folder (with or without its trailing backslash) holds nothing
// but "." and "..", or cannot be listed at all (it does not exist).
inline bool IsEmptyFolder(const std::string& folder) {
  WIN32_FIND_DATAA data;
  const ScopedFindHandle find(
      FindFirstFileA((folder_tree_detail::WithBackslash(folder) + "*").c_str(), &data));
  if (!find.IsValid()) return true;
  bool empty = true;
  do {
    if (!folder_tree_detail::IsDotName(data.cFileName)) empty = false;
  } while (empty && FindNextFileA(find.Get(), &data));
  return empty;
}

// What folder (with or without its trailing backslash) holds, one path
// relative to it a line, folders with a trailing backslash, for the message
// of a check that found something left; "(empty)" or "(does not exist)".
inline std::string TreeListing(const std::string& folder, const std::string& below = "") {
  const std::string base = folder_tree_detail::WithBackslash(folder);
  WIN32_FIND_DATAA data;
  const ScopedFindHandle find(FindFirstFileA((base + below + "*").c_str(), &data));
  if (!find.IsValid()) return below.empty() ? "(does not exist)\n" : "";
  std::string listing;
  do {
    if (folder_tree_detail::IsDotName(data.cFileName)) continue;
    const std::string path = below + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      listing += "  " + path + "\\\n" + TreeListing(folder, path + "\\");
    } else {
      listing += "  " + path + "\n";
    }
  } while (FindNextFileA(find.Get(), &data));
  if (below.empty() && listing.empty()) return "(empty)\n";
  return listing;
}

// Removes everything below folder (with or without its trailing backslash),
// read-only files too, and keeps the folder itself. What cannot be removed
// (a file held open) stays.
inline void EmptyFolder(const std::string& folder) {
  const std::string base = folder_tree_detail::WithBackslash(folder);
  WIN32_FIND_DATAA data;
  const ScopedFindHandle find(FindFirstFileA((base + "*").c_str(), &data));
  if (!find.IsValid()) return;
  do {
    if (folder_tree_detail::IsDotName(data.cFileName)) continue;
    const std::string path = base + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      EmptyFolder(path);
      RemoveDirectoryA(path.c_str());
    } else {
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path.c_str());
    }
  } while (FindNextFileA(find.Get(), &data));
}

// Removes folder with everything in it.
inline void RemoveTree(const std::string& folder) {
  EmptyFolder(folder);
  RemoveDirectoryA(folder.c_str());
}

#endif
