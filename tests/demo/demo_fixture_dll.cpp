// A module that only carries resources (the fixture archives of
// demo_programs_test.cpp); it is loaded as a data file.
#include "platform/rv_windows.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
