#include "launcher/clock.h"
#include "platform/rv_windows.h"

// winmm.dll is not one of the DLLs that the system always loads from its own
// folder, so it is loaded by full path from the system folder, never found
// through the search path (a planted copy beside the launcher is ignored).
std::uint32_t MillisecondCounter() {
  using TimeGetTime = DWORD(WINAPI*)();
  static TimeGetTime timeGetTime = [] {
    char path[MAX_PATH];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n + sizeof("\\winmm.dll") > MAX_PATH) return TimeGetTime(nullptr);
    lstrcatA(path, "\\winmm.dll");
    HMODULE winmm = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!winmm) return TimeGetTime(nullptr);
    return reinterpret_cast<TimeGetTime>(
        reinterpret_cast<void*>(GetProcAddress(winmm, "timeGetTime")));
  }();
  return timeGetTime ? timeGetTime() : GetTickCount();
}
