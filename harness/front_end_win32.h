// Closing or ending the stand-in setup front end from a test or benchmark.
// Windows only.
#ifndef VARDECK_HARNESS_FRONT_END_WIN32_H
#define VARDECK_HARNESS_FRONT_END_WIN32_H

#include "platform/rv_windows.h"

// The open front end's window (class "AfxFrameOrView42", title "Vardeck
// Setup"), waiting up to appearMs for it to come up; null when it did not.
inline HWND WaitForFrontEndWindow(DWORD appearMs) {
  HWND window = FindWindowA("AfxFrameOrView42", "Vardeck Setup");
  for (DWORD waited = 0; window == nullptr && waited < appearMs; waited += 10) {
    Sleep(10);
    window = FindWindowA("AfxFrameOrView42", "Vardeck Setup");
  }
  return window;
}

// Closes the open front end as a user would, which makes it run its cleanup
// script, and waits up to 20 s for its process to end. Waits up to appearMs
// for the window to come up first. False when no such window came up.
inline bool CloseFrontEnd(DWORD appearMs = 0) {
  HWND window = WaitForFrontEndWindow(appearMs);
  if (window == nullptr) return false;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  PostMessageA(window, WM_CLOSE, 0, 0);
  if (process != nullptr) {
    WaitForSingleObject(process, 20000);
    CloseHandle(process);
  }
  return true;
}

// Ends the open front end's process without letting it start its cleanup
// script (closing its window would), and waits up to 20 s for the end.
// Waits up to appearMs for the window first. False when no window came up
// or its process could not be opened.
inline bool EndFrontEndWithoutCleanup(DWORD appearMs = 0) {
  HWND window = WaitForFrontEndWindow(appearMs);
  if (window == nullptr) return false;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
  if (process == nullptr) return false;
  TerminateProcess(process, 0);
  WaitForSingleObject(process, 20000);
  CloseHandle(process);
  return true;
}

#endif
