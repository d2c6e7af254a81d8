// The planted DLL of the planted-DLL test, built under the name winmm.dll.
// When any process loads it, it creates the file "planted.marker" beside
// itself; the test looks for that file. It exports timeGetTime so that a
// program importing winmm statically starts with it.
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

// Exported undecorated, as the system winmm.dll exports it (--kill-at).
extern "C" __declspec(dllexport) DWORD WINAPI timeGetTime() { return GetTickCount(); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(instance, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  char* slash = path + n;
  while (slash > path && slash[-1] != '\\' && slash[-1] != '/') --slash;
  const char marker[] = "planted.marker";
  if (static_cast<size_t>(slash - path) + sizeof marker > MAX_PATH) return TRUE;
  lstrcpyA(slash, marker);
  const ScopedHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  return TRUE;
}
