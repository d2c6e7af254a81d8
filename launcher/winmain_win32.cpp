// The entry point of VardeckSetup.exe and the run from start to exit.
#include <utility>

#include "launcher/final_wait.h"
#include "launcher/hand_off.h"
#include "launcher/hardening.h"
#include "launcher/run_constants.h"
#include "launcher/run_folder.h"
#include "launcher/setup_run.h"
#include "launcher/setup_run_seams.h"
#include "launcher/temporary_folder.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "ui/message_loop.h"
#include "ui/messages.h"
#include "ui/splash.h"

namespace {

// A setup window that is already open is restored when minimized and brought
// to the front. Returns true when there was one.
bool BringOpenSetupForward() {
  HWND setup = FindWindowA(SetupWindowClass, SetupWindowTitle);
  if (setup == nullptr) return false;
  if (IsIconic(setup)) ShowWindow(setup, SW_RESTORE);
  SetForegroundWindow(setup);
  return true;
}

// Raised when an elevated run finds no system temporary folder.
struct NoProtectedPlace {};

// The name of the mutex that a launcher owns from its start to its
// hand-off: a second launcher that finds it owned brings the owner's splash
// forward and gives way.
const char RunLockName[] = "Local\\VardeckSetupRun";

// How long a launcher waits for the mutex when it is owned but no splash of
// another run can be brought forward: the owner may be a launcher that has
// not shown its splash yet, or any program that holds the name. Then the
// run goes on without the mutex: two runs at once are safe (each has its
// own folders), a run that ends 0 with nothing done is not.
constexpr DWORD RunLockWaitMs = 10000;
// How often, while it waits, the launcher looks for the owner's splash.
constexpr DWORD RunLockLookMs = 100;

// The mutex, while this launcher owns it; released by ReleaseRunLock.
ScopedHandle runLock;

// Takes the run's mutex. False when another launcher owns it and its splash
// was brought forward: this start gives way. True otherwise: the mutex is
// ours, or, when it cannot be had (it is owned for RunLockWaitMs without a
// splash to bring forward, or it cannot even be opened, as when another
// program made an object of that name that this launcher may not use), the
// run goes on without it.
bool AcquireRunLock() {
  ScopedHandle mutex(CreateMutexA(nullptr, FALSE, RunLockName));
  if (!mutex.IsValid()) return true;
  const DWORD start = GetTickCount();
  for (DWORD slice = 0;; slice = RunLockLookMs) {
    const DWORD waited = WaitForSingleObject(mutex.Get(), slice);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      runLock = std::move(mutex);
      return true;
    }
    if (waited != WAIT_TIMEOUT) return true;
    if (BringRunningSplashForward()) return false;
    if (GetTickCount() - start >= RunLockWaitMs) return true;
  }
}

// Lets another launcher run; idempotent.
void ReleaseRunLock() {
  if (!runLock.IsValid()) return;
  ReleaseMutex(runLock.Get());
  runLock.Close();
}

// Opens the splash and services it until it has painted once (or could not
// be created, in which case OpenSplash has cleared the flag already).
HWND ShowSplash(HINSTANCE module) {
  SetSplashModule(module);
  WaitingForFirstPaint = 1;
  DisableInputMethod();
  HWND splash = OpenSplash();
  while (WaitingForFirstPaint) PumpOneMessage();
  return splash;
}

// The run from start to exit; its result is the exit code.
int RunLauncher(HINSTANCE instance, LPSTR commandTail) {
  // Before anything can load a DLL by name: only the system folder is
  // searched, never the (download) folder the launcher was started from.
  RestrictDllSearch();

  // A second start gives way to the open setup and touches nothing.
  if (BringOpenSetupForward()) return ExitNormal;

  // A second start while another launcher prepares (a user who
  // double-clicked again) brings that one's splash forward and gives way.
  if (!AcquireRunLock()) return ExitNormal;

  HWND splash = ShowSplash(instance);

  // Where the run's files go: an elevated run keeps them in a folder of its
  // own under the system's temporary folder, which the user's programs
  // cannot change; otherwise the user's temporary folder, as settled.
  const bool elevated = IsProcessElevated() && !SeamNotElevated();
  char temporaryFolder[PathBufferSize];
  if (elevated) {
    // Without it there is no protected place: the run ends as after a
    // failure (WinMain reports it) rather than go on unprotected.
    if (!SystemTemporaryFolder(temporaryFolder)) throw NoProtectedPlace{};
  } else {
    SettleTemporaryFolder(temporaryFolder, GetTempPathA(PathBufferSize, temporaryFolder));
  }
  char drive[3];
  MakeDriveString(temporaryFolder, drive);

  // The volume the folder itself lies on, which is not its drive's root
  // when a volume is mounted into a folder on the way.
  const double freeBytes = FreeDiskSpace(temporaryFolder);
  if (!HasEnoughFreeSpace(freeBytes)) {
    const RvString text =
        FormatNoSpaceMessage(GetLocalizedText(MessageNoSpace), drive, freeBytes);
    SetCloseExitCode(ExitNoSpace);
    ShowMessageBox(text, GetLocalizedText(MessageTitle), NoSpaceMessageStyle);
    // The splash stays until the process ends (hidden while the box is open).
    return ExitNoSpace;
  }

  switch (PrepareAndHandOff(instance, temporaryFolder, elevated, commandTail, ReleaseRunLock)) {
    case PrepareOutcome::HandedOff:
      break;
    case PrepareOutcome::Abandoned:
      // Undone at the user's request (or the session's end): the process
      // ends now, without the final wait.
      return ExitNormal;
    case PrepareOutcome::Failed:
      return ExitPrepareFailed;
  }

  // The front end runs: nothing of the launcher may keep the work folder in
  // use any longer, or a cleanup that runs during the final wait could not
  // remove it. The temporary folder, which outlives the run, becomes the
  // current directory.
  SetCurrentDirectoryA(temporaryFolder);

  CloseSplashAndWait(splash, HandOffMoment(), SeamFinalWaitMs(LongestFinalWaitMs));
  SeamFinalWaitEnded();
  return ExitNormal;
}

// Shown when an exception reaches the entry point and even the failure
// table's text cannot be had.
const char PlainFailureText[] = "Setup could not prepare its files.";
const char PlainFailureCaption[] = "Vardeck Setup";

}  // namespace

// Nothing escapes the entry point: an exception that the run did not handle
// itself (PrepareAndHandOff undoes its own; one that comes before it has
// written nothing) ends the run with the failure message and exit code 2.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int) {
  try {
    return RunLauncher(instance, commandTail);
  } catch (...) {
  }
  const char* text = PlainFailureText;
  const char* caption = PlainFailureCaption;
  try {
    text = GetPrepareFailureText(PrepareFailureFileNotWritten);
    caption = GetLocalizedText(MessageTitle);
  } catch (...) {
    text = PlainFailureText;
    caption = PlainFailureCaption;
  }
  ReleaseRunLock();
  SetCloseExitCode(ExitPrepareFailed);
  ShowMessageBox(text, caption, PrepareFailedMessageStyle);
  return ExitPrepareFailed;
}
