// Probe for the planted-DLL test (hardening_planted_dll_test.sh): runs the
// steps named by its arguments, in order.
//
//   restrict   RestrictDllSearch()
//   counter    MillisecondCounter() (must not load winmm.dll)
//   load       LoadLibraryA("winmm.dll"), by name through the search path
//
// Exit code 0 when the steps ran, 2 on an unknown step.
#include <cstring>

#include "platform/clock.h"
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
    } else {
      return 2;
    }
  }
  return 0;
}
