// vdarc's entry point on Windows: the arguments as the system holds them,
// UTF-16, converted to UTF-8, so that vdarc.exe sees the very texts and names
// that vdarc on Linux sees, whatever the ANSI code page. (Through main's
// ANSI arguments a character outside that code page would arrive as '?' or
// as a look-alike, and texts would change without a word.) Its results and
// messages are UTF-8: on a console its output code page is UTF-8 while vdarc
// runs.
#include <string>
#include <vector>

#include "platform/rv_windows.h"
#include "vdarc/vdarc_host_win32.h"
#include "vdarc/vdarc_main.h"

namespace {

UINT savedOutputCodePage = 0;

BOOL WINAPI RestoreOnBreak(DWORD) {
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
  return FALSE;  // the default handling (the process ends) goes on
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);

  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                       GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
  if (console) {
    savedOutputCodePage = GetConsoleOutputCP();
    SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
    SetConsoleOutputCP(CP_UTF8);
  }
  const int code = VdarcMain(argc, pointers.data());
  if (console) SetConsoleOutputCP(savedOutputCodePage);
  return code;
}
