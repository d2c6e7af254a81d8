// End-to-end runs of VardeckSetup.exe up to its free-space check: a second
// start beside an open setup window, the splash of a run with room enough,
// and the message of a run on a drive with too little free space.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness/folder_tree_win32.h"
#include "platform/rv_windows.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_folders_win32.h"
#include "tests/launcher/e2e_front_end_win32.h"
#include "tests/launcher/e2e_windows_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

using namespace e2e;

class SetupWindowFixture : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "AfxFrameOrView42";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, "AfxFrameOrView42", "Vardeck Setup", WS_OVERLAPPEDWINDOW,
                              100, 100, 400, 300, nullptr, nullptr, GetModuleHandleA(nullptr),
                              nullptr);
    ASSERT_NE(window_, nullptr);
    // Another window of this process takes the front, so that raising the
    // setup window is a visible change.
    other_ = CreateWindowExA(0, "AfxFrameOrView42", "Some other window", WS_OVERLAPPEDWINDOW,
                             200, 200, 300, 200, nullptr, nullptr, GetModuleHandleA(nullptr),
                             nullptr);
    ASSERT_NE(other_, nullptr);
    ShowWindow(window_, SW_SHOWMINIMIZED);
    ShowWindow(other_, SW_SHOW);
    SetForegroundWindow(other_);
    PumpFor(200);
  }
  void TearDown() override {
    if (other_) DestroyWindow(other_);
    if (window_) DestroyWindow(window_);
    UnregisterClassA("AfxFrameOrView42", GetModuleHandleA(nullptr));
  }
  HWND window_ = nullptr;
  HWND other_ = nullptr;
};

TEST_F(SetupWindowFixture, SecondStartRestoresAndRaisesItAndTouchesNothing) {
  ASSERT_TRUE(IsIconic(window_));
  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder());
  ASSERT_TRUE(run.started()) << GetLastError();
  EXPECT_EQ(run.WaitForExit(), 0u);
  PumpFor(200);
  EXPECT_FALSE(IsIconic(window_));
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_EQ(GetForegroundWindow(), window_);
  EXPECT_TRUE(IsEmptyFolder(temporary.folder()));
  EXPECT_TRUE(NoRunFolderLeft()) << RunFoldersLeft();
  EXPECT_TRUE(run.shown().classes().empty()) << "the launcher showed a window (a splash?)";
}

TEST_F(SetupWindowFixture, OpenWindowThatIsNotMinimizedIsRaisedOnly) {
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(other_);
  PumpFor(200);
  RECT before;
  GetWindowRect(window_, &before);
  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder());
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.WaitForExit(), 0u);
  PumpFor(200);
  RECT after;
  GetWindowRect(window_, &after);
  EXPECT_FALSE(IsIconic(window_));
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(GetForegroundWindow(), window_);
  EXPECT_TRUE(IsEmptyFolder(temporary.folder()));
  EXPECT_TRUE(NoRunFolderLeft()) << RunFoldersLeft();
}

// --- Enough free space -------------------------------------------------------

TEST_F(LauncherTest, EnoughFreeSpaceShowsTheSplashAndEndsNormally) {
  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder());
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(CountOf(run.shown().classes(), "#32770"), 1)
      << "one splash, no message box: " << Joined(run.shown().classes());
  // On the 1024 x 768 display the splash, sized to its 480 x 350 picture plus
  // the thin border, stands centred: x = (1024 - 482) / 2, y = (768 - 352) / 2.
  for (std::size_t i = 0; i < run.shown().classes().size(); ++i) {
    if (run.shown().classes()[i] != "#32770") continue;
    const RECT& r = run.shown().rectangles()[i];
    EXPECT_EQ(r.left, 271);
    EXPECT_EQ(r.top, 208);
    EXPECT_EQ(r.right - r.left, 482);
    EXPECT_EQ(r.bottom - r.top, 352);
  }
  FrontEnd front = WaitForFrontEnd(10000);
  ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
}

struct Language {
  const char* code;
  WORD primary;
  const char* caption;
  const char* pattern;  // the drive, then the available megabytes
};

const Language Languages[] = {
    {"en", LANG_ENGLISH, "Vardeck Setup",
     "Insufficient space on drive %s to run setup!\n(10.0 MB required, only %.1f MB available)"},
    {"de", LANG_GERMAN, "Vardeck Setup",
     "Nicht gen\xFCgend freier Platz auf Laufwerk %s, um Setup laufen zu lassen!\n"
     "(10.0 MB ben\xF6tigt, nur %.1f MB vorhanden)"},
    {"fr", LANG_FRENCH, "Installation de Vardeck",
     "Espace insuffisant pour lancer l'installation sur le disque %s !\n"
     "(10.0 Mo n\xE9"
     "cessaires, seulement %.1f Mo de disponible)"},
    {"it", LANG_ITALIAN, "Installazione Vardeck",
     "Spazio insufficiente sul disco %s per lanciare l'installazione!\n"
     "(richiesti 10.0 MB, disponibili solo %.1f MB)"},
};

TEST_F(LauncherTest, LowSpaceShowsTheMessageInTheUsersLanguageAndExitsWithOne) {
  const std::string folder = EnvironmentValue("VARDECK_E2E_SMALL_DRIVE");
  const std::string code = EnvironmentValue("VARDECK_E2E_LANGUAGE");
  if (folder.empty()) GTEST_SKIP() << "needs a nearly full drive (e2e-small-drive.sh)";
  const Language* language = nullptr;
  for (const Language& candidate : Languages) {
    if (code == candidate.code) language = &candidate;
  }
  ASSERT_NE(language, nullptr) << "unknown VARDECK_E2E_LANGUAGE " << code;
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), language->primary)
      << "Wine was not started in the language " << code;

  const std::string drive = folder.substr(0, 2);
  ULARGE_INTEGER freeToCaller, total;
  ASSERT_TRUE(GetDiskFreeSpaceExA(folder.c_str(), &freeToCaller, &total, nullptr));
  ASSERT_LT(freeToCaller.QuadPart, 10485760u) << "the drive has too much room for this test";
  ASSERT_TRUE(IsEmptyFolder(folder));
  char expected[512];
  std::snprintf(expected, sizeof expected, language->pattern, drive.c_str(),
                static_cast<double>(freeToCaller.QuadPart) / 1048576.0);

  // Not elevated, the run would go to the user's temporary folder on that
  // drive (an elevated one measures the system's temporary folder).
  LauncherRun run(folder, "", SeamsLauncherPath(), {NotElevated});
  ASSERT_TRUE(run.started());
  HWND box = WaitForMessageBox(run, 30000);
  if (box == nullptr) DescribeWindows(run.processId());
  ASSERT_NE(box, nullptr) << "no message box appeared; launcher exit code "
                          << run.WaitForExit(0) << " (" << STILL_ACTIVE << ": still running)";

  char caption[256] = "";
  GetWindowTextA(box, caption, sizeof caption);
  EXPECT_STREQ(caption, language->caption);
  const DialogControls children = ControlsOf(box);
  EXPECT_EQ(children.text, expected);
  ASSERT_EQ(children.buttons.size(), 1u) << "an OK button only";
  EXPECT_EQ(GetDlgCtrlID(children.buttons[0]), IDOK);
  // No owner and no icon. (Whether the box is kept above all other windows
  // cannot be seen here: Wine does not turn MB_TOPMOST into WS_EX_TOPMOST.)
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
  EXPECT_EQ(children.icons, 0);
  // The launcher waits for the user. Its splash is hidden while the box is
  // open: under Wine a box wholly inside the splash is not drawn.
  EXPECT_EQ(run.WaitForExit(500), STILL_ACTIVE);
  EXPECT_EQ(SplashOf(run.processId()), nullptr) << "the splash is shown over the box";

  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(children.buttons[0]));
  EXPECT_EQ(run.WaitForExit(), 1u);
  EXPECT_TRUE(IsEmptyFolder(folder)) << "nothing may be created when space is short";
}

// Closing the splash while the no-space message is open, and answering the
// close question with Yes, keeps the exit code 1.
TEST_F(LauncherTest, LowSpaceMessageWithTheSplashClosedKeepsExitCodeOne) {
  const std::string folder = EnvironmentValue("VARDECK_E2E_SMALL_DRIVE");
  if (folder.empty()) GTEST_SKIP() << "needs a nearly full drive (e2e-small-drive.sh)";
  ASSERT_TRUE(IsEmptyFolder(folder));
  LauncherRun run(folder, "", SeamsLauncherPath(), {NotElevated});
  ASSERT_TRUE(run.started());
  HWND box = WaitForMessageBox(run, 30000);
  ASSERT_NE(box, nullptr) << "no message box; exit code " << run.WaitForExit(0);
  EXPECT_TRUE(CloseSplashAndAnswerYes(run)) << "no close question";
  EXPECT_EQ(run.WaitForExit(), 1u);
  EXPECT_TRUE(IsEmptyFolder(folder));
}

// An elevated run keeps its files under the system's temporary folder,
// C:\\windows\\temp here, which e2e-small-system-temp.sh has made a small
// volume of its own, mounted into the roomy drive C:. The free space is that
// of the folder's volume, not of its drive's root: the run shows the
// no-space message for C: with the small volume's megabytes, exits with 1
// and leaves nothing in the folder.
TEST_F(LauncherTest, LowSpaceInTheSystemTemporaryFolderOfAnElevatedRun) {
  if (EnvironmentValue("VARDECK_E2E_SMALL_SYSTEM_TEMP").empty()) {
    GTEST_SKIP() << "needs a small system temporary folder (e2e-small-system-temp.sh)";
  }
  const std::string folder = SystemTemporaryFolder();
  ULARGE_INTEGER inFolder, onRoot, total;
  ASSERT_TRUE(GetDiskFreeSpaceExA(folder.c_str(), &inFolder, &total, nullptr));
  ASSERT_TRUE(GetDiskFreeSpaceExA(folder.substr(0, 3).c_str(), &onRoot, &total, nullptr));
  ASSERT_LT(inFolder.QuadPart, 10485760u) << "the folder's volume has too much room";
  ASSERT_GE(onRoot.QuadPart, 10485760u) << "the drive's root has too little room to tell";
  const std::vector<std::string> before = NamesIn(folder);
  char expected[512];
  std::snprintf(expected, sizeof expected, Languages[0].pattern, folder.substr(0, 2).c_str(),
                static_cast<double>(inFolder.QuadPart) / 1048576.0);

  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder());  // elevated, as Wine runs every process
  ASSERT_TRUE(run.started());
  HWND box = WaitForMessageBox(run, 30000);
  if (box == nullptr) DescribeWindows(run.processId());
  ASSERT_NE(box, nullptr) << "no message box; exit code " << run.WaitForExit(0)
                          << " (the drive's root was measured?)";
  const DialogControls children = ControlsOf(box);
  EXPECT_EQ(children.text, expected);
  ASSERT_EQ(children.buttons.size(), 1u) << "an OK button only";
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(children.buttons[0]));
  EXPECT_EQ(run.WaitForExit(), 1u);
  EXPECT_EQ(NamesIn(folder), before) << TreeListing(folder);
  EXPECT_TRUE(IsEmptyFolder(temporary.folder())) << TreeListing(temporary.folder());
  EXPECT_EQ(WaitForFrontEnd(0).window, nullptr) << "the setup front end was started";
}

}  // namespace
