// The final wait's loop on a real message queue: its 5 s count from the
// hand-off, so a splash that is slow to go (Wine's X11 driver waits up to
// 2 s in DestroyWindow for the window to be withdrawn) shortens the wait
// instead of lengthening the launcher's life; and a splash that reports its
// end during the wait ends it.
#include "launcher/final_wait.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/rv_windows.h"
#include "ui/splash.h"

namespace {

const char WindowClass[] = "VardeckFinalWaitTestWindow";
const UINT ThreadProbe = WM_APP + 1;  // a thread message: only a pump takes it
const UINT EndSplash = WM_APP + 2;    // the ender window clears SplashAlive

// The hand-off moment that the slow window's destruction waits out.
std::uint32_t handOff = 0;

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      // A destruction that takes up the rest of the wait.
      if (GetPropA(window, "slow") != nullptr) {
        while (FinalWaitRemainingMs(handOff, MillisecondCounter()) != 0) Sleep(5);
      }
      return 0;
    case EndSplash:
      SplashAlive = 0;
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

HWND MakeWindow(bool slow) {
  static const ATOM registered = [] {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = TestWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = WindowClass;
    return RegisterClassA(&windowClass);
  }();
  if (registered == 0) return nullptr;
  HWND window = CreateWindowExA(0, WindowClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window != nullptr && slow) SetPropA(window, "slow", reinterpret_cast<HANDLE>(1));
  return window;
}

bool TakeThreadProbe() {
  MSG message;
  return PeekMessageA(&message, reinterpret_cast<HWND>(-1), ThreadProbe, ThreadProbe,
                      PM_REMOVE) != FALSE;
}

TEST(FinalWaitClose, ASlowDestroyUsesUpTheWaitInsteadOfExtendingIt) {
  // The hand-off was almost the whole wait ago; destroying the splash takes
  // the rest. Nothing is left to wait for afterwards, so the loop must not
  // pump at all: the probe stays queued.
  SplashAlive = 1;
  HWND splash = MakeWindow(true);
  ASSERT_NE(splash, nullptr);
  handOff = MillisecondCounter() - (LongestFinalWaitMs - 100);
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), ThreadProbe, 0, 0));
  CloseSplashAndWait(splash, handOff);
  EXPECT_FALSE(IsWindow(splash));
  EXPECT_TRUE(TakeThreadProbe()) << "the wait went on after the splash's slow destruction";
  EXPECT_EQ(SplashAlive, 1);
}

TEST(FinalWaitClose, EndsWhenTheSplashReportsItsEnd) {
  SplashAlive = 1;
  HWND splash = MakeWindow(false);
  HWND ender = MakeWindow(false);
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(ender, nullptr);
  const std::uint32_t start = MillisecondCounter();
  ASSERT_TRUE(PostMessageA(ender, EndSplash, 0, 0));
  CloseSplashAndWait(splash, start);
  EXPECT_FALSE(IsWindow(splash));
  EXPECT_EQ(SplashAlive, 0);
  // It ended on the report, not on the clock.
  EXPECT_NE(FinalWaitRemainingMs(start, MillisecondCounter()), 0u);
  DestroyWindow(ender);
  SplashAlive = 1;
}

}  // namespace
