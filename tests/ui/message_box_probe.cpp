// A helper for the message-box screenshot test.
//
//   message_box_probe start TEMP EXE [NAME=VALUE...]
//       starts EXE with TMP and TEMP set to TEMP (and the extra variables),
//       prints its process id and returns at once (exit code 0 when it
//       started)
//   message_box_probe show TEXTFILE CAPTION STYLE
//       shows a plain MessageBoxA (no owner, no other window of its own)
//       with the bytes of TEXTFILE, CAPTION and the hexadecimal STYLE
//   message_box_probe grab OUTFILE [PID]
//       waits for a visible message box captioned "Vardeck Setup" (a
//       dialog with a button) and writes its client area on the screen
//       ("left top right bottom") and, on the next lines, its text. With
//       PID, the process that is to show it: when that process ends first,
//       says so with its exit code and returns 4. The wait has no limit of
//       its own (a loaded machine may take long to start a process); the
//       test's time limit ends it.
//   message_box_probe close [PID]
//       answers that box with OK (or Yes); with PID, then waits for that
//       process to end and prints its exit code
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness/window_search_win32.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

namespace {

// The box captioned "Vardeck Setup" (a dialog with a button) of any
// process, looked for until it shows, until process (when given) has ended,
// or for at most timeoutMs (INFINITE: no limit); null when none showed.
HWND FindBox(DWORD timeoutMs, HANDLE process = nullptr) {
  WindowQuery query = DialogQuery(0);
  query.title = "Vardeck Setup";
  return WaitForMatchingWindow(query, timeoutMs, [process] {
    if (process == nullptr) {
      Sleep(50);
      return true;
    }
    return WaitForSingleObject(process, 50) != WAIT_OBJECT_0;
  });
}

// The process given by its id on the command line, opened to wait for it and
// read its exit code; nothing held when it cannot be opened.
ScopedHandle OpenWatched(const char* processId) {
  return ScopedHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                  std::strtoul(processId, nullptr, 10)));
}

int Start(int argc, char** argv) {
  SetEnvironmentVariableA("TMP", argv[2]);
  SetEnvironmentVariableA("TEMP", argv[2]);
  for (int i = 4; i < argc; ++i) {
    std::string entry = argv[i];
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) return 2;
    SetEnvironmentVariableA(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1);
  }
  std::string commandLine = std::string("\"") + argv[3] + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(argv[3], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 1;
  }
  const ScopedHandle thread(process.hThread);
  const ScopedHandle started(process.hProcess);
  std::printf("%lu\n", process.dwProcessId);
  return 0;
}

int Show(char** argv) {
  std::FILE* file = std::fopen(argv[2], "rb");
  if (file == nullptr) return 1;
  std::vector<char> text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  text.push_back('\0');
  MessageBoxA(nullptr, text.data(), argv[3], std::strtoul(argv[4], nullptr, 16));
  return 0;
}

int Grab(int argc, char** argv) {
  ScopedHandle process;
  if (argc == 4) {
    process = OpenWatched(argv[3]);
    if (!process.IsValid()) {
      std::printf("process %s cannot be watched (error %lu)\n", argv[3], GetLastError());
      return 1;
    }
  }
  const HWND box = FindBox(INFINITE, process.IsValid() ? process.Get() : nullptr);
  if (box == nullptr) {
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    std::printf("process %s ended with exit code %lu without showing a box\n", argv[3], code);
    return 4;
  }
  process.Close();
  // The client area: the frame is the window manager's to draw, and the
  // virtual display has none.
  RECT r;
  GetClientRect(box, &r);
  MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&r), 2);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "%ld %ld %ld %ld\n%s", r.left, r.top, r.right, r.bottom,
               ControlsOf(box).text.c_str());
  std::fclose(out);
  return 0;
}

int Close(int argc, char** argv) {
  ScopedHandle process;
  if (argc == 3) {
    process = OpenWatched(argv[2]);
    if (!process.IsValid()) return 1;
  }
  const HWND box = FindBox(5000);
  if (box == nullptr) return 1;
  const std::vector<HWND> buttons = ControlsOf(box).buttons;
  const int id = GetDlgCtrlID(buttons.front());
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(buttons.front()));
  if (!process.IsValid()) return 0;
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  std::printf("%lu\n", code);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "start") == 0) return Start(argc, argv);
  if (argc == 5 && std::strcmp(argv[1], "show") == 0) return Show(argv);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "grab") == 0) return Grab(argc, argv);
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "close") == 0) return Close(argc, argv);
  return 3;
}
