// Whether a folder is empty, through the ANSI functions (so that a name of
// any character of the ANSI code page is read as the launcher writes it).
// Windows only.
#ifndef VARDECK_TESTS_LAUNCHER_EMPTY_FOLDER_WIN32_H
#define VARDECK_TESTS_LAUNCHER_EMPTY_FOLDER_WIN32_H

#include <cstring>
#include <string>

#include "platform/rv_windows.h"

// True when folder (with or without its trailing backslash) holds nothing
// but "." and "..", or cannot be listed at all (it does not exist).
inline bool IsEmptyFolder(std::string folder) {
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) {
      empty = false;
    }
  } while (empty && FindNextFileA(find, &data));
  FindClose(find);
  return empty;
}

#endif
