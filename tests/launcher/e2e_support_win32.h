// What the end-to-end runs of the real VardeckSetup.exe share: starting it
// with a temporary folder of the test's own and watching its windows from
// outside as a user would, the stand-in front end and its report, the run
// folders in the system's temporary folder, launchers with archives of the
// test's own, and the check of a run that fails while preparing.
//
// VARDECK_SETUP_EXE names the launcher and VARDECK_SETUP_SEAMS_EXE the one
// with the test seams (Windows paths, or Unix paths that are reached through
// drive Z:). The low-space and full-drive runs need a small drive and are
// driven by tests/launcher/e2e-small-drive.sh, which sets
// VARDECK_E2E_SMALL_DRIVE (the root of that drive) and VARDECK_E2E_LANGUAGE
// (en, de, fr or it: the language Wine was started in).
#ifndef VARDECK_TESTS_LAUNCHER_E2E_SUPPORT_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_SUPPORT_WIN32_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/file_contents_win32.h"
#include "harness/folder_tree_win32.h"
#include "harness/front_end_win32.h"
#include "platform/rv_windows.h"
#include "tests/archive/archive_builder.h"
#include "tests/support/scoped_temp_folder.h"

namespace e2e {

const DWORD LauncherTimeoutMs = 60000;

inline std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// The Windows path of the file named by environment variable `name` (a
// Unix path is reached through drive Z:).
inline std::string ProgramPathFrom(const char* name) {
  std::string path = EnvironmentValue(name);
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char& ch : path) {
      if (ch == '/') ch = '\\';
    }
  }
  return path;
}

inline std::string LauncherPath() { return ProgramPathFrom("VARDECK_SETUP_EXE"); }

// The launcher built with the test seams (never shipped).
inline std::string SeamsLauncherPath() { return ProgramPathFrom("VARDECK_SETUP_SEAMS_EXE"); }

// The seam that makes a run go as when not elevated, in the user's
// temporary folder (Wine elevates every process); with a short final wait,
// which these runs need not show (the final wait's own tests do).
const char NotElevated[] = "VARDECK_TEST_SEAM=not-elevated,short-final-wait";

// This process's environment with TMP and TEMP replaced by folder, and the
// extra NAME=value entries added.
inline std::vector<char> EnvironmentWithTemporaryFolder(const std::string& folder,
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

inline void PumpPending() {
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
                       const std::string& startFolder = "", DWORD creationFlags = 0) {
    std::vector<char> environment =
        EnvironmentWithTemporaryFolder(temporaryFolder, extraEnvironment);
    std::string commandLine = "\"" + exe + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, creationFlags,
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
  // For a run started with CREATE_SUSPENDED.
  void Resume() { ResumeThread(process_.hThread); }
  // Ends the launcher as a kill would, and waits for its end.
  void Kill() {
    TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, 30000);
  }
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

inline std::string Joined(const std::vector<std::string>& classes) {
  std::string text;
  for (const std::string& c : classes) text += "[" + c + "]";
  return text;
}

inline int CountOf(const std::vector<std::string>& classes, const char* name) {
  int n = 0;
  for (const std::string& c : classes) n += (c == name);
  return n;
}

inline void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    PumpPending();
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

// The system's temporary folder, where an elevated run (Wine elevates every
// process) keeps its files in a folder of its own; ends in a backslash.
inline std::string SystemTemporaryFolder() {
  char windows[MAX_PATH] = "";
  GetSystemWindowsDirectoryA(windows, MAX_PATH);
  std::string folder = windows;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + "Temp\\";
}

// The names of the run folders in the system's temporary folder ("VDK" and
// 32 hexadecimal digits), sorted.
inline std::vector<std::string> RunFolders() {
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
inline std::vector<std::string> runFoldersBefore;

// True when the system's temporary folder holds no run folder but those it
// held before the test (and no parked script beside them). One of those may
// have gone meanwhile: an elevated run removes the folders of dead runs.
inline bool NoRunFolderLeft() {
  for (const std::string& name : RunFolders()) {
    if (std::find(runFoldersBefore.begin(), runFoldersBefore.end(), name) ==
        runFoldersBefore.end()) {
      return false;
    }
  }
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((SystemTemporaryFolder() + "VDK*.bat").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  FindClose(find);
  return false;
}

// The run folders and parked scripts that the test left in the system's
// temporary folder, each named with what it holds, for the message of a
// failed NoRunFolderLeft check.
inline std::string RunFoldersLeft() {
  std::string text;
  for (const std::string& name : RunFolders()) {
    const auto before = std::find(runFoldersBefore.begin(), runFoldersBefore.end(), name);
    if (before != runFoldersBefore.end()) continue;
    const std::string folder = SystemTemporaryFolder() + name + "\\";
    text += "run folder left: " + folder + "\n" + TreeListing(folder);
  }
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((SystemTemporaryFolder() + "VDK*.bat").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      text += std::string("script left: ") + SystemTemporaryFolder() + data.cFileName + "\n";
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  return text;
}

// The run folder that appeared during the test (with its backslash), once
// there is one; empty when none appeared within timeoutMs.
inline std::string WaitForNewRunFolder(DWORD timeoutMs = 30000) {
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

// The stand-in front end that a normal run starts from the work folder: a
// window of class "AfxFrameOrView42" titled "Vardeck Setup" in a process of
// its own. Closing it makes it run the cleanup script with its process id.
struct FrontEnd {
  HWND window = nullptr;
  DWORD processId = 0;
};

inline FrontEnd WaitForFrontEnd(DWORD timeoutMs) {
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

// The names directly in folder (ending in a backslash), sorted.
inline std::vector<std::string> NamesIn(const std::string& folder) {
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
inline bool CloseFrontEndAndWaitForCleanup(const std::string& folder,
                                           const std::vector<std::string>& remaining = {}) {
  CloseFrontEnd();
  const DWORD start = GetTickCount();
  while (NamesIn(folder) != remaining || !NoRunFolderLeft()) {
    if (GetTickCount() - start > 120000) return false;
    PumpFor(50);
  }
  return true;
}

// The cleanup script named in the front end's report (its CleanUp value),
// or empty.
inline std::string ScriptOfReport(const std::string& received) {
  const std::size_t cleanUp = received.find("CleanUp=\"");
  if (cleanUp == std::string::npos) return std::string();
  const std::size_t end = received.find('"', cleanUp + 9);
  return received.substr(cleanUp + 9, end - cleanUp - 9);
}

// The folder of a path (with its backslash).
inline std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('\\') + 1); }

inline bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The front end's report (VARDECK_DEMO_REPORT), once it has been written;
// empty when it did not appear within 5 s.
inline std::string WaitForReport(const std::string& report) {
  std::string received;
  for (int i = 0; i < 100 && received.empty(); ++i) {
    received = ReadWholeFile(report);
    if (received.empty()) PumpFor(50);
  }
  return received;
}

// Every file below folder (ending in a backslash), as paths relative to it,
// and every sub-folder.
inline void ListTree(const std::string& folder, const std::string& prefix,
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

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

inline std::string WindowsPath(std::string path) {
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

struct BoxWindows {
  HWND box = nullptr;
  std::vector<HWND> buttons;
  std::string text;  // the message, from the box's text control
  int icons = 0;  // icon controls that show an icon
};

inline BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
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
inline BOOL CALLBACK FindBox(HWND window, LPARAM param) {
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

inline BOOL CALLBACK DescribeWindow(HWND window, LPARAM param) {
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
inline void DescribeWindows(DWORD processId) {
  BoxSearch search = {processId, nullptr};
  std::printf("top-level windows of process %lu:\n", static_cast<unsigned long>(processId));
  EnumWindows(DescribeWindow, reinterpret_cast<LPARAM>(&search));
}

inline HWND WaitForMessageBox(LauncherRun& run, DWORD timeoutMs) {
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

struct WindowSearch {
  DWORD processId;
  int buttonId;  // for VisitBoxWithButton
  HWND found;
};

inline BOOL CALLBACK VisitMarkedSplash(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || GetPropA(window, "VardeckSetupSplash") == nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

inline BOOL CALLBACK VisitBoxWithButton(HWND window, LPARAM param) {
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
inline HWND MarkedSplashOf(DWORD processId) {
  WindowSearch search = {processId, 0, nullptr};
  EnumWindows(VisitMarkedSplash, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The visible box of the process that has a button with id buttonId, or null.
inline HWND BoxWithButton(DWORD processId, int buttonId) {
  WindowSearch search = {processId, buttonId, nullptr};
  EnumWindows(VisitBoxWithButton, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Closes the splash of a run whose message box is open and answers the
// close question with Yes. False when the question did not come.
inline bool CloseSplashAndAnswerYes(LauncherRun& run) {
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

// The launcher's splash (see FindBox), or null when it shows none.
inline HWND SplashOf(DWORD processId) {
  BoxSearch search = {processId, nullptr, false};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Wine's EndUpdateResourceA moves the sections that follow the resources
// and what follows them (the COFF string table that holds the long section
// names, which strip keeps), but leaves the header's pointer to that table
// where it was, inside a section or past the table: the launcher would
// refuse such a file as not its image. The pointer is set to where the
// table now is.
inline bool RepairedSymbolPointer(const std::string& path) {
  std::string image = ReadWholeFile(path);
  if (image.size() < sizeof(IMAGE_DOS_HEADER)) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  if (static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > image.size()) {
    return false;
  }
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(&image[dos->e_lfanew]);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  DWORD end = 0;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (section->SizeOfRawData != 0 && section->PointerToRawData + section->SizeOfRawData > end) {
      end = section->PointerToRawData + section->SizeOfRawData;
    }
  }
  // The table follows the last section's raw data, whether the sections
  // grew (the pointer now lies inside one) or shrank (it lies past it).
  if (nt->FileHeader.PointerToSymbolTable == 0 || nt->FileHeader.PointerToSymbolTable == end ||
      image.size() <= end) {
    return true;
  }
  nt->FileHeader.PointerToSymbolTable = end;
  return WriteWholeFile(path, image);
}

// A copy of the launcher in folder whose archive `archive` is replaced by
// bytes.
inline std::string PatchedLauncher(const std::string& folder, const char* archive,
                            const std::vector<std::uint8_t>& bytes,
                            const std::string& launcher = LauncherPath()) {
  const std::string copy = folder + "VardeckSetup.exe";
  if (!CopyFileA(launcher.c_str(), copy.c_str(), FALSE)) return std::string();
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  if (update == nullptr) return std::string();
  std::vector<std::uint8_t> data = bytes;
  const BOOL changed = UpdateResourceA(update, "VDARC", archive, 1031, data.data(),
                                       static_cast<DWORD>(data.size()));
  if (!EndUpdateResourceA(update, !changed) || !changed) return std::string();
  return RepairedSymbolPointer(copy) ? copy : std::string();
}

inline std::vector<std::uint8_t> ArchiveOfLauncher(const char* archive,
                                             const std::string& launcher = LauncherPath()) {
  std::vector<std::uint8_t> bytes;
  HMODULE image = LoadLibraryExA(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) return bytes;
  HRSRC resource = FindResourceA(image, archive, "VDARC");
  if (resource != nullptr) {
    const std::uint8_t* data =
        static_cast<const std::uint8_t*>(LockResource(LoadResource(image, resource)));
    if (data) bytes.assign(data, data + SizeofResource(image, resource));
  }
  FreeLibrary(image);
  return bytes;
}

// A copy of the launcher in folder in which the archive `archive` is renamed
// to `other` (same length, same place in the sorted resource directory), so
// that the launcher no longer finds it.
inline std::string LauncherWithoutArchive(const std::string& folder, const char* archive,
                                   const char* other) {
  std::string image = ReadWholeFile(LauncherPath());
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

// An archive of empty files with the given names.
inline std::vector<std::uint8_t> ArchiveOfEmptyFiles(const std::vector<std::string>& names) {
  ArchiveBuilder builder;
  for (const std::string& name : names) builder.Add(name, "");
  return builder.Build();
}

// An archive of count files "Zeros\zeros N.bin" of size zero bytes each,
// compressed without holding the zeros in memory whole.
inline std::vector<std::uint8_t> ArchiveOfZeroFiles(int count, std::uint32_t size) {
  const std::vector<std::uint8_t> packed = DeflateZeros(size);
  ArchiveBuilder builder;
  for (int i = 0; i < count; ++i) {
    builder.AddRaw("Zeros\\zeros " + std::to_string(i) + ".bin", packed, size);
  }
  return builder.Build();
}

const char FileNotWrittenText[] =
    "Setup could not prepare its files.\nA file could not be written to the temporary folder.";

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

inline void ExpectFailureText(const std::string& shown, const ExpectedFailure& expected) {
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
inline void ExpectPreparingFails(const std::string& launcher, const ExpectedFailure& expected,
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
  EXPECT_TRUE(NoRunFolderLeft()) << "a run folder stays:\n" << RunFoldersLeft();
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
  EXPECT_TRUE(NoRunFolderLeft()) << RunFoldersLeft();
}

inline void ExpectPreparingFails(const std::string& launcher, const ExpectedFailure& expected) {
  ScopedTempFolder temporary;
  ExpectPreparingFails(launcher, expected, temporary.folder());
}

}  // namespace e2e

#endif
