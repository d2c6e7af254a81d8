// Closing the stand-in setup front end from a test or benchmark. Windows
// only.
#ifndef VARDECK_HARNESS_FRONT_END_WIN32_H
#define VARDECK_HARNESS_FRONT_END_WIN32_H

#include "platform/rv_windows.h"

// Closes the open front end (the window of class "AfxFrameOrView42" titled
// "Vardeck Setup") as a user would, which makes it run its cleanup script,
// and waits up to 20 s for its process to end. Waits up to appearMs for the
// window to come up first. False when no such window came up.
inline bool CloseFrontEnd(DWORD appearMs = 0) {
  HWND window = FindWindowA("AfxFrameOrView42", "Vardeck Setup");
  for (DWORD waited = 0; window == nullptr && waited < appearMs; waited += 10) {
    Sleep(10);
    window = FindWindowA("AfxFrameOrView42", "Vardeck Setup");
  }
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

#endif
