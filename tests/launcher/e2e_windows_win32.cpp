/*
 * Finds the windows of a given process by walking the top-level windows with EnumWindows and
 * comparing owner process ids. Each search keeps its struct on the caller's stack and passes it
 * through the LPARAM; a callback returns TRUE to go on, or stores its match in found and returns
 * FALSE to stop, so found stays null without a match. FindBox runs a nested walk with CollectChild
 * to tell a message box from the splash. Waits poll these searches, pumping between looks.
 */
#include "tests/launcher/e2e_windows_win32.h"

#include <cstdio>
#include <cstring>

namespace e2e {

namespace {

struct WindowSearch {
  DWORD processId;
  int buttonId;  // for VisitBoxWithButton
  HWND found;
};

// Expects a BoxSearch, not the WindowSearch of its neighbours: the cast is unchecked, so the
// caller must pass the matching struct. It returns TRUE even for a match, so the whole list is
// printed.
BOOL CALLBACK DescribeWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  char className[64] = "";
  char title[128] = "";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  std::printf("  window %p class \"%s\" title \"%s\" visible %d\n",
              static_cast<void*>(window), className, title, IsWindowVisible(window) ? 1 : 0);
  return TRUE;
}


BOOL CALLBACK VisitMarkedSplash(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || GetPropA(window, "VardeckSetupSplash") == nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK VisitBoxWithButton(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  if (GetDlgItem(window, search->buttonId) == nullptr) return TRUE;
  search->found = window;
  return FALSE;
}


}  // namespace

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  auto* found = reinterpret_cast<BoxWindows*>(param);
  char className[64] = "";
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Button") == 0 && IsWindowVisible(child)) {
    found->buttons.push_back(child);
  } else if (lstrcmpiA(className, "Static") == 0) {
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    // A static control of icon style counts only if it holds an icon, so an empty one leaves icons
    // unchanged.
    if ((style & SS_TYPEMASK) == SS_ICON && SendMessageA(child, STM_GETICON, 0, 0) != 0) {
      ++found->icons;
    }
    char text[1024] = "";
    GetWindowTextA(child, text, sizeof text);
    // With several non-empty statics the last one visited wins; an empty caption never overwrites
    // text found earlier.
    if (text[0] != '\0') found->text = text;
  }
  return TRUE;
}

BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  if (std::strcmp(className, "#32770") != 0) return TRUE;
  BoxWindows children;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  // Skips the window when the two flags agree: with withButtons true, a box without visible
  // buttons (true == true); with false, a box that has one (false == false).
  if (children.buttons.empty() == search->withButtons) return TRUE;
  search->found = window;
  return FALSE;
}

void DescribeWindows(DWORD processId) {
  BoxSearch search = {processId, nullptr};
  std::printf("top-level windows of process %lu:\n", static_cast<unsigned long>(processId));
  EnumWindows(DescribeWindow, reinterpret_cast<LPARAM>(&search));
}

HWND WaitForMessageBox(LauncherRun& run, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  do {
    run.PollWindows();
    BoxSearch search = {run.processId(), nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
      // The box may have come up after the poll above: record it too, so
      // that the run's windows hold every box a wait has found.
      run.PollWindows();
      return search.found;
    }
    // Unsigned subtraction keeps the timeout right when the tick count wraps: from 0xFFFFFFF0 to
    // 0x10 gives 32. A timeout of 0 still makes one look.
    PumpFor(50);
  } while (GetTickCount() - start < timeoutMs);
  return nullptr;
}

HWND MarkedSplashOf(DWORD processId) {
  WindowSearch search = {processId, 0, nullptr};
  EnumWindows(VisitMarkedSplash, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND BoxWithButton(DWORD processId, int buttonId) {
  WindowSearch search = {processId, buttonId, nullptr};
  EnumWindows(VisitBoxWithButton, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool CloseSplashAndAnswerYes(LauncherRun& run) {
  HWND splash = MarkedSplashOf(run.processId());
  if (splash == nullptr) return false;
  // Posted, not sent: a sent message would block here until its handler returned.
  PostMessageA(splash, WM_CLOSE, 0, 0);
  HWND question = nullptr;
  for (int i = 0; i < 600 && question == nullptr; ++i) {
    // Searching by the Yes button passes over an open message box without one, which
    // WaitForMessageBox could return instead.
    question = BoxWithButton(run.processId(), IDYES);
    if (question == nullptr) PumpFor(50);
  }
  if (question == nullptr) return false;
  PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(question, IDYES)));
  // True means the answer was posted; the caller still has to wait for its effect.
  return true;
}

HWND SplashOf(DWORD processId) {
  BoxSearch search = {processId, nullptr, false};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}


}  // namespace e2e
