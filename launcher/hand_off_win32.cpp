#include <cstring>

#include "launcher/hand_off.h"
#include "launcher/process_facts.h"
#include "platform/clock.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "ui/splash.h"

#include <shellapi.h>

namespace {

std::uint32_t handOffMoment = 0;

// CreateProcess's answer for a program whose manifest asks for more rights
// than the caller has (winerror.h; mingw-w64's copy lacks it).
constexpr DWORD ElevationRequired = 740;

}  // namespace

std::uint32_t HandOffMoment() { return handOffMoment; }

bool LauncherFilePath(HINSTANCE module, char (&path)[260]) {
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    path[0] = '\0';
    return false;
  }
  return true;
}

namespace {

// CreateProcessA with the program's full path (no search) and the command
// line a shell start gives it: the quoted path, a blank, the parameters.
// No handle of the launcher's is inherited (the run folder and the work
// folder it holds open stay its own); the error mode is the default one,
// not the launcher's. On failure, error receives the platform's reason.
bool StartFrontEndDirectly(const RvString& frontEnd, const RvString& commandLine,
                           const RvString& workDirectory, FrontEndProcess* started,
                           DWORD* error) {
  RvString processLine;
  processLine.Format("\"%s\" %s", static_cast<const char*>(frontEnd),
                     static_cast<const char*>(commandLine));
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  // CreateProcessA may write into the command line while it parses it.
  char* line = processLine.GetBuffer(processLine.GetLength());
  const bool ok = CreateProcessA(frontEnd, line, nullptr, nullptr, FALSE,
                                 CREATE_DEFAULT_ERROR_MODE, nullptr, workDirectory, &startup,
                                 &process) != FALSE;
  if (!ok) {
    *error = GetLastError();
    return false;
  }
  const ScopedHandle thread(process.hThread);
  const ScopedHandle processHandle(process.hProcess);
  if (started != nullptr) {
    started->processId = process.dwProcessId;
    started->startTime = ProcessStartTime(processHandle.Get());
  }
  return true;
}

}  // namespace

bool StartFrontEnd(FrontEndStart how, const RvString& frontEnd, const RvString& commandLine,
                   const RvString& workDirectory, FrontEndProcess* started) {
  if (how == FrontEndStart::Direct) {
    DWORD error = ERROR_SUCCESS;
    const bool ok = StartFrontEndDirectly(frontEnd, commandLine, workDirectory, started, &error);
    if (!ok) SetLastError(error);
    return ok;
  }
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

  // Started as NSIS's Exec starts a program: the shell's start loads COM
  // (ole32, combase, rpcrt4) before it comes to the same CreateProcess. An
  // elevated launcher's child is elevated too. Only a front end that asks
  // for an elevation the launcher does not have (a launcher that runs
  // without it, a front end whose manifest asks for more) needs the shell,
  // which asks the user for it.
  if (StartFrontEnd(FrontEndStart::Direct, frontEnd, commandLine, workDirectory, started)) {
    return true;
  }
  if (GetLastError() != ElevationRequired) return false;
  return StartFrontEnd(FrontEndStart::Shell, frontEnd, commandLine, workDirectory, started);
}
