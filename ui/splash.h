// The splash window: a caption-less picture window that stands in the middle
// of the screen while the launcher prepares the setup, and the flags through
// which the launcher and the window talk. Everything runs on the launcher's
// one thread; the window is serviced only while messages are dispatched.
#ifndef VARDECK_UI_SPLASH_H
#define VARDECK_UI_SPLASH_H

#include <cstdint>

// 1 until the splash has finished its first paint (or could not be created).
extern volatile std::int32_t WaitingForFirstPaint;
// 1 until the splash has ended (or could not be created).
extern volatile std::int32_t SplashAlive;
// Set by the launcher right before it starts the setup front end; from then
// on the splash ends itself when it loses the focus.
extern volatile std::uint8_t HandOffStarted;

#if defined(_WIN32)
#include "platform/rv_windows.h"

// The module that the splash's resources (dialog 103, bitmap 134, icon 101)
// are loaded from; the launcher sets it first thing.
extern HINSTANCE SplashModule;

// Creates and shows the splash; null when no window could be created (both
// flags are then cleared, so the launcher's waits end at once).
HWND OpenSplash();
// Removes at most one pending message of the thread and dispatches it;
// returns at once when none is pending.
void PumpOneMessage();
#endif

#endif
