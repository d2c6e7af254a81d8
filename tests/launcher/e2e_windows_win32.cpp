/*
 * Searches the top-level windows of one launcher process, each lookup describing its target in a
 * query. Functions given a process id look once; those given the run wait, pumping messages
 * between tries.
 */
#include "tests/launcher/e2e_windows_win32.h"

#include <cstdio>

namespace e2e {

void DescribeWindows(DWORD processId) {
  std::printf("top-level windows of process %lu:\n", static_cast<unsigned long>(processId));
  WindowQuery query;
  query.processId = processId;
  // Hidden windows are listed too, since the splash is hidden while a message box is open.
  query.visibleOnly = false;
  for (HWND window : MatchingWindows(query)) {
    std::printf("  window %p class \"%s\" title \"%s\" visible %d\n", static_cast<void*>(window),
                ClassOf(window).c_str(), TitleOf(window).c_str(), IsWindowVisible(window) ? 1 : 0);
  }
}

HWND WaitForMessageBox(LauncherRun& run, DWORD timeoutMs) {
  run.PollWindows();
  HWND box = WaitForMatchingWindow(DialogQuery(run.processId()), timeoutMs, [&run] {
    PumpFor(50);
    run.PollWindows();
    return true;
  });
  // The box may have come up after the last poll: record it too, so that
  // the run's windows hold every box a wait has found.
  if (box != nullptr) run.PollWindows();
  return box;
}

HWND MarkedSplashOf(DWORD processId) {
  WindowQuery query;
  query.processId = processId;
  query.visibleOnly = false;
  // The window property identifies the splash whether or not it is visible.
  query.accept = [](HWND window) { return GetPropA(window, "VardeckSetupSplash") != nullptr; };
  return FirstMatchingWindow(query);
}

HWND BoxWithButton(DWORD processId, int buttonId) {
  WindowQuery query;
  query.processId = processId;
  query.accept = [buttonId](HWND window) { return GetDlgItem(window, buttonId) != nullptr; };
  return FirstMatchingWindow(query);
}

bool CloseSplashAndAnswerYes(LauncherRun& run) {
  // A message box is already open here and hides the splash, so it is found by its mark, not by
  // SplashOf.
  HWND splash = MarkedSplashOf(run.processId());
  if (splash == nullptr) return false;
  PostMessageA(splash, WM_CLOSE, 0, 0);
  HWND question = nullptr;
  // At most 600 tries with PumpFor(50) between them; a box without a Yes button is passed over.
  for (int i = 0; i < 600 && question == nullptr; ++i) {
    question = BoxWithButton(run.processId(), IDYES);
    if (question == nullptr) PumpFor(50);
  }
  if (question == nullptr) return false;
  // Posted, not sent: true means the answer is queued, so callers still wait for the run to end.
  PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(question, IDYES)));
  return true;
}

HWND SplashOf(DWORD processId) { return FirstMatchingWindow(DialogQuery(processId, false)); }

}  // namespace e2e
