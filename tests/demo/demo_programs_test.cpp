// The demo programs on the real Win32 API: holdpid.exe and Zelstart.exe,
// started as the launcher and the cleanup script start them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/file_contents_win32.h"
#include "harness/window_search_win32.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

// Build paths come in as host paths; the host root is drive Z: in Wine.
std::string HostPath(const char* path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out.size() > 1 && out[0] == '\\' ? "Z:" + out : out;
}

const std::string kHoldpid = HostPath(DEMO_HOLDPID_EXE);
const std::string kZelstart = HostPath(DEMO_ZELSTART_EXE);
const std::string kFixtureModule = HostPath(DEMO_FIXTURE_MODULE);

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A started process; terminated and closed when the test leaves it running.
struct Process {
  PROCESS_INFORMATION info = {};
  bool started = false;
  ~Process() {
    if (!started) return;
    const ScopedHandle thread(info.hThread);
    const ScopedHandle process(info.hProcess);
    if (WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) TerminateProcess(process.Get(), 99);
  }
  DWORD Wait(DWORD ms) const { return WaitForSingleObject(info.hProcess, ms); }
  DWORD ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return code;
  }
};

bool Start(Process* process, const std::string& program, const std::string& commandLine,
           DWORD flags = 0, const char* folder = nullptr) {
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  process->started = CreateProcessA(program.c_str(), buffer.data(), nullptr, nullptr, FALSE,
                                    flags, nullptr, folder, &startup, &process->info) != FALSE;
  return process->started;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A path as a batch file must spell it to be taken literally: every percent
// sign doubled.
std::string Literal(const std::string& path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Polls for a file that another process writes; true once it has content.
bool WaitForFile(const std::string& path, std::string* content, DWORD ms) {
  for (DWORD waited = 0; waited <= ms; waited += 100) {
    *content = ReadWholeFile(path);
    if (!content->empty()) return true;
    Sleep(100);
  }
  return false;
}

// --- holdpid -----------------------------------------------------------------

TEST(DemoHoldpid, WaitsWhileTheProcessLivesAndReturnsWhenItEnds) {
  // A suspended process stays alive until it is terminated.
  Process target;
  ASSERT_TRUE(Start(&target, kHoldpid, Quoted(kHoldpid), CREATE_SUSPENDED | CREATE_NO_WINDOW));
  Process holdpid;
  ASSERT_TRUE(Start(&holdpid, kHoldpid,
                    Quoted(kHoldpid) + " " + std::to_string(target.info.dwProcessId),
                    CREATE_NO_WINDOW));
  EXPECT_EQ(holdpid.Wait(1500), DWORD(WAIT_TIMEOUT)) << "holdpid returned while the process lived";
  TerminateProcess(target.info.hProcess, 0);
  ASSERT_EQ(holdpid.Wait(15000), DWORD(WAIT_OBJECT_0)) << "holdpid kept waiting";
  EXPECT_EQ(holdpid.ExitCode(), 0u);
}

TEST(DemoHoldpid, ReturnsAtOnceForEndedMissingOrInvalidProcesses) {
  // An ended process whose id is still reserved (its handle is held here).
  Process ended;
  ASSERT_TRUE(Start(&ended, kHoldpid, Quoted(kHoldpid), CREATE_NO_WINDOW));
  ASSERT_EQ(ended.Wait(15000), DWORD(WAIT_OBJECT_0));
  const std::string endedId = std::to_string(ended.info.dwProcessId);
  struct Case {
    const char* what;
    std::string arguments;
  } cases[] = {
      {"an ended process", " " + endedId},
      {"no argument", ""},
      {"an empty argument", " \"\""},
      {"not a number", " abc"},
      {"a negative number", " -5"},
      {"zero", " 0"},
      {"too large for an id", " 99999999999"},
      {"an id that no process has", " 4294967292"},
  };
  for (const Case& c : cases) {
    Process holdpid;
    ASSERT_TRUE(Start(&holdpid, kHoldpid, Quoted(kHoldpid) + c.arguments, CREATE_NO_WINDOW))
        << c.what;
    ASSERT_EQ(holdpid.Wait(10000), DWORD(WAIT_OBJECT_0)) << c.what << ": holdpid kept waiting";
    EXPECT_EQ(holdpid.ExitCode(), 0u) << c.what;
  }
}

// --- Zelstart ----------------------------------------------------------------

// The top-level setup window of the process, waiting up to ms for it.
HWND WaitForSetupWindow(DWORD pid, DWORD ms) {
  WindowQuery query = FrontEndQuery();
  query.processId = pid;
  query.visibleOnly = true;
  return WaitForMatchingWindow(query, ms);
}

// The archive list that Zelstart must report for the fixture module; its
// archives are written by demo_make_fixture_archives.py. Resource names come
// back in the module's (sorted) order; the RCDATA resource is not listed.
const char kFixtureListing[] =
    "Archives: 4\r\n"
    "BROKEN: unreadable\r\n"
    "NOENTRIES: 0 entries\r\n"
    "VDHELP: 3 entries\r\n"
    "  Help\\Vardeck Help.bin\r\n"
    "  Help\\Topics\\Getting Started.txt\r\n"
    "  empty.txt\r\n"
    "VDSAMPLES: 1 entry\r\n"
    "  Samples\\Projects\\Sample One.vdk\r\n";

class DemoZelstart : public ::testing::Test {
 protected:
  void SetUp() override {
    resourceFile_ = folder_.Child("Vardeck Setup.exe");
    ASSERT_TRUE(CopyFileA(kFixtureModule.c_str(), resourceFile_.c_str(), FALSE));
    script_ = folder_.Child("0 & 1.bat");
    marker_ = folder_.Child("cleanup ran.txt");
    report_ = folder_.Child("report.txt");
    // The fixture script records the argument it was started with.
    ASSERT_TRUE(WriteWholeFile(script_, "@echo off\r\necho %1> \"" + Literal(marker_) + "\"\r\n"));
    SetEnvironmentVariableA("VARDECK_DEMO_REPORT", report_.c_str());
  }
  void TearDown() override { SetEnvironmentVariableA("VARDECK_DEMO_REPORT", nullptr); }

  // The setup command line as the launcher builds it, with arguments of its
  // own passed on at the end.
  std::string SetupTail() const {
    return "VDSetup SetupProgram=VDQuill Basic=Yes Wnd=Normal Server=None Wnd=Maximized "
           "ResourceFile=\"" + resourceFile_ + "\" CleanUp=\"" + script_ +
           "\" /lang \"de DE\"";
  }

  // The folder name holds a defined variable between percent signs: the
  // script must still be found and its paths taken literally.
  ScopedTempFolder folder_{"vardeck demo %WINDIR% "};
  std::string resourceFile_, script_, marker_, report_;
};

TEST_F(DemoZelstart, ReportsItsCommandLineAndTheArchivesItCanRead) {
  Process zelstart;
  const std::string tail = SetupTail();
  ASSERT_TRUE(Start(&zelstart, kZelstart, Quoted(kZelstart) + " " + tail));
  HWND window = WaitForSetupWindow(zelstart.info.dwProcessId, 20000);
  ASSERT_NE(window, nullptr) << "no window of class AfxFrameOrView42 titled Vardeck Setup";
  const std::string report = ReadWholeFile(report_);
  ASSERT_FALSE(report.empty()) << "no report in " << report_;
  // Last, the temporary folder the front end was given.
  char temp[MAX_PATH] = "", tmp[MAX_PATH] = "";
  GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
  GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
  EXPECT_EQ(report, tail + "\r\n" + "ResourceFile: " + resourceFile_ + "\r\n" +
                        "CleanUp: " + script_ + "\r\n" + kFixtureListing + "TEMP: " + temp +
                        "\r\n" + "TMP: " + tmp + "\r\n");

  // Closing the window runs the cleanup script with Zelstart's own id.
  PostMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_EQ(zelstart.Wait(15000), DWORD(WAIT_OBJECT_0)) << "Zelstart did not end on close";
  EXPECT_EQ(zelstart.ExitCode(), 0u);
  std::string marker;
  ASSERT_TRUE(WaitForFile(marker_, &marker, 20000)) << "the cleanup script did not run";
  EXPECT_EQ(marker, std::to_string(zelstart.info.dwProcessId) + "\r\n");
}

TEST_F(DemoZelstart, NamesAResourceFileItCannotOpen) {
  Process zelstart;
  const std::string missing = folder_.Child("missing setup.exe");
  const std::string tail = "VDSetup ResourceFile=\"" + missing + "\"";
  ASSERT_TRUE(Start(&zelstart, kZelstart, Quoted(kZelstart) + " " + tail));
  HWND window = WaitForSetupWindow(zelstart.info.dwProcessId, 20000);
  ASSERT_NE(window, nullptr);
  const std::string report = ReadWholeFile(report_);
  ASSERT_FALSE(report.empty()) << "no report in " << report_;
  const std::string head = tail + "\r\nResourceFile: " + missing +
                           "\r\nCleanUp: (none)\r\nError: cannot open the resource file";
  EXPECT_EQ(report.substr(0, head.size()), head) << report;
  EXPECT_NE(report.find("\r\nArchives: 0\r\n"), std::string::npos) << report;
  // Without a cleanup script, closing just ends the program.
  PostMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_EQ(zelstart.Wait(15000), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(zelstart.ExitCode(), 0u);
  EXPECT_FALSE(Exists(marker_)) << "a cleanup script ran";
}

// The whole chain after a hand-off: Zelstart runs from a work folder that
// holds it and holdpid, and when it is closed the cleanup script (in the
// launcher's line format) waits for it with holdpid, deletes every file and
// folder and then itself.
TEST_F(DemoZelstart, CleanupScriptRemovesTheWorkFolderAfterZelstartEnds) {
  const std::string work = folder_.Child("VDKSetup0") + "\\";
  const std::string data = work + "Data";
  ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(data.c_str(), nullptr));
  const std::string zelstart = work + "Zelstart.exe";
  const std::string holdpid = work + "holdpid.exe";
  const std::string file = data + "\\a b.txt";
  ASSERT_TRUE(CopyFileA(kZelstart.c_str(), zelstart.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(kHoldpid.c_str(), holdpid.c_str(), FALSE));
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  const std::string workNoSlash = work.substr(0, work.size() - 1);
  ASSERT_TRUE(WriteWholeFile(script_, "cd \\\r\n"
                                      "\"" + Literal(work) + "holdpid\" %1\r\n"
                                      "del \"" + Literal(zelstart) + "\"\r\n"
                                      "del \"" + Literal(holdpid) + "\"\r\n"
                                      "del \"" + Literal(file) + "\"\r\n"
                                      "rmdir \"" + Literal(data) + "\"\r\n"
                                      "rmdir \"" + Literal(workNoSlash) + "\"\r\n"
                                      "del \"" + Literal(script_) + "\"\r\n"));
  Process process;
  ASSERT_TRUE(Start(&process, zelstart, "Zelstart.exe " + SetupTail(), 0, work.c_str()));
  HWND window = WaitForSetupWindow(process.info.dwProcessId, 20000);
  ASSERT_NE(window, nullptr);
  PostMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_EQ(process.Wait(15000), DWORD(WAIT_OBJECT_0));
  bool gone = false;
  for (int waited = 0; waited < 300 && !gone; ++waited) {
    gone = !Exists(script_) && !Exists(workNoSlash);
    if (!gone) Sleep(100);
  }
  EXPECT_TRUE(gone) << "left behind:" << (Exists(zelstart) ? " Zelstart.exe" : "")
                    << (Exists(holdpid) ? " holdpid.exe" : "") << (Exists(file) ? " a b.txt" : "")
                    << (Exists(data) ? " Data" : "") << (Exists(workNoSlash) ? " VDKSetup0" : "")
                    << (Exists(script_) ? " the script" : "");
}

}  // namespace
