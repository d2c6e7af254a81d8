// The entry point of VardeckSetup.exe and the run from start to exit.
//
// Every wait of the launcher's thread is bounded, or waits for the user:
//   - a look at another run's window: LookAnswerBudgetMs (give_way.h);
//   - the run's mutex: RunLockWaitMs, then the run goes on without it;
//   - the splash's first paint: FirstPaintWaitMs, then the run goes on;
//   - the preparation's own waits are those of setup_run.h;
//   - the final wait: LongestFinalWaitMs (final_wait.h);
//   - a message box (no space, failure, the close question) waits for the
//     user's answer, as a message does; the splash stays serviced by its
//     loop, and the session's end ends it.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "launcher/final_wait.h"
#include "launcher/give_way.h"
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

// --- giving way to a run that is really there (launcher/give_way.h) ---------

// The integrity level of process's token, or IntegrityUnknown.
std::uint32_t IntegrityLevelOf(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return IntegrityUnknown;
  const ScopedHandle owned(token);
  // A label holds one SID of one sub-authority; room for more all the same.
  alignas(TOKEN_MANDATORY_LABEL) unsigned char buffer[64];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
    return IntegrityUnknown;
  }
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  if (sid == nullptr || !IsValidSid(sid)) return IntegrityUnknown;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  if (count == 0) return IntegrityUnknown;
  return *GetSidSubAuthority(sid, count - 1);
}

// The integrity level of the process that owns window, or IntegrityUnknown
// (a process that cannot be opened or queried).
std::uint32_t WindowProcessLevel(HWND window) {
  DWORD processId = 0;
  if (GetWindowThreadProcessId(window, &processId) == 0 || processId == 0) return IntegrityUnknown;
  const ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process.IsValid()) return IntegrityUnknown;
  return IntegrityLevelOf(process.Get());
}

// Gathers the facts about `count` candidate windows and returns the one to
// give way to, or null. Only windows whose level is high enough are asked
// to answer; each gets at most WindowAnswerMs, all of them together
// LookAnswerBudgetMs (SMTO_ABORTIFHUNG: a hung window fails at once).
HWND ChooseAmong(const HWND* candidates, std::size_t count) {
  const std::uint32_t ownLevel = IntegrityLevelOf(GetCurrentProcess());
  OtherRunWindow facts[MostWindowsChecked];
  if (count > MostWindowsChecked) count = MostWindowsChecked;
  const DWORD start = GetTickCount();
  for (std::size_t i = 0; i < count; ++i) {
    facts[i].processLevel = WindowProcessLevel(candidates[i]);
    if (ownLevel == IntegrityUnknown || facts[i].processLevel == IntegrityUnknown ||
        facts[i].processLevel < ownLevel) {
      continue;
    }
    const DWORD spent = GetTickCount() - start;
    if (spent >= LookAnswerBudgetMs) continue;
    const DWORD left = LookAnswerBudgetMs - spent;
    DWORD_PTR result = 0;
    facts[i].answered = SendMessageTimeoutA(candidates[i], WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL,
                                            left < WindowAnswerMs ? left : WindowAnswerMs, &result) != 0;
  }
  const std::size_t chosen = ChooseRunWindow(ownLevel, facts, count);
  return chosen < count ? candidates[chosen] : nullptr;
}

// Restores the window when minimized and brings it to the front. The
// restore is posted (ShowWindowAsync), so that a window whose thread has
// stopped answering since it was asked cannot hold the launcher.
void BringForward(HWND window) {
  if (IsIconic(window)) ShowWindowAsync(window, SW_RESTORE);
  SetForegroundWindow(window);
}

// A setup window of a run that is open already is brought forward. Returns
// true when there was one.
bool BringOpenSetupForward() {
  HWND candidates[MostWindowsChecked];
  std::size_t count = 0;
  for (HWND after = nullptr; count < MostWindowsChecked; ++count) {
    after = FindWindowExA(nullptr, after, SetupWindowClass, SetupWindowTitle);
    if (after == nullptr) break;
    candidates[count] = after;
  }
  HWND setup = ChooseAmong(candidates, count);
  if (setup == nullptr) return false;
  BringForward(setup);
  return true;
}

// The splash of another launcher that is still preparing is brought
// forward. Returns true when there was one.
bool BringRunningSplashForward() {
  HWND candidates[MostWindowsChecked];
  HWND splash = ChooseAmong(candidates, FindMarkedSplashes(candidates, MostWindowsChecked));
  if (splash == nullptr) return false;
  BringForward(splash);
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
// not shown its splash yet (or whose splash did not answer in time), or any
// program that holds the name. Then the run goes on without the mutex: two
// runs at once are safe (each has its own folders), a run that ends 0 with
// nothing done is not. Each look may add up to LookAnswerBudgetMs.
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
// be created, in which case OpenSplash has cleared the flag already), for
// at most FirstPaintWaitMs: a splash that does not paint by then stays, is
// serviced as the run goes on, and the run goes on.
HWND ShowSplash(HINSTANCE module) {
  SetSplashModule(module);
  WaitingForFirstPaint = 1;
  DisableInputMethod();
  HWND splash = OpenSplash();
  SeamSplashOpened(splash);
  WaitForFirstPaint(FirstPaintWaitMs);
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
