// The stand-in front end of the end-to-end runs: finding it, closing it and
// waiting for its cleanup, and its report (VARDECK_DEMO_REPORT).
#ifndef VARDECK_TESTS_LAUNCHER_E2E_FRONT_END_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_FRONT_END_WIN32_H

#include <string>
#include <vector>

#include "harness/front_end_win32.h"
#include "platform/rv_windows.h"

namespace e2e {

// The stand-in front end that a normal run starts from the work folder: a
// window of class "AfxFrameOrView42" titled "Vardeck Setup" in a process of
// its own. Closing it makes it run the cleanup script with its process id.
struct FrontEnd {
  HWND window = nullptr;
  DWORD processId = 0;
};

// The front end once its window is there; empty (a null window) when it did
// not come up within timeoutMs.
FrontEnd WaitForFrontEnd(DWORD timeoutMs);

// Closes the front end and waits until its cleanup script has left folder
// (the temporary folder of the run) holding only the names in `remaining`
// (sorted; what was there before the run). False when that did not happen
// in time.
bool CloseFrontEndAndWaitForCleanup(const std::string& folder,
                                    const std::vector<std::string>& remaining = {});

// The cleanup script named in the front end's report (its CleanUp value),
// or empty.
std::string ScriptOfReport(const std::string& received);

// The front end's report (VARDECK_DEMO_REPORT), once it has been written;
// empty when it did not appear within 5 s.
std::string WaitForReport(const std::string& report);

}  // namespace e2e

#endif
