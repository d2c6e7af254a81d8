#include <cstring>

#include "launcher/hand_off.h"
#include "launcher/run_folder.h"
#include "platform/clock.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "ui/splash.h"

#include <shellapi.h>

namespace {

std::uint32_t handOffMoment = 0;

}  // namespace

std::uint32_t HandOffMoment() { return handOffMoment; }

bool LauncherFilePath(HINSTANCE module, char (&path)[MAX_PATH]) {
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    path[0] = '\0';
    return false;
  }
  return true;
}

bool HandOffToFrontEnd(const char* resourceFile, const RvString& workDirectory,
                       const RvString& scriptPath, const char* commandTail,
                       const char* frontEndTemp, FrontEndProcess* started) {
  if (frontEndTemp != nullptr && *frontEndTemp != '\0') {
    if (!SetEnvironmentVariableA("TEMP", frontEndTemp) ||
        !SetEnvironmentVariableA("TMP", frontEndTemp)) {
      return false;
    }
  }
  RvString commandLine = BuildSetupCommandLine(resourceFile, scriptPath, commandTail);
  const RvString frontEnd = FrontEndPath(workDirectory);

  // From here on the splash ends itself when the front end takes the focus.
  HandOffStarted = 1;
  handOffMoment = MillisecondCounter();

  SHELLEXECUTEINFOA request;
  std::memset(&request, 0, sizeof request);
  request.cbSize = sizeof request;
  // The process handle is asked for only to record the front end's id and
  // start time in the run folder's record (run_folder.h). The platform shows
  // no error box of its own when the start fails: the launcher tells the
  // user itself, in the user's language, after it has undone the run.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  request.hwnd = nullptr;
  request.lpVerb = "open";
  request.lpFile = frontEnd;
  request.lpParameters = commandLine;
  request.lpDirectory = workDirectory;
  request.nShow = SW_SHOW;
  const bool ok = ShellExecuteExA(&request) != FALSE;
  const ScopedHandle frontEndProcess(request.hProcess);
  if (ok && started != nullptr && frontEndProcess.IsValid()) {
    started->processId = GetProcessId(frontEndProcess.Get());
    started->startTime = ProcessStartTime(frontEndProcess.Get());
  }
  return ok;
}
