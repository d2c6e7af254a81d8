#include "ui/splash.h"

#include <cstdlib>

#include "ui/dib.h"
#include "platform/rv_windows.h"
#include "ui/message_loop.h"
#include "ui/messages.h"
#include "ui/splash_layout.h"

volatile std::int32_t WaitingForFirstPaint = 1;
volatile std::int32_t SplashAlive = 1;
volatile std::uint8_t HandOffStarted = 0;
const char SplashWindowProperty[] = "VardeckSetupSplash";

namespace {

// The splash's own state; only this file writes it.
HINSTANCE SplashModule = nullptr;
HWND SplashWindow = nullptr;
PackedDib* SplashDib = nullptr;
HPALETTE SplashPalette = nullptr;
// The close question's answer goes to the run (while it unpacks), and the
// run's confirmation of a Yes (or of the session's end).
bool closeAnswerToRun = false;
bool closeConfirmed = false;
std::int32_t closeExitCode = 0;
SessionEndHandler sessionEndHandler = nullptr;
void* sessionEndContext = nullptr;

constexpr WORD SplashDialogId = 103;
constexpr WORD SplashBitmapId = 134;
constexpr WORD SplashIconId = 101;

SplashRect ToSplashRect(const RECT& r) {
  return SplashRect{r.left, r.top, r.right, r.bottom};
}

void InitSplash(HWND window) {
  SplashDib = LoadDib(MAKEINTRESOURCEA(SplashBitmapId), SplashModule);
  if (SplashDib) SplashPalette = BuildDibPalette(SplashDib);

  RECT client;
  RECT outer;
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  std::int32_t pictureWidth = 0;
  std::int32_t pictureHeight = 0;
  if (SplashDib) {
    const DibHeader header = ReadDibHeader(SplashDib->bytes);
    // A top-down picture stores a negative height: the window takes its
    // magnitude (DibDrawable keeps it within an int).
    pictureWidth = header.biWidth;
    pictureHeight = static_cast<std::int32_t>(DibRowCount(header));
  }
  const SplashPlacement placement = InitialSplashPlacement(
      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), ToSplashRect(outer),
      ToSplashRect(client), SplashDib != nullptr, pictureWidth, pictureHeight);
  SetWindowPos(window, HWND_NOTOPMOST, placement.x, placement.y, placement.width,
               placement.height, SWP_SHOWWINDOW);

  HICON icon = LoadIconA(SplashModule, MAKEINTRESOURCEA(SplashIconId));
  SetClassLongPtrA(window, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
}

void PaintSplash(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HPALETTE previous = nullptr;
  if (SplashPalette) {
    previous = SelectPalette(dc, SplashPalette, FALSE);
    RealizePalette(dc);
  }
  BlitDib(SplashDib, dc, 0, 0);
  // Hand the device context back with its own palette, so that the splash's
  // palette is never left selected when it is deleted.
  if (previous) SelectPalette(dc, previous, FALSE);
  EndPaint(window, &paint);
  WaitingForFirstPaint = 0;
}

// Ends the splash: hides it, deletes the palette and reports the end. Safe to
// run more than once; each object is freed by the first ending only.
void EndSplash(HWND window, bool releasePicture) {
  EndDialog(window, 1);
  if (SplashPalette) {
    DeleteObject(SplashPalette);
    SplashPalette = nullptr;
  }
  if (releasePicture) {
    ReleaseDib(SplashDib);
    SplashDib = nullptr;
  }
  SplashAlive = 0;
}

}  // namespace

INT_PTR CALLBACK SplashDialogProc(HWND window, UINT message, WPARAM first, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitSplash(window);
      return TRUE;
    case WM_PAINT:
      PaintSplash(window);
      return TRUE;
    case WM_CLOSE:
      if (closeConfirmed) return TRUE;  // the launcher is ending the run already
      if (ShowMessageBox(GetLocalizedText(MessageCloseQuestion), GetLocalizedText(MessageTitle),
                         MB_TOPMOST | MB_YESNO) == IDYES) {
        // While the launcher has files on disk it undoes its run first; it
        // learns of the answer when this handler has returned.
        if (closeAnswerToRun) {
          closeConfirmed = true;
          return TRUE;
        }
        // The runtime's normal exit: handlers registered with atexit and the
        // destructors of static objects run. A failure that was reported
        // keeps its exit code.
        std::exit(closeExitCode);
      }
      return TRUE;
    case WM_ENDSESSION:
      // The session ends: once this handler has returned, the process may
      // be ended at any moment, so what the run has on disk goes now, and
      // the run is stopped as after a Yes.
      if (first && sessionEndHandler) {
        sessionEndHandler(sessionEndContext);
        closeConfirmed = true;
      }
      return TRUE;
    case WM_DESTROY:
      RemovePropA(window, SplashWindowProperty);
      return FALSE;
    case WM_KILLFOCUS:
      // The picture stays until the process ends on this path.
      if (HandOffStarted) EndSplash(window, false);
      return TRUE;
    case WM_COMMAND:
      if (first == IDCANCEL) EndSplash(window, true);
      return TRUE;
    default:
      return FALSE;
  }
}

HWND OpenSplash() {
  SplashWindow = CreateDialogParamA(SplashModule, MAKEINTRESOURCEA(SplashDialogId), nullptr,
                                    SplashDialogProc, 0);
  if (!SplashWindow) {
    WaitingForFirstPaint = 0;
    SplashAlive = 0;
    return nullptr;
  }
  // Marks the window as a launcher's splash for a second start.
  SetPropA(SplashWindow, SplashWindowProperty, reinterpret_cast<HANDLE>(1));
  RECT outer;
  GetWindowRect(SplashWindow, &outer);
  const SplashPlacement placement = CentredSplashPlacement(
      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), ToSplashRect(outer));
  SetWindowPos(SplashWindow, HWND_NOTOPMOST, placement.x, placement.y, 0, 0,
               SWP_SHOWWINDOW | SWP_NOSIZE);
  return SplashWindow;
}

void SetSplashModule(HINSTANCE module) { SplashModule = module; }

HWND GetSplashWindow() { return SplashWindow; }

const PackedDib* GetSplashPicture() { return SplashDib; }

HPALETTE GetSplashPalette() { return SplashPalette; }

void AnswerCloseToRun(bool toRun) {
  if (toRun) closeConfirmed = false;
  closeAnswerToRun = toRun;
}

bool CloseConfirmedToRun() { return closeConfirmed; }

void SetCloseExitCode(std::int32_t code) { closeExitCode = code; }

void SetSessionEndHandler(SessionEndHandler handler, void* context) {
  sessionEndHandler = handler;
  sessionEndContext = context;
}

namespace {

struct MarkedSplashes {
  HWND* windows;
  std::size_t most;
  std::size_t found;
};

BOOL CALLBACK FindMarkedSplash(HWND window, LPARAM param) {
  auto* marked = reinterpret_cast<MarkedSplashes*>(param);
  if (GetPropA(window, SplashWindowProperty) == nullptr) return TRUE;
  marked->windows[marked->found++] = window;
  return marked->found < marked->most ? TRUE : FALSE;
}

}  // namespace

std::size_t FindMarkedSplashes(HWND* windows, std::size_t most) {
  if (most == 0) return 0;
  MarkedSplashes marked = {windows, most, 0};
  EnumWindows(FindMarkedSplash, reinterpret_cast<LPARAM>(&marked));
  return marked.found;
}

bool WaitForFirstPaint(std::uint32_t longestMs) {
  const DWORD start = GetTickCount();
  while (WaitingForFirstPaint) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= longestMs) return false;
    MSG pending;
    if (PeekMessageA(&pending, nullptr, 0, 0, PM_NOREMOVE)) {
      PumpOneMessage();
    } else {
      // MWMO_INPUTAVAILABLE: also wake for input that is queued already.
      MsgWaitForMultipleObjectsEx(0, nullptr, longestMs - elapsed, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
  return true;
}
