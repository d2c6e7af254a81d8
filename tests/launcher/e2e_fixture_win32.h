// The fixture of the end-to-end runs of the real VardeckSetup.exe: starting
// it with a temporary folder of the test's own, watching its windows from
// outside as a user would while the test waits for it, ending it, and the
// run folders that it leaves in the system's temporary folder.
//
// VARDECK_SETUP_EXE names the launcher and VARDECK_SETUP_SEAMS_EXE the one
// with the test seams (Windows paths, or Unix paths that are reached through
// drive Z:). The low-space and full-drive runs need a small drive and are
// driven by tests/launcher/e2e-small-drive.sh, which sets
// VARDECK_E2E_SMALL_DRIVE (the root of that drive) and VARDECK_E2E_LANGUAGE
// (en, de, fr or it: the language Wine was started in).
#ifndef VARDECK_TESTS_LAUNCHER_E2E_FIXTURE_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_FIXTURE_WIN32_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rv_windows.h"

namespace e2e {

const DWORD LauncherTimeoutMs = 60000;

// The value of environment variable name, or empty.
std::string EnvironmentValue(const char* name);

// The Windows path of the file named by environment variable `name` (a
// Unix path is reached through drive Z:).
std::string ProgramPathFrom(const char* name);

std::string LauncherPath();

// The launcher built with the test seams (never shipped).
std::string SeamsLauncherPath();

// The seam that makes a run go as when not elevated, in the user's
// temporary folder (Wine elevates every process); with a short final wait,
// which these runs need not show (the final wait's own tests do).
const char NotElevated[] = "VARDECK_TEST_SEAM=not-elevated,short-final-wait";

// This process's environment with TMP and TEMP replaced by folder, and the
// extra NAME=value entries added.
std::vector<char> EnvironmentWithTemporaryFolder(const std::string& folder,
                                                 const std::vector<std::string>& extra = {});

// Dispatches the messages waiting for this thread.
void PumpPending();

// Keeps this thread's messages serviced for ms milliseconds.
void PumpFor(DWORD ms);

// Records the top-level windows that one process shows. The launcher's
// windows are looked for every few milliseconds while a test waits for it
// (Wine delivers no window events across processes), so a window that lives
// only for a moment may be missed; the splash and a message box live long.
class ShownWindows {
 public:
  explicit ShownWindows(DWORD processId) : processId_(processId) {}
  void Poll();
  // The class of each window seen visible, once per window, in order.
  const std::vector<std::string>& classes() const { return classes_; }
  // The outer rectangle of each of those windows when it was last seen.
  const std::vector<RECT>& rectangles() const { return rectangles_; }

 private:
  DWORD processId_;
  std::vector<HWND> windows_;
  std::vector<std::string> classes_;
  std::vector<RECT> rectangles_;
};

// A run of the launcher, whose windows are watched while a test waits for
// it. The process is ended if a test leaves it running.
class LauncherRun {
 public:
  // Starts exe (the launcher by default) with the given temporary folder,
  // arguments after its quoted name, and extra environment entries.
  // startFolder, when not empty, is the launcher's current directory.
  explicit LauncherRun(const std::string& temporaryFolder, const std::string& arguments = "",
                       const std::string& exe = LauncherPath(),
                       const std::vector<std::string>& extraEnvironment = {},
                       const std::string& startFolder = "", DWORD creationFlags = 0);
  ~LauncherRun();
  LauncherRun(const LauncherRun&) = delete;
  LauncherRun& operator=(const LauncherRun&) = delete;

  bool started() const { return started_; }
  DWORD processId() const { return process_.dwProcessId; }
  // For a run started with CREATE_SUSPENDED.
  void Resume() { ResumeThread(process_.hThread); }
  // Ends the launcher as a kill would, and waits for its end.
  void Kill();
  const ShownWindows& shown() const { return *shown_; }
  void PollWindows() { shown_->Poll(); }

  // Waits for the end of the launcher while this thread's windows stay
  // serviced (the launcher may send to them). Returns its exit code, or
  // STILL_ACTIVE when it did not end in time.
  DWORD WaitForExit(DWORD timeoutMs = LauncherTimeoutMs);

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_ = {};
  std::unique_ptr<ShownWindows> shown_;
};

// The window classes as "[a][b]...", for messages.
std::string Joined(const std::vector<std::string>& classes);

// How many of classes are name.
int CountOf(const std::vector<std::string>& classes, const char* name);

// The system's temporary folder, where an elevated run (Wine elevates every
// process) keeps its files in a folder of its own; ends in a backslash.
std::string SystemTemporaryFolder();

// The names of the run folders in the system's temporary folder ("VDK" and
// 32 hexadecimal digits), sorted.
std::vector<std::string> RunFolders();

// Run folders there before a test, so that its own can be told apart.
extern std::vector<std::string> runFoldersBefore;

// True when the system's temporary folder holds no run folder but those it
// held before the test (and no parked script beside them). One of those may
// have gone meanwhile: an elevated run removes the folders of dead runs.
bool NoRunFolderLeft();

// The run folders and parked scripts that the test left in the system's
// temporary folder, each named with what it holds, for the message of a
// failed NoRunFolderLeft check.
std::string RunFoldersLeft();

// The run folder that appeared during the test (with its backslash), once
// there is one; empty when none appeared within timeoutMs.
std::string WaitForNewRunFolder(DWORD timeoutMs = 30000);

// Notes the run folders that are there before each test, and checks that
// the launcher exists and that no setup window is open. A case that leaves
// a run folder, a parked script or a setup window behind (still there a
// minute after its end) stops the cases after it: each fails at once,
// naming the case and what it left, instead of waiting for that to go, and
// the run fails with the same message at its end.
class LauncherTest : public testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace e2e

#endif
