// Closes the open stand-in front end (the window of class "AfxFrameOrView42"
// titled "Vardeck Setup") as a user would, which makes it run its cleanup
// script, and waits until its process has ended and FOLDER is empty.
//
//   final_wait_front_end_closer FOLDER
//
// Exit code 0 when that happened, 1 when there was no front end, 2 when the
// folder was still not empty after 30 s.
#include <string>

#include "platform/rv_windows.h"
#include "tests/launcher/empty_folder_win32.h"

int main(int argc, char** argv) {
  if (argc != 2) return 3;
  const std::string folder = argv[1];
  HWND window = FindWindowA("AfxFrameOrView42", "Vardeck Setup");
  if (window == nullptr) return 1;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  PostMessageA(window, WM_CLOSE, 0, 0);
  if (process != nullptr) {
    WaitForSingleObject(process, 20000);
    CloseHandle(process);
  }
  for (int i = 0; i < 300 && !IsEmptyFolder(folder); ++i) Sleep(100);
  return IsEmptyFolder(folder) ? 0 : 2;
}
