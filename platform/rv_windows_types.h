// The Win32 handle types that the project's headers name in their
// declarations, without <windows.h>: a header that includes this one
// instead of rv_windows.h does not pull the whole Windows API into every
// file that includes it. Each is declared exactly as <windows.h> declares it
// (STRICT handles: a pointer to an incomplete struct of the handle's name,
// `LPCSTR` a pointer to constant characters), so that both may be included
// in either order: a type that differed would stop the build of every
// platform file that includes both.
#ifndef VARDECK_PLATFORM_RV_WINDOWS_TYPES_H
#define VARDECK_PLATFORM_RV_WINDOWS_TYPES_H

#ifndef _WIN32
#error "rv_windows_types.h is for Windows builds only"
#endif

struct HDC__;
struct HINSTANCE__;
struct HPALETTE__;
struct HWND__;
typedef struct HDC__* HDC;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HPALETTE__* HPALETTE;
typedef struct HWND__* HWND;
typedef const char* LPCSTR;

#endif
