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
#include "ui/dib.h"

// The module that the splash's resources (dialog 103, bitmap 134, icon 101)
// are loaded from; the launcher sets it first thing.
extern HINSTANCE SplashModule;

// The splash window as OpenSplash created it, its picture (bitmap 134) and
// the palette for showing it; the window owns the picture and the palette.
// The picture lives until the cancel command or the end of the process, the
// palette until the first ending (focus loss after hand-off, or cancel).
extern HWND SplashWindow;
extern PackedDib* SplashDib;
extern HPALETTE SplashPalette;

// Creates the splash from dialog 103 of SplashModule, centres it on the
// screen (not topmost) and shows it; returns the window, which the caller
// ends with DestroyWindow. The first paint comes through the pump. Null when
// no window could be created (both flags are then cleared, so the
// launcher's waits end at once). Without bitmap 134 the window keeps the
// template's size and paints nothing. Call once, before any wait.
HWND OpenSplash();
// Switches the input method off for every thread of the process, for good.
// Nothing of the launcher takes text (a picture window and message boxes
// with buttons), and without it the platform creates no input-method
// window and context for the splash and, under Wine, no COM apartment for
// them (which loads ole32, combase and rpcrt4 while the splash is shown).
// Does nothing when imm32 is not in the process (user32 loads it) or lacks
// the function. Call before the first window is created.
void DisableInputMethod();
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
// Removes at most one pending message of the thread and dispatches it;
// returns at once when none is pending.
void PumpOneMessage();
// Dispatches the messages that are pending now (at most
// PendingMessagesPerService of them, so that a flood cannot hold the caller)
// and returns when none is left; stops early once CloseConfirmed is set.
// Messages sent from other threads and processes are delivered inside it.
constexpr int PendingMessagesPerService = 64;
void PumpPendingMessages();

// The close question while the launcher has files on disk. The launcher sets
// CloseAnswerToRun while it prepares the setup; a Yes to the close question
// then does not end the process inside the window's handler but sets
// CloseConfirmed, and the launcher, which looks at it after each service of
// the window, undoes its run and ends the process itself (exit status 0).
// Outside that stretch a Yes ends the process at once, as before.
extern volatile std::uint8_t CloseAnswerToRun;
extern volatile std::uint8_t CloseConfirmed;

// The exit code with which a Yes to the close question ends the process
// outside the stretch above: 0 at start; the launcher sets it to the exit
// code of a failure or no-space message right before it shows one, and it
// stays so, so that closing the splash while such a message is open (or
// after it was shown) cannot turn the run's failure into a normal end.
extern volatile std::int32_t CloseExitCode;

// What the launcher does when the session ends (log-off, shut-down): the
// splash calls handler(context) on WM_ENDSESSION with a true wParam, before
// its handler returns, because the platform may end the process at any
// moment after. The launcher sets it while it has files on disk that only
// it would take away (while it unpacks), and clears it (null) afterwards.
using SessionEndHandler = void (*)(void* context);
void SetSessionEndHandler(SessionEndHandler handler, void* context);

// Another launcher's run that has not yet handed off: its splash, which
// carries the window property SplashWindowProperty, is looked for among the
// top-level windows, restored when minimized and brought to the front.
// Returns true when one was found.
extern const char SplashWindowProperty[];  // "VardeckSetupSplash"
bool BringRunningSplashForward();

// The splash's dialog procedure; the platform calls it. Handles, returning
// TRUE: WM_INITDIALOG (loads picture and palette, sizes the client area to
// the picture, places the window low on the screen, sets the class icon),
// WM_PAINT (draws the picture, clears WaitingForFirstPaint), WM_CLOSE (asks
// message 1; Yes ends the process with exit status CloseExitCode through
// exit(), or,
// while CloseAnswerToRun is set, sets CloseConfirmed for the launcher; once
// that is set, a further WM_CLOSE asks nothing),
// WM_ENDSESSION (with a true wParam: calls the session end handler),
// WM_KILLFOCUS (ends the splash once HandOffStarted is set; the picture
// stays), WM_COMMAND (IDCANCEL, taken whole, ends the splash and releases the
// picture; other commands do nothing). Ending hides the window, deletes the
// palette once and clears SplashAlive. Every other message: FALSE.
INT_PTR CALLBACK SplashDialogProc(HWND window, UINT message, WPARAM first, LPARAM second);
#endif

#endif
