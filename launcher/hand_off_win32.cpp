#include <cstring>

#include "launcher/hand_off.h"
#include "platform/rv_windows.h"
#include "ui/splash.h"

#include <shellapi.h>

bool HandOffToFrontEnd(HINSTANCE module, const RvString& workDirectory,
                       const RvString& scriptPath, const char* commandTail) {
  char executablePath[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, executablePath, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) executablePath[n == 0 ? 0 : MAX_PATH - 1] = '\0';
  RvString commandLine = BuildSetupCommandLine(executablePath, scriptPath, commandTail);
  const RvString frontEnd = FrontEndPath(workDirectory);

  // From here on the splash ends itself when the front end takes the focus.
  HandOffStarted = 1;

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
