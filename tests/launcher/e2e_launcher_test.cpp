// End-to-end runs of the real VardeckSetup.exe: started with CreateProcess
// and a chosen temporary folder, watched from outside like a user would.
//
// VARDECK_SETUP_EXE names the launcher (a Windows path, or a Unix path that
// is reached through drive Z:). The low-space run needs a nearly full drive
// and is driven by tests/launcher/e2e-low-space.sh, which sets
// VARDECK_E2E_LOW_SPACE_FOLDER (the root of that drive) and
// VARDECK_E2E_LANGUAGE (en, de, fr or it: the language Wine was started in).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/rv_windows.h"

namespace {

const DWORD LauncherTimeoutMs = 60000;

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string LauncherPath() {
  std::string path = EnvironmentValue("VARDECK_SETUP_EXE");
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char& ch : path) {
      if (ch == '/') ch = '\\';
    }
  }
  return path;
}

bool IsEmptyFolder(const std::string& folder) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) {
      empty = false;
    }
  } while (empty && FindNextFileA(find, &data));
  FindClose(find);
  return empty;
}

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
      std::string path = folder + data.cFileName;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path + "\\");
      } else {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  RemoveDirectoryA(folder.c_str());
}

// A fresh, empty folder under this program's temporary folder, removed with
// everything in it when the object goes away. The path ends in a backslash.
class ScopedFolder {
 public:
  ScopedFolder() {
    static int serial = 0;
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%svdk-e2e-%lu-%d\\", base, GetCurrentProcessId(), ++serial);
    path_ = name;
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~ScopedFolder() { RemoveTree(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// This process's environment with TMP and TEMP replaced by folder.
std::vector<char> EnvironmentWithTemporaryFolder(const std::string& folder) {
  std::vector<char> block;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry; entry += std::strlen(entry) + 1) {
    if (_strnicmp(entry, "TMP=", 4) == 0 || _strnicmp(entry, "TEMP=", 5) == 0) continue;
    block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
  }
  FreeEnvironmentStringsA(strings);
  for (const char* name : {"TMP=", "TEMP="}) {
    std::string entry = name + folder;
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

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM param) {
    auto* self = reinterpret_cast<ShownWindows*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != self->processId_ || !IsWindowVisible(window)) return TRUE;
    for (HWND seen : self->windows_) {
      if (seen == window) return TRUE;
    }
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    self->windows_.push_back(window);
    self->classes_.push_back(className);
    return TRUE;
  }

  DWORD processId_;
  std::vector<HWND> windows_;
  std::vector<std::string> classes_;
};

// A run of the launcher, whose windows are watched while a test waits for
// it. The process is ended if a test leaves it running.
class LauncherRun {
 public:
  explicit LauncherRun(const std::string& temporaryFolder) {
    std::string exe = LauncherPath();
    std::vector<char> environment = EnvironmentWithTemporaryFolder(temporaryFolder);
    std::string commandLine = "\"" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                              0, environment.data(), nullptr, &startup, &process_) != 0;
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

class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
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
}

// --- Enough free space -------------------------------------------------------

TEST_F(LauncherTest, EnoughFreeSpaceShowsTheSplashAndEndsNormally) {
  ScopedFolder temporary;
  LauncherRun run(temporary.path());
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_EQ(CountOf(run.shown().classes(), "#32770"), 1)
      << "one splash, no message box: " << Joined(run.shown().classes());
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
};

// A visible dialog-class window of the process that has a push button: the
// message box (the splash is a dialog too, but has no controls).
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
  if (children.buttons.empty()) return TRUE;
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
  const std::string folder = EnvironmentValue("VARDECK_E2E_LOW_SPACE_FOLDER");
  const std::string code = EnvironmentValue("VARDECK_E2E_LANGUAGE");
  if (folder.empty()) GTEST_SKIP() << "needs a nearly full drive (e2e-low-space.sh)";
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

  LauncherRun run(folder);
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
  // The launcher waits for the user; the splash stays meanwhile.
  EXPECT_EQ(run.WaitForExit(500), STILL_ACTIVE);
  run.PollWindows();
  EXPECT_EQ(CountOf(run.shown().classes(), "#32770"), 2)
      << "the splash, then the box: " << Joined(run.shown().classes());

  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(children.buttons[0]));
  EXPECT_EQ(run.WaitForExit(), 1u);
  EXPECT_TRUE(IsEmptyFolder(folder)) << "nothing may be created when space is short";
}

// --- The executable itself -------------------------------------------------------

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
