// The splash window on the real Win32 API (under Wine in the virtual
// display): placement, painting, the close question, focus loss and the
// cancel command, and the bitmap routines' platform half.
#include "ui/splash.h"

#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

#include <gtest/gtest.h>
#include <imm.h>  // after the platform header, which it needs

#include <cstring>
#include <string>
#include <vector>

#include "ui/dib.h"
#include "ui/message_loop.h"
#include "ui/messages.h"
#include "ui/splash_layout.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

constexpr WORD BitmapId = 134;

// Pumps with the splash's own pump until `done` or about five seconds passed.
template <typename Done>
bool PumpUntil(Done done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > 5000) return false;
    PumpOneMessage();
    Sleep(0);
  }
  return true;
}

// Pumps whatever is pending now (and a little more), so that a posted
// message has surely been handled.
void PumpPending() {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 200) {
    PumpOneMessage();
    Sleep(1);
  }
}

// The pixel (x, y) of the picture, counted from its top-left corner, as
// COLORREF, read from the loaded record (24 bits, bottom-up).
COLORREF PicturePixel(const PackedDib& dib, int x, int y) {
  const DibHeader h = ReadDibHeader(dib.bytes);
  const std::uint32_t stride = DibRowStride(h.biWidth, h.biBitCount);
  const std::uint8_t* p = dib.bytes + DibPixelDataOffset(h) + stride * (h.biHeight - 1 - y) + 3 * x;
  return RGB(p[2], p[1], p[0]);
}

struct Probe {
  int x, y;
};
const Probe Probes[] = {{0, 0},     {479, 0},   {0, 349},   {479, 349}, {240, 112},
                        {120, 230}, {300, 240}, {240, 300}, {200, 266}, {10, 340},
                        {400, 60},  {235, 150}, {180, 210}, {333, 222}};

// Opens a fresh splash for each test and takes it down again, so that no
// test depends on another's window or flags.
class SplashWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSplashModule(GetModuleHandleA(nullptr));
    WaitingForFirstPaint = 1;
    SplashAlive = 1;
    HandOffStarted = 0;
    window_ = OpenSplash();
    ASSERT_TRUE(window_);
    ASSERT_TRUE(PumpUntil([] { return WaitingForFirstPaint == 0; })) << "no first paint";
  }

  // The cancel command releases what the window still holds (an ending
  // frees each object once), so that the next test's window starts afresh.
  // A window a test destroyed itself keeps its picture, as after the
  // launcher's own end.
  void TearDown() override {
    if (window_) {
      SplashDialogProc(window_, WM_COMMAND, IDCANCEL, 0);
      DestroyWindow(window_);
    }
    PumpPending();
    HandOffStarted = 0;
  }

  RECT WindowRect() const {
    RECT r{};
    GetWindowRect(window_, &r);
    return r;
  }

  // Every probe of the picture as the window's device context reads it.
  void ExpectPictureShown(const char* when) {
    PackedDib* picture = LoadDib(MAKEINTRESOURCEA(BitmapId), GetModuleHandleA(nullptr));
    ASSERT_TRUE(picture);
    HDC dc = GetDC(window_);
    for (const Probe& p : Probes) {
      EXPECT_EQ(GetPixel(dc, p.x, p.y), PicturePixel(*picture, p.x, p.y))
          << when << ": pixel " << p.x << "," << p.y;
    }
    ReleaseDC(window_, dc);
    ReleaseDib(picture);
  }

  HWND window_ = nullptr;
};

TEST_F(SplashWindowTest, StandsWhereThePlacementPutsIt) {
  RECT client{};
  GetClientRect(window_, &client);
  EXPECT_EQ(client.right - client.left, 480);
  EXPECT_EQ(client.bottom - client.top, 350);

  const RECT outer = WindowRect();
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const SplashPlacement want = CentredSplashPlacement(
      screenWidth, screenHeight, SplashRect{outer.left, outer.top, outer.right, outer.bottom});
  EXPECT_EQ(outer.left, want.x);
  EXPECT_EQ(outer.top, want.y);
  if (screenWidth == 1024 && screenHeight == 768) {
    // A one-pixel border around the 480 x 350 picture.
    EXPECT_EQ(outer.left, 271);
    EXPECT_EQ(outer.top, 208);
    EXPECT_EQ(outer.right - outer.left, 482);
    EXPECT_EQ(outer.bottom - outer.top, 352);
  }

  EXPECT_TRUE(IsWindowVisible(window_));
  const LONG_PTR style = GetWindowLongPtrA(window_, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_TRUE(style & WS_BORDER);
  EXPECT_FALSE((style & WS_CAPTION) == WS_CAPTION);
  EXPECT_FALSE(GetWindowLongPtrA(window_, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetSplashWindow(), window_);
  EXPECT_NE(GetClassLongPtrA(window_, GCLP_HICON), 0);
  EXPECT_EQ(SplashAlive, 1);
}

TEST_F(SplashWindowTest, PaintsThePictureAndEveryPaintAgain) {
  ExpectPictureShown("first paint");
  EXPECT_EQ(WaitingForFirstPaint, 0);

  // Paint over the picture, then let the window paint itself again.
  HDC dc = GetDC(window_);
  RECT client{};
  GetClientRect(window_, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(window_, dc);
  InvalidateRect(window_, nullptr, FALSE);
  UpdateWindow(window_);
  ExpectPictureShown("second paint");
  EXPECT_EQ(WaitingForFirstPaint, 0);
}

TEST_F(SplashWindowTest, PaletteBeginsWithTheStockPalette) {
  ASSERT_TRUE(GetSplashPalette());
  PALETTEENTRY entries[257];
  EXPECT_EQ(GetPaletteEntries(GetSplashPalette(), 0, 257, entries), 256u);
  HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  PALETTEENTRY stockEntries[256];
  const UINT stockCount = GetPaletteEntries(stock, 0, 256, stockEntries);
  ASSERT_GT(stockCount, 0u);
  ASSERT_LT(stockCount, 256u);
  for (UINT i = 0; i < stockCount; ++i) {
    EXPECT_EQ(std::memcmp(&entries[i], &stockEntries[i], sizeof entries[i]), 0) << i;
  }
}

// Answers the message box that the splash's close handling shows, from a
// thread of its own (the box is modal on the asking thread), and records what
// it asked.
class BoxAnswerer {
 public:
  // Looks for the box for at most waitMs.
  explicit BoxAnswerer(int answer, DWORD waitMs = 10000) : answer_(answer), waitMs_(waitMs) {
    thread_ = ScopedHandle(CreateThread(nullptr, 0, &BoxAnswerer::Run, this, 0, nullptr));
  }
  ~BoxAnswerer() { Join(); }
  void Join() {
    if (!thread_.IsValid()) return;
    WaitForSingleObject(thread_.Get(), 15000);
    thread_.Close();
  }
  bool found = false;
  std::string caption;
  std::string text;
  bool yesNo = false;
  bool hasOwner = true;

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<BoxAnswerer*>(self)->Answer();
    return 0;
  }
  void Answer() {
    const DWORD start = GetTickCount();
    HWND box = nullptr;
    while (!box && GetTickCount() - start < waitMs_) {
      box = FindWindowA("#32770", GetLocalizedText(MessageTitle));
      if (!box) Sleep(20);
    }
    if (!box) return;
    Sleep(100);  // let the box finish its initialization
    found = true;
    char buffer[1024];
    GetWindowTextA(box, buffer, sizeof buffer);
    caption = buffer;
    GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
    text = buffer;
    yesNo = GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO) && !GetDlgItem(box, IDOK) &&
            !GetDlgItem(box, IDCANCEL);
    hasOwner = GetWindow(box, GW_OWNER) != nullptr;
    PostMessageA(box, WM_COMMAND, answer_, 0);
  }
  int answer_;
  DWORD waitMs_;
  ScopedHandle thread_;
};

TEST_F(SplashWindowTest, CloseAnsweredNoKeepsTheWindow) {
  const RECT before = WindowRect();
  BoxAnswerer answerer(IDNO);
  SendMessageA(window_, WM_CLOSE, 0, 0);
  answerer.Join();
  ASSERT_TRUE(answerer.found) << "no question was asked";
  EXPECT_EQ(answerer.caption, GetLocalizedText(MessageTitle));
  EXPECT_EQ(answerer.text, GetLocalizedText(MessageCloseQuestion));
  // (Wine does not mark a topmost message box with WS_EX_TOPMOST, so that
  // part of the style is not checked here.)
  EXPECT_TRUE(answerer.yesNo) << "not a Yes/No question";
  EXPECT_FALSE(answerer.hasOwner);

  EXPECT_TRUE(IsWindow(window_));
  EXPECT_TRUE(IsWindowVisible(window_));
  const RECT after = WindowRect();
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(SplashAlive, 1);
  EXPECT_EQ(WaitingForFirstPaint, 0);
  EXPECT_TRUE(GetSplashPicture());
  EXPECT_TRUE(GetSplashPalette());
}

TEST_F(SplashWindowTest, CloseAnsweredYesWhileTheRunHasFilesIsLeftToTheRun) {
  // While the launcher unpacks, a Yes only tells the launcher (which undoes
  // its run and ends the process itself); this process lives on.
  AnswerCloseToRun(true);
  EXPECT_FALSE(CloseConfirmedToRun());
  BoxAnswerer answerer(IDYES);
  SendMessageA(window_, WM_CLOSE, 0, 0);
  answerer.Join();
  const bool confirmed = CloseConfirmedToRun();
  // Ending the stretch keeps the confirmation for the run to read; a new
  // stretch forgets it, which leaves the next test a close question again.
  AnswerCloseToRun(false);
  EXPECT_TRUE(CloseConfirmedToRun());
  AnswerCloseToRun(true);
  AnswerCloseToRun(false);
  EXPECT_FALSE(CloseConfirmedToRun());
  ASSERT_TRUE(answerer.found) << "no question was asked";
  EXPECT_EQ(answerer.text, GetLocalizedText(MessageCloseQuestion));
  EXPECT_TRUE(confirmed);
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_EQ(SplashAlive, 1);
}

// The end of the session while the run has files on disk: the run's handler
// runs inside WM_ENDSESSION with its context, and only then is the close
// confirmed, so that the run stops as after a Yes. A session that does not
// end (wParam false), or one without a handler, changes nothing.
int sessionEndCalls = 0;
bool confirmedInsideHandler = false;
void CountSessionEnd(void* context) {
  ++*static_cast<int*>(context);
  confirmedInsideHandler = CloseConfirmedToRun();
}

TEST_F(SplashWindowTest, SessionEndRunsTheRunsHandlerThenConfirmsTheClose) {
  AnswerCloseToRun(true);
  EXPECT_EQ(SplashDialogProc(window_, WM_ENDSESSION, TRUE, 0), TRUE);
  EXPECT_FALSE(CloseConfirmedToRun()) << "no handler, nothing to stop";

  SetSessionEndHandler(CountSessionEnd, &sessionEndCalls);
  EXPECT_EQ(SplashDialogProc(window_, WM_ENDSESSION, FALSE, 0), TRUE);
  EXPECT_EQ(sessionEndCalls, 0);
  EXPECT_FALSE(CloseConfirmedToRun());

  SendMessageA(window_, WM_ENDSESSION, TRUE, 0);
  SetSessionEndHandler(nullptr, nullptr);
  EXPECT_EQ(sessionEndCalls, 1);
  EXPECT_FALSE(confirmedInsideHandler);
  EXPECT_TRUE(CloseConfirmedToRun());
  // Once confirmed, a close asks nothing: the run is ending already.
  BoxAnswerer answerer(IDNO, 1000);
  SendMessageA(window_, WM_CLOSE, 0, 0);
  answerer.Join();
  EXPECT_FALSE(answerer.found) << "a confirmed close asked again";
  EXPECT_TRUE(IsWindowVisible(window_));
  AnswerCloseToRun(true);
  AnswerCloseToRun(false);
}

// Answering Yes ends the whole process with 0 through the runtime's normal
// exit; that runs in a child process, which marks its exit handlers' run in
// a file.
TEST(SplashCloseYes, EndsTheProcessWithZero) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path);
  folder.resize(folder.find_last_of("\\/") + 1);
  const std::string helper = folder + "splash_helper.exe";
  const ScopedTempFolder scratch("vdk-splash-");
  const std::string marker = scratch.Child("close_yes.marker");

  std::string command = "\"" + helper + "\" close-yes \"" + marker + "\"";
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(helper.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << helper;
  const ScopedHandle thread(process.hThread);
  const ScopedHandle child(process.hProcess);
  ASSERT_EQ(WaitForSingleObject(child.Get(), 30000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(child.Get(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the exit handlers did not run";
  DeleteFileA(marker.c_str());
}

TEST_F(SplashWindowTest, FocusLossBeforeHandOffChangesNothing) {
  const HPALETTE palette = GetSplashPalette();
  EXPECT_EQ(SplashDialogProc(window_, WM_KILLFOCUS, 0, 0), TRUE);
  SendMessageA(window_, WM_KILLFOCUS, 0, 0);
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_EQ(SplashAlive, 1);
  EXPECT_EQ(GetSplashPalette(), palette);
  EXPECT_EQ(GetObjectType(palette), DWORD(OBJ_PAL));
  EXPECT_TRUE(GetSplashPicture());
}

TEST_F(SplashWindowTest, FocusLossAfterHandOffEndsTheSplashAndKeepsThePicture) {
  const HPALETTE palette = GetSplashPalette();
  const PackedDib* const picture = GetSplashPicture();
  HandOffStarted = 1;
  SendMessageA(window_, WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(IsWindowVisible(window_));
  EXPECT_EQ(SplashAlive, 0);
  EXPECT_EQ(GetSplashPalette(), nullptr);
  EXPECT_EQ(GetObjectType(palette), 0u) << "the palette was not deleted";
  EXPECT_EQ(GetSplashPicture(), picture);

  // A second ending (a cancel after the focus loss) deletes nothing twice:
  // a palette made since, which may reuse the freed handle, survives it.
  LOGPALETTE other{0x300, 1, {{1, 2, 3, 0}}};
  HPALETTE unrelated = CreatePalette(&other);
  ASSERT_TRUE(unrelated);
  EXPECT_EQ(SplashDialogProc(window_, WM_COMMAND, IDCANCEL, 0), TRUE);
  EXPECT_EQ(GetObjectType(unrelated), DWORD(OBJ_PAL));
  EXPECT_EQ(GetSplashPicture(), nullptr);
  EXPECT_EQ(SplashAlive, 0);
  DeleteObject(unrelated);
}

// The launcher's usual end: after the hand-off it destroys the window, which
// takes the focus from it, and the focus loss reports the end.
TEST_F(SplashWindowTest, DestroyingItWithTheFocusAfterHandOffReportsTheEnd) {
  SetForegroundWindow(window_);
  SetFocus(window_);
  ASSERT_EQ(GetFocus(), window_) << "the splash did not get the focus";
  HandOffStarted = 1;
  DestroyWindow(window_);
  window_ = nullptr;
  EXPECT_EQ(SplashAlive, 0);
  EXPECT_EQ(GetSplashPalette(), nullptr);
  EXPECT_TRUE(GetSplashPicture());
}

TEST_F(SplashWindowTest, OnlyTheWholeCancelCommandEndsIt) {
  const WPARAM ignored[] = {IDOK, MAKEWPARAM(IDCANCEL, 1), MAKEWPARAM(IDCANCEL, BN_CLICKED + 5), 3};
  for (WPARAM command : ignored) {
    EXPECT_EQ(SplashDialogProc(window_, WM_COMMAND, command, 0), TRUE) << command;
    EXPECT_TRUE(IsWindowVisible(window_)) << command;
    EXPECT_EQ(SplashAlive, 1) << command;
    EXPECT_TRUE(GetSplashPicture()) << command;
    EXPECT_TRUE(GetSplashPalette()) << command;
  }
  const HPALETTE palette = GetSplashPalette();
  // Posted, so that it goes through the pump like any message.
  PostMessageA(window_, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(PumpUntil([] { return SplashAlive == 0; }));
  EXPECT_FALSE(IsWindowVisible(window_));
  EXPECT_EQ(GetSplashPicture(), nullptr);
  EXPECT_EQ(GetSplashPalette(), nullptr);
  EXPECT_EQ(GetObjectType(palette), 0u);

  // Painting without a picture draws nothing and still reports the paint.
  WaitingForFirstPaint = 1;
  ShowWindow(window_, SW_SHOWNA);
  InvalidateRect(window_, nullptr, TRUE);
  UpdateWindow(window_);
  EXPECT_EQ(WaitingForFirstPaint, 0);
}

TEST_F(SplashWindowTest, OtherMessagesAreLeftToTheDialog) {
  const UINT others[] = {WM_TIMER, WM_USER + 7, WM_MOUSEMOVE, WM_DESTROY + 0x1000};
  for (UINT message : others) EXPECT_EQ(SplashDialogProc(window_, message, 0, 0), FALSE) << message;
  EXPECT_EQ(SplashAlive, 1);
}

TEST(SplashOpen, WithoutTheTemplateClearsBothFlags) {
  HMODULE other = GetModuleHandleA("gdi32.dll");
  ASSERT_TRUE(other);
  ASSERT_FALSE(FindResourceA(other, MAKEINTRESOURCEA(103), MAKEINTRESOURCEA(5)));
  SetSplashModule(other);
  WaitingForFirstPaint = 1;
  SplashAlive = 1;
  EXPECT_EQ(OpenSplash(), nullptr);
  EXPECT_EQ(WaitingForFirstPaint, 0);
  EXPECT_EQ(SplashAlive, 0);
  SetSplashModule(GetModuleHandleA(nullptr));
}

TEST(SplashPump, ReturnsAtOnceWhenNothingIsPending) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  PumpOneMessage();  // would block here if it waited for a message
  SUCCEED();
}

TEST(DibOnThePlatform, LoadsDrawsAndRefuses) {
  HINSTANCE module = GetModuleHandleA(nullptr);
  EXPECT_EQ(LoadDib(MAKEINTRESOURCEA(999), module), nullptr);
  EXPECT_EQ(BlitDib(nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(BuildDibPalette(nullptr), nullptr);
  ReleaseDib(nullptr);

  PackedDib* picture = LoadDib(MAKEINTRESOURCEA(BitmapId), module);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size, 504042u);
  const DibHeader h = ReadDibHeader(picture->bytes);
  EXPECT_EQ(h.biWidth, 480);
  EXPECT_EQ(h.biHeight, 350);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biSizeImage, 504002u);

  // Drawn 1:1 into a 24-bit bitmap of a memory context at (5, 7).
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 490;
  info.bmiHeader.biHeight = -360;  // top-down, so that row y is y
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HBITMAP target = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(target);
  HGDIOBJ previous = SelectObject(memory, target);
  EXPECT_EQ(BlitDib(picture, memory, 5, 7), 350);
  GdiFlush();
  const std::uint32_t stride = DibRowStride(490, 24);
  for (const Probe& p : Probes) {
    const std::uint8_t* px = static_cast<std::uint8_t*>(bits) + stride * (p.y + 7) + 3 * (p.x + 5);
    EXPECT_EQ(RGB(px[2], px[1], px[0]), PicturePixel(*picture, p.x, p.y)) << p.x << "," << p.y;
  }
  SelectObject(memory, previous);
  DeleteObject(target);
  DeleteDC(memory);

  HPALETTE palette = BuildDibPalette(picture);
  ASSERT_TRUE(palette);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
  DeleteObject(palette);
  ReleaseDib(picture);
}

// A module with the dialog but without bitmap 134: the window keeps the
// template's size, stands centred, and painting still reports the paint.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

TEST(SplashWithoutPicture, KeepsTheTemplateSizeAndStillPaints) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string module(path);
  module.resize(module.find_last_of("\\/") + 1);
  module += "splash_without_picture.dll";
  HMODULE resources = LoadLibraryA(module.c_str());
  ASSERT_TRUE(resources) << module;
  ASSERT_FALSE(FindResourceA(resources, MAKEINTRESOURCEA(BitmapId), MAKEINTRESOURCEA(2)));

  // The template's own size, from a plain dialog made from it.
  HWND plain = CreateDialogParamA(resources, MAKEINTRESOURCEA(103), nullptr, PlainDialogProc, 0);
  ASSERT_TRUE(plain);
  RECT templateRect{};
  GetWindowRect(plain, &templateRect);
  DestroyWindow(plain);

  SetSplashModule(resources);
  WaitingForFirstPaint = 1;
  SplashAlive = 1;
  HWND window = OpenSplash();
  ASSERT_TRUE(window);
  EXPECT_EQ(GetSplashPicture(), nullptr);
  EXPECT_EQ(GetSplashPalette(), nullptr);
  RECT outer{};
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.right - outer.left, templateRect.right - templateRect.left);
  EXPECT_EQ(outer.bottom - outer.top, templateRect.bottom - templateRect.top);
  const SplashPlacement want = CentredSplashPlacement(
      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
      SplashRect{outer.left, outer.top, outer.right, outer.bottom});
  EXPECT_EQ(outer.left, want.x);
  EXPECT_EQ(outer.top, want.y);
  EXPECT_NE(GetClassLongPtrA(window, GCLP_HICON), 0);
  EXPECT_TRUE(PumpUntil([] { return WaitingForFirstPaint == 0; })) << "no paint without picture";

  // Ending it has nothing to delete.
  EXPECT_EQ(SplashDialogProc(window, WM_COMMAND, IDCANCEL, 0), TRUE);
  EXPECT_EQ(SplashAlive, 0);
  DestroyWindow(window);
  PumpPending();
  SetSplashModule(GetModuleHandleA(nullptr));
  FreeLibrary(resources);
}

struct ImeProbe {
  HWND ime = nullptr;
  bool created = false;
};

DWORD WINAPI ProbeDefaultImeWindow(LPVOID param) {
  auto* out = static_cast<ImeProbe*>(param);
  HWND window = CreateWindowExA(0, "STATIC", "ime probe", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  out->created = window != nullptr;
  if (window) {
    out->ime = ImmGetDefaultIMEWnd(window);
    DestroyWindow(window);
  }
  return 0;
}

// The default input-method window of a window created on a fresh thread.
HWND DefaultImeWindowOfFreshThread() {
  ImeProbe probe;
  ScopedHandle thread(CreateThread(nullptr, 0, ProbeDefaultImeWindow, &probe, 0, nullptr));
  if (!thread.IsValid()) return nullptr;
  WaitForSingleObject(thread.Get(), 10000);
  thread.Close();
  EXPECT_TRUE(probe.created);
  return probe.ime;
}

// Switching the input method off is process-wide and for good, so this runs
// last: a thread that starts afterwards creates its windows without an
// input-method window (and so without the context and COM apartment that
// come with it), where one that ran before had one.
TEST(SplashInputMethod, OffForEveryLaterThread) {
  ASSERT_NE(DefaultImeWindowOfFreshThread(), nullptr) << "no input method to switch off";
  DisableInputMethod();
  EXPECT_EQ(DefaultImeWindowOfFreshThread(), nullptr);
}

}  // namespace
