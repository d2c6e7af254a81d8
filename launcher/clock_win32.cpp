#include "launcher/clock.h"
#include "platform/rv_windows.h"

// winmm.dll is not one of the DLLs that the system always loads from its own
// folder, so it is loaded by full path from the system folder, never found
// through the search path (a planted copy beside the launcher is ignored),
// and the DLLs it depends on are taken from the system folder only, as the
// process-wide search restriction says. Systems without the search flags
// refuse them (ERROR_INVALID_PARAMETER); there the full path with the
// altered search order (the DLL's own folder, the system folder) is used.
std::uint32_t MillisecondCounter() {
  using TimeGetTime = DWORD(WINAPI*)();
  static TimeGetTime timeGetTime = [] {
    char path[MAX_PATH];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + sizeof("\\winmm.dll") > MAX_PATH) return TimeGetTime(nullptr);
    lstrcatA(path, "\\winmm.dll");
    HMODULE winmm = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!winmm && GetLastError() == ERROR_INVALID_PARAMETER) {
      winmm = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (!winmm) return TimeGetTime(nullptr);
    return reinterpret_cast<TimeGetTime>(
        reinterpret_cast<void*>(GetProcAddress(winmm, "timeGetTime")));
  }();
  return timeGetTime ? timeGetTime() : GetTickCount();
}
