#include "tests/launcher/e2e_fixture_win32.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "harness/folder_tree_win32.h"
#include "harness/window_search_win32.h"
#include "platform/scoped_handle.h"

namespace e2e {

// Replaced by every SetUp; NoRunFolderLeft, RunFoldersLeft and WaitForNewRunFolder skip the names
// in it.
std::vector<std::string> runFoldersBefore;

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Only a path that starts with a slash is changed: /tmp/a.exe becomes Z:\tmp\a.exe. An unset
// variable gives an empty string.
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

std::string SeamsLauncherPath() { return ProgramPathFrom("VARDECK_SETUP_SEAMS_EXE"); }

// Builds the block that CreateProcessA expects: NAME=value strings, each with its own terminating
// zero, and one more zero at the end.
std::vector<char> EnvironmentWithTemporaryFolder(const std::string& folder,
                                                 const std::vector<std::string>& extra) {
  std::vector<char> block;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry; entry += std::strlen(entry) + 1) {
    // Windows ignores case in variable names, so Temp= must be dropped as well, or the block would
    // hold two values for one name.
    if (_strnicmp(entry, "TMP=", 4) == 0 || _strnicmp(entry, "TEMP=", 5) == 0) continue;
    block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
  }
  FreeEnvironmentStringsA(strings);
  std::vector<std::string> added = extra;
  added.push_back("TMP=" + folder);
  added.push_back("TEMP=" + folder);
  for (const std::string& entry : added) {
    // The size plus one takes in the terminating zero that separates the entries.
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

void ShownWindows::Poll() {
  WindowQuery query;
  query.processId = processId_;
  for (HWND window : MatchingWindows(query)) {
    RECT rectangle = {};
    GetWindowRect(window, &rectangle);
    const auto seen = std::find(windows_.begin(), windows_.end(), window);
    if (seen != windows_.end()) {
      rectangles_[static_cast<std::size_t>(seen - windows_.begin())] = rectangle;
      continue;
    }
    windows_.push_back(window);
    classes_.push_back(ClassOf(window));
    rectangles_.push_back(rectangle);
  }
}

LauncherRun::LauncherRun(const std::string& temporaryFolder, const std::string& arguments,
                         const std::string& exe, const std::vector<std::string>& extraEnvironment,
                         const std::string& startFolder, DWORD creationFlags) {
  std::vector<char> environment = EnvironmentWithTemporaryFolder(temporaryFolder, extraEnvironment);
  // The quotes keep a path with spaces together as the program's first argument.
  std::string commandLine = "\"" + exe + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  started_ = CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, creationFlags,
                            environment.data(), startFolder.empty() ? nullptr : startFolder.c_str(),
                            &startup, &process_) != 0;
  // shown_ stays null when the start failed, so started() must be checked before WaitForExit,
  // PollWindows or shown() is used.
  if (started_) shown_.reset(new ShownWindows(process_.dwProcessId));
}

LauncherRun::~LauncherRun() {
  if (!started_) return;
  const ScopedHandle thread(process_.hThread);
  const ScopedHandle process(process_.hProcess);
  if (WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process.Get(), 99);
    WaitForSingleObject(process.Get(), 5000);
  }
}

void LauncherRun::Kill() {
  TerminateProcess(process_.hProcess, 99);
  WaitForSingleObject(process_.hProcess, 30000);
}

// Waits in steps of at most 10 ms, cut to what is left: with a timeout of 25 ms and 20 elapsed,
// the step is 5. A timeout of 0 looks once and returns. Unsigned subtraction keeps the elapsed
// time right when the tick count wraps.
DWORD LauncherRun::WaitForExit(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return STILL_ACTIVE;
    const DWORD step = timeoutMs - elapsed < 10 ? timeoutMs - elapsed : 10;
    // Also returns early when a message arrives for this thread, so a launcher that sends to its
    // windows is not held up.
    MsgWaitForMultipleObjects(1, &process_.hProcess, FALSE, step, QS_ALLINPUT);
    PumpPending();
    shown_->Poll();
  }
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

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

// Pumps at least once, even for 0 ms.
void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    PumpPending();
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

// Built from the Windows folder, not from TMP or TEMP, so the folder a test puts in those has no
// effect here. C:\Windows gives C:\Windows\Temp\.
std::string SystemTemporaryFolder() {
  char windows[MAX_PATH] = "";
  GetSystemWindowsDirectoryA(windows, MAX_PATH);
  std::string folder = windows;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + "Temp\\";
}

std::vector<std::string> RunFolders() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const ScopedFindHandle find(FindFirstFileA((SystemTemporaryFolder() + "VDK*").c_str(), &data));
  if (!find.IsValid()) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::strlen(data.cFileName) == 35) {
      names.push_back(data.cFileName);
    }
  } while (FindNextFileA(find.Get(), &data));
  std::sort(names.begin(), names.end());
  return names;
}

bool NoRunFolderLeft() {
  for (const std::string& name : RunFolders()) {
    if (std::find(runFoldersBefore.begin(), runFoldersBefore.end(), name) ==
        runFoldersBefore.end()) {
      return false;
    }
  }
  WIN32_FIND_DATAA data;
  const ScopedFindHandle find(
      FindFirstFileA((SystemTemporaryFolder() + "VDK*.bat").c_str(), &data));
  return !find.IsValid();
}

std::string RunFoldersLeft() {
  std::string text;
  for (const std::string& name : RunFolders()) {
    const auto before = std::find(runFoldersBefore.begin(), runFoldersBefore.end(), name);
    if (before != runFoldersBefore.end()) continue;
    const std::string folder = SystemTemporaryFolder() + name + "\\";
    text += "run folder left: " + folder + "\n" + TreeListing(folder);
  }
  WIN32_FIND_DATAA data;
  const ScopedFindHandle find(
      FindFirstFileA((SystemTemporaryFolder() + "VDK*.bat").c_str(), &data));
  if (find.IsValid()) {
    do {
      text += std::string("script left: ") + SystemTemporaryFolder() + data.cFileName + "\n";
    } while (FindNextFileA(find.Get(), &data));
  }
  return text;
}

std::string WaitForNewRunFolder(DWORD timeoutMs) {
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
namespace {

// How long a case's end waits for what it left to go (a cleanup script that
// the case started may still be running) before it counts as left.
const DWORD kLeftoverGraceMs = 60000;

// Set while a LauncherTest case runs.
bool launcherCaseRunning = false;

// The first case that left something, and what: the cases after it do not
// run, since every one of them would wait for that to go.
std::string leftByEarlierCase;

// What a case left in the system's temporary folder or on the desktop;
// empty when nothing.
std::string WhatIsLeft() {
  std::string left;
  if (!NoRunFolderLeft()) left += RunFoldersLeft();
  if (FirstMatchingWindow(FrontEndQuery()) != nullptr) left += "a setup window left open\n";
  return left;
}

// Looks, after each LauncherTest case and its own TearDown, for what the
// case left.
class LeftoverWatch : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& test) override {
    if (!launcherCaseRunning) return;
    launcherCaseRunning = false;
    if (!leftByEarlierCase.empty()) return;
    const DWORD start = GetTickCount();
    std::string left = WhatIsLeft();
    while (!left.empty() && GetTickCount() - start < kLeftoverGraceMs) {
      PumpFor(50);
      left = WhatIsLeft();
    }
    if (left.empty()) return;
    leftByEarlierCase = std::string(test.test_suite_name()) + "." + test.name() + " left:\n" + left;
    std::fprintf(stderr, "%s", leftByEarlierCase.c_str());
    std::fflush(stderr);
  }
};

// Fails the run when a case left something, also when it was the last.
class LeftoverCheck : public testing::Environment {
 public:
  void TearDown() override {
    if (!leftByEarlierCase.empty()) ADD_FAILURE() << leftByEarlierCase;
  }
};

[[maybe_unused]] const bool leftoverWatchInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new LeftoverWatch);
  testing::AddGlobalTestEnvironment(new LeftoverCheck);
  return true;
}();

}  // namespace

void LauncherTest::SetUp() {
  ASSERT_TRUE(leftByEarlierCase.empty()) << "not run: " << leftByEarlierCase;
  launcherCaseRunning = true;
  runFoldersBefore = RunFolders();
  ASSERT_FALSE(LauncherPath().empty()) << "VARDECK_SETUP_EXE is not set";
  ASSERT_NE(GetFileAttributesA(LauncherPath().c_str()), INVALID_FILE_ATTRIBUTES) << LauncherPath();
  // An open setup window of another program would make every run give way.
  ASSERT_EQ(FirstMatchingWindow(FrontEndQuery()), nullptr)
      << "a setup window is already open on this desktop";
}


}  // namespace e2e
