// Zelstart.exe, the stand-in setup front end of the demo payload.
//
// The launcher starts it from the work folder with the setup command line.
// It opens a window of class "AfxFrameOrView42" titled "Vardeck Setup" (the
// window the launcher's single-instance test looks for) that shows what it
// received: the command-line tail and the "VDArc" archives it can read from
// the executable named by ResourceFile="...". When the environment variable
// VARDECK_DEMO_REPORT names a file, the same is written there (see
// FormatReport). When the window is closed, it starts the cleanup script
// named by CleanUp="..." with its own process id and ends, so that the
// script's wait for this process returns and the work folder is removed.
#include <algorithm>
#include <string>
#include <vector>

#include "archive/payload_layout.h"
#include "demo/zelstart/setup_request.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

namespace {

const char kWindowClass[] = "AfxFrameOrView42";
const char kWindowTitle[] = "Vardeck Setup";

// The window's text is at most this many characters wide: the command line
// is cut between its fields to fit (WrapCommandLine).
constexpr std::size_t kTextColumns = 100;

SetupRequest g_request;
std::string g_windowText;
DWORD g_textScrollBars = 0;  // WS_HSCROLL, WS_VSCROLL: the text does not fit the screen
HWND g_text = nullptr;
bool g_cleanupStarted = false;

std::string ErrorText(const char* what, DWORD error) {
  return std::string(what) + " (error " + std::to_string(error) + ")";
}

BOOL CALLBACK CollectArchive(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
  auto* archives = reinterpret_cast<std::vector<ArchiveListing>*>(param);
  ArchiveListing listing;
  if (IS_INTRESOURCE(name)) {
    listing.name = "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  } else {
    listing.name = name;
  }
  HRSRC info = FindResourceA(module, name, type);
  HGLOBAL handle = info ? LoadResource(module, info) : nullptr;
  const void* bytes = handle ? LockResource(handle) : nullptr;
  DWORD size = info ? SizeofResource(module, info) : 0;
  if (bytes != nullptr) {
    listing.readable = ReadArchiveDirectory(static_cast<const std::uint8_t*>(bytes), size,
                                            &listing.entries);
  }
  archives->push_back(listing);
  return TRUE;
}

// Lists the archives of the resource file; failures are noted in the request.
void ReadResourceFile(SetupRequest* request) {
  if (!request->hasResourceFile) return;
  HMODULE module = LoadLibraryExA(request->resourceFile.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    request->resourceError = ErrorText("cannot open the resource file", GetLastError());
    return;
  }
  if (!EnumResourceNamesA(module, ArchiveResourceType, CollectArchive,
                          reinterpret_cast<LONG_PTR>(&request->archives))) {
    DWORD error = GetLastError();
    // A module without any archive is not an error of the listing.
    if (error != ERROR_RESOURCE_TYPE_NOT_FOUND && error != ERROR_RESOURCE_NAME_NOT_FOUND) {
      request->resourceError = ErrorText("cannot list the archives", error);
    }
  }
  FreeLibrary(module);
}

void WriteReport(const SetupRequest& request) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("VARDECK_DEMO_REPORT", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const ScopedHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return;
  // Then the temporary folder the front end was given, as a test of the
  // launcher wants to see it.
  std::string report = FormatReport(request);
  for (const char* name : {"TEMP", "TMP"}) {
    char value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    report += std::string(name) + ": " +
              (length > 0 && length < MAX_PATH ? std::string(value, length) : std::string()) +
              "\r\n";
  }
  DWORD written = 0;
  WriteFile(file.Get(), report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
}

// Starts the cleanup script without a window, from the script's folder
// (see CleanupStartFor). The interpreter is taken from the system folder,
// never found through the search path (the current folder is the work
// folder, which the payload filled).
void StartCleanupScript(const SetupRequest& request) {
  if (g_cleanupStarted || !request.hasCleanUp || request.cleanUp.empty()) return;
  g_cleanupStarted = true;
  char interpreter[MAX_PATH];
  UINT n = GetSystemDirectoryA(interpreter, MAX_PATH);
  if (n == 0 || n + sizeof("\\cmd.exe") > MAX_PATH) return;
  lstrcatA(interpreter, "\\cmd.exe");
  const CleanupStart start = CleanupStartFor(interpreter, request.cleanUp, GetCurrentProcessId());
  std::vector<char> buffer(start.commandLine.begin(), start.commandLine.end());
  buffer.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(interpreter, buffer.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                     nullptr, start.folder.empty() ? nullptr : start.folder.c_str(), &startup,
                     &process)) {
    // Nothing waits for the interpreter: its handles go at once.
    ScopedHandle(process.hThread).Close();
    ScopedHandle(process.hProcess).Close();
  }
}

// The window's outer size for its whole text in the fixed font, within the
// screen's work area; where the text does not fit there, the text gets
// scroll bars (g_textScrollBars).
SIZE WindowSizeForText(const std::string& text, DWORD style) {
  std::size_t lines = 1, longest = 0, column = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      column = 0;
    } else if (c != '\r') {
      longest = std::max(longest, ++column);
    }
  }
  TEXTMETRICA metrics = {};
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, GetStockObject(ANSI_FIXED_FONT));
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  // The edit control's client edge and margins, and a character to spare.
  const LONG edge = 2 * GetSystemMetrics(SM_CXEDGE) + 8;
  RECT frame = {0, 0, static_cast<LONG>(longest + 1) * metrics.tmAveCharWidth + edge,
                static_cast<LONG>(lines) * metrics.tmHeight + edge};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  SIZE size = {frame.right - frame.left, frame.bottom - frame.top};
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  if (size.cx > work.right - work.left) {
    size.cx = work.right - work.left;
    g_textScrollBars |= WS_HSCROLL;
  }
  if (size.cy > work.bottom - work.top) {
    size.cy = work.bottom - work.top;
    g_textScrollBars |= WS_VSCROLL;
  }
  return size;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      g_text = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", g_windowText.c_str(),
                               WS_CHILD | WS_VISIBLE | g_textScrollBars | ES_MULTILINE |
                                   ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                               0, 0, 0, 0, window, nullptr,
                               reinterpret_cast<LPCREATESTRUCTA>(lParam)->hInstance, nullptr);
      if (g_text) {
        SendMessageA(g_text, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
      }
      return 0;
    }
    case WM_SIZE:
      if (g_text) MoveWindow(g_text, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_CLOSE:
      StartCleanupScript(g_request);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Also reached when the window ends without WM_CLOSE (for example at
      // the end of the session); the script is started only once.
      StartCleanupScript(g_request);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // The tail is taken from the process command line itself, byte for byte,
  // rather than from the start-up code's copy.
  g_request = ParseSetupRequest(CommandLineTail(GetCommandLineA()));
  ReadResourceFile(&g_request);
  WriteReport(g_request);

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassA(&windowClass)) return 1;
  // The whole text shows: the command line cut between its fields, the
  // window as large as the text (at most the screen).
  g_windowText = "Command line:\r\n" + WrapCommandLine(g_request.tail, kTextColumns) +
                 "\r\n\r\n" + FormatArchiveListing(g_request);
  const SIZE size = WindowSizeForText(g_windowText, WS_OVERLAPPEDWINDOW);
  HWND window = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr,
                                instance, nullptr);
  if (window == nullptr) {
    StartCleanupScript(g_request);
    return 1;
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
