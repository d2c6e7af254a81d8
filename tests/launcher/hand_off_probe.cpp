// A program started in the front end's place by the hand-off tests: it
// writes what it was given (its process command line, current folder, first
// show command, process id, TEMP and TMP, and whether a handle of its
// starter reached it) into the file that VARDECK_PROBE_REPORT names, one
// "key: value" line each, and ends. The file is written under another name
// and then moved into place, so that it is whole once it exists.
#include <cstdio>
#include <string>

#include "platform/rv_windows.h"

namespace {

std::string Variable(const char* name) {
  char value[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA(name, value, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(value, n) : std::string();
}

// "yes" when VARDECK_PROBE_HANDLE holds the value of a handle that is open
// here on the file VARDECK_PROBE_HANDLE_FILE names (the starter's handle,
// inherited); "no" otherwise, also when the value names another object.
std::string HandleInherited() {
  const std::string value = Variable("VARDECK_PROBE_HANDLE");
  const std::string file = Variable("VARDECK_PROBE_HANDLE_FILE");
  if (value.empty() || file.empty()) return "no";
  const HANDLE handle = reinterpret_cast<HANDLE>(std::strtoull(value.c_str(), nullptr, 10));
  char path[MAX_PATH];
  const DWORD n = GetFinalPathNameByHandleA(handle, path, MAX_PATH, 0);
  if (n == 0 || n >= MAX_PATH) return "no";
  const std::string opened(path, n);
  return opened.size() >= file.size() &&
                 lstrcmpiA(opened.c_str() + opened.size() - file.size(), file.c_str()) == 0
             ? "yes"
             : "no";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string report = Variable("VARDECK_PROBE_REPORT");
  if (report.empty()) return 1;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  char folder[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, folder);
  std::string text;
  text += "command line: " + std::string(GetCommandLineA()) + "\n";
  text += "folder: " + std::string(folder) + "\n";
  text += "show: " +
          std::to_string((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1) +
          "\n";
  text += "process: " + std::to_string(GetCurrentProcessId()) + "\n";
  text += "TEMP: " + Variable("TEMP") + "\n";
  text += "TMP: " + Variable("TMP") + "\n";
  text += "inherited handle: " + HandleInherited() + "\n";
  const std::string written = report + ".new";
  std::FILE* out = std::fopen(written.c_str(), "wb");
  if (out == nullptr) return 1;
  const bool whole = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !whole) return 1;
  return MoveFileExA(written.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
