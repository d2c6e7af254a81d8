// The Win32 types that the project's headers name in their declarations,
// without <windows.h>: a header that includes this one
// instead of rv_windows.h does not pull the whole Windows API into every
// file that includes it. Each is declared exactly as <windows.h> declares it
// (STRICT handles: a pointer to an incomplete struct of the handle's name),
// so that both may be included in either order: a type that differed would
// stop the build of every platform file that includes both. The calling
// convention that <windows.h> spells WINAPI or CALLBACK is written out as
// __stdcall (which 64-bit Windows ignores).
#ifndef VARDECK_PLATFORM_RV_WINDOWS_TYPES_H
#define VARDECK_PLATFORM_RV_WINDOWS_TYPES_H

#ifndef _WIN32
#error "rv_windows_types.h is for Windows builds only"
#endif

// HANDLE is the untyped handle of kernel objects; HMODULE is another name
// of HINSTANCE.
typedef void* HANDLE;
typedef unsigned long DWORD;

struct HDC__;
struct HINSTANCE__;
struct HPALETTE__;
struct HWND__;
typedef struct HDC__* HDC;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HPALETTE__* HPALETTE;
typedef struct HWND__* HWND;
typedef HINSTANCE HMODULE;
typedef const char* LPCSTR;

// The integer types of a window procedure and of the Win32 results, 32 or
// 64 bits wide with the platform's pointers, as <windows.h> has them.
typedef int BOOL;
typedef unsigned int UINT;
#if defined(_WIN64)
typedef long long INT_PTR;
typedef long long LONG_PTR;
typedef unsigned long long UINT_PTR;
#else
typedef int INT_PTR;
typedef long LONG_PTR;
typedef unsigned int UINT_PTR;
#endif
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;

// The 64-bit counts of the free-space query.
union _ULARGE_INTEGER;
typedef union _ULARGE_INTEGER* PULARGE_INTEGER;

#endif
