// The cleanup script's code page and path form on Windows.
#include <string>
#include <vector>

#include "launcher/cleanup_script.h"
#include "platform/rv_windows.h"

namespace {

bool IsAscii(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// The short form of an existing file or folder, or false when there is none.
bool ShortForm(const std::string& path, std::string* shortPath) {
  const DWORD needed = GetShortPathNameA(path.c_str(), nullptr, 0);
  if (needed == 0) return false;
  std::vector<char> buffer(needed + 1);
  const DWORD length = GetShortPathNameA(path.c_str(), buffer.data(), needed + 1);
  if (length == 0 || length > needed) return false;
  shortPath->assign(buffer.data(), length);
  return true;
}

}  // namespace

unsigned ScriptCodePage() { return GetACP(); }

RvString ScriptPathForm(const char* path) {
  if (IsAscii(path)) return RvString(path);
  const std::string whole(path);
  // Walk back from the whole path to ever shorter leading parts until one
  // exists (the file, then its folder, ...); the part after it is kept as
  // it is. A leading part ends before a backslash, except the whole path,
  // which keeps its trailing backslash.
  std::size_t cut = whole.size();
  std::string shortPath;
  while (!ShortForm(whole.substr(0, cut), &shortPath)) {
    const std::size_t backslash = cut == 0 ? std::string::npos : whole.rfind('\\', cut - 1);
    // Nothing shorter than "X:\" is worth trying.
    if (backslash == std::string::npos || backslash < 3) return RvString(path);
    cut = backslash;
  }
  shortPath += whole.substr(cut);
  // A character that the ANSI code page lacks comes back as '?', which the
  // command interpreter would take as a wildcard.
  if (shortPath.find_first_of("?*") != std::string::npos) return RvString(path);
  return RvString(shortPath.c_str());
}

RvFile::Handle CleanupScript::AsFileHandle(const ScopedHandle& handle) {
  return reinterpret_cast<RvFile::Handle>(handle.Get());
}
