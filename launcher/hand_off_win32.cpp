#include <cstring>

#include "launcher/hand_off.h"
#include "platform/rv_windows.h"
#include "ui/splash.h"

#include <shellapi.h>

void HandOffToFrontEnd(HINSTANCE module, const RvString& scriptPath, const char* commandTail) {
  char executablePath[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, executablePath, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) executablePath[n == 0 ? 0 : MAX_PATH - 1] = '\0';
  RvString commandLine = BuildSetupCommandLine(executablePath, scriptPath, commandTail);

  // From here on the splash ends itself when the front end takes the focus.
  HandOffStarted = 1;

  SHELLEXECUTEINFOA request;
  std::memset(&request, 0, sizeof request);
  request.cbSize = sizeof request;
  request.fMask = 0;
  request.hwnd = nullptr;
  request.lpVerb = "open";
  request.lpFile = SetupFrontEndName;
  request.lpParameters = commandLine;
  request.lpDirectory = nullptr;
  request.nShow = SW_SHOW;
  ShellExecuteExA(&request);
}
