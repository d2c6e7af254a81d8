// The splash window: a caption-less picture window that stands in the middle
// of the screen while the launcher prepares the setup, and the state through
// which the launcher and the window talk. The window, its state and the
// three flags below belong to the launcher's main thread (the one that runs
// WinMain and the extraction's own steps); the unpacking workers
// (archive/rv_archive.h) never touch them. The window is serviced only while
// that thread dispatches messages (ui/message_loop.h).
//
// Who writes what:
//   WaitingForFirstPaint  the launcher sets it (1) before OpenSplash; the
//                         splash clears it (after each paint, and when
//                         OpenSplash cannot create the window)
//   SplashAlive           only the splash clears it (when it ends, and when
//                         OpenSplash cannot create the window); the launcher
//                         reads it in its final wait
//   HandOffStarted        only the launcher sets it, right before it starts
//                         the setup front end; the splash reads it
// Every other piece of the splash's state (the module its resources come
// from, the window, its picture and palette, the close question's answer,
// the exit code of a Yes, the session-end handler) is this module's own: it
// is set and read only through the functions below.
#ifndef VARDECK_UI_SPLASH_H
#define VARDECK_UI_SPLASH_H

#include <cstddef>
#include <cstdint>

// 1 until the splash has finished its first paint (or could not be created).
extern volatile std::int32_t WaitingForFirstPaint;
// 1 until the splash has ended (or could not be created).
extern volatile std::int32_t SplashAlive;
// Set by the launcher right before it starts the setup front end; from then
// on the splash ends itself when it loses the focus.
extern volatile std::uint8_t HandOffStarted;

#if defined(_WIN32)
#include "platform/rv_windows_types.h"
#include "ui/dib.h"

// The module that the splash's resources (dialog 103, bitmap 134, icon 101)
// are loaded from; the launcher sets it first thing, before OpenSplash.
void SetSplashModule(HINSTANCE module);

// Creates the splash from dialog 103 of the splash module, centres it on the
// screen (not topmost) and shows it; returns the window, which the caller
// ends with DestroyWindow. The first paint comes through the pump. Null when
// no window could be created (both flags are then cleared, so the
// launcher's waits end at once). Without bitmap 134 the window keeps the
// template's size and paints nothing. Call once, before any wait.
HWND OpenSplash();

// The splash window as OpenSplash created it (null before, or when it
// could not be created), its picture (bitmap 134) and the palette for
// showing it. The window owns the picture and the palette: the picture
// lives until the cancel command or the end of the process, the palette
// until the first ending (focus loss after hand-off, or cancel); each is
// null once released (or when it could not be made).
HWND GetSplashWindow();
const PackedDib* GetSplashPicture();
HPALETTE GetSplashPalette();

// The close question while the launcher has files on disk. While the
// launcher answers the close question itself (AnswerCloseToRun(true), set
// while it unpacks), a Yes does not end the process inside the window's
// handler but confirms the close (CloseConfirmedToRun becomes true); the
// launcher, which looks at it after each service of the window, undoes its
// run and ends the process itself (exit status 0). Outside that stretch a
// Yes ends the process at once. Starting a stretch (true) forgets an
// earlier confirmation; ending it (false) keeps it for the launcher to read.
void AnswerCloseToRun(bool toRun);
// True once the close is confirmed: a Yes to the close question while the
// launcher answered it, or the end of the session while a session-end
// handler was set (after the handler has run).
bool CloseConfirmedToRun();

// The exit code with which a Yes to the close question ends the process
// outside the stretch above: 0 at start; the launcher sets it to the exit
// code of a failure or no-space message right before it shows one, and it
// stays so, so that closing the splash while such a message is open (or
// after it was shown) cannot turn the run's failure into a normal end.
void SetCloseExitCode(std::int32_t code);

// What the launcher does when the session ends (log-off, shut-down): the
// splash calls handler(context) on WM_ENDSESSION with a true wParam, before
// its handler returns, because the platform may end the process at any
// moment after; then it confirms the close (CloseConfirmedToRun), so that
// the launcher stops its run as after a Yes. The launcher sets it while it
// has files on disk that only it would take away (while it unpacks), and
// clears it (null) afterwards.
using SessionEndHandler = void (*)(void* context);
void SetSessionEndHandler(SessionEndHandler handler, void* context);

// Another launcher's run that has not yet handed off: its splash carries
// the window property SplashWindowProperty. Fills windows[0 .. n) with the
// first n (at most `most`) top-level windows that carry it, in the order
// the platform lists them, and returns n. Whether such a window is really
// another run's is the caller's to decide (launcher/give_way.h).
extern const char SplashWindowProperty[];  // "VardeckSetupSplash"
std::size_t FindMarkedSplashes(HWND* windows, std::size_t most);

// Waits for the splash's first paint (WaitingForFirstPaint clears), for at
// most longestMs: dispatches what arrives and sleeps until the next message
// in between, never polling. True when the splash has painted (or was
// never created); false when the time ran out first.
bool WaitForFirstPaint(std::uint32_t longestMs);

// The splash's dialog procedure; the platform calls it. Handles, returning
// TRUE: WM_INITDIALOG (loads picture and palette, sizes the client area to
// the picture, places the window low on the screen, sets the class icon),
// WM_PAINT (draws the picture, clears WaitingForFirstPaint), WM_CLOSE (asks
// message 1 through ShowMessageBox; Yes ends the process with the close exit
// code through exit(), or, while the launcher answers the close question,
// confirms the close for it; once confirmed, a further WM_CLOSE asks
// nothing), WM_ENDSESSION (with a true wParam: calls the session end
// handler, if one is set, and confirms the close), WM_KILLFOCUS (ends the
// splash once HandOffStarted is set; the picture stays), WM_COMMAND
// (IDCANCEL, taken whole, ends the splash and releases the picture; other
// commands do nothing). Ending hides the window, deletes the palette once
// and clears SplashAlive. Every other message: FALSE.
INT_PTR __stdcall SplashDialogProc(HWND window, UINT message, WPARAM first, LPARAM second);
#endif

#endif
