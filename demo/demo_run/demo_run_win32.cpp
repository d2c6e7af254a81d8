// VardeckDemoRun: the Windows side of scripts/demo.sh.
//
//   VardeckDemoRun start TEMP REPORT PROGRAM [ARG]...
//     Runs PROGRAM with TMP and TEMP set to TEMP and VARDECK_DEMO_REPORT to
//     REPORT (where the stand-in front end writes what it received), the ARGs
//     quoted as the C runtime reads them back. While PROGRAM runs, each
//     message box it shows is printed on stdout ("message box: CAPTION: TEXT",
//     in UTF-8) and answered with OK, so a failed run ends instead of waiting
//     for a user. Returns PROGRAM's exit code; 125 when it cannot be started;
//     124 when it has not ended after 120 s (it is then ended).
//   VardeckDemoRun close-front-end
//     Asks the setup window (class "AfxFrameOrView42", title "Vardeck Setup")
//     to close, as a user would, and waits up to 10 s for it to go. Returns 0
//     when it went, 1 when there was none or it stayed.
//
// Wine takes TMP and TEMP from its own configuration, not from the Linux
// environment that starts it, so they are set here, inside Windows.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/window_search_win32.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

namespace {

const DWORD kRunLimitMs = 120000;
const DWORD kCloseLimitMs = 10000;

// One argument as CommandLineToArgvW and the C runtime split it again.
std::string Quote(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// ANSI text (the launcher's messages) as UTF-8 for the Linux terminal.
std::string Utf8(const std::string& ansi) {
  if (ansi.empty()) return ansi;
  const int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  if (wide <= 0) return ansi;
  std::wstring buffer(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &buffer[0], wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, &out[0], bytes, nullptr, nullptr);
  return out;
}

// Prints and answers one message box of the process that has not been
// answered yet, if it shows one.
void AnswerMessageBox(DWORD processId, std::vector<HWND>& answered) {
  // A message box is a dialog with an OK button and its text control; the
  // splash is a dialog too, but has neither.
  WindowQuery query;
  query.processId = processId;
  query.className = kDialogClass;
  query.accept = [&answered](HWND window) {
    return std::find(answered.begin(), answered.end(), window) == answered.end() &&
           GetDlgItem(window, IDOK) != nullptr && GetDlgItem(window, 0xFFFF) != nullptr;
  };
  HWND box = FirstMatchingWindow(query);
  if (box == nullptr) return;
  answered.push_back(box);
  char caption[256] = "";
  char text[2048] = "";
  GetWindowTextA(box, caption, sizeof caption);
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // a message box's text control
  std::string shown = Utf8(text);
  for (std::size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at)) {
    shown.replace(at, 1, " / ");
  }
  std::printf("message box: %s: %s\n", Utf8(caption).c_str(), shown.c_str());
  std::fflush(stdout);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

int Start(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: VardeckDemoRun start TEMP REPORT PROGRAM [ARG]...\n");
    return 2;
  }
  SetEnvironmentVariableA("TMP", argv[2]);
  SetEnvironmentVariableA("TEMP", argv[2]);
  SetEnvironmentVariableA("VARDECK_DEMO_REPORT", argv[3]);
  std::string commandLine = Quote(argv[4]);
  for (int i = 5; i < argc; ++i) commandLine += " " + Quote(argv[i]);
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(argv[4], buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "VardeckDemoRun: cannot start %s (error %lu)\n", argv[4],
                 static_cast<unsigned long>(GetLastError()));
    return 125;
  }
  const ScopedHandle thread(process.hThread);
  const ScopedHandle running(process.hProcess);
  const DWORD begin = GetTickCount();
  std::vector<HWND> answered;
  while (WaitForSingleObject(running.Get(), 200) == WAIT_TIMEOUT) {
    AnswerMessageBox(process.dwProcessId, answered);
    if (GetTickCount() - begin > kRunLimitMs) {
      std::fprintf(stderr, "VardeckDemoRun: %s has not ended after %lu s; ending it\n", argv[4],
                   static_cast<unsigned long>(kRunLimitMs / 1000));
      TerminateProcess(running.Get(), 124);
      WaitForSingleObject(running.Get(), 5000);
      return 124;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(running.Get(), &code);
  return static_cast<int>(code);
}

int CloseFrontEnd() {
  HWND window = FirstMatchingWindow(FrontEndQuery());
  if (window == nullptr) {
    std::fprintf(stderr, "VardeckDemoRun: no setup window is open\n");
    return 1;
  }
  PostMessageA(window, WM_CLOSE, 0, 0);
  const DWORD begin = GetTickCount();
  while (IsWindow(window)) {
    if (GetTickCount() - begin > kCloseLimitMs) {
      std::fprintf(stderr, "VardeckDemoRun: the setup window did not close\n");
      return 1;
    }
    Sleep(100);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "start") return Start(argc, argv);
  if (command == "close-front-end" && argc == 2) return CloseFrontEnd();
  std::fprintf(stderr,
               "usage: VardeckDemoRun start TEMP REPORT PROGRAM [ARG]...\n"
               "       VardeckDemoRun close-front-end\n");
  return 2;
}
