/*
 * Polls for what another process does: the front end's window appearing, its cleanup emptying the
 * folders, its report being filled; PumpFor spaces the looks.
 */
#include "tests/launcher/e2e_front_end_win32.h"

#include "harness/file_contents_win32.h"
#include "harness/window_search_win32.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_folders_win32.h"

namespace e2e {

FrontEnd WaitForFrontEnd(DWORD timeoutMs) {
  FrontEnd front;
  front.window = WaitForMatchingWindow(FrontEndQuery(), timeoutMs, [] {
    PumpFor(20);
    return true;
  });
  if (front.window != nullptr) GetWindowThreadProcessId(front.window, &front.processId);
  return front;
}

bool CloseFrontEndAndWaitForCleanup(const std::string& folder,
                                    const std::vector<std::string>& remaining) {
  CloseFrontEnd();
  const DWORD start = GetTickCount();
  // Both conditions must hold in the same pass. The unsigned tick difference stays right even when
  // GetTickCount wraps to zero.
  while (NamesIn(folder) != remaining || !NoRunFolderLeft()) {
    if (GetTickCount() - start > 120000) return false;
    PumpFor(50);
  }
  return true;
}

std::string ScriptOfReport(const std::string& received) {
  const std::size_t cleanUp = received.find("CleanUp=\"");
  if (cleanUp == std::string::npos) return std::string();
  const std::size_t end = received.find('"', cleanUp + 9);
  // 9 is the length of CleanUp=" with its quote: for CleanUp="C:\0.bat" at 0, end is 17 and 17 - 0
  // - 9 gives the 8 characters of the path.
  return received.substr(cleanUp + 9, end - cleanUp - 9);
}


std::string WaitForReport(const std::string& report) {
  std::string received;
  // An empty read counts as not written yet; 100 tries 50 ms apart make the 5 s.
  for (int i = 0; i < 100 && received.empty(); ++i) {
    received = ReadWholeFile(report);
    if (received.empty()) PumpFor(50);
  }
  return received;
}

}  // namespace e2e
