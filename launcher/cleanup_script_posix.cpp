// The cleanup script's code page and path form where there is no Windows:
// the archives' code page, and paths as they are (no short names).
#include "launcher/cleanup_script.h"

unsigned ScriptCodePage() { return 1252; }

RvString ScriptPathForm(const char* path) { return RvString(path); }

RvFile::Handle CleanupScript::AsFileHandle(const ScopedHandle& handle) {
  return static_cast<RvFile::Handle>(handle.Get());
}
