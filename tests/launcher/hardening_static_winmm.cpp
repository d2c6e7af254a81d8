// Control for the planted-DLL test: a program that imports winmm statically,
// the way the launcher must not. The loader resolves the import before any
// code of the program runs, so a winmm.dll planted beside it is loaded.
#include "platform/rv_windows.h"
#include <mmsystem.h>

int main() { return timeGetTime() == 0xFFFFFFFFu ? 1 : 0; }
