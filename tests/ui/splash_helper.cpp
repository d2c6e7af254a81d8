// A helper process for the splash's Windows tests; it opens the real splash
// from its own resources.
//
//   splash_helper close-yes MARKER   closes the splash and answers Yes; the
//                                    exit handlers write MARKER. Ends with 0
//                                    through the splash; 3 if the process
//                                    went on after the answer.
//   splash_helper show READY STOP    shows the splash, writes its window
//                                    rectangle ("left top right bottom") to
//                                    READY once it has painted, and pumps
//                                    until the file STOP exists (at most
//                                    60 s).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "ui/message_loop.h"
#include "ui/messages.h"
#include "ui/splash.h"

namespace {

std::string Marker;

void WriteMarker() {
  if (std::FILE* f = std::fopen(Marker.c_str(), "w")) {
    std::fputs("exit handlers ran\n", f);
    std::fclose(f);
  }
}

DWORD WINAPI AnswerYes(void*) {
  for (int i = 0; i < 500; ++i) {
    if (HWND box = FindWindowA("#32770", GetLocalizedText(MessageTitle))) {
      Sleep(100);
      PostMessageA(box, WM_COMMAND, IDYES, 0);
      return 0;
    }
    Sleep(20);
  }
  return 1;
}

bool OpenAndPaint() {
  SetSplashModule(GetModuleHandleA(nullptr));
  WaitingForFirstPaint = 1;
  if (!OpenSplash()) return false;
  const DWORD start = GetTickCount();
  while (WaitingForFirstPaint) {
    if (GetTickCount() - start > 10000) return false;
    PumpOneMessage();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "close-yes") == 0) {
    Marker = argv[2];
    std::atexit(WriteMarker);
    if (!OpenAndPaint()) return 2;
    const ScopedHandle thread(CreateThread(nullptr, 0, AnswerYes, nullptr, 0, nullptr));
    SendMessageA(GetSplashWindow(), WM_CLOSE, 0, 0);
    return 3;
  }
  if (argc == 4 && std::strcmp(argv[1], "show") == 0) {
    if (!OpenAndPaint()) return 2;
    RECT r;
    GetWindowRect(GetSplashWindow(), &r);
    const std::string ready = argv[2];
    const std::string partial = ready + ".part";
    std::FILE* f = std::fopen(partial.c_str(), "w");
    if (!f) return 4;
    std::fprintf(f, "%ld %ld %ld %ld\n", long(r.left), long(r.top), long(r.right), long(r.bottom));
    std::fclose(f);
    MoveFileA(partial.c_str(), ready.c_str());
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) {
      if (GetTickCount() - start > 60000) return 5;
      PumpOneMessage();
      Sleep(5);
    }
    DestroyWindow(GetSplashWindow());
    return 0;
  }
  std::fprintf(stderr, "usage: splash_helper close-yes MARKER | show READY STOP\n");
  return 64;
}
