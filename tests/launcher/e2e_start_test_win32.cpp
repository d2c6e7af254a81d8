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
#include "platform/scoped_handle.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_folders_win32.h"
#include "tests/launcher/e2e_front_end_win32.h"
#include "tests/launcher/e2e_launchers_win32.h"
#include "tests/launcher/e2e_seam_hold_win32.h"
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

// --- Windows that are no run to give way to -----------------------------------

// A top-level window of this process on a thread of its own, which then
// stops answering (its thread waits for Release): a program of the user
// whose window looks like another run's. The window goes with the object.
class BlockedWindow {
 public:
  BlockedWindow(const char* className, const char* title, bool markedAsSplash)
      : className_(className), title_(title), marked_(markedAsSplash),
        created_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        release_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = ScopedHandle(CreateThread(nullptr, 0, Run, this, 0, nullptr));
    if (thread_.IsValid()) WaitForSingleObject(created_.Get(), 30000);
  }
  ~BlockedWindow() { Release(); }
  BlockedWindow(const BlockedWindow&) = delete;
  BlockedWindow& operator=(const BlockedWindow&) = delete;

  HWND window() const { return window_; }
  // Lets the thread answer again: it destroys the window and ends.
  void Release() {
    if (!thread_.IsValid()) return;
    SetEvent(release_.Get());
    WaitForSingleObject(thread_.Get(), 30000);
    thread_.Close();
  }

 private:
  static DWORD WINAPI Run(void* parameter) {
    auto* self = static_cast<BlockedWindow*>(parameter);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = self->className_;
    const bool registered = RegisterClassA(&windowClass) != 0;
    self->window_ = CreateWindowExA(0, self->className_, self->title_, WS_OVERLAPPEDWINDOW, 50, 50,
                                    300, 200, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (self->window_ != nullptr) {
      if (self->marked_) SetPropA(self->window_, "VardeckSetupSplash", reinterpret_cast<HANDLE>(1));
      ShowWindow(self->window_, SW_SHOWNORMAL);
    }
    SetEvent(self->created_.Get());
    // Blocked: nothing sent to the window is answered until the release.
    WaitForSingleObject(self->release_.Get(), INFINITE);
    if (self->window_ != nullptr) DestroyWindow(self->window_);
    if (registered) UnregisterClassA(self->className_, GetModuleHandleA(nullptr));
    return 0;
  }

  const char* className_;
  const char* title_;
  bool marked_;
  ScopedHandle created_;
  ScopedHandle release_;
  ScopedHandle thread_;
  HWND window_ = nullptr;
};

// True once the run shows its splash (it did not give way); false when it
// ended first or the splash did not come within timeoutMs.
bool SplashComesUp(LauncherRun& run, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    if (MarkedSplashOf(run.processId()) != nullptr) return true;
    if (run.WaitForExit(20) != STILL_ACTIVE) return false;
  }
  return false;
}

// A program's window of the setup's class and title whose thread does not
// answer, and the run's mutex held together with a window that carries the
// splash's mark but does not answer: neither makes a start end with 0
// having done nothing. The run goes on (for the mutex, after its bounded
// wait), starts its own front end and cleans up.
TEST_F(LauncherTest, WindowsThatDoNotAnswerAreNoRunToGiveWayTo) {
  struct Case {
    const char* what;
    const char* className;
    const char* title;
    bool marked;
    bool mutexHeld;
  };
  const Case cases[] = {
      {"the setup's window, blocked", "AfxFrameOrView42", "Vardeck Setup", false, false},
      {"the mutex held and a marked window, blocked", "VardeckSquatter", "Squatter", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedHandle mutex(c.mutexHeld ? CreateMutexA(nullptr, TRUE, "Local\\VardeckSetupRun")
                                         : nullptr);
    ASSERT_TRUE(!c.mutexHeld || mutex.IsValid());
    BlockedWindow squatter(c.className, c.title, c.marked);
    ASSERT_NE(squatter.window(), nullptr);
    ScopedTempFolder temporary;
    LauncherRun run(temporary.folder());
    ASSERT_TRUE(run.started());
    // Before, the launcher exited with 0 within a tenth of a second here.
    EXPECT_TRUE(SplashComesUp(run, 60000))
        << "the launcher gave way to the squatter; exit code " << run.WaitForExit(0);
    // Out of the way of the front end's search, which looks for the class
    // and title.
    squatter.Release();
    FrontEnd front = WaitForFrontEnd(60000);
    EXPECT_NE(front.window, nullptr) << "the run did not start its front end";
    EXPECT_EQ(run.WaitForExit(), 0u);
    if (front.window != nullptr) {
      EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
    }
    if (mutex.IsValid()) ReleaseMutex(mutex.Get());
  }
}

// The front end that a run started (elevated, as every process under Wine)
// is another run that is really there: a second start restores and raises
// it and touches nothing.
TEST_F(LauncherTest, SecondStartBringsARunsOwnFrontEndForward) {
  ScopedTempFolder firstTemporary, secondTemporary;
  LauncherRun first(firstTemporary.folder());
  ASSERT_TRUE(first.started());
  FrontEnd front = WaitForFrontEnd(60000);
  ASSERT_NE(front.window, nullptr) << "the first run did not start its front end";
  EXPECT_EQ(first.WaitForExit(), 0u);
  ASSERT_NE(front.processId, GetCurrentProcessId());
  ShowWindow(front.window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(front.window));
  const std::vector<std::string> before = RunFolders();

  LauncherRun second(secondTemporary.folder());
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.WaitForExit(), 0u);
  // The restore is posted to the front end's thread: wait until it is done.
  const DWORD start = GetTickCount();
  while ((IsIconic(front.window) || GetForegroundWindow() != front.window) &&
         GetTickCount() - start < 10000) {
    PumpFor(20);
  }
  EXPECT_FALSE(IsIconic(front.window));
  EXPECT_EQ(GetForegroundWindow(), front.window);
  EXPECT_TRUE(second.shown().classes().empty()) << "the second start showed a window";
  EXPECT_TRUE(IsEmptyFolder(secondTemporary.folder()));
  EXPECT_EQ(RunFolders(), before) << "the second start made a run folder";
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(firstTemporary.folder()));
}

// --- A splash that never paints --------------------------------------------------

// A splash window that withholds every paint (the seam drops WM_PAINT): the
// wait for the first paint ends after its bound (FirstPaintWaitMs, 5 s), and
// the run goes on to its front end and ends normally. Before, the launcher
// waited for the paint for ever. (Under Wine the processor time of another
// process does not tell a sleeping wait from a polling one reliably; the
// wait sleeps in MsgWaitForMultipleObjectsEx.)
TEST_F(LauncherTest, SplashThatNeverPaintsEndsTheWaitAndTheRunGoesOn) {
  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder(), "", SeamsLauncherPath(), {"VARDECK_TEST_SEAM=withhold-paint"});
  ASSERT_TRUE(run.started());
  FrontEnd front = WaitForFrontEnd(60000);
  EXPECT_NE(front.window, nullptr) << "the launcher still waits for its first paint";
  EXPECT_EQ(run.WaitForExit(), 0u);
  if (front.window != nullptr) {
    EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
  }
}

// --- The splash picture ------------------------------------------------------------

// The picture of tests/launcher/e2e_picture.py, pixel (x, y) from the top,
// as 0x00RRGGBB.
constexpr int PictureWidth = 200, PictureHeight = 120;
DWORD PicturePixel(int x, int y) {
  const DWORD red = (x * 7) % 256, green = (y * 5) % 256, blue = x == y ? 255 : (x + y) % 200;
  return red << 16 | green << 8 | blue;
}

// The pixels of the screen in rectangle r, top row first, as 0x00RRGGBB;
// empty when they cannot be read.
std::vector<DWORD> ScreenPixels(const RECT& r) {
  const int width = r.right - r.left, height = r.bottom - r.top;
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<DWORD> pixels;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY)) {
      GdiFlush();
      const DWORD* p = static_cast<const DWORD*>(bits);
      pixels.assign(p, p + std::size_t(width) * std::size_t(height));
      for (DWORD& v : pixels) v &= 0x00FFFFFFu;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The real launcher of a setup whose splash picture (make-setup --splash)
// has a V5 header with bit-field masks and top-down rows: the splash's
// client area is the picture's size, and the screen shows it the right way
// up, pixel for pixel. Before, the window was sized from the negative
// height, never painted and the launcher waited for the paint for ever.
TEST_F(LauncherTest, SplashShowsATopDownPictureWithMasksAtItsSizeTheRightWayUp) {
  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder(), "", SetupPath("seams-v5-top-down"),
                  {"VARDECK_TEST_SEAM=hold-unpacking,short-final-wait"});
  ASSERT_TRUE(run.started());
  {
    SeamHold hold(run.processId());
    ASSERT_TRUE(hold.WaitUntilHeld(60000)) << "the run did not get to its unpacking";
    HWND splash = MarkedSplashOf(run.processId());
    ASSERT_NE(splash, nullptr);
    RECT client;
    ASSERT_TRUE(GetClientRect(splash, &client));
    EXPECT_EQ(client.right - client.left, PictureWidth);
    EXPECT_EQ(client.bottom - client.top, PictureHeight);
    POINT origin = {0, 0};
    ClientToScreen(splash, &origin);
    const RECT shown = {origin.x, origin.y, origin.x + PictureWidth, origin.y + PictureHeight};
    // The screen has the picture once the display has drawn what Wine
    // painted: look until it does (or the time is up).
    int wrong = -1;
    std::string first;
    const DWORD start = GetTickCount();
    do {
      const std::vector<DWORD> pixels = ScreenPixels(shown);
      if (pixels.empty()) continue;
      wrong = 0;
      first.clear();
      for (int y = 0; y < PictureHeight; ++y) {
        for (int x = 0; x < PictureWidth; ++x) {
          const DWORD got = pixels[std::size_t(y) * PictureWidth + std::size_t(x)];
          if (got == PicturePixel(x, y)) continue;
          if (wrong++ == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "(%d, %d) is %06lx, not %06lx", x, y,
                          static_cast<unsigned long>(got), static_cast<unsigned long>(PicturePixel(x, y)));
            first = text;
          }
        }
      }
      if (wrong != 0) PumpFor(100);
    } while (wrong != 0 && GetTickCount() - start < 20000);
    EXPECT_EQ(wrong, 0) << "pixels of the picture differ on the screen, first " << first;
  }
  FrontEnd front = WaitForFrontEnd(60000);
  ASSERT_NE(front.window, nullptr);
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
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
