// End-to-end runs of the real VardeckSetup.exe: started with CreateProcess
// and a chosen temporary folder, watched from outside like a user would.
//
// VARDECK_SETUP_EXE names the launcher (a Windows path, or a Unix path that
// is reached through drive Z:). The low-space and full-drive runs need a
// small drive and are driven by tests/launcher/e2e-small-drive.sh, which sets
// VARDECK_E2E_SMALL_DRIVE (the root of that drive) and
// VARDECK_E2E_LANGUAGE (en, de, fr or it: the language Wine was started in).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rv_windows.h"
#include "tests/support/folder_tree_win32.h"

#include <zlib.h>

namespace {

const DWORD LauncherTimeoutMs = 60000;

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The Windows path of the file named by environment variable `name` (a
// Unix path is reached through drive Z:).
std::string ProgramPathFrom(const char* name) {
  std::string path = EnvironmentValue(name);
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char& ch : path) {
      if (ch == '/') ch = '\\';
    }
  }
  return path;
}

std::string LauncherPath() { return ProgramPathFrom("VARDECK_SETUP_EXE"); }

// The launcher built with the test seams (never shipped).
std::string SeamsLauncherPath() { return ProgramPathFrom("VARDECK_SETUP_SEAMS_EXE"); }

// The seam that makes a run go as when not elevated, in the user's
// temporary folder (Wine elevates every process).
const char NotElevated[] = "VARDECK_TEST_SEAM=not-elevated";

// A fresh, empty folder under this program's temporary folder, removed with
// everything in it when the object goes away. The path ends in a backslash.
class ScopedFolder {
 public:
  ScopedFolder() {
    static int serial = 0;
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    char name[MAX_PATH];
    // Wine reuses process ids, so a folder that an earlier run could not
    // remove may carry the name: take the next serial then.
    do {
      std::snprintf(name, sizeof name, "%svdk-e2e-%lu-%d\\", base, GetCurrentProcessId(),
                    ++serial);
    } while (!CreateDirectoryA(name, nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
    path_ = name;
  }
  // A command interpreter that ran a cleanup script in the folder may still
  // be ending and hold it as its current directory for a moment: the removal
  // is tried again for a few seconds.
  ~ScopedFolder() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      RemoveTree(path_);
      if (GetFileAttributesA(path_.c_str()) == INVALID_FILE_ATTRIBUTES) return;
      Sleep(100);
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// This process's environment with TMP and TEMP replaced by folder, and the
// extra NAME=value entries added.
std::vector<char> EnvironmentWithTemporaryFolder(const std::string& folder,
                                                 const std::vector<std::string>& extra = {}) {
  std::vector<char> block;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry; entry += std::strlen(entry) + 1) {
    if (_strnicmp(entry, "TMP=", 4) == 0 || _strnicmp(entry, "TEMP=", 5) == 0) continue;
    block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
  }
  FreeEnvironmentStringsA(strings);
  std::vector<std::string> added = extra;
  added.push_back("TMP=" + folder);
  added.push_back("TEMP=" + folder);
  for (const std::string& entry : added) {
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  block.push_back('\0');
  return block;
}

void PumpPending() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Records the top-level windows that one process shows. The launcher's
// windows are looked for every few milliseconds while a test waits for it
// (Wine delivers no window events across processes), so a window that lives
// only for a moment may be missed; the splash and a message box live long.
class ShownWindows {
 public:
  explicit ShownWindows(DWORD processId) : processId_(processId) {}
  void Poll() { EnumWindows(Visit, reinterpret_cast<LPARAM>(this)); }
  // The class of each window seen visible, once per window, in order.
  const std::vector<std::string>& classes() const { return classes_; }
  // The outer rectangle of each of those windows when it was last seen.
  const std::vector<RECT>& rectangles() const { return rectangles_; }

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM param) {
    auto* self = reinterpret_cast<ShownWindows*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != self->processId_ || !IsWindowVisible(window)) return TRUE;
    RECT rectangle = {};
    GetWindowRect(window, &rectangle);
    for (std::size_t i = 0; i < self->windows_.size(); ++i) {
      if (self->windows_[i] == window) {
        self->rectangles_[i] = rectangle;
        return TRUE;
      }
    }
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    self->windows_.push_back(window);
    self->classes_.push_back(className);
    self->rectangles_.push_back(rectangle);
    return TRUE;
  }

  DWORD processId_;
  std::vector<HWND> windows_;
  std::vector<std::string> classes_;
  std::vector<RECT> rectangles_;
};

// A run of the launcher, whose windows are watched while a test waits for
// it. The process is ended if a test leaves it running.
class LauncherRun {
 public:
  // Starts exe (the launcher by default) with the given temporary folder,
  // arguments after its quoted name, and extra environment entries.
  // startFolder, when not empty, is the launcher's current directory.
  explicit LauncherRun(const std::string& temporaryFolder, const std::string& arguments = "",
                       const std::string& exe = LauncherPath(),
                       const std::vector<std::string>& extraEnvironment = {},
                       const std::string& startFolder = "") {
    std::vector<char> environment =
        EnvironmentWithTemporaryFolder(temporaryFolder, extraEnvironment);
    std::string commandLine = "\"" + exe + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                              environment.data(), startFolder.empty() ? nullptr : startFolder.c_str(),
                              &startup, &process_) != 0;
    if (started_) shown_.reset(new ShownWindows(process_.dwProcessId));
  }
  ~LauncherRun() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  bool started() const { return started_; }
  DWORD processId() const { return process_.dwProcessId; }
  const ShownWindows& shown() const { return *shown_; }
  void PollWindows() { shown_->Poll(); }

  // Waits for the end of the launcher while this thread's windows stay
  // serviced (the launcher may send to them). Returns its exit code, or
  // STILL_ACTIVE when it did not end in time.
  DWORD WaitForExit(DWORD timeoutMs = LauncherTimeoutMs) {
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed >= timeoutMs) return STILL_ACTIVE;
      const DWORD step = timeoutMs - elapsed < 10 ? timeoutMs - elapsed : 10;
      MsgWaitForMultipleObjects(1, &process_.hProcess, FALSE, step, QS_ALLINPUT);
      PumpPending();
      shown_->Poll();
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_ = {};
  std::unique_ptr<ShownWindows> shown_;
};

std::string Joined(const std::vector<std::string>& classes) {
  std::string text;
  for (const std::string& c : classes) text += "[" + c + "]";
  return text;
}

int CountOf(const std::vector<std::string>& classes, const char* name) {
  int n = 0;
  for (const std::string& c : classes) n += (c == name);
  return n;
}

void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    PumpPending();
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

// The system's temporary folder, where an elevated run (Wine elevates every
// process) keeps its files in a folder of its own; ends in a backslash.
std::string SystemTemporaryFolder() {
  char windows[MAX_PATH] = "";
  GetSystemWindowsDirectoryA(windows, MAX_PATH);
  std::string folder = windows;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + "Temp\\";
}

// The names of the run folders in the system's temporary folder ("VDK" and
// 32 hexadecimal digits), sorted.
std::vector<std::string> RunFolders() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((SystemTemporaryFolder() + "VDK*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::strlen(data.cFileName) == 35) {
      names.push_back(data.cFileName);
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// Run folders there before a test, so that its own can be told apart.
std::vector<std::string> runFoldersBefore;

// True when the system's temporary folder holds no run folder but those it
// held before the test (and no parked script beside them).
bool NoRunFolderLeft() {
  if (RunFolders() != runFoldersBefore) return false;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((SystemTemporaryFolder() + "VDK*.bat").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  FindClose(find);
  return false;
}

// The run folder that appeared during the test (with its backslash), once
// there is one; empty when none appeared within timeoutMs.
std::string WaitForNewRunFolder(DWORD timeoutMs = 30000) {
  const DWORD start = GetTickCount();
  do {
    for (const std::string& name : RunFolders()) {
      if (std::find(runFoldersBefore.begin(), runFoldersBefore.end(), name) ==
          runFoldersBefore.end()) {
        return SystemTemporaryFolder() + name + "\\";
      }
    }
    Sleep(1);
  } while (GetTickCount() - start < timeoutMs);
  return std::string();
}

class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    runFoldersBefore = RunFolders();
    ASSERT_FALSE(LauncherPath().empty()) << "VARDECK_SETUP_EXE is not set";
    ASSERT_NE(GetFileAttributesA(LauncherPath().c_str()), INVALID_FILE_ATTRIBUTES)
        << LauncherPath();
    // An open setup window of another program would make every run give way.
    ASSERT_EQ(FindWindowA("AfxFrameOrView42", "Vardeck Setup"), nullptr)
        << "a setup window is already open on this desktop";
  }
};

// --- A setup window is already open ----------------------------------------

class SetupWindowFixture : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "AfxFrameOrView42";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, "AfxFrameOrView42", "Vardeck Setup", WS_OVERLAPPEDWINDOW,
                              100, 100, 400, 300, nullptr, nullptr, GetModuleHandleA(nullptr),
                              nullptr);
    ASSERT_NE(window_, nullptr);
    // Another window of this process takes the front, so that raising the
    // setup window is a visible change.
    other_ = CreateWindowExA(0, "AfxFrameOrView42", "Some other window", WS_OVERLAPPEDWINDOW,
                             200, 200, 300, 200, nullptr, nullptr, GetModuleHandleA(nullptr),
                             nullptr);
    ASSERT_NE(other_, nullptr);
    ShowWindow(window_, SW_SHOWMINIMIZED);
    ShowWindow(other_, SW_SHOW);
    SetForegroundWindow(other_);
    PumpFor(200);
  }
  void TearDown() override {
    if (other_) DestroyWindow(other_);
    if (window_) DestroyWindow(window_);
    UnregisterClassA("AfxFrameOrView42", GetModuleHandleA(nullptr));
  }
  HWND window_ = nullptr;
  HWND other_ = nullptr;
};

TEST_F(SetupWindowFixture, SecondStartRestoresAndRaisesItAndTouchesNothing) {
  ASSERT_TRUE(IsIconic(window_));
  ScopedFolder temporary;
  LauncherRun run(temporary.path());
  ASSERT_TRUE(run.started()) << GetLastError();
  EXPECT_EQ(run.WaitForExit(), 0u);
  PumpFor(200);
  EXPECT_FALSE(IsIconic(window_));
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_EQ(GetForegroundWindow(), window_);
  EXPECT_TRUE(IsEmptyFolder(temporary.path()));
  EXPECT_TRUE(NoRunFolderLeft());
  EXPECT_TRUE(run.shown().classes().empty()) << "the launcher showed a window (a splash?)";
}

TEST_F(SetupWindowFixture, OpenWindowThatIsNotMinimizedIsRaisedOnly) {
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(other_);
  PumpFor(200);
  RECT before;
  GetWindowRect(window_, &before);
  ScopedFolder temporary;
  LauncherRun run(temporary.path());
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.WaitForExit(), 0u);
  PumpFor(200);
  RECT after;
  GetWindowRect(window_, &after);
  EXPECT_FALSE(IsIconic(window_));
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(GetForegroundWindow(), window_);
  EXPECT_TRUE(IsEmptyFolder(temporary.path()));
  EXPECT_TRUE(NoRunFolderLeft());
}

// --- Enough free space -------------------------------------------------------

// The stand-in front end that a normal run starts from the work folder: a
// window of class "AfxFrameOrView42" titled "Vardeck Setup" in a process of
// its own. Closing it makes it run the cleanup script with its process id.
struct FrontEnd {
  HWND window = nullptr;
  DWORD processId = 0;
};

FrontEnd WaitForFrontEnd(DWORD timeoutMs) {
  FrontEnd front;
  const DWORD start = GetTickCount();
  do {
    HWND window = FindWindowA("AfxFrameOrView42", "Vardeck Setup");
    if (window != nullptr) {
      front.window = window;
      GetWindowThreadProcessId(window, &front.processId);
      return front;
    }
    PumpFor(20);
  } while (GetTickCount() - start < timeoutMs);
  return front;
}

// Closes the front end and waits (at most 20 s) until its process has ended.
void CloseFrontEnd(const FrontEnd& front) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, front.processId);
  PostMessageA(front.window, WM_CLOSE, 0, 0);
  if (process != nullptr) {
    WaitForSingleObject(process, 20000);
    CloseHandle(process);
  }
}

// The names directly in folder (ending in a backslash), sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) {
      names.push_back(data.cFileName);
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// Closes the front end and waits until its cleanup script has left folder
// (the temporary folder of the run) holding only the names in `remaining`
// (sorted; what was there before the run). False when that did not happen
// in time.
bool CloseFrontEndAndWaitForCleanup(const FrontEnd& front, const std::string& folder,
                                    const std::vector<std::string>& remaining = {}) {
  CloseFrontEnd(front);
  const DWORD start = GetTickCount();
  while (NamesIn(folder) != remaining || !NoRunFolderLeft()) {
    if (GetTickCount() - start > 30000) return false;
    PumpFor(50);
  }
  return true;
}

// The cleanup script named in the front end's report (its CleanUp value),
// or empty.
std::string ScriptOfReport(const std::string& received) {
  const std::size_t cleanUp = received.find("CleanUp=\"");
  if (cleanUp == std::string::npos) return std::string();
  const std::size_t end = received.find('"', cleanUp + 9);
  return received.substr(cleanUp + 9, end - cleanUp - 9);
}

// The folder of a path (with its backslash).
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('\\') + 1); }

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteFileText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ReadFileText(const std::string& path) {
  std::string text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return text;
}

// The front end's report (VARDECK_DEMO_REPORT), once it has been written;
// empty when it did not appear within 5 s.
std::string WaitForReport(const std::string& report) {
  std::string received;
  for (int i = 0; i < 100 && received.empty(); ++i) {
    received = ReadFileText(report);
    if (received.empty()) PumpFor(50);
  }
  return received;
}

TEST_F(LauncherTest, EnoughFreeSpaceShowsTheSplashAndEndsNormally) {
  ScopedFolder temporary;
  LauncherRun run(temporary.path());
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(CountOf(run.shown().classes(), "#32770"), 1)
      << "one splash, no message box: " << Joined(run.shown().classes());
  // On the 1024 x 768 display the splash, sized to its 480 x 350 picture plus
  // the thin border, stands centred: x = (1024 - 482) / 2, y = (768 - 352) / 2.
  for (std::size_t i = 0; i < run.shown().classes().size(); ++i) {
    if (run.shown().classes()[i] != "#32770") continue;
    const RECT& r = run.shown().rectangles()[i];
    EXPECT_EQ(r.left, 271);
    EXPECT_EQ(r.top, 208);
    EXPECT_EQ(r.right - r.left, 482);
    EXPECT_EQ(r.bottom - r.top, 352);
  }
  FrontEnd front = WaitForFrontEnd(10000);
  ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path()));
}

// --- Too little free space ------------------------------------------------------

struct BoxWindows {
  HWND box = nullptr;
  std::vector<HWND> buttons;
  std::string text;  // the message, from the box's text control
  int icons = 0;  // icon controls that show an icon
};

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  auto* found = reinterpret_cast<BoxWindows*>(param);
  char className[64] = "";
  GetClassNameA(child, className, sizeof className);
  if (lstrcmpiA(className, "Button") == 0 && IsWindowVisible(child)) {
    found->buttons.push_back(child);
  } else if (lstrcmpiA(className, "Static") == 0) {
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON && SendMessageA(child, STM_GETICON, 0, 0) != 0) {
      ++found->icons;
    }
    char text[1024] = "";
    GetWindowTextA(child, text, sizeof text);
    if (text[0] != '\0') found->text = text;
  }
  return TRUE;
}

struct BoxSearch {
  DWORD processId;
  HWND found;
  bool withButtons = true;  // false: the splash is looked for
};

// A visible dialog-class window of the process that has a push button: the
// message box; or, when the search is not for buttons, the splash (a dialog
// too, but without controls).
BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  if (std::strcmp(className, "#32770") != 0) return TRUE;
  BoxWindows children;
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  if (children.buttons.empty() == search->withButtons) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK DescribeWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<BoxSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId) return TRUE;
  char className[64] = "";
  char title[128] = "";
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  std::printf("  window %p class \"%s\" title \"%s\" visible %d\n",
              static_cast<void*>(window), className, title, IsWindowVisible(window) ? 1 : 0);
  return TRUE;
}

// Lists the top-level windows of the process, to tell why a search failed.
void DescribeWindows(DWORD processId) {
  BoxSearch search = {processId, nullptr};
  std::printf("top-level windows of process %lu:\n", static_cast<unsigned long>(processId));
  EnumWindows(DescribeWindow, reinterpret_cast<LPARAM>(&search));
}

HWND WaitForMessageBox(LauncherRun& run, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  do {
    run.PollWindows();
    BoxSearch search = {run.processId(), nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    PumpFor(50);
  } while (GetTickCount() - start < timeoutMs);
  return nullptr;
}

struct Language {
  const char* code;
  WORD primary;
  const char* caption;
  const char* pattern;  // the drive, then the available megabytes
};

const Language Languages[] = {
    {"en", LANG_ENGLISH, "Vardeck Setup",
     "Insufficient space on drive %s to run setup!\n(10.0 MB required, only %.1f MB available)"},
    {"de", LANG_GERMAN, "Vardeck Setup",
     "Nicht gen\xFCgend freier Platz auf Laufwerk %s, um Setup laufen zu lassen!\n"
     "(10.0 MB ben\xF6tigt, nur %.1f MB vorhanden)"},
    {"fr", LANG_FRENCH, "Installation de Vardeck",
     "Espace insuffisant pour lancer l'installation sur le disque %s !\n"
     "(10.0 Mo n\xE9"
     "cessaires, seulement %.1f Mo de disponible)"},
    {"it", LANG_ITALIAN, "Installazione Vardeck",
     "Spazio insufficiente sul disco %s per lanciare l'installazione!\n"
     "(richiesti 10.0 MB, disponibili solo %.1f MB)"},
};

TEST_F(LauncherTest, LowSpaceShowsTheMessageInTheUsersLanguageAndExitsWithOne) {
  const std::string folder = EnvironmentValue("VARDECK_E2E_SMALL_DRIVE");
  const std::string code = EnvironmentValue("VARDECK_E2E_LANGUAGE");
  if (folder.empty()) GTEST_SKIP() << "needs a nearly full drive (e2e-small-drive.sh)";
  const Language* language = nullptr;
  for (const Language& candidate : Languages) {
    if (code == candidate.code) language = &candidate;
  }
  ASSERT_NE(language, nullptr) << "unknown VARDECK_E2E_LANGUAGE " << code;
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), language->primary)
      << "Wine was not started in the language " << code;

  const std::string drive = folder.substr(0, 2);
  ULARGE_INTEGER freeToCaller, total;
  ASSERT_TRUE(GetDiskFreeSpaceExA(folder.c_str(), &freeToCaller, &total, nullptr));
  ASSERT_LT(freeToCaller.QuadPart, 10485760u) << "the drive has too much room for this test";
  ASSERT_TRUE(IsEmptyFolder(folder));
  char expected[512];
  std::snprintf(expected, sizeof expected, language->pattern, drive.c_str(),
                static_cast<double>(freeToCaller.QuadPart) / 1048576.0);

  // Not elevated, the run would go to the user's temporary folder on that
  // drive (an elevated one measures the system's temporary folder).
  LauncherRun run(folder, "", SeamsLauncherPath(), {NotElevated});
  ASSERT_TRUE(run.started());
  HWND box = WaitForMessageBox(run, 30000);
  if (box == nullptr) DescribeWindows(run.processId());
  ASSERT_NE(box, nullptr) << "no message box appeared; launcher exit code "
                          << run.WaitForExit(0) << " (" << STILL_ACTIVE << ": still running)";

  char caption[256] = "";
  GetWindowTextA(box, caption, sizeof caption);
  EXPECT_STREQ(caption, language->caption);
  BoxWindows children;
  EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&children));
  EXPECT_EQ(children.text, expected);
  ASSERT_EQ(children.buttons.size(), 1u) << "an OK button only";
  EXPECT_EQ(GetDlgCtrlID(children.buttons[0]), IDOK);
  // No owner and no icon. (Whether the box is kept above all other windows
  // cannot be seen here: Wine does not turn MB_TOPMOST into WS_EX_TOPMOST.)
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
  EXPECT_EQ(children.icons, 0);
  // The launcher waits for the user. Its splash is hidden while the box is
  // open: under Wine a box wholly inside the splash is not drawn.
  EXPECT_EQ(run.WaitForExit(500), STILL_ACTIVE);
  BoxSearch splash = {run.processId(), nullptr, false};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&splash));
  EXPECT_EQ(splash.found, nullptr) << "the splash is shown over the box";

  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(children.buttons[0]));
  EXPECT_EQ(run.WaitForExit(), 1u);
  EXPECT_TRUE(IsEmptyFolder(folder)) << "nothing may be created when space is short";
}

struct WindowSearch {
  DWORD processId;
  int buttonId;  // for VisitBoxWithButton
  HWND found;
};

BOOL CALLBACK VisitMarkedSplash(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || GetPropA(window, "VardeckSetupSplash") == nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK VisitBoxWithButton(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  if (GetDlgItem(window, search->buttonId) == nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

// The window of process processId that carries the splash's mark, shown or
// hidden (the splash is hidden while a message box is open).
HWND MarkedSplashOf(DWORD processId) {
  WindowSearch search = {processId, 0, nullptr};
  EnumWindows(VisitMarkedSplash, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The visible box of the process that has a button with id buttonId, or null.
HWND BoxWithButton(DWORD processId, int buttonId) {
  WindowSearch search = {processId, buttonId, nullptr};
  EnumWindows(VisitBoxWithButton, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Closes the splash of a run whose message box is open and answers the
// close question with Yes. False when the question did not come.
bool CloseSplashAndAnswerYes(LauncherRun& run) {
  HWND splash = MarkedSplashOf(run.processId());
  if (splash == nullptr) return false;
  PostMessageA(splash, WM_CLOSE, 0, 0);
  HWND question = nullptr;
  for (int i = 0; i < 600 && question == nullptr; ++i) {
    question = BoxWithButton(run.processId(), IDYES);
    if (question == nullptr) PumpFor(50);
  }
  if (question == nullptr) return false;
  PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(question, IDYES)));
  return true;
}

// Closing the splash while the no-space message is open, and answering the
// close question with Yes, keeps the exit code 1.
TEST_F(LauncherTest, LowSpaceMessageWithTheSplashClosedKeepsExitCodeOne) {
  const std::string folder = EnvironmentValue("VARDECK_E2E_SMALL_DRIVE");
  if (folder.empty()) GTEST_SKIP() << "needs a nearly full drive (e2e-small-drive.sh)";
  ASSERT_TRUE(IsEmptyFolder(folder));
  LauncherRun run(folder, "", SeamsLauncherPath(), {NotElevated});
  ASSERT_TRUE(run.started());
  HWND box = WaitForMessageBox(run, 30000);
  ASSERT_NE(box, nullptr) << "no message box; exit code " << run.WaitForExit(0);
  EXPECT_TRUE(CloseSplashAndAnswerYes(run)) << "no close question";
  EXPECT_EQ(run.WaitForExit(), 1u);
  EXPECT_TRUE(IsEmptyFolder(folder));
}

// --- The whole run: unpacking, cleanup script, hand-off ----------------------

// Every file below folder (ending in a backslash), as paths relative to it,
// and every sub-folder.
void ListTree(const std::string& folder, const std::string& prefix,
              std::vector<std::string>& files, std::vector<std::string>& folders) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
    const std::string name = prefix + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      folders.push_back(name);
      ListTree(folder + data.cFileName + "\\", name + "\\", files, folders);
    } else {
      files.push_back(name);
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char& ch : path) {
      if (ch == '/') ch = '\\';
    }
  }
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

const char* const DemoArchives[] = {"FUNDA", "SETUPFUNDA", "SETUPQUILLET",
                                    "QUILLET", "VDIMAGE", "VDVERSION"};

TEST_F(LauncherTest, NormalRunUnpacksWritesTheScriptAndHandsOff) {
  const std::string payload = WindowsPath(EnvironmentValue("VARDECK_PAYLOAD_DIR"));
  ASSERT_FALSE(payload.empty()) << "VARDECK_PAYLOAD_DIR is not set";
  ScopedFolder temporary;
  ScopedFolder reports;
  const std::string report = reports.path() + "report.txt";
  // Arguments with blanks and quotation marks reach the front end unchanged.
  const std::string arguments = "/lang=de \"C:\\My Files\\x y\" a\"b\" 100%";
  LauncherRun run(temporary.path(), arguments, LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
  ASSERT_TRUE(run.started());
  FrontEnd front = WaitForFrontEnd(30000);
  ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
  const DWORD frontEndSeen = GetTickCount();
  EXPECT_EQ(run.WaitForExit(), 0u);
  // The splash ends when the front end takes the focus, or the launcher
  // gives up waiting after 5000 ms.
  const DWORD exitAfter = GetTickCount() - frontEndSeen;
  std::printf("launcher ended %lu ms after the front end's window appeared\n",
              static_cast<unsigned long>(exitAfter));
  EXPECT_LT(exitAfter, 9000u);

  // Nothing of the run lies in the user's temporary folder, where programs
  // of the user could swap it: the run has a folder of its own under the
  // system's temporary folder, with the launcher's copy, the cleanup script
  // and the work folder.
  EXPECT_TRUE(IsEmptyFolder(temporary.path()));
  const std::string received = WaitForReport(report);
  const std::string script = ScriptOfReport(received);
  const std::string home = FolderOf(script);
  ASSERT_EQ(home.compare(0, SystemTemporaryFolder().size(), SystemTemporaryFolder()), 0) << home;
  const std::string homeName = home.substr(SystemTemporaryFolder().size());
  EXPECT_EQ(homeName.size(), 36u) << home;
  EXPECT_EQ(homeName.find_first_not_of("0123456789abcdef", 3), 35u) << home;
  // The copy keeps the launcher's file name.
  const std::string launcherName = LauncherPath().substr(LauncherPath().rfind('\\') + 1);
  std::vector<std::string> expectedNames = {"0.bat", "VDKSetup0", launcherName};
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(NamesIn(home), expectedNames);
  EXPECT_EQ(RunFolders().size(), runFoldersBefore.size() + 1);
  const std::string work = home + "VDKSetup0\\";
  const std::string copy = home + launcherName;
  EXPECT_EQ(script, home + "0.bat");
  EXPECT_EQ(ReadFileText(copy), ReadFileText(LauncherPath())) << "the copy is not the launcher";

  // The front end got exactly the setup command line, with the copy as the
  // file that carries the archives left for it.
  const std::string expectedLine =
      "VDSetup SetupProgram=VDQuill Basic=Yes Wnd=Normal Server=None Wnd=Maximized "
      "ResourceFile=\"" + copy + "\" CleanUp=\"" + script + "\" " + arguments;
  EXPECT_EQ(received.substr(0, received.find("\r\n")), expectedLine);

  // Every payload file, byte for byte; the demo programs besides.
  std::vector<std::string> unpacked, unpackedFolders;
  ListTree(work, "", unpacked, unpackedFolders);
  std::size_t compared = 0;
  for (const char* archive : DemoArchives) {
    std::vector<std::string> files, folders;
    ListTree(payload + archive + "\\", "", files, folders);
    for (const std::string& file : files) {
      EXPECT_EQ(ReadFileText(work + file), ReadFileText(payload + archive + "\\" + file))
          << file;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0u);
  EXPECT_EQ(unpacked.size(), compared + 2) << "payload files plus Zelstart.exe and holdpid.exe";
  EXPECT_NE(GetFileAttributesA((work + "Zelstart.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA((work + "holdpid.exe").c_str()), INVALID_FILE_ATTRIBUTES);

  // The script: the line that turns delayed expansion off, root line, code
  // page line, wait line, N file lines, F folder lines (the work folder
  // itself last among them), the copy's line, the closing line that removes
  // the run folder and the script.
  const std::string text = ReadFileText(script);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  const std::vector<std::string> lines = SplitLines(text);
  const std::size_t n = unpacked.size(), f = unpackedFolders.size() + 1;
  ASSERT_EQ(lines.size(), 6 + n + f) << text;
  EXPECT_EQ(lines[0], "setlocal DisableDelayedExpansion");
  EXPECT_EQ(lines[1], "cd \\");
  EXPECT_EQ(lines[2], "chcp " + std::to_string(GetACP()) + " >nul");
  EXPECT_EQ(lines[3], "\"" + work + "holdpid\" %1");
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& line = lines[4 + i];
    ASSERT_EQ(line.compare(0, 5 + work.size(), "del \"" + work), 0) << line;
    const std::string file = line.substr(5 + work.size(), line.size() - 6 - work.size());
    EXPECT_NE(std::find(unpacked.begin(), unpacked.end(), file), unpacked.end()) << line;
  }
  for (std::size_t i = 0; i < f; ++i) {
    EXPECT_EQ(lines[4 + n + i].compare(0, 7, "rmdir \""), 0) << lines[4 + n + i];
  }
  EXPECT_EQ(lines[4 + n + f - 1], "rmdir \"" + home + "VDKSetup0\"");
  EXPECT_EQ(lines[4 + n + f], "del \"" + copy + "\"");
  const std::string runFolder = home.substr(0, home.size() - 1);
  EXPECT_EQ(lines.back(), "move /y \"" + script + "\" \"" + runFolder + ".bat\" >nul & rmdir \"" +
                              runFolder + "\" & del \"" + runFolder + ".bat\"");

  // A second start while the front end is open brings it forward and
  // writes nothing.
  {
    ScopedFolder other;
    LauncherRun second(other.path());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.WaitForExit(), 0u);
    EXPECT_TRUE(IsEmptyFolder(other.path()));
    EXPECT_EQ(RunFolders().size(), runFoldersBefore.size() + 1);
    EXPECT_TRUE(second.shown().classes().empty());
  }

  // Closing the front end runs the script (through Wine's cmd and holdpid),
  // which removes the run folder and leaves the temporary folder as it was.
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path()));
}

TEST_F(LauncherTest, NetworkTemporaryFolderPutsTheRunUnderDriveC) {
  ScopedFolder reports;
  const std::string report = reports.path() + "report.txt";
  LauncherRun run("\\\\server\\share\\", "", SeamsLauncherPath(),
                  {"VARDECK_DEMO_REPORT=" + report, NotElevated});
  ASSERT_TRUE(run.started());
  FrontEnd front = WaitForFrontEnd(30000);
  ASSERT_NE(front.window, nullptr);
  EXPECT_EQ(run.WaitForExit(), 0u);
  const std::string received = WaitForReport(report);
  const std::size_t cleanUp = received.find("CleanUp=\"C:\\");
  ASSERT_NE(cleanUp, std::string::npos) << received;
  const std::size_t end = received.find('"', cleanUp + 9);
  const std::string script = received.substr(cleanUp + 9, end - cleanUp - 9);
  // Directly under C:\: no further backslash in the script's path.
  EXPECT_EQ(script.find('\\', 3), std::string::npos) << script;
  const std::string number = script.substr(3, script.size() - 7);
  const std::string work = "C:\\VDKSetup" + number;
  EXPECT_NE(GetFileAttributesA(work.c_str()), INVALID_FILE_ATTRIBUTES) << work;
  CloseFrontEnd(front);
  const DWORD start = GetTickCount();
  while (GetFileAttributesA(script.c_str()) != INVALID_FILE_ATTRIBUTES &&
         GetTickCount() - start < 30000) {
    PumpFor(50);
  }
  EXPECT_EQ(GetFileAttributesA(script.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(work.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A copy of the launcher in folder whose archive `archive` is replaced by
// bytes.
std::string PatchedLauncher(const std::string& folder, const char* archive,
                            const std::vector<unsigned char>& bytes,
                            const std::string& launcher = LauncherPath()) {
  const std::string copy = folder + "VardeckSetup.exe";
  if (!CopyFileA(launcher.c_str(), copy.c_str(), FALSE)) return std::string();
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  if (update == nullptr) return std::string();
  std::vector<unsigned char> data = bytes;
  const BOOL changed = UpdateResourceA(update, "VDARC", archive, 1031, data.data(),
                                       static_cast<DWORD>(data.size()));
  if (!EndUpdateResourceA(update, !changed) || !changed) return std::string();
  return copy;
}

std::vector<unsigned char> ArchiveOfLauncher(const char* archive,
                                             const std::string& launcher = LauncherPath()) {
  std::vector<unsigned char> bytes;
  HMODULE image = LoadLibraryExA(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) return bytes;
  HRSRC resource = FindResourceA(image, archive, "VDARC");
  if (resource != nullptr) {
    const unsigned char* data =
        static_cast<const unsigned char*>(LockResource(LoadResource(image, resource)));
    if (data) bytes.assign(data, data + SizeofResource(image, resource));
  }
  FreeLibrary(image);
  return bytes;
}

// A copy of the launcher in folder in which the archive `archive` is renamed
// to `other` (same length, same place in the sorted resource directory), so
// that the launcher no longer finds it.
std::string LauncherWithoutArchive(const std::string& folder, const char* archive,
                                   const char* other) {
  std::string image = ReadFileText(LauncherPath());
  std::string name(1, static_cast<char>(std::strlen(archive)));
  name += '\0';
  for (const char* p = archive; *p; ++p) {
    name += *p;
    name += '\0';
  }
  const std::size_t at = image.find(name);
  if (at == std::string::npos || std::strlen(other) != std::strlen(archive)) return std::string();
  for (std::size_t i = 0; other[i]; ++i) image[at + 2 + 2 * i] = other[i];
  const std::string copy = folder + "VardeckSetup.exe";
  HANDLE file = CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  DWORD written = 0;
  WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr);
  CloseHandle(file);
  return written == image.size() ? copy : std::string();
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// An archive of empty files with the given names (the 8-byte zlib stream of
// no data for each).
std::vector<unsigned char> ArchiveOfEmptyFiles(const std::vector<std::string>& names) {
  static const unsigned char empty[8] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  std::vector<unsigned char> out;
  PutU32(out, static_cast<std::uint32_t>(4 + 8 * names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) out.insert(out.end(), empty, empty + 8);
  PutU32(out, static_cast<std::uint32_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    out.push_back(static_cast<unsigned char>(names[i].size()));
    out.insert(out.end(), names[i].begin(), names[i].end());
    PutU32(out, static_cast<std::uint32_t>(4 + 8 * i));
    PutU32(out, 8);
    for (int field = 0; field < 4; ++field) PutU32(out, 0);
  }
  return out;
}

// What a failure message must say: its text whole, or its text up to the
// line that names a file and that line's start and end (the name of a file
// in a run folder, whose name is random, is shortened in the middle).
struct ExpectedFailure {
  ExpectedFailure(std::string text, std::string nameStart = "", std::string nameEnd = "")
      : text(std::move(text)), nameStart(std::move(nameStart)), nameEnd(std::move(nameEnd)) {}
  ExpectedFailure(const char* text) : ExpectedFailure(std::string(text)) {}
  std::string text;
  std::string nameStart;  // with nameEnd: the name line, when there is one
  std::string nameEnd;
};

void ExpectFailureText(const std::string& shown, const ExpectedFailure& expected) {
  if (expected.nameStart.empty() && expected.nameEnd.empty()) {
    EXPECT_EQ(shown, expected.text);
    return;
  }
  ASSERT_EQ(shown.compare(0, expected.text.size() + 1, expected.text + "\n"), 0) << shown;
  const std::string name = shown.substr(expected.text.size() + 1);
  EXPECT_EQ(name.compare(0, expected.nameStart.size(), expected.nameStart), 0) << name;
  ASSERT_GE(name.size(), expected.nameEnd.size()) << name;
  EXPECT_EQ(name.substr(name.size() - expected.nameEnd.size()), expected.nameEnd) << name;
}

// How a run that failed while preparing is ended once its message is open.
enum class FailureEnd { Ok, CloseQuestionYes };

// Runs a launcher that must fail while preparing: the message tells why, the
// exit code is 2 and the temporary folder holds nothing afterwards, nor the
// system's temporary folder a run folder. Closing the splash and answering
// Yes while the message is open keeps the exit code 2.
void ExpectPreparingFails(const std::string& launcher, const ExpectedFailure& expected,
                          const std::string& temporaryFolder,
                          const std::vector<std::string>& extraEnvironment = {},
                          FailureEnd end = FailureEnd::Ok) {
  LauncherRun run(temporaryFolder, "", launcher, extraEnvironment);
  ASSERT_TRUE(run.started());
  HWND box = WaitForMessageBox(run, 30000);
  if (box == nullptr) DescribeWindows(run.processId());
  ASSERT_NE(box, nullptr) << "no message box; exit code " << run.WaitForExit(0);
  char caption[256] = "";
  GetWindowTextA(box, caption, sizeof caption);
  EXPECT_STREQ(caption, "Vardeck Setup");
  BoxWindows children;
  EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&children));
  ExpectFailureText(children.text, expected);
  ASSERT_EQ(children.buttons.size(), 1u);
  // Everything is taken away before the user is told.
  EXPECT_TRUE(IsEmptyFolder(temporaryFolder));
  EXPECT_TRUE(NoRunFolderLeft()) << "a run folder stays";
  EXPECT_EQ(FindWindowA("AfxFrameOrView42", "Vardeck Setup"), nullptr)
      << "no front end after a failure";
  if (end == FailureEnd::CloseQuestionYes) {
    EXPECT_TRUE(CloseSplashAndAnswerYes(run)) << "no close question";
  } else {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(children.buttons[0]));
  }
  EXPECT_EQ(run.WaitForExit(), 2u);
  EXPECT_TRUE(IsEmptyFolder(temporaryFolder));
  EXPECT_TRUE(NoRunFolderLeft());
}

void ExpectPreparingFails(const std::string& launcher, const ExpectedFailure& expected) {
  ScopedFolder temporary;
  ExpectPreparingFails(launcher, expected, temporary.path());
}

TEST_F(LauncherTest, DamagedArchiveIsUndoneAndReported) {
  std::vector<unsigned char> quillet = ArchiveOfLauncher("QUILLET");
  ASSERT_GT(quillet.size(), 64u);
  // A byte inside the first entry's compressed data.
  quillet[4 + 6] ^= 0x55;
  ScopedFolder folder;
  const std::string launcher = PatchedLauncher(folder.path(), "QUILLET", quillet);
  ASSERT_FALSE(launcher.empty());
  ExpectPreparingFails(launcher, {"Setup could not prepare its files.\nThe setup file is damaged. "
                                  "Please download it again."});
}

TEST_F(LauncherTest, CloseQuestionAnsweredYesDuringTheFailureMessageKeepsExitCodeTwo) {
  std::vector<unsigned char> quillet = ArchiveOfLauncher("QUILLET");
  ASSERT_GT(quillet.size(), 64u);
  quillet[4 + 6] ^= 0x55;
  ScopedFolder folder, temporary;
  const std::string launcher = PatchedLauncher(folder.path(), "QUILLET", quillet);
  ASSERT_FALSE(launcher.empty());
  ExpectPreparingFails(launcher,
                       {"Setup could not prepare its files.\nThe setup file is damaged. "
                        "Please download it again."},
                       temporary.path(), {}, FailureEnd::CloseQuestionYes);
}

// An archive of empty files in place of one of the launcher's that breaks
// the run, with the message that must tell why.
struct BreakingArchive {
  const char* what;
  const char* archive;
  std::vector<std::string> names;
  const char* expectedText;
  const char* failedName;  // what the message names in the work folder, or null
};

const char FileNotWrittenText[] =
    "Setup could not prepare its files.\nA file could not be written to the temporary folder.";

const BreakingArchive BreakingArchives[] = {
    // "Data" is a folder already (QUILLET made it), so the file cannot be created.
    {"a file that cannot be created", "VDVERSION", {"version.txt", "Data"}, FileNotWrittenText,
     "Data"},
    {"an entry name outside the work folder", "VDVERSION", {"..\\escaped.txt"},
     "Setup could not prepare its files.\nThe setup file is damaged. Please download it again.",
     nullptr},
    // Everything unpacks; the start of the front end fails.
    {"a payload without the front end", "SETUPFUNDA", {"holdpid.exe", "setup.inf"},
     "Setup could not start its front end.\nThe files it had prepared have been removed.",
     nullptr},
};

TEST_F(LauncherTest, ArchiveThatBreaksTheRunIsUndoneAndReported) {
  for (const BreakingArchive& breaking : BreakingArchives) {
    SCOPED_TRACE(breaking.what);
    ScopedFolder folder;
    const std::string launcher =
        PatchedLauncher(folder.path(), breaking.archive, ArchiveOfEmptyFiles(breaking.names));
    ASSERT_FALSE(launcher.empty());
    ScopedFolder temporary;
    ExpectedFailure expected = {breaking.expectedText};
    if (breaking.failedName) {
      // In the run folder, whose random name is shortened in the middle.
      expected.nameStart = SystemTemporaryFolder() + "VDK";
      expected.nameEnd = std::string("\\VDKSetup0\\") + breaking.failedName;
    }
    ExpectPreparingFails(launcher, expected, temporary.path());
  }
}

// An archive whose one entry is name with size zero bytes, compressed at
// zlib's default level.
std::vector<unsigned char> ArchiveOfZeros(const std::string& name, std::uint32_t size) {
  std::vector<unsigned char> zeros(size, 0);
  uLongf packedSize = compressBound(size);
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, zeros.data(), size, Z_DEFAULT_COMPRESSION) != Z_OK) {
    return {};
  }
  std::vector<unsigned char> out;
  PutU32(out, static_cast<std::uint32_t>(4 + packedSize));
  out.insert(out.end(), packed.begin(), packed.begin() + packedSize);
  PutU32(out, 1);
  out.push_back(static_cast<unsigned char>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  PutU32(out, 4);
  PutU32(out, static_cast<std::uint32_t>(packedSize));
  PutU32(out, size);
  for (int field = 0; field < 3; ++field) PutU32(out, 0);
  return out;
}

struct DiskFullText {
  const char* code;
  const char* text;
};

const DiskFullText DiskFullTexts[] = {
    {"en", "Setup could not prepare its files.\nThere is not enough free space on the drive of "
           "the temporary folder."},
    {"de", "Das Setup konnte seine Dateien nicht vorbereiten.\nAuf dem Laufwerk des "
           "tempor\xE4ren Ordners ist nicht gen\xFCgend freier Platz."},
};

TEST_F(LauncherTest, DriveFillingUpWhileUnpackingIsUndoneAndReported) {
  const std::string drive = EnvironmentValue("VARDECK_E2E_SMALL_DRIVE");
  const std::string code = EnvironmentValue("VARDECK_E2E_LANGUAGE");
  if (drive.empty()) GTEST_SKIP() << "needs a small drive (e2e-small-drive.sh)";
  const char* expected = nullptr;
  for (const DiskFullText& text : DiskFullTexts) {
    if (code == text.code) expected = text.text;
  }
  ASSERT_NE(expected, nullptr) << "no expected text for " << code;
  ULARGE_INTEGER freeToCaller, total;
  ASSERT_TRUE(GetDiskFreeSpaceExA(drive.c_str(), &freeToCaller, &total, nullptr));
  ASSERT_GE(freeToCaller.QuadPart, 10485760u) << "the space check must pass";
  // More than the drive holds, so writing runs into a full drive.
  const std::uint32_t size = static_cast<std::uint32_t>(freeToCaller.QuadPart) + (4u << 20);
  const std::vector<unsigned char> big = ArchiveOfZeros("Data\\big.bin", size);
  ASSERT_FALSE(big.empty());
  ScopedFolder folder;
  const std::string launcher = PatchedLauncher(folder.path(), "VDVERSION", big, SeamsLauncherPath());
  ASSERT_FALSE(launcher.empty());
  ExpectPreparingFails(launcher, {expected}, drive, {NotElevated});
}

TEST_F(LauncherTest, MissingArchiveIsSkippedAndTheRestUnpacked) {
  ScopedFolder folder;
  const std::string launcher = LauncherWithoutArchive(folder.path(), "VDIMAGE", "VDIMAGZ");
  ASSERT_FALSE(launcher.empty());
  ASSERT_TRUE(ArchiveOfLauncher("VDIMAGE", launcher).empty()) << "the archive is still there";
  ASSERT_FALSE(ArchiveOfLauncher("VDVERSION", launcher).empty());
  ScopedFolder temporary;
  LauncherRun run(temporary.path(), "", launcher);
  ASSERT_TRUE(run.started());
  FrontEnd front = WaitForFrontEnd(30000);
  ASSERT_NE(front.window, nullptr);
  EXPECT_EQ(run.WaitForExit(), 0u);
  const std::string home = WaitForNewRunFolder(0);
  ASSERT_FALSE(home.empty()) << "no run folder";
  const std::string work = home + "VDKSetup0\\";
  EXPECT_TRUE(Exists(work + "Zelstart.exe"));
  EXPECT_EQ(GetFileAttributesA((work + "Images").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA((work + "version.txt").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the archive after the missing one is unpacked";
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path()));
}

// --- The front end: started by its full path, a failed start undone ----------

TEST_F(LauncherTest, FrontEndsPlantedBesideTheLauncherOrInItsStartFolderDoNotRun) {
  const std::string planted = ProgramPathFrom("VARDECK_PLANTED_FRONT_END");
  ASSERT_TRUE(Exists(planted)) << "VARDECK_PLANTED_FRONT_END: " << planted;
  // The launcher as a user downloaded it, with a "Zelstart.exe" beside it,
  // started from another folder that holds one too.
  ScopedFolder download, startFolder, temporary, reports;
  const std::string launcher = download.path() + "VardeckSetup.exe";
  ASSERT_TRUE(CopyFileA(LauncherPath().c_str(), launcher.c_str(), FALSE));
  const std::string plantedFolders[] = {download.path(), startFolder.path()};
  for (const std::string& folder : plantedFolders) {
    ASSERT_TRUE(CopyFileA(planted.c_str(), (folder + "Zelstart.exe").c_str(), FALSE));
  }
  const std::string report = reports.path() + "report.txt";
  LauncherRun run(temporary.path(), "/x", launcher, {"VARDECK_DEMO_REPORT=" + report},
                  startFolder.path());
  ASSERT_TRUE(run.started());
  FrontEnd front = WaitForFrontEnd(30000);
  EXPECT_EQ(run.WaitForExit(), 0u);
  for (const std::string& folder : plantedFolders) {
    EXPECT_FALSE(Exists(folder + "Zelstart.exe.ran")) << "the planted program in " << folder
                                                      << " ran";
  }
  ASSERT_NE(front.window, nullptr) << "the unpacked front end did not start";
  const std::string received = WaitForReport(report);
  const std::string home = FolderOf(ScriptOfReport(received));
  ASSERT_EQ(home.compare(0, SystemTemporaryFolder().size(), SystemTemporaryFolder()), 0) << home;
  EXPECT_EQ(received.substr(0, received.find("\r\n")),
            "VDSetup SetupProgram=VDQuill Basic=Yes Wnd=Normal Server=None Wnd=Maximized "
            "ResourceFile=\"" + home + "VardeckSetup.exe\" CleanUp=\"" + home + "0.bat\" /x");
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path()));
}

// The launcher's file in its download folder is renamed away and another
// file put under its name while the front end runs: the front end reads its
// archives from the run folder's copy, which is still the launcher.
TEST_F(LauncherTest, LaunchersFileSwappedInTheDownloadFolderChangesNothingTheFrontEndReads) {
  ScopedFolder download, temporary, reports;
  const std::string launcher = download.path() + "VardeckSetup.exe";
  ASSERT_TRUE(CopyFileA(LauncherPath().c_str(), launcher.c_str(), FALSE));
  const std::string original = ReadFileText(launcher);
  const std::string report = reports.path() + "report.txt";
  LauncherRun run(temporary.path(), "", launcher, {"VARDECK_DEMO_REPORT=" + report});
  ASSERT_TRUE(run.started());
  FrontEnd front = WaitForFrontEnd(30000);
  ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
  EXPECT_EQ(run.WaitForExit(), 0u);

  ASSERT_TRUE(MoveFileA(launcher.c_str(), (download.path() + "renamed.exe").c_str()));
  WriteFileText(launcher, "MZ not the launcher");
  const std::string received = WaitForReport(report);
  const std::string home = FolderOf(ScriptOfReport(received));
  const std::size_t at = received.find("ResourceFile=\"");
  ASSERT_NE(at, std::string::npos) << received;
  const std::string resourceFile =
      received.substr(at + 14, received.find('"', at + 14) - at - 14);
  EXPECT_EQ(resourceFile, home + "VardeckSetup.exe");
  EXPECT_NE(resourceFile, launcher);
  EXPECT_EQ(ReadFileText(resourceFile), original);
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path()));
}

// --- The splash while the archives are unpacked ---------------------------------

// The zlib stream (default level) of size zero bytes, compressed piece by
// piece so that the zeros never sit in memory whole.
std::vector<unsigned char> DeflatedZeros(std::uint32_t size) {
  std::vector<unsigned char> out;
  z_stream z = {};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return out;
  std::vector<unsigned char> zeros(1 << 20, 0), piece(1 << 16);
  std::uint32_t left = size;
  int result = Z_OK;
  do {
    const std::uint32_t now = left < zeros.size() ? left : static_cast<std::uint32_t>(zeros.size());
    z.next_in = zeros.data();
    z.avail_in = now;
    left -= now;
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      result = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (left != 0);
  deflateEnd(&z);
  if (result != Z_STREAM_END) out.clear();
  return out;
}

// An archive of count files "Zeros\zeros N.bin" of size zero bytes each.
std::vector<unsigned char> ArchiveOfZeroFiles(int count, std::uint32_t size) {
  const std::vector<unsigned char> packed = DeflatedZeros(size);
  if (packed.empty()) return {};
  const auto packedSize = static_cast<std::uint32_t>(packed.size());
  std::vector<unsigned char> out;
  PutU32(out, 4 + count * packedSize);
  for (int i = 0; i < count; ++i) out.insert(out.end(), packed.begin(), packed.end());
  PutU32(out, static_cast<std::uint32_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string name = "Zeros\\zeros " + std::to_string(i) + ".bin";
    out.push_back(static_cast<unsigned char>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    PutU32(out, 4 + i * packedSize);
    PutU32(out, packedSize);
    PutU32(out, size);
    for (int field = 0; field < 3; ++field) PutU32(out, 0);
  }
  return out;
}

// A run of a launcher whose VDIMAGE archive is 1 GiB of zeros in four
// files (a quarter of a megabyte packed each): unpacking takes long enough to
// talk to the splash meanwhile. VDVERSION, unpacked after it, tells when the
// unpacking is over.
class UnpackingRunTest : public LauncherTest {
 protected:
  static constexpr int ZeroFiles = 4;
  static constexpr std::uint32_t ZeroFileSize = 256u << 20;

  void SetUp() override {
    LauncherTest::SetUp();
    if (HasFatalFailure()) return;
    static const std::vector<unsigned char> archive = ArchiveOfZeroFiles(ZeroFiles, ZeroFileSize);
    ASSERT_FALSE(archive.empty());
    launcher = PatchedLauncher(build.path(), "VDIMAGE", archive);
    ASSERT_FALSE(launcher.empty());
    report = reports.path() + "report.txt";
  }

  // A launcher that failed a test may have gone on to start the front end:
  // the run is ended first, then a front end closed, so nothing is left.
  void TearDown() override {
    run.reset();
    FrontEnd front = WaitForFrontEnd(0);
    if (front.window != nullptr) CloseFrontEnd(front);
  }

  // Starts the run and waits until it is unpacking (the work folder exists
  // in its run folder) with its splash up; returns the splash, or null.
  HWND StartAndWaitForUnpacking() {
    run.reset(new LauncherRun(temporary.path(), "", launcher, {"VARDECK_DEMO_REPORT=" + report}));
    if (!run->started()) return nullptr;
    home = WaitForNewRunFolder();
    if (home.empty()) return nullptr;
    work = home + "VDKSetup0\\";
    lastFile = work + "version.txt";
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(work.c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (GetTickCount() - start > 30000) return nullptr;
      Sleep(1);
    }
    BoxSearch search = {run->processId(), nullptr, false};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  ScopedFolder temporary, build, reports;
  std::string launcher, home, work, lastFile, report;
  std::unique_ptr<LauncherRun> run;
};

TEST_F(UnpackingRunTest, SplashAnswersMessagesWhileUnpacking) {
  HWND splash = StartAndWaitForUnpacking();
  ASSERT_NE(splash, nullptr) << "no splash while unpacking";
  // A message sent to the splash is answered while the archives are still
  // being unpacked, not only once the launcher waits again after them. (The
  // timeout only bounds a launcher that never answers.)
  const DWORD sent = GetTickCount();
  DWORD_PTR result = 0;
  const LRESULT answered =
      SendMessageTimeoutA(splash, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result);
  const DWORD took = GetTickCount() - sent;
  const bool unpackingWentOn = !Exists(lastFile);
  std::printf("the splash answered after %lu ms\n", static_cast<unsigned long>(took));
  EXPECT_NE(answered, 0) << "the splash did not answer";
  EXPECT_TRUE(unpackingWentOn) << "answered only after the unpacking";

  // Servicing the splash changes nothing about the run itself.
  FrontEnd front = WaitForFrontEnd(120000);
  ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
  EXPECT_EQ(run->WaitForExit(), 0u);
  for (int i = 0; i < ZeroFiles; ++i) {
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    const std::string file = work + "Zeros\\zeros " + std::to_string(i) + ".bin";
    EXPECT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &info)) << file;
    EXPECT_EQ(info.nFileSizeLow, ZeroFileSize) << file;
  }
  EXPECT_TRUE(Exists(lastFile));
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path()));
}

TEST_F(UnpackingRunTest, CloseAnsweredYesWhileUnpackingUndoesTheRun) {
  HWND splash = StartAndWaitForUnpacking();
  ASSERT_NE(splash, nullptr) << "no splash while unpacking";
  PostMessageA(splash, WM_CLOSE, 0, 0);
  HWND box = WaitForMessageBox(*run, 30000);
  if (box == nullptr) DescribeWindows(run->processId());
  ASSERT_NE(box, nullptr) << "no close question";
  // Asked while unpacking; the question holds the unpacking.
  EXPECT_FALSE(Exists(lastFile)) << "asked only after the unpacking";
  BoxWindows children;
  EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&children));
  HWND yes = nullptr;
  for (HWND button : children.buttons) {
    if (GetDlgCtrlID(button) == IDYES) yes = button;
  }
  ASSERT_NE(yes, nullptr) << "no Yes button";
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(yes));

  // The process ends with 0, without a further message, and the temporary
  // folder holds what it held before: no work folder, no script.
  EXPECT_EQ(run->WaitForExit(), 0u);
  EXPECT_TRUE(IsEmptyFolder(temporary.path())) << "the run was not undone";
  EXPECT_TRUE(NoRunFolderLeft()) << "the run folder stays";
  EXPECT_EQ(CountOf(run->shown().classes(), "#32770"), 2)
      << "the splash, then the question: " << Joined(run->shown().classes());
  EXPECT_EQ(WaitForFrontEnd(0).window, nullptr) << "the setup front end was started";
}

// A user who double-clicks again while the first start still unpacks: the
// second launcher brings the first one's splash forward and gives way at
// once, touching nothing; the first run goes on to the end.
TEST_F(UnpackingRunTest, SecondStartDuringUnpackingGivesWayAndTheFirstRunFinishes) {
  HWND splash = StartAndWaitForUnpacking();
  ASSERT_NE(splash, nullptr) << "no splash while unpacking";
  {
    ScopedFolder other;
    LauncherRun second(other.path(), "", launcher);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.WaitForExit(), 0u);
    EXPECT_TRUE(second.shown().classes().empty()) << Joined(second.shown().classes());
    EXPECT_TRUE(IsEmptyFolder(other.path()));
    EXPECT_EQ(RunFolders().size(), runFoldersBefore.size() + 1) << "a second run folder";
  }
  EXPECT_FALSE(Exists(lastFile)) << "the second start came only after the unpacking";
  FrontEnd front = WaitForFrontEnd(120000);
  ASSERT_NE(front.window, nullptr) << "the first run did not reach its front end";
  EXPECT_EQ(run->WaitForExit(), 0u);
  for (int i = 0; i < ZeroFiles; ++i) {
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    const std::string file = work + "Zeros\\zeros " + std::to_string(i) + ".bin";
    EXPECT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &info)) << file;
    EXPECT_EQ(info.nFileSizeLow, ZeroFileSize) << file;
  }
  EXPECT_TRUE(Exists(lastFile));
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path()));
}

// The session ends (log-off) while the archives are unpacked: once the
// splash has answered WM_ENDSESSION the run is undone, so nothing is left
// even when the process is ended right after, as the platform does.
TEST_F(UnpackingRunTest, SessionEndDuringUnpackingLeavesNothingWhenTheProcessIsKilledRightAfter) {
  HWND splash = StartAndWaitForUnpacking();
  ASSERT_NE(splash, nullptr) << "no splash while unpacking";
  ASSERT_TRUE(Exists(work));
  DWORD_PTR answer = 0;
  ASSERT_NE(SendMessageTimeoutA(splash, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                30000, &answer),
            0)
      << "WM_QUERYENDSESSION was not answered";
  EXPECT_NE(answer, 0u) << "the splash refused the end of the session";
  ASSERT_NE(SendMessageTimeoutA(splash, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                30000, &answer),
            0)
      << "WM_ENDSESSION was not answered";
  run.reset();  // ends the process at once, as the platform does after a log-off
  EXPECT_FALSE(Exists(lastFile)) << "the session ended only after the unpacking";
  EXPECT_TRUE(IsEmptyFolder(temporary.path()));
  EXPECT_TRUE(NoRunFolderLeft()) << "the run folder stays: " << home;
  EXPECT_EQ(WaitForFrontEnd(0).window, nullptr) << "the setup front end was started";
}

// --- The work folder is held while the launcher works ---------------------------

// Attacks the work folder of a run from another thread, as a program of the
// same user would: as soon as the folder appears it tries again and again to
// rename it (and, should that work, puts a folder of its own with a planted
// front end under the name) and to open it for deletion, until the launcher
// lets go of the cleanup script, which it holds without sharing until just
// before the start, or until told to stop.
class FolderAttacker {
 public:
  FolderAttacker(const std::string& folder, const std::string& script, const std::string& planted)
      : folder_(folder), script_(script), planted_(planted) {}

  void Run() {
    if (folder_.empty()) {  // the work folder of the run folder that appears
      const std::string home = WaitForNewRunFolder();
      folder_ = home + "VDKSetup0";
      script_ = home + "0.bat";
    }
    while (!stop && !Exists(folder_)) Sleep(0);
    while (!stop) {
      ++attempts;
      if (MoveFileExA(folder_.c_str(), (folder_ + " taken").c_str(), 0)) {
        ++successes;
        CreateDirectoryA(folder_.c_str(), nullptr);
        CopyFileA(planted_.c_str(), (folder_ + "\\Zelstart.exe").c_str(), FALSE);
      }
      HANDLE forDeletion =
          CreateFileA(folder_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (forDeletion != INVALID_HANDLE_VALUE) {
        ++successes;
        CloseHandle(forDeletion);
      }
      HANDLE script = CreateFileA(script_.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      if (script != INVALID_HANDLE_VALUE) {
        CloseHandle(script);
        break;
      }
    }
  }

  std::atomic<bool> stop{false};
  std::atomic<int> attempts{0};
  std::atomic<int> successes{0};

 private:
  std::string folder_, script_, planted_;
};

TEST_F(LauncherTest, WorkFolderCannotBeRenamedOrReplacedWhileTheLauncherWorks) {
  const std::string planted = ProgramPathFrom("VARDECK_PLANTED_FRONT_END");
  ASSERT_TRUE(Exists(planted)) << "VARDECK_PLANTED_FRONT_END: " << planted;
  ScopedFolder temporary, reports;
  FolderAttacker attacker("", "", planted);
  std::thread attack([&attacker] { attacker.Run(); });
  const std::string report = reports.path() + "report.txt";
  LauncherRun run(temporary.path(), "", LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
  FrontEnd front = run.started() ? WaitForFrontEnd(30000) : FrontEnd();
  attacker.stop = true;
  attack.join();
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.WaitForExit(), 0u);
  std::printf("%d attempts on the work folder while the launcher worked\n",
              attacker.attempts.load());
  EXPECT_GT(attacker.attempts, 0) << "the folder was never attacked";
  EXPECT_EQ(attacker.successes, 0) << "the work folder was renamed or opened for deletion";
  ASSERT_NE(front.window, nullptr) << "no front end started";

  // The front end that runs is the unpacked one, with the setup command line.
  const std::string received = WaitForReport(report);
  EXPECT_EQ(received.compare(0, 8, "VDSetup "), 0) << received;
  const std::string script = ScriptOfReport(received);
  const std::string work = FolderOf(script) + "VDKSetup0";
  EXPECT_FALSE(Exists(work + "\\Zelstart.exe.ran")) << "a planted front end ran";

  // Every file that the script deletes is in the folder that it names.
  const std::vector<std::string> lines = SplitLines(ReadFileText(script));
  std::size_t files = 0;
  for (const std::string& line : lines) {
    if (line.compare(0, 5, "del \"") != 0 || line == "del \"" + FolderOf(script) + "VardeckSetup.exe\"") {
      continue;
    }
    const std::string file = line.substr(5, line.size() - 6);
    EXPECT_EQ(file.compare(0, work.size() + 1, work + "\\"), 0) << line;
    EXPECT_TRUE(Exists(file)) << line;
    ++files;
  }
  EXPECT_GT(files, 0u);
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path()));
}

// --- Names taken by others, failures inside the run (test seams) ---------------

// A run that is not elevated names its script in the user's temporary
// folder, where anyone of the user's may have made the name first.
TEST_F(LauncherTest, ScriptNameTakenByAnotherFileIsLeftAloneAndTheNextNameUsed) {
  struct Case {
    const char* what;
    bool seams;             // plant-script as well
    const char* plantedText;  // what 0.bat holds, before the run or from the seam
  } cases[] = {
      {"planted before the run", false, "planted before the run\r\n"},
      {"planted between the name test and the creation", true,
       "planted between the test and the creation\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedFolder temporary, reports;
    const std::string planted = temporary.path() + "0.bat";
    if (!c.seams) WriteFileText(planted, c.plantedText);
    const std::string report = reports.path() + "report.txt";
    std::vector<std::string> environment = {
        "VARDECK_DEMO_REPORT=" + report,
        c.seams ? "VARDECK_TEST_SEAM=plant-script,not-elevated" : NotElevated};
    LauncherRun run(temporary.path(), "", SeamsLauncherPath(), environment);
    ASSERT_TRUE(run.started());
    FrontEnd front = WaitForFrontEnd(30000);
    ASSERT_NE(front.window, nullptr) << "the front end did not start";
    EXPECT_EQ(run.WaitForExit(), 0u);
    EXPECT_EQ(ReadFileText(planted), c.plantedText) << "the planted file was changed";
    // The run's script has another name and is the run's own.
    const std::string received = WaitForReport(report);
    const std::size_t cleanUp = received.find("CleanUp=\"");
    ASSERT_NE(cleanUp, std::string::npos) << received;
    const std::string script =
        received.substr(cleanUp + 9, received.find('"', cleanUp + 9) - cleanUp - 9);
    EXPECT_NE(script, planted);
    EXPECT_EQ(script.compare(0, temporary.path().size(), temporary.path()), 0) << script;
    EXPECT_EQ(ReadFileText(script).compare(0, 34, "setlocal DisableDelayedExpansion\r\n"), 0);
    EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path(), {"0.bat"}))
        << "the cleanup must leave exactly the planted file";
    EXPECT_EQ(ReadFileText(planted), c.plantedText);
  }
}

// A run folder that someone made under the first name drawn (the seam
// plants one between the draw and the creation) is left alone: the run
// takes a fresh name, and its cleanup leaves the planted folder as it was.
TEST_F(LauncherTest, RunFolderNameTakenFirstIsLeftAloneAndAnotherDrawn) {
  ScopedFolder temporary, reports;
  const std::string report = reports.path() + "report.txt";
  LauncherRun run(temporary.path(), "", SeamsLauncherPath(),
                  {"VARDECK_DEMO_REPORT=" + report, "VARDECK_TEST_SEAM=plant-run-folder"});
  ASSERT_TRUE(run.started());
  FrontEnd front = WaitForFrontEnd(30000);
  ASSERT_NE(front.window, nullptr) << "the front end did not start";
  EXPECT_EQ(run.WaitForExit(), 0u);
  std::vector<std::string> planted;
  for (const std::string& name : RunFolders()) {
    if (Exists(SystemTemporaryFolder() + name + "\\planted.txt")) planted.push_back(name);
  }
  ASSERT_EQ(planted.size(), 1u) << "no planted folder";
  const std::string plantedFolder = SystemTemporaryFolder() + planted[0] + "\\";
  EXPECT_EQ(NamesIn(plantedFolder), std::vector<std::string>{"planted.txt"})
      << "the run used the planted folder";
  const std::string home = FolderOf(ScriptOfReport(WaitForReport(report)));
  EXPECT_NE(home, plantedFolder);
  EXPECT_EQ(home.compare(0, SystemTemporaryFolder().size(), SystemTemporaryFolder()), 0) << home;
  runFoldersBefore.push_back(planted[0]);
  std::sort(runFoldersBefore.begin(), runFoldersBefore.end());
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(front, temporary.path()));
  EXPECT_EQ(NamesIn(plantedFolder), std::vector<std::string>{"planted.txt"});
  RemoveTree(plantedFolder);
}

TEST_F(LauncherTest, FailureInsideTheRunIsUndoneAndReported) {
  ASSERT_NE(GetFileAttributesA(SeamsLauncherPath().c_str()), INVALID_FILE_ATTRIBUTES)
      << "VARDECK_SETUP_SEAMS_EXE: " << SeamsLauncherPath();
  // Wine gives every process an elevated token, so the launcher creates a
  // protected run folder and protects the script and the work folder in it;
  // the seams make that fail, or make memory run out after the first
  // unpacked file.
  struct Case {
    const char* seam;
    ExpectedFailure expected;
  };
  const std::string runFolderStart = SystemTemporaryFolder() + "VDK";
  const Case cases[] = {
      // The message names the folder in which nothing could be created.
      {"refuse-run-folder-protection",
       {std::string(FileNotWrittenText) + "\n" + SystemTemporaryFolder()}},
      {"refuse-script-protection", {FileNotWrittenText, runFolderStart, "\\"}},
      {"refuse-folder-protection", {FileNotWrittenText, runFolderStart, "\\"}},
      {"bad-alloc-unpacking",
       {"Setup could not prepare its files.\nThere is not enough memory."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seam);
    ScopedFolder temporary;
    ExpectPreparingFails(SeamsLauncherPath(), c.expected, temporary.path(),
                         {std::string("VARDECK_TEST_SEAM=") + c.seam});
  }
}

// --- After the hand-off: the final wait and a cleanup during it ---------------

// The launcher's splash (see FindBox), or null when it shows none.
HWND SplashOf(DWORD processId) {
  BoxSearch search = {processId, nullptr, false};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A user who cancels at once: the front end ends and its cleanup runs while
// the launcher still waits, which must not keep the work folder in use.
TEST_F(LauncherTest, CleanupDuringTheFinalWaitLeavesNothing) {
  ScopedFolder temporary;
  LauncherRun run(temporary.path());
  ASSERT_TRUE(run.started());
  HWND splash = nullptr;
  for (int i = 0; i < 1000 && splash == nullptr; ++i) {
    splash = SplashOf(run.processId());
    if (splash == nullptr) PumpFor(10);
  }
  ASSERT_NE(splash, nullptr) << "no splash";
  FrontEnd front = WaitForFrontEnd(30000);
  ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
  // The launcher is in its final wait once its splash is destroyed.
  for (int i = 0; i < 1000 && IsWindow(splash); ++i) PumpFor(10);
  ASSERT_FALSE(IsWindow(splash)) << "the splash stays";
  const std::string home = WaitForNewRunFolder(0);
  ASSERT_FALSE(home.empty()) << "no run folder";
  CloseFrontEnd(front);
  for (int i = 0; i < 400 && Exists(home); ++i) PumpFor(10);
  EXPECT_FALSE(Exists(home)) << "the cleanup did not end";
  ASSERT_EQ(run.WaitForExit(0), STILL_ACTIVE)
      << "the launcher ended before the cleanup: the case is not tested";
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_TRUE(IsEmptyFolder(temporary.path()));
  EXPECT_TRUE(NoRunFolderLeft()) << "the run folder stayed behind";
}

// Runs the cleanup script of a run (in temporaryFolder, ending in a
// backslash) as a user or a front end might: "cmd /c <script> <id>" in the
// script's folder with the given creation flags. Returns false when it could
// not be started or did not end in time.
bool RunCleanupScript(const std::string& script, DWORD processId, DWORD creationFlags) {
  const std::string folder = script.substr(0, script.rfind('\\') + 1);
  std::string commandLine = "cmd.exe /c \"" + script.substr(folder.size()) + "\" " +
                            std::to_string(processId);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, creationFlags, nullptr,
                      folder.c_str(), &startup, &process)) {
    return false;
  }
  const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended;
}

// The whole life cycle with letters outside ASCII (among them the euro sign
// and the ligature OE, which the OEM code pages lack) in the temporary
// folder and in entry names, the script run by the front end itself, from a
// console of its own and detached. Run in each language's locale (see
// CMakeLists.txt): afterwards the temporary folder is exactly as before.
TEST_F(LauncherTest, NamesOutsideAsciiAreCleanedUpInEveryStartMode) {
  const std::string letters = "\xE9\xFC\xDF\xC6\x80\x8C";  // Windows-1252
  const std::vector<unsigned char> version = ArchiveOfEmptyFiles(
      {"version.txt", "caf\xE9 " + letters + ".txt", "Stra\xDF" "e\\\xC6rger.txt",
       "\x8C" "uvre\\\x80\\" + letters});
  ScopedFolder folder, seamsFolder;
  const std::string launcher = PatchedLauncher(folder.path(), "VDVERSION", version);
  ASSERT_FALSE(launcher.empty());
  // Not elevated, the run lies in the temporary folder with those letters.
  const std::string notElevated =
      PatchedLauncher(seamsFolder.path(), "VDVERSION", version, SeamsLauncherPath());
  ASSERT_FALSE(notElevated.empty());

  struct Mode {
    const char* name;
    bool frontEndRunsIt;
    DWORD flags;
    bool elevated;  // in a run folder of its own
  };
  const Mode modes[] = {
      {"by the front end", true, 0, false},
      {"own console", false, CREATE_NEW_CONSOLE, false},
      {"detached", false, DETACHED_PROCESS, false},
      {"elevated, by the front end", true, 0, true},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    ScopedFolder base;
    const std::string temporary = base.path() + "Jos\xE9 M\xFCller " + letters + "\\";
    ASSERT_TRUE(CreateDirectoryA(temporary.c_str(), nullptr));
    // Something of the user's that must stay.
    const std::string own = temporary + "notes " + letters + ".txt";
    HANDLE file = CreateFileA(own.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    LauncherRun run(temporary, "", mode.elevated ? launcher : notElevated,
                    mode.elevated ? std::vector<std::string>() : std::vector<std::string>{NotElevated});
    ASSERT_TRUE(run.started());
    FrontEnd front = WaitForFrontEnd(30000);
    ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
    EXPECT_EQ(run.WaitForExit(), 0u);
    const std::string home = mode.elevated ? WaitForNewRunFolder(0) : temporary;
    ASSERT_FALSE(home.empty()) << "no run folder";
    const std::string work = home + "VDKSetup0\\";
    ASSERT_TRUE(Exists(work + "\x8C" "uvre\\\x80\\" + letters)) << "not unpacked";

    const std::string script = home + "0.bat";
    if (mode.frontEndRunsIt) {
      CloseFrontEnd(front);
    } else {
      // The front end ends without starting the script; it is run here.
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, front.processId);
      ASSERT_NE(process, nullptr);
      TerminateProcess(process, 0);
      WaitForSingleObject(process, 20000);
      CloseHandle(process);
      EXPECT_TRUE(RunCleanupScript(script, front.processId, mode.flags));
    }
    for (int i = 0; i < 300 && (Exists(script) || !NoRunFolderLeft()); ++i) PumpFor(100);
    std::vector<std::string> files, folders;
    ListTree(temporary, "", files, folders);
    EXPECT_EQ(files, std::vector<std::string>{"notes " + letters + ".txt"});
    EXPECT_TRUE(folders.empty()) << folders.front();
    EXPECT_TRUE(NoRunFolderLeft());
  }
}

// --- The executable itself -------------------------------------------------------

TEST_F(LauncherTest, ShippedLauncherCarriesNoTestSeams) {
  const std::string image = ReadFileText(LauncherPath());
  ASSERT_GT(image.size(), 4096u);
  EXPECT_EQ(image.find("VARDECK_TEST_SEAM"), std::string::npos);
  // The control: the seams build does carry them.
  EXPECT_NE(ReadFileText(SeamsLauncherPath()).find("VARDECK_TEST_SEAM"), std::string::npos);
}

TEST_F(LauncherTest, ManifestAsksForAdministratorAndCommonControls6) {
  HMODULE image = LoadLibraryExA(LauncherPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC resource = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(resource, nullptr) << "no application manifest";
  HGLOBAL loaded = LoadResource(image, resource);
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  ASSERT_NE(bytes, nullptr);
  const std::string manifest(bytes, SizeofResource(image, resource));
  FreeLibrary(image);
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos) << manifest;
  const std::size_t controls = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(controls, std::string::npos) << manifest;
  const std::size_t identityEnd = manifest.find("/>", controls);
  const std::string identity = manifest.substr(controls, identityEnd - controls);
  EXPECT_NE(identity.find("version=\"6.0.0.0\""), std::string::npos) << identity;
  EXPECT_NE(identity.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << identity;
}

}  // namespace
