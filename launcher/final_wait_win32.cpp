/*
 * Destroys the splash, then alternates between pumping queued messages and sleeping until
 * SplashAlive clears or the time runs out.
 */
#include "launcher/final_wait.h"
#include "platform/clock.h"
#include "platform/rv_windows.h"
#include "ui/message_loop.h"
#include "ui/splash.h"

void CloseSplashAndWait(HWND splash, std::uint32_t start, std::uint32_t longestMs) {
  if (splash != nullptr) DestroyWindow(splash);
  for (;;) {
    // One reading serves both the test and the sleep below, so the timeout passed there is never
    // 0.
    const std::uint32_t now = MillisecondCounter();
    if (!FinalWaitGoesOn(SplashAlive != 0, start, now, longestMs)) break;
    MSG pending;
    if (PeekMessageA(&pending, nullptr, 0, 0, PM_NOREMOVE)) {
      PumpOneMessage();
    } else {
      // MWMO_INPUTAVAILABLE: also wake for input that is queued already.
      MsgWaitForMultipleObjectsEx(0, nullptr, FinalWaitRemainingMs(start, now, longestMs),
                                  QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
}
