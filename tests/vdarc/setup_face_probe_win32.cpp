// Shows the splash of a finished setup: the launcher's own splash code,
// with the setup file as the module its dialog, picture and icon come from.
//
//   setup_face_probe SETUP READY ICON STOP
//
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Fail("usage: setup_face_probe SETUP READY ICON STOP");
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
