// The project's one gateway to <windows.h>. Platform files (*_win32.cpp)
// include this header and never the system header directly, so that the
// target version and the trimming macros are the same everywhere.
#ifndef VARDECK_PLATFORM_RV_WINDOWS_H
#define VARDECK_PLATFORM_RV_WINDOWS_H

#ifndef _WIN32
#error "rv_windows.h is for Windows builds only"
#endif

// Windows 7 is the oldest system the launcher supports; newer functions
// (SetDefaultDllDirectories, GetDiskFreeSpaceExA on very old systems) are
// looked up at run time.
#ifndef WINVER
#define WINVER 0x0601
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>

#endif
