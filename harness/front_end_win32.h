// Closing or ending the stand-in setup front end from a test or benchmark.
// Windows only.
#ifndef VARDECK_HARNESS_FRONT_END_WIN32_H
#define VARDECK_HARNESS_FRONT_END_WIN32_H

#include "platform/rv_windows.h"

// The open front end's window (class "AfxFrameOrView42", title "Vardeck
// Setup", of any process, shown or hidden), waiting up to appearMs for it to
// come up; null when it did not.
HWND WaitForFrontEndWindow(DWORD appearMs);

// Closes the open front end as a user would, which makes it run its cleanup
// script, and waits up to 20 s for its process to end. Waits up to appearMs
// for the window to come up first. False when no such window came up.
bool CloseFrontEnd(DWORD appearMs = 0);

// Ends the open front end's process without letting it start its cleanup
// script (closing its window would), and waits up to 20 s for the end.
// Waits up to appearMs for the window first. False when no window came up
// or its process could not be opened.
bool EndFrontEndWithoutCleanup(DWORD appearMs = 0);

#endif
