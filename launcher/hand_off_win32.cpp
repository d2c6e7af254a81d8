#include <cstring>

#include "launcher/hand_off.h"
#include "platform/clock.h"
#include "platform/rv_windows.h"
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
                       const RvString& scriptPath, const char* commandTail) {
  RvString commandLine = BuildSetupCommandLine(resourceFile, scriptPath, commandTail);
  const RvString frontEnd = FrontEndPath(workDirectory);

  // From here on the splash ends itself when the front end takes the focus.
  HandOffStarted = 1;
  handOffMoment = MillisecondCounter();

  SHELLEXECUTEINFOA request;
  std::memset(&request, 0, sizeof request);
  request.cbSize = sizeof request;
  // No process handle is asked for. The platform shows no error box of its
  // own when the start fails: the launcher tells the user itself, in the
  // user's language, after it has undone the run.
  request.fMask = SEE_MASK_FLAG_NO_UI;
  request.hwnd = nullptr;
  request.lpVerb = "open";
  request.lpFile = frontEnd;
  request.lpParameters = commandLine;
  request.lpDirectory = workDirectory;
  request.nShow = SW_SHOW;
  return ShellExecuteExA(&request) != FALSE;
}
