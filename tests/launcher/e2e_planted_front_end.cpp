// A program planted under the front end's name: when it runs, it writes a
// marker file beside itself (its own path followed by ".ran") and ends. The
// end-to-end runs put it where a search for "Zelstart.exe" would look first.
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH + 8];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  lstrcatA(path, ".ran");
  const ScopedHandle marker(
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!marker.IsValid()) return 1;
  DWORD written = 0;
  WriteFile(marker.Get(), "planted\r\n", 9, &written, nullptr);
  return 0;
}
