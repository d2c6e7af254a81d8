// The cleanup script's code page and path form on Windows.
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
bool ShortForm(const RvString& path, RvString* shortPath) {
  const DWORD needed = GetShortPathNameA(path, nullptr, 0);
  if (needed == 0) return false;
  // GetBuffer leaves room for needed characters and a terminator.
  char* buffer = shortPath->GetBuffer(static_cast<int>(needed));
  const DWORD length = GetShortPathNameA(path, buffer, needed + 1);
  if (length == 0 || length > needed) {
    shortPath->ReleaseBuffer(0);
    return false;
  }
  shortPath->ReleaseBuffer(static_cast<int>(length));
  return true;
}

}  // namespace

unsigned ScriptCodePage() { return GetACP(); }

RvString ScriptPathForm(const char* path) {
  if (IsAscii(path)) return RvString(path);
  const RvString whole(path);
  // Walk back from the whole path to ever shorter leading parts until one
  // exists (the file, then its folder, ...); the part after it is kept as
  // it is. A leading part ends before a backslash, except the whole path,
  // which keeps its trailing backslash.
  int cut = whole.GetLength();
  RvString shortPath;
  for (;;) {
    const RvString part = whole.Left(cut);
    if (ShortForm(part, &shortPath)) break;
    const int backslash = part.ReverseFind('\\');
    // Nothing shorter than "X:\" is worth trying.
    if (backslash < 3) return RvString(path);
    cut = backslash;
  }
  shortPath += whole.Mid(cut);
  // A character that the ANSI code page lacks comes back as '?', which the
  // command interpreter would take as a wildcard.
  if (shortPath.FindOneOf("?*") >= 0) return RvString(path);
  return shortPath;
}

RvFile::Handle CleanupScript::AsFileHandle(const ScopedHandle& handle) {
  return reinterpret_cast<RvFile::Handle>(handle.Get());
}
