// Probe for the planted-DLL test (hardening_planted_dll_test.sh).
//
//   hardening_dll_probe restricted     RestrictDllSearch, then the launcher's
//                                      millisecond counter, then winmm.dll
//                                      loaded by name
//   hardening_dll_probe unrestricted   winmm.dll loaded by name only (the
//                                      control: a planted copy beside the
//                                      program is found)
// Exit code 0 when the steps ran, 2 on a wrong argument.
#include <cstring>

#include "launcher/clock.h"
#include "launcher/hardening.h"
#include "platform/rv_windows.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (std::strcmp(argv[1], "restricted") == 0) {
    RestrictDllSearch();
    MillisecondCounter();
  } else if (std::strcmp(argv[1], "unrestricted") != 0) {
    return 2;
  }
  HMODULE winmm = LoadLibraryA("winmm.dll");
  if (winmm) FreeLibrary(winmm);
  return 0;
}
