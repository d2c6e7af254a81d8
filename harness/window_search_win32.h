// Finding top-level windows from outside the process that shows them: the
// launcher's splash and message boxes, the stand-in front end's window, any
// window of a process. The one window search of the tests, the demo runner
// and the benchmarks. Through the ANSI functions. Windows only.
#ifndef VARDECK_HARNESS_WINDOW_SEARCH_WIN32_H
#define VARDECK_HARNESS_WINDOW_SEARCH_WIN32_H

#include <functional>
#include <string>
#include <vector>

#include "platform/rv_windows.h"

// The class of a dialog window, as GetClassNameA gives it: a message box and
// the launcher's splash are dialogs.
constexpr char kDialogClass[] = "#32770";

// The stand-in front end's window: its class and title.
constexpr char kFrontEndClass[] = "AfxFrameOrView42";
constexpr char kFrontEndTitle[] = "Vardeck Setup";

// What a search looks for. A field left as it is matches every window.
struct WindowQuery {
  DWORD processId = 0;              // the process that owns the window; 0: any
  const char* className = nullptr;  // the class, exactly
  const char* title = nullptr;      // the title, exactly
  bool visibleOnly = true;          // false: hidden windows too
  std::function<bool(HWND)> accept;  // a last test, for what passed the others
};

// The top-level windows that match query, in the system's order (the
// topmost first).
std::vector<HWND> MatchingWindows(const WindowQuery& query);

// The first of them, or null.
HWND FirstMatchingWindow(const WindowQuery& query);

// The first window that matches query, searched again after each call of
// between (which does the waiting: it sleeps, pumps messages or waits for a
// process, and returns false to give up) until one shows or timeoutMs have
// passed (INFINITE: no limit); null when none did. The default between
// sleeps 10 ms.
HWND WaitForMatchingWindow(const WindowQuery& query, DWORD timeoutMs,
                           const std::function<bool()>& between = {});

// A window's class and title.
std::string ClassOf(HWND window);
std::string TitleOf(HWND window);

// What a dialog shows: its visible buttons, its message (the last text
// control with text) and how many icon controls show an icon.
struct DialogControls {
  std::vector<HWND> buttons;
  std::string text;
  int icons = 0;
};
DialogControls ControlsOf(HWND dialog);

// A visible dialog of processId (0: of any process) that has a visible
// button (a message box, the close question) or, with withButtons false,
// one without any (the launcher's splash).
WindowQuery DialogQuery(DWORD processId, bool withButtons = true);

// The stand-in front end's window, hidden or shown, of any process.
WindowQuery FrontEndQuery();

#endif
