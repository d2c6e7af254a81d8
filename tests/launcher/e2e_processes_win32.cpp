#include "tests/launcher/e2e_processes_win32.h"

#include <algorithm>

#include "platform/scoped_handle.h"
#include "tests/launcher/e2e_seam_hold_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace e2e {

FrontEnd RunCopyToFrontEnd(const std::string& name, const std::string& downloadFolder,
                           const std::string& temporaryFolder, const std::string& report) {
  const std::string launcher = downloadFolder + name;
  if (!CopyFileA(LauncherPath().c_str(), launcher.c_str(), FALSE)) {
    ADD_FAILURE() << "the launcher could not be copied to " << launcher;
    return FrontEnd();
  }
  LauncherRun run(temporaryFolder, "", launcher, {"VARDECK_DEMO_REPORT=" + report});
  if (!run.started()) {
    ADD_FAILURE() << launcher << " did not start";
    return FrontEnd();
  }
  const FrontEnd front = WaitForFrontEnd(30000);
  if (front.window == nullptr) {
    ADD_FAILURE() << "the setup front end did not start";
    return front;
  }
  EXPECT_EQ(run.WaitForExit(), 0u);
  return front;
}

bool RunToEnd(std::string commandLine, const std::string& folder, DWORD creationFlags) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, creationFlags, nullptr,
                      folder.c_str(), &startup, &process)) {
    return false;
  }
  const ScopedHandle thread(process.hThread);
  const ScopedHandle ended(process.hProcess);
  const bool done = WaitForSingleObject(ended.Get(), 60000) == WAIT_OBJECT_0;
  if (!done) TerminateProcess(ended.Get(), 1);
  return done;
}

std::vector<std::string> NewRunFolders(const std::vector<std::string>& before) {
  std::vector<std::string> added;
  for (const std::string& name : RunFolders()) {
    if (std::find(before.begin(), before.end(), name) == before.end()) {
      added.push_back(SystemTemporaryFolder() + name + "\\");
    }
  }
  return added;
}

std::vector<std::string> KillHeldRun(const std::string& seams,
                                     const std::vector<std::string>& before) {
  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder(), "", SeamsLauncherPath(), {"VARDECK_TEST_SEAM=" + seams});
  if (!run.started()) {
    ADD_FAILURE() << "the run held at " << seams << " did not start";
    return {};
  }
  SeamHold hold(run.processId());
  if (!hold.WaitUntilHeld(60000)) {
    ADD_FAILURE() << "the run was not held (" << seams << ")";
    return {};
  }
  std::vector<std::string> added = NewRunFolders(before);
  run.Kill();
  if (added.empty()) ADD_FAILURE() << "the run held at " << seams << " made no run folder";
  return added;
}

}  // namespace e2e
