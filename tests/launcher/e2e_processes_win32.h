// Processes that the end-to-end runs start and end themselves: a copy of
// the launcher that the user downloaded, run up to its front end; a command
// (such as a run's cleanup script under a command interpreter of the test's
// choosing) run to its end; and runs of the seams launcher killed inside a
// phase, for what a killed run leaves to later runs (the run is held in
// that phase, see e2e_seam_hold_win32.h, so it is killed there however fast
// or slow the machine).
#ifndef VARDECK_TESTS_LAUNCHER_E2E_PROCESSES_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_PROCESSES_WIN32_H

#include <string>
#include <vector>

#include "platform/rv_windows.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_front_end_win32.h"

namespace e2e {

// Copies the launcher as `name` into downloadFolder (ending in a
// backslash) and starts that copy with temporaryFolder as its temporary
// folder, the stand-in front end reporting to the file `report`; waits for
// the front end's window and the launcher's end, whose exit code must be 0.
// Returns the front end; its window is null when the copy or the start
// failed or no front end came up within 30 s, which fails the test, saying
// which.
FrontEnd RunCopyToFrontEnd(const std::string& name, const std::string& downloadFolder,
                           const std::string& temporaryFolder, const std::string& report);

// Runs commandLine in folder with the given creation flags and waits for
// its end; false when it could not be started or did not end within a
// minute (it is then ended).
bool RunToEnd(std::string commandLine, const std::string& folder, DWORD creationFlags);

// The run folders that are there now and were not in before (names as
// RunFolders gives them), as paths with their backslash, sorted.
std::vector<std::string> NewRunFolders(const std::vector<std::string>& before);

// Starts the seams launcher with VARDECK_TEST_SEAM=<seams> and a temporary
// folder of its own, waits until it holds, and kills it there. Returns the
// run folders that are new since before at the hold (its own among them);
// empty when the run did not start or hold, or made none, which fails the
// test, saying which.
std::vector<std::string> KillHeldRun(const std::string& seams,
                                     const std::vector<std::string>& before = runFoldersBefore);

}  // namespace e2e

#endif
