// The seams of the test executable VardeckSetupSeams (never shipped): the
// environment variable VARDECK_TEST_SEAM chooses them (see
// launcher/setup_run_seams.h).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "launcher/setup_run_seams.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "stream/rv_stream.h"

namespace {

// True when name is one of the comma-separated names in VARDECK_TEST_SEAM.
bool SeamIs(const char* name) {
  char value[256];
  const DWORD n = GetEnvironmentVariableA("VARDECK_TEST_SEAM", value, sizeof value);
  // The call returns 0 for an unset variable and the needed size when the buffer is too small. A
  // value of more than 255 characters therefore turns off every seam asked for through this
  // function.
  if (n == 0 || n >= sizeof value) return false;
  const std::size_t length = std::strlen(name);
  for (const char* part = value; *part;) {
    const char* comma = std::strchr(part, ',');
    const std::size_t partLength = comma ? static_cast<std::size_t>(comma - part) : std::strlen(part);
    // The lengths are compared first, so that a name does not match as the beginning of a longer
    // one: "hold" is not found in "hold-copy,mark-sweep". Blanks around a comma would count as
    // part of a name.
    if (partLength == length && std::strncmp(part, name, length) == 0) return true;
    if (!comma) break;
    part = comma + 1;
  }
  return false;
}

// The event of a hold: "Local\VardeckTestSeam<what><process id>", made or
// opened (whichever of the launcher and the test comes first makes it).
ScopedHandle HoldEvent(const char* what) {
  char name[96];
  std::snprintf(name, sizeof name, "Local\\VardeckTestSeam%s%lu", what,
                static_cast<unsigned long>(GetCurrentProcessId()));
  // A manual-reset event, not set at first: once set it stays set, so the side that waits later
  // still sees it. If the event exists, it is opened and keeps its state.
  return ScopedHandle(CreateEventA(nullptr, TRUE, FALSE, name));
}

// Reports the hold (the event Held) and waits until the test releases it
// (the event Release), at most SeamHoldLimitMs; on the thread that runs the
// splash, its messages are serviced meanwhile.
void HoldUntilReleased(bool serviceMessages) {
  const ScopedHandle held = HoldEvent("Held");
  const ScopedHandle release = HoldEvent("Release");
  // Without both events nobody could end the hold, so the run goes on at once.
  if (!held.IsValid() || !release.IsValid()) return;
  HANDLE releaseEvent = release.Get();
  // Set only after both events exist, so a test that sees Held can open Release.
  SetEvent(held.Get());
  const DWORD start = GetTickCount();
  for (;;) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 0x20, 32 ms. Taking it anew in each round keeps messages from prolonging the limit.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= SeamHoldLimitMs) break;
    const DWORD left = SeamHoldLimitMs - elapsed;
    if (!serviceMessages) {
      WaitForSingleObject(releaseEvent, left);
      break;
    }
    const DWORD woken = MsgWaitForMultipleObjects(1, &releaseEvent, FALSE, left, QS_ALLINPUT);
    // With one handle, WAIT_OBJECT_0 + 1 means that messages have arrived. The release, the
    // timeout and a failure all end the hold.
    if (woken != WAIT_OBJECT_0 + 1) break;
    MSG message;
    // The queue is emptied before the next wait, which would not wake again for messages already
    // seen.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

}  // namespace

void SeamBeforeScriptCreated(const char* scriptPath) {
  static bool planted = false;
  if (planted || !SeamIs("plant-script")) return;
  // Set before the attempt, so one process plants at most once and the next name the launcher
  // tries is free of it.
  planted = true;
  const ScopedHandle file(CreateFileA(scriptPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return;
  static const char text[] = "planted between the test and the creation\r\n";
  DWORD written = 0;
  WriteFile(file.Get(), text, sizeof text - 1, &written, nullptr);
}

bool SeamProtectionRefused(SeamTarget target) {
  switch (target) {
    case SeamTarget::Script:
      return SeamIs("refuse-script-protection");
    case SeamTarget::WorkFolder:
      return SeamIs("refuse-folder-protection");
    case SeamTarget::RunFolder:
      return SeamIs("refuse-run-folder-protection");
  }
  return false;
}

void SeamFileUnpacked(const char*) {
  // Raises what a failed allocation would raise, whichever file was unpacked.
  if (SeamIs("bad-alloc-unpacking")) throw std::bad_alloc();
}

// True when targetPath ends in a backslash and the NAME of "hold-entry=NAME"
// in VARDECK_TEST_SEAM (NAME runs to the next comma).
bool IsHeldEntry(const char* targetPath) {
  static const char kHoldEntry[] = "hold-entry=";
  // This buffer is larger than the one in SeamIs: with a value of 256 to 511 characters an entry
  // name still works while the plain names do not.
  char value[512];
  const DWORD n = GetEnvironmentVariableA("VARDECK_TEST_SEAM", value, sizeof value);
  if (n == 0 || n >= sizeof value) return false;
  char* name = std::strstr(value, kHoldEntry);
  // The key must open the value or follow a comma, so that it is not found inside another name.
  if (name == nullptr || (name != value && name[-1] != ',')) return false;
  name += sizeof kHoldEntry - 1;
  if (char* comma = std::strchr(name, ',')) *comma = '\0';
  const std::size_t nameLength = std::strlen(name);
  const std::size_t pathLength = std::strlen(targetPath);
  // The path must be longer than the name, or end[-1] would lie before its start.
  if (nameLength == 0 || pathLength <= nameLength) return false;
  const char* end = targetPath + pathLength - nameLength;
  // The backslash makes the name match whole parts: "a.txt" fits "C:\T\a.txt" but not
  // "C:\T\ba.txt".
  return end[-1] == '\\' && std::strcmp(end, name) == 0;
}

void SeamEntryStarted(const char* targetPath) {
  static std::atomic<bool> held{false};
  // The exchange comes last, so the flag is used up only by an entry that matches, and of several
  // threads arriving together one alone holds. The load in front spares later entries the look at
  // the environment.
  if (!held.load() && (SeamIs("hold-unpacking") || IsHeldEntry(targetPath)) &&
      !held.exchange(true)) {
    HoldUntilReleased(false);
  }
  static const char kFailEntry[] = "fail-entry=";
  char value[512];
  const DWORD n = GetEnvironmentVariableA("VARDECK_TEST_SEAM", value, sizeof value);
  if (n == 0 || n >= sizeof value) return;
  const char* name = std::strstr(value, kFailEntry);
  if (name == nullptr || (name != value && name[-1] != ',')) return;
  // Unlike in IsHeldEntry the name is not cut at a comma but runs to the end of the value, so
  // fail-entry must be the last item of the list.
  name += sizeof kFailEntry - 1;
  const std::size_t nameLength = std::strlen(name);
  const std::size_t pathLength = std::strlen(targetPath);
  if (nameLength == 0 || pathLength <= nameLength) return;
  const char* end = targetPath + pathLength - nameLength;
  if (end[-1] == '\\' && std::strcmp(end, name) == 0) {
    // Thrown as a pointer, so a handler has to catch a pointer to RvStreamException.
    throw new RvStreamException(FileCodeWriteFailed);
  }
}

void SeamCopyPiece(unsigned piece) {
  if (piece == 1 && SeamIs("hold-copy")) HoldUntilReleased(false);
}

bool SeamCopyThreadRefused() { return SeamIs("copy-on-launcher-thread"); }

void SeamSweepEntry(unsigned index) {
  if (index == 0 && SeamIs("mark-sweep")) {
    // Kept open for the rest of the process, so that a test that opens the
    // event only later still finds it set.
    static const ScopedHandle held = HoldEvent("Held");
    if (held.IsValid()) SetEvent(held.Get());
  }
  // Here the sweep really stops, whereas mark-sweep above reports its start and lets it go on.
  if (index == 1 && SeamIs("hold-sweep")) HoldUntilReleased(false);
}

std::uint32_t SeamSweepBudgetMs(std::uint32_t budgetMs) {
  return SeamIs("whole-sweep") ? 0xFFFFFFFFu : budgetMs;
}

void SeamBeforeRunFolderCreated(const char* runFolderPath) {
  static bool plantedParking = false;
  // The two plantings have separate flags, so one run can meet both obstacles, each once.
  if (!plantedParking && (SeamIs("plant-parking-file") || SeamIs("plant-parking-folder"))) {
    plantedParking = true;
    char parked[MAX_PATH];
    // The parked name lies beside the run folder, not in it: the folder's path with .bat added.
    std::snprintf(parked, sizeof parked, "%s.bat", runFolderPath);
    if (SeamIs("plant-parking-folder")) {
      CreateDirectoryA(parked, nullptr);
    } else {
      const ScopedHandle file(CreateFileA(parked, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file.IsValid()) {
        DWORD written = 0;
        WriteFile(file.Get(), "planted\r\n", 9, &written, nullptr);
      }
    }
  }
  static bool planted = false;
  if (planted || !SeamIs("plant-run-folder")) return;
  planted = true;
  // If the folder exists already, it is not this seam's and gets no marker.
  if (!CreateDirectoryA(runFolderPath, nullptr)) return;
  char marker[MAX_PATH];
  std::snprintf(marker, sizeof marker, "%s\\planted.txt", runFolderPath);
  const ScopedHandle file(CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool SeamNotElevated() { return SeamIs("not-elevated"); }

std::uint32_t SeamFinalWaitMs(std::uint32_t longestMs) {
  return SeamIs("short-final-wait") ? ShortFinalWaitMs : longestMs;
}

void SeamFinalWaitEnded() {
  // This hold services messages, since it is on the thread that runs the splash.
  if (SeamIs("hold-final-wait")) HoldUntilReleased(true);
}

namespace {

// The splash's own procedure, stored by SeamSplashOpened; WithholdPaint passes all messages but
// WM_PAINT on to it.
WNDPROC splashProcedure = nullptr;

// In front of the splash's own window procedure: every WM_PAINT is
// validated and dropped, so that the splash never paints.
LRESULT CALLBACK WithholdPaint(HWND window, UINT message, WPARAM first, LPARAM second) {
  if (message == WM_PAINT) {
    // Without this the window would stay marked for painting and Windows would send WM_PAINT again
    // and again.
    ValidateRect(window, nullptr);
    return 0;
  }
  // The stored value may be a special handle instead of a plain address, so it is called through
  // CallWindowProcA and not directly.
  return CallWindowProcA(splashProcedure, window, message, first, second);
}

}  // namespace

void SeamSplashOpened(void* splashWindow) {
  if (splashWindow == nullptr || !SeamIs("withhold-paint")) return;
  HWND window = static_cast<HWND>(splashWindow);
  splashProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WithholdPaint)));
}

void SeamSessionEnding() {
  if (!SeamIs("hold-unpacking")) return;
  // The name carries the process id, so this is the event HoldUntilReleased waits on; setting it
  // frees the thread held in the unpacking when the session ends.
  const ScopedHandle release = HoldEvent("Release");
  if (release.IsValid()) SetEvent(release.Get());
}
