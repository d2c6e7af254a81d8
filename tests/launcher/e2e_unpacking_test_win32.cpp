// End-to-end runs of the launcher held inside its unpacking by the test
// build's seam hold-unpacking: the splash answers meanwhile, a close or a
// second start or the end of the session while unpacking. And runs whose
// copy of the launcher is held (hold-copy): the unpacking goes on beside
// it, the hand-off waits for it, a close meanwhile stops it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/file_contents_win32.h"
#include "harness/folder_tree_win32.h"
#include "harness/front_end_win32.h"
#include "platform/rv_windows.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_folders_win32.h"
#include "tests/launcher/e2e_front_end_win32.h"
#include "tests/launcher/e2e_launchers_win32.h"
#include "tests/launcher/e2e_seam_hold_win32.h"
#include "tests/launcher/e2e_windows_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

using namespace e2e;

// --- The splash while the archives are unpacked ---------------------------------

// A run of the test build of the launcher (VardeckSetupSeams) whose VDIMAGE
// archive is four files of zeros (the setup seams-zero-image), held inside
// its unpacking: the worker of its first entry waits in the seam
// hold-unpacking until the test releases it, so the test talks to the
// splash while the run unpacks, however fast or slow the machine. VDVERSION, unpacked after VDIMAGE, tells when the
// unpacking is over.
class UnpackingRunTest : public LauncherTest {
 protected:
  // What e2e_payload.py puts into seams-zero-image.
  static constexpr int ZeroFiles = 4;
  static constexpr std::uint32_t ZeroFileSize = 1u << 20;

  void SetUp() override {
    LauncherTest::SetUp();
    if (HasFatalFailure()) return;
    launcher = SetupPath("seams-zero-image");
    ASSERT_FALSE(launcher.empty());
    report = reports.folder() + "report.txt";
  }

  // A launcher that failed a test may have gone on to start the front end:
  // the run is ended first, then a front end closed, so nothing is left.
  void TearDown() override {
    hold.reset();
    run.reset();
    CloseFrontEnd();
  }

  // Starts the run with the seam `seam` (and short-final-wait) and waits
  // until it is held there, its run folder made; false when it did not get
  // there.
  bool StartHeld(const char* seam) {
    run.reset(new LauncherRun(temporary.folder(), "", launcher,
                              {"VARDECK_DEMO_REPORT=" + report,
                               std::string("VARDECK_TEST_SEAM=") + seam + ",short-final-wait"}));
    if (!run->started()) return false;
    hold.reset(new SeamHold(run->processId()));
    if (!hold->WaitUntilHeld(LauncherTimeoutMs)) return false;
    home = WaitForNewRunFolder(0);
    if (home.empty()) return false;
    work = home + "VDKSetup0\\";
    lastFile = work + "version.txt";
    return true;
  }

  // The run's splash, its windows recorded now, while it shows: a message
  // box opened later hides it.
  HWND SplashNow() {
    HWND splash = SplashOf(run->processId());
    run->PollWindows();
    return splash;
  }

  // Starts the run and waits until it is held inside the unpacking (its work
  // folder made in its run folder) with its splash up; returns the splash,
  // or null.
  HWND StartAndWaitForUnpacking() {
    if (!StartHeld("hold-unpacking") || !Exists(work)) return nullptr;
    return SplashNow();
  }

  // Starts the run with the launcher's copy held before its second piece
  // (the run folder made, the copy begun) and waits until the archives have
  // been unpacked meanwhile, their last file there; returns the splash, or
  // null.
  HWND StartAndWaitForUnpackingBesideTheCopy() {
    if (!StartHeld("hold-copy")) return nullptr;
    const DWORD start = GetTickCount();
    while (!Exists(lastFile)) {
      if (GetTickCount() - start >= LauncherTimeoutMs) return nullptr;
      PumpFor(10);
    }
    return SplashNow();
  }

  // Asks the splash to close; the close question's window, or null.
  HWND AskToClose(HWND splash) {
    PostMessageA(splash, WM_CLOSE, 0, 0);
    HWND box = WaitForMessageBox(*run, 30000);
    if (box == nullptr) DescribeWindows(run->processId());
    return box;
  }

  // The question's Yes button, or null.
  static HWND YesOf(HWND box) {
    for (HWND button : ControlsOf(box).buttons) {
      if (GetDlgCtrlID(button) == IDYES) return button;
    }
    return nullptr;
  }

  // The run reaches its front end and ends normally with every file whole;
  // the front end's cleanup then leaves nothing.
  void ExpectTheRunToFinishWhole() {
    hold->Release();
    FrontEnd front = WaitForFrontEnd(120000);
    ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
    EXPECT_EQ(run->WaitForExit(), 0u);
    for (int i = 0; i < ZeroFiles; ++i) {
      WIN32_FILE_ATTRIBUTE_DATA info = {};
      const std::string file = work + "Zeros\\zeros " + std::to_string(i) + ".bin";
      EXPECT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &info)) << file;
      EXPECT_EQ(info.nFileSizeLow, ZeroFileSize) << file;
    }
    EXPECT_TRUE(Exists(lastFile));
    EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
  }

  // The held run, let go, hands off with the launcher's copy in its run
  // folder as ResourceFile, byte for byte the launcher; the front end's
  // cleanup then leaves nothing.
  void ExpectTheHandOffWithTheCopy() {
    hold->Release();
    FrontEnd front = WaitForFrontEnd(120000);
    ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
    EXPECT_EQ(run->WaitForExit(), 0u);
    const std::string copy = home + "VardeckSetup.exe";
    EXPECT_NE(WaitForReport(report).find("ResourceFile=\"" + copy + "\""), std::string::npos)
        << "the front end did not get the copy";
    const std::string bytes = ReadWholeFile(copy);
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == ReadWholeFile(launcher)) << "the copy is not the launcher's file";
    EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
  }

  ScopedTempFolder temporary, reports;
  std::string launcher, home, work, lastFile, report;
  std::unique_ptr<LauncherRun> run;
  std::unique_ptr<SeamHold> hold;
};

TEST_F(UnpackingRunTest, SplashAnswersMessagesWhileUnpacking) {
  HWND splash = StartAndWaitForUnpacking();
  ASSERT_NE(splash, nullptr) << "no splash while unpacking";
  // A message sent to the splash is answered while the archives are still
  // being unpacked, not only once the launcher waits again after them. (The
  // timeout only bounds a launcher that never answers.)
  const DWORD sent = GetTickCount();
  DWORD_PTR result = 0;
  const LRESULT answered =
      SendMessageTimeoutA(splash, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result);
  const DWORD took = GetTickCount() - sent;
  const bool unpackingWentOn = !Exists(lastFile);
  std::printf("the splash answered after %lu ms\n", static_cast<unsigned long>(took));
  EXPECT_NE(answered, 0) << "the splash did not answer";
  EXPECT_TRUE(unpackingWentOn) << "answered only after the unpacking";

  // Servicing the splash changes nothing about the run itself.
  ExpectTheRunToFinishWhole();
}

TEST_F(UnpackingRunTest, CloseAnsweredYesWhileUnpackingUndoesTheRun) {
  HWND splash = StartAndWaitForUnpacking();
  ASSERT_NE(splash, nullptr) << "no splash while unpacking";
  HWND box = AskToClose(splash);
  ASSERT_NE(box, nullptr) << "no close question";
  // Asked while unpacking; the question holds the unpacking.
  EXPECT_FALSE(Exists(lastFile)) << "asked only after the unpacking";
  HWND yes = YesOf(box);
  ASSERT_NE(yes, nullptr) << "no Yes button";
  // The held entry may end now: the question holds the rest.
  hold->Release();
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(yes));

  // The process ends with 0, without a further message, and the temporary
  // folder holds what it held before: no work folder, no script.
  EXPECT_EQ(run->WaitForExit(), 0u);
  EXPECT_TRUE(IsEmptyFolder(temporary.folder())) << "the run was not undone";
  EXPECT_TRUE(NoRunFolderLeft()) << "the run folder stays:\n" << RunFoldersLeft();
  EXPECT_EQ(CountOf(run->shown().classes(), "#32770"), 2)
      << "the splash, then the question: " << Joined(run->shown().classes());
  EXPECT_EQ(WaitForFrontEnd(0).window, nullptr) << "the setup front end was started";
}

// A user who double-clicks again while the first start still unpacks: the
// second launcher brings the first one's splash forward and gives way at
// once, touching nothing; the first run goes on to the end.
TEST_F(UnpackingRunTest, SecondStartDuringUnpackingGivesWayAndTheFirstRunFinishes) {
  HWND splash = StartAndWaitForUnpacking();
  ASSERT_NE(splash, nullptr) << "no splash while unpacking";
  {
    ScopedTempFolder other;
    LauncherRun second(other.folder(), "", launcher);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.WaitForExit(), 0u);
    EXPECT_TRUE(second.shown().classes().empty()) << Joined(second.shown().classes());
    EXPECT_TRUE(IsEmptyFolder(other.folder()));
    EXPECT_EQ(RunFolders().size(), runFoldersBefore.size() + 1) << "a second run folder";
  }
  EXPECT_FALSE(Exists(lastFile)) << "the second start came only after the unpacking";
  ExpectTheRunToFinishWhole();
}

// The session ends (log-off) while the archives are unpacked: once the
// splash has answered WM_ENDSESSION the run is undone, so nothing is left
// even when the process is ended right after, as the platform does.
TEST_F(UnpackingRunTest, SessionEndDuringUnpackingLeavesNothingWhenTheProcessIsKilledRightAfter) {
  HWND splash = StartAndWaitForUnpacking();
  ASSERT_NE(splash, nullptr) << "no splash while unpacking";
  ASSERT_TRUE(Exists(work));
  DWORD_PTR answer = 0;
  ASSERT_NE(SendMessageTimeoutA(splash, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                30000, &answer),
            0)
      << "WM_QUERYENDSESSION was not answered";
  EXPECT_NE(answer, 0u) << "the splash refused the end of the session";
  ASSERT_NE(SendMessageTimeoutA(splash, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                30000, &answer),
            0)
      << "WM_ENDSESSION was not answered";
  run.reset();  // ends the process at once, as the platform does after a log-off
  EXPECT_FALSE(Exists(lastFile)) << "the session ended only after the unpacking";
  EXPECT_TRUE(IsEmptyFolder(temporary.folder()));
  EXPECT_TRUE(NoRunFolderLeft()) << "the run folder stays:\n" << RunFoldersLeft();
  EXPECT_EQ(WaitForFrontEnd(0).window, nullptr) << "the setup front end was started";
}

// The launcher's copy into its run folder is made beside the unpacking:
// with the copy held, every archive is unpacked, the splash answers while
// the run waits for the copy, and the front end starts only once the copy
// is whole, with the copy as its ResourceFile.
TEST_F(UnpackingRunTest, ArchivesAreUnpackedBesideTheCopyAndTheHandOffWaitsForIt) {
  HWND splash = StartAndWaitForUnpackingBesideTheCopy();
  ASSERT_NE(splash, nullptr) << "the archives were not unpacked while the copy was held";
  DWORD_PTR result = 0;
  EXPECT_NE(SendMessageTimeoutA(splash, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result), 0)
      << "the splash did not answer while the run waited for the copy";
  EXPECT_EQ(WaitForFrontEnd(0).window, nullptr) << "the front end started before the copy";
  ExpectTheHandOffWithTheCopy();
}

// Without a thread of its own the copy is made on the launcher's thread,
// before the unpacking: held inside the copy, the run has made no work
// folder yet; let go, it hands off with the copy as ResourceFile.
TEST_F(UnpackingRunTest, CopyWithoutAThreadOfItsOwnIsMadeBeforeTheUnpacking) {
  ASSERT_TRUE(StartHeld("copy-on-launcher-thread,hold-copy")) << "the copy was not held";
  EXPECT_FALSE(Exists(work)) << "the unpacking began before the copy";
  ExpectTheHandOffWithTheCopy();
}

// A Yes to the close question while the copy is still under way (held)
// undoes the run: the undo stops the copy and waits for it before it
// deletes what the copy wrote, so nothing is left.
TEST_F(UnpackingRunTest, CloseAnsweredYesWhileTheCopyIsUnderWayUndoesTheRun) {
  HWND splash = StartAndWaitForUnpackingBesideTheCopy();
  ASSERT_NE(splash, nullptr) << "the archives were not unpacked while the copy was held";
  HWND box = AskToClose(splash);
  ASSERT_NE(box, nullptr) << "no close question";
  HWND yes = YesOf(box);
  ASSERT_NE(yes, nullptr) << "no Yes button";
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(yes));
  // Once the question has gone, the run undoes itself while the copy is
  // still held; only then may the copy go on (to its end at once).
  const DWORD start = GetTickCount();
  while (IsWindow(box) && GetTickCount() - start < 30000) PumpFor(10);
  EXPECT_FALSE(IsWindow(box)) << "the question stayed";
  hold->Release();
  EXPECT_EQ(run->WaitForExit(), 0u);
  EXPECT_TRUE(IsEmptyFolder(temporary.folder())) << "the run was not undone";
  EXPECT_TRUE(NoRunFolderLeft()) << "the run folder stays:\n" << RunFoldersLeft();
  EXPECT_EQ(WaitForFrontEnd(0).window, nullptr) << "the setup front end was started";
}

}  // namespace
