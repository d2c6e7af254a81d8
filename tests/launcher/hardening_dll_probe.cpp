// Probe for the planted-DLL test (hardening_planted_dll_test.sh): runs the
// steps named by its arguments, in order.
//
//   restrict   RestrictDllSearch()
//   counter    MillisecondCounter() (must not load winmm.dll)
//   load       LoadLibraryA("winmm.dll"), by name through the search path
//   hand-off   StartLoadingHandOffDlls() and WaitForHandOffDlls(): the
//              hand-off's DLLs, loaded as the launcher loads them
//   system     LoadSystemDll() of each of HandOffDllNames; exit code 1 when
//              one of them is not loaded
//   load-hand-off  LoadLibraryA() of each of HandOffDllNames, by name
//
// Exit code 0 when the steps ran, 2 on an unknown step.
#include <cstring>

#include "platform/clock.h"
#include "launcher/hand_off_dlls.h"
#include "launcher/hardening.h"
#include "platform/rv_windows.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "restrict") == 0) {
      RestrictDllSearch();
    } else if (std::strcmp(argv[i], "counter") == 0) {
      MillisecondCounter();
    } else if (std::strcmp(argv[i], "load") == 0) {
      LoadLibraryA("winmm.dll");
    } else if (std::strcmp(argv[i], "hand-off") == 0) {
      StartLoadingHandOffDlls();
      WaitForHandOffDlls();
    } else if (std::strcmp(argv[i], "system") == 0) {
      for (unsigned n = 0; n < HandOffDllCount; ++n) {
        if (LoadSystemDll(HandOffDllNames[n]) == nullptr) return 1;
      }
    } else if (std::strcmp(argv[i], "load-hand-off") == 0) {
      for (unsigned n = 0; n < HandOffDllCount; ++n) LoadLibraryA(HandOffDllNames[n]);
    } else {
      return 2;
    }
  }
  return 0;
}
