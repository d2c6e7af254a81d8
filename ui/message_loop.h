// The launcher's message loop: servicing the thread's messages (which is
// when the splash window runs, ui/splash.h), the message boxes of the run,
// and the input-method switch. Everything here runs on the launcher's main
// thread, the one that owns the splash.
//
// This module writes none of the splash's state; it reads SplashAlive, the
// splash window and whether the close is confirmed.
#ifndef VARDECK_UI_MESSAGE_LOOP_H
#define VARDECK_UI_MESSAGE_LOOP_H

#if defined(_WIN32)

// Removes at most one pending message of the thread and dispatches it;
// returns at once when none is pending.
void PumpOneMessage();

// Dispatches the messages that are pending now (at most
// PendingMessagesPerService of them, so that a flood cannot hold the caller)
// and returns when none is left; stops early once the close is confirmed
// (CloseConfirmedToRun). Messages sent from other threads and processes are
// delivered inside it.
constexpr int PendingMessagesPerService = 64;
void PumpPendingMessages();

// Shows a message box without owner (MessageBoxA with text, caption and
// style) and returns its result. While it is open the splash, when it is
// visible, is hidden, and afterwards it is shown again (without taking the
// activation) unless it has ended meanwhile. Under Wine's X11 driver a box
// that lies wholly within the splash's rectangle is never drawn on the
// screen: it stays a black rectangle whatever the splash paints, its
// palette, its dialog procedure, the box's style or owner and the state of
// the queue (a box partly outside the splash, or over a hidden splash, is
// drawn). Every box of the launcher goes through this.
int ShowMessageBox(const char* text, const char* caption, unsigned style);

// Switches the input method off for every thread of the process, for good.
// Nothing of the launcher takes text (a picture window and message boxes
// with buttons), and without it the platform creates no input-method
// window and context for the splash and, under Wine, no COM apartment for
// them (which loads ole32, combase and rpcrt4 while the splash is shown).
// Does nothing when imm32 is not in the process (user32 loads it) or lacks
// the function. Call before the first window is created.
void DisableInputMethod();

#endif

#endif
