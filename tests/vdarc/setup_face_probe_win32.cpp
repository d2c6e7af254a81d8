// Shows the splash of a finished setup: the launcher's own splash code,
// with the setup file as the module its dialog, picture and icon come from.
//
//   setup_face_probe SETUP READY ICON STOP VERSION
//
// Writes what the platform's version API (GetFileVersionInfoA,
// VerQueryValueA, as Explorer's Properties read it) gives for SETUP to
// VERSION: "FileVersion a.b.c.d", "ProductVersion a.b.c.d" from the fixed
// part, then "KEY=VALUE" lines (ANSI) of the first translation's
// CompanyName, FileDescription, LegalCopyright and ProductName.
// Loads SETUP as a data file, opens the splash from it and pumps until it
// has painted; then writes the class icon that the splash set (GCL_HICON)
// to ICON ("width height\n", then the colour bitmap's pixels as blue,
// green, red, alpha, top row first), the window's rectangle ("left top
// right bottom") to READY, and pumps until the file STOP exists (at most
// 60 s). Exit code 0, or 1 with the reason on stderr.
#include <cstdio>
#include <vector>

#include "platform/rv_windows.h"
#include "ui/message_loop.h"
#include "ui/splash.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "setup_face_probe: %s (error %lu)\n", what, GetLastError());
  return 1;
}

bool WriteIcon(HWND window, const char* path) {
  const HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON));
  ICONINFO info;
  if (!icon || !GetIconInfo(icon, &info)) return false;
  BITMAP bitmap;
  const bool ok = info.hbmColor && GetObjectA(info.hbmColor, sizeof bitmap, &bitmap) == sizeof bitmap;
  std::vector<unsigned char> pixels;
  if (ok) {
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    pixels.resize(4u * bitmap.bmWidth * bitmap.bmHeight);
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    if (rows != bitmap.bmHeight) pixels.clear();
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (pixels.empty()) return false;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "%ld %ld\n", static_cast<long>(bitmap.bmWidth), static_cast<long>(bitmap.bmHeight));
  const bool written = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
  return std::fclose(f) == 0 && written;
}

bool WriteVersion(const char* setup, const char* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(setup, &ignored);
  if (size == 0) return false;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(setup, 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) return false;
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) ||
      length < sizeof *translation) {
    return false;
  }
  std::FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fprintf(f, "FileVersion %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
               fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
  std::fprintf(f, "ProductVersion %lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16,
               fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
  for (const char* key : {"CompanyName", "FileDescription", "LegalCopyright", "ProductName"}) {
    char query[96];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                  translation->codePage, key);
    char* value = nullptr;
    if (VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&value), &length) && value) {
      std::fprintf(f, "%s=%s\n", key, value);
    }
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Fail("usage: setup_face_probe SETUP READY ICON STOP VERSION");
  if (!WriteVersion(argv[1], argv[5])) return Fail("the version information cannot be read");
  HMODULE setup = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!setup) return Fail("the setup does not load as a data file");
  SetSplashModule(setup);
  WaitingForFirstPaint = 1;
  HWND window = OpenSplash();
  if (!window) return Fail("no splash window");
  const DWORD start = GetTickCount();
  while (WaitingForFirstPaint) {
    if (GetTickCount() - start > 30000) return Fail("the splash did not paint");
    PumpOneMessage();
  }
  if (!WriteIcon(window, argv[3])) return Fail("the class icon cannot be read");
  RECT r;
  GetWindowRect(window, &r);
  if (std::FILE* f = std::fopen(argv[2], "w")) {
    std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    std::fclose(f);
  }
  while (GetFileAttributesA(argv[4]) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - start > 60000) break;
    PumpOneMessage();
    Sleep(10);
  }
  DestroyWindow(window);
  return 0;
}
