// The launcher's windows as a test sees them from outside: its message
// boxes (their text, buttons and icon), its splash, and the close question.
// The search itself is harness/window_search_win32.h's.
#ifndef VARDECK_TESTS_LAUNCHER_E2E_WINDOWS_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_WINDOWS_WIN32_H

#include "harness/window_search_win32.h"
#include "platform/rv_windows.h"
#include "tests/launcher/e2e_fixture_win32.h"

namespace e2e {

// Lists the top-level windows of the process, to tell why a search failed.
void DescribeWindows(DWORD processId);

// The message box of the run, once it is open; null when none opened
// within timeoutMs.
HWND WaitForMessageBox(LauncherRun& run, DWORD timeoutMs);

// The window of process processId that carries the splash's mark, shown or
// hidden (the splash is hidden while a message box is open).
HWND MarkedSplashOf(DWORD processId);

// The visible box of the process that has a button with id buttonId, or null.
HWND BoxWithButton(DWORD processId, int buttonId);

// Closes the splash of a run whose message box is open and answers the
// close question with Yes. False when the question did not come.
bool CloseSplashAndAnswerYes(LauncherRun& run);

// The launcher's splash (a visible dialog without buttons), or null when it
// shows none.
HWND SplashOf(DWORD processId);

}  // namespace e2e

#endif
