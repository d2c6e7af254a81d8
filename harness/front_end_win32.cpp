#include "harness/front_end_win32.h"

#include "harness/window_search_win32.h"
#include "platform/scoped_handle.h"

namespace {

const DWORD kEndLimitMs = 20000;

// The process that shows window, opened with access; nothing held when it
// cannot be opened.
ScopedHandle ProcessOf(HWND window, DWORD access) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  return ScopedHandle(OpenProcess(access, FALSE, processId));
}

}  // namespace

HWND WaitForFrontEndWindow(DWORD appearMs) {
  return WaitForMatchingWindow(FrontEndQuery(), appearMs);
}

bool CloseFrontEnd(DWORD appearMs) {
  HWND window = WaitForFrontEndWindow(appearMs);
  if (window == nullptr) return false;
  const ScopedHandle process = ProcessOf(window, SYNCHRONIZE);
  PostMessageA(window, WM_CLOSE, 0, 0);
  if (process.IsValid()) WaitForSingleObject(process.Get(), kEndLimitMs);
  return true;
}

bool EndFrontEndWithoutCleanup(DWORD appearMs) {
  HWND window = WaitForFrontEndWindow(appearMs);
  if (window == nullptr) return false;
  const ScopedHandle process = ProcessOf(window, PROCESS_TERMINATE | SYNCHRONIZE);
  if (!process.IsValid()) return false;
  TerminateProcess(process.Get(), 0);
  WaitForSingleObject(process.Get(), kEndLimitMs);
  return true;
}
