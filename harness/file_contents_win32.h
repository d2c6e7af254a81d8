// A whole file's bytes, read or written in one go, for tests and benchmarks
// that look at what the launcher wrote or plant files of their own. Through
// the ANSI functions, as the launcher names its files. Windows only.
#ifndef VARDECK_HARNESS_FILE_CONTENTS_WIN32_H
#define VARDECK_HARNESS_FILE_CONTENTS_WIN32_H

#include <string>

#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

// Every byte of the file at path (opened sharing reading and writing, so a
// file that another program still writes can be read); empty when it cannot
// be opened.
inline std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  const ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr));
  if (!file.IsValid()) return bytes;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

// Creates or empties the file at path and writes bytes into it; false when
// it cannot be created or not all bytes were written.
inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  ScopedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file.IsValid()) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const bool closed = file.Close();
  return ok && closed && written == bytes.size();
}

#endif
