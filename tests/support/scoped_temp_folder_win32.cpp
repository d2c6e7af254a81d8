// ScopedTempFolder on the Win32 API (ANSI functions).
#include "tests/support/scoped_temp_folder.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/rv_windows.h"
#include "harness/folder_tree_win32.h"

namespace {

// The system's text for error, with its number.
std::string Reason(DWORD error) {
  char text[512] = "";
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     text, sizeof text, nullptr);
  // FormatMessageA returns the length without the terminator and 0 when it has no text; then
  // reason stays empty and only the number is reported.
  std::string reason(text, length);
  // System messages end in a line break, which would split the report: "Access is denied." plus CR
  // LF becomes "Access is denied. (error 5)".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason + " (error " + std::to_string(error) + ")";
}

int serial = 0;

}  // namespace

const char ScopedTempFolder::Separator = '\\';

ScopedTempFolder::ScopedTempFolder(const std::string& prefix) {
  char temp[MAX_PATH + 1] = "";
  const DWORD length = GetTempPathA(sizeof temp, temp);
  // 0 means failure. When the buffer is too small the function returns the room it needs, which is
  // more than MAX_PATH here, and temp then holds no usable path.
  if (length == 0 || length > MAX_PATH) {
    throw std::runtime_error("ScopedTempFolder: no temporary folder: " + Reason(GetLastError()));
  }
  Create(temp, prefix);
}

ScopedTempFolder::ScopedTempFolder(const std::string& parent, const std::string& prefix) {
  Create(parent, prefix);
}

void ScopedTempFolder::Create(std::string parent, const std::string& prefix) {
  if (!parent.empty() && parent.back() != '\\') parent += '\\';
  const std::string process = std::to_string(GetCurrentProcessId());
  for (int attempt = 1;; ++attempt) {
    const std::string candidate = parent + prefix + process + "-" + std::to_string(++serial);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    // Read before the messages below are put together, as later system calls may replace it.
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error("ScopedTempFolder: cannot create \"" + candidate + "\": " +
                               Reason(error));
    }
    if (attempt == MaxTries) {
      throw std::runtime_error("ScopedTempFolder: " + std::to_string(MaxTries) +
                               " names taken, the last \"" + candidate + "\"");
    }
  }
}

ScopedTempFolder::~ScopedTempFolder() {
  // At most 50 tries with 100 ms after each, so about 5 seconds of waiting. Success is judged by
  // the attribute query, not by what RemoveTree reports.
  for (int attempt = 0; attempt < 50; ++attempt) {
    RemoveTree(path_);
    if (GetFileAttributesA(path_.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    Sleep(100);
  }
  std::fprintf(stderr, "ScopedTempFolder: \"%s\" could not be removed: %s\n", path_.c_str(),
               Reason(GetLastError()).c_str());
}
