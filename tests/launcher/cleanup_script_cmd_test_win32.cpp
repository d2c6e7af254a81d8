// A cleanup script written the way the launcher writes it, run by the
// platform's command interpreter with a process id argument: it runs holdpid
// from the work directory with that id, deletes every file and folder that it
// lists and at the end itself, also below a temporary folder whose path holds
// blanks, an ampersand, percent signs and letters outside ASCII.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/cleanup_script.h"
#include "launcher/run_constants.h"
#include "folders/folders.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "harness/folder_tree_win32.h"
#include "tests/folders/folders_temp_folder.h"

namespace {

// The build tree's path of the stand-in holdpid, as Wine shows the Unix
// root (drive Z:).
std::string HoldpidStub() {
  std::string path = std::string("Z:") + VARDECK_HOLDPID_STUB;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// How the interpreter is started: sharing the test's own (lack of a)
// console with no window, with a console of its own, or detached from any
// console.
struct StartMode {
  const char* name;
  DWORD flags;
};
const StartMode StartModes[] = {
    {"no window", CREATE_NO_WINDOW},
    {"own console", CREATE_NEW_CONSOLE},
    {"detached", DETACHED_PROCESS},
};

// Runs "cmd <switches> /c <script name> <argument>" in folder and returns its
// exit code, or -1 when it could not be started or did not end within a
// minute. The interpreter's output goes to NUL. switches such as "/v:on"
// set what a user's registry settings would.
int RunScript(const std::string& folder, const std::string& scriptName, const char* argument,
              const std::string& record, DWORD creationFlags = 0,
              const std::string& switches = "") {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  ScopedHandle nul(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr));
  if (!nul.IsValid()) return -1;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.Get();
  PROCESS_INFORMATION process = {};
  std::string commandLine = "cmd.exe " + switches + (switches.empty() ? "" : " ") + "/c " +
                            scriptName + " " + argument;
  SetEnvironmentVariableA("VARDECK_HOLDPID_RECORD", record.c_str());
  const BOOL started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                                      creationFlags, nullptr, folder.c_str(), &startup, &process);
  SetEnvironmentVariableA("VARDECK_HOLDPID_RECORD", nullptr);
  nul.Close();
  if (!started) return -1;
  const ScopedHandle thread(process.hThread);
  const ScopedHandle child(process.hProcess);
  DWORD exitCode = static_cast<DWORD>(-1);
  if (WaitForSingleObject(child.Get(), 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(child.Get(), &exitCode);
  } else {
    TerminateProcess(child.Get(), 1);
  }
  return static_cast<int>(exitCode);
}

// Existence and writing through the ANSI functions, which take every name
// of the ANSI code page as the launcher does (std::filesystem would read
// the bytes as UTF-8).
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteAnsiFile(const std::string& path, const std::string& text) {
  const ScopedHandle file(
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(file.IsValid()) << path;
  DWORD written = 0;
  WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Unpacks as the launcher does: each file's folders through MakePath, the
// first file the stand-in holdpid, the others a few bytes, and each file's
// line in the script.
void UnpackAsTheLauncher(const std::vector<std::string>& files, CreatedFolderList& folders,
                         CleanupScript& writer) {
  for (const std::string& file : files) {
    const std::string folder = file.substr(0, file.rfind('\\'));
    ASSERT_EQ(MakePath(folder.c_str(), &folders), 0) << folder;
    if (file == files.front()) {
      ASSERT_TRUE(CopyFileA(HoldpidStub().c_str(), file.c_str(), FALSE)) << HoldpidStub();
    } else {
      WriteAnsiFile(file, "payload");
    }
    writer.WriteFileLine(file.c_str());
  }
}

// Writes a script for a run below temporaryFolder (which exists) the way the
// launcher writes it, unpacking the stand-in holdpid and one file per entry
// name (names may have folders), then runs it as mode says and checks that
// everything, the script included, is gone and holdpid got the process id.
void ExpectScriptCleansUp(const std::string& temporaryFolder,
                          const std::vector<std::string>& entryNames, const StartMode& mode) {
  SCOPED_TRACE(mode.name);
  TempFolder records("vardeck holdpid record ");
  const std::string record = records.path + "\\args.txt";

  // Names and head as the launcher makes them, before anything is unpacked.
  const RvString literal = DoublePercentSigns(temporaryFolder.c_str());
  const RvString script = MakeUniqueName(literal + "\\%d.bat");
  const RvString work = MakeUniqueName(literal + "\\VDKSetup%d") + "\\";
  ASSERT_STREQ(script, (temporaryFolder + "\\0.bat").c_str());
  ASSERT_STREQ(work, (temporaryFolder + "\\VDKSetup0\\").c_str());
  // The launcher creates the work folder as soon as it is named.
  CreatedFolderList folders;
  std::string workFolder(work);
  workFolder.pop_back();
  ASSERT_EQ(MakePath(workFolder.c_str(), &folders), 0);
  CleanupScript writer;
  writer.Open(script);
  writer.WriteHead(work);

  // Unpacking: folders through MakePath, then each file and its line.
  const std::string w(work);
  std::vector<std::string> files = {w + "holdpid.exe"};
  for (const std::string& name : entryNames) files.push_back(w + name);
  ASSERT_NO_FATAL_FAILURE(UnpackAsTheLauncher(files, folders, writer));
  writer.WriteFolderLines(folders);
  writer.WriteClosingLine();
  writer.Close();
  for (const std::string& file : files) ASSERT_TRUE(Exists(file)) << file;

  EXPECT_EQ(RunScript(temporaryFolder, "0.bat", "4242", record, mode.flags), 0);

  // holdpid ran from the work directory with the process id.
  EXPECT_EQ(ReadTextFile(record), "4242\n");
  for (const std::string& file : files) EXPECT_FALSE(Exists(file)) << file;
  for (const RvString& folder : folders) {
    EXPECT_FALSE(Exists(static_cast<const char*>(folder))) << static_cast<const char*>(folder);
  }
  EXPECT_FALSE(Exists(static_cast<const char*>(script))) << "script left behind";
}

// Folders and files with blanks, ampersands and percent signs, which the
// quotation marks and the doubled percent signs keep literal.
TEST(CleanupScriptRun, DeletesEverythingListedAndItself) {
  const char* folderNames[] = {
      "vardeck cleanup ",
      "vardeck & 50% %PATH% %1 x ",
  };
  for (const char* folderName : folderNames) {
    SCOPED_TRACE(folderName);
    TempFolder temp(folderName);
    ExpectScriptCleansUp(temp.path,
                         {"Zelstart.exe", "Data\\a & b.txt", "Data\\100%.dat",
                          "Data\\Sub dir\\%PATH%.txt"},
                         StartModes[0]);
    EXPECT_TRUE(fs::is_empty(temp.host));
  }
}

// What a probe batch shows of the interpreter's settings when it is
// started with switches: whether delayed expansion and command extensions
// are on.
struct Settings {
  bool delayedExpansion;
  bool extensions;
};
Settings ProbeSettings(const std::string& switches) {
  TempFolder probe("vardeck probe ");
  // "!X!" is expanded only with delayed expansion on; "set /a" computes
  // only with command extensions on.
  WriteAnsiFile(probe.path + "\\probe.bat",
                "set X=1\r\necho [!X!] > expansion.txt\r\nset /a Y=2+3 >nul\r\n"
                "echo [%Y%] > extensions.txt\r\n");
  SetEnvironmentVariableA("Y", nullptr);
  RunScript(probe.path, "probe.bat", "", probe.path + "\\unused.txt", 0, switches);
  const std::string expansion = ReadTextFile(probe.path + "\\expansion.txt");
  const std::string extensions = ReadTextFile(probe.path + "\\extensions.txt");
  return {expansion.rfind("[1]", 0) == 0, extensions.rfind("[5]", 0) == 0};
}

// The script of a run in a run folder, as the launcher writes it, run under
// every setting of the interpreter that a user's registry can give it:
// delayed expansion on, command extensions off, both, and the script as an
// interpreter with extensions off reads it (its first line,
// "setlocal DisableDelayedExpansion", then has no effect, so it is left
// out), each checked first by a probe (an interpreter that ignores /v:on
// fails the test). Entry names hold percent signs and carets, which both
// settings could change: the script deletes exactly the run's files, the
// copy under its fixed name included, and the run folder, and nothing of the
// decoy outside it that a line with its percent signs expanded would name.
// Names with "!" never reach a line (see CleanupScriptLines and the
// launcher's end-to-end run of a setup renamed "Setup!P!.exe").
TEST(CleanupScriptRun, NoSettingOfTheInterpreterChangesWhatItDeletes) {
  struct Setting {
    const char* name;
    const char* switches;
    bool setlocalIgnored;
  };
  const Setting settings[] = {
      {"as the front end starts it", "/d /e:on /v:off", false},
      {"delayed expansion on", "/d /v:on", false},
      {"extensions off", "/d /e:off", false},
      {"delayed expansion on, extensions off", "/d /v:on /e:off", false},
      {"delayed expansion on, setlocal's arguments ignored", "/d /v:on", true},
  };
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    const std::string switches = setting.switches;
    const Settings probed = ProbeSettings(switches);
    EXPECT_EQ(probed.delayedExpansion, switches.find("/v:on") != std::string::npos)
        << "the interpreter did not take " << switches;
    if (switches.find("/e:off") != std::string::npos && probed.extensions) {
      // Wine's cmd (8.0) ignores /e:off; the row with setlocal ignored reads
      // the script as an interpreter with extensions off would.
      std::printf("note: the interpreter ignores /e:off (%s)\n", setting.name);
    }

    TempFolder temp("vardeck settings 50% ^ & ");
    TempFolder records("vardeck holdpid record ");
    const std::string record = records.path + "\\args.txt";
    const std::string decoy = temp.path + "\\decoy.txt";
    WriteAnsiFile(decoy, "decoy");
    // What "%P%" in a name would become if its percent signs were not kept.
    SetEnvironmentVariableA("P", "..\\..\\..\\decoy");

    // The run folder as the launcher lays it out.
    const std::string home = temp.path + "\\VDK0123\\";
    const std::string work = home + "VDKSetup0\\";
    const std::string frontEndTemp = home + "Temp";
    const std::string copy = home + ResourceCopyName;
    ASSERT_TRUE(CreateDirectoryA(home.c_str(), nullptr));
    WriteAnsiFile(temp.path + "\\VDK0123.bat", "");  // the parking name
    ASSERT_TRUE(CreateDirectoryA(frontEndTemp.c_str(), nullptr));
    WriteAnsiFile(frontEndTemp + "\\left by the front end.tmp", "x");
    WriteAnsiFile(copy, "MZ the launcher's copy");
    CreatedFolderList folders;
    CleanupScript writer;
    writer.Open((home + "0.bat").c_str());
    writer.WriteHead(work.c_str());
    const std::vector<std::string> files = {work + "holdpid.exe", work + "Data\\%P%.txt",
                                            work + "Data\\100% ^x^ (1).txt",
                                            work + "Sub dir & co\\a^^b;c,d=e %%.txt"};
    ASSERT_NO_FATAL_FAILURE(UnpackAsTheLauncher(files, folders, writer));
    writer.WriteFolderLines(folders);
    // As the run gives them: newest first, the copy, then the front end's
    // folder.
    writer.WriteRunFolderClosingLines({{copy.c_str(), false}, {frontEndTemp.c_str(), true}},
                                      home.c_str());
    writer.Close();
    std::string text = ReadTextFile(home + "0.bat");
    EXPECT_EQ(text.find('!'), std::string::npos) << text;
    if (setting.setlocalIgnored) {
      const std::string first = "setlocal DisableDelayedExpansion\r\n";
      ASSERT_EQ(text.compare(0, first.size(), first), 0) << text;
      WriteAnsiFile(home + "0.bat", text.substr(first.size()));
    }

    // From the folder above the run folder, as the front end starts it.
    RunScript(temp.path, "\"VDK0123\\0.bat\"", "4242", record, CREATE_NO_WINDOW, switches);
    SetEnvironmentVariableA("P", nullptr);
    EXPECT_EQ(ReadTextFile(record), "4242\n");
    for (int i = 0; i < 100 && Exists(home); ++i) Sleep(50);  // cmd lets go of the batch
    EXPECT_FALSE(Exists(home)) << "the run folder stayed";
    EXPECT_FALSE(Exists(temp.path + "\\VDK0123.bat")) << "the parked script stayed";
    EXPECT_EQ(ReadTextFile(decoy), "decoy") << "the decoy was deleted";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.host)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"decoy.txt"});
  }
}

// Letters outside ASCII in the temporary folder and in entry names, among
// them the euro sign and the ligature OE that the OEM code pages 437 and 850
// lack: the script reads them right however the interpreter is started (the
// test runs in each of the languages' locales; see CMakeLists.txt).
TEST(CleanupScriptRun, NamesOutsideAsciiInEveryStartMode) {
  // Windows-1252: e acute, u umlaut, sharp s, AE, euro sign, OE.
  const std::string letters = "\xE9\xFC\xDF\xC6\x80\x8C";
  for (const StartMode& mode : StartModes) {
    TempFolder temp("vardeck ");
    const std::string user = temp.path + "\\Jos\xE9 M\xFCller " + letters;
    ASSERT_TRUE(CreateDirectoryA(user.c_str(), nullptr));
    ExpectScriptCleansUp(user,
                         {"Zelstart.exe", "caf\xE9.txt", "Stra\xDF" "e\\\xC6rger " + letters + ".txt",
                          "Stra\xDF" "e\\\x80 100%.dat", "\x8C" "uvre\\\xFC\\" + letters},
                         mode);
    EXPECT_TRUE(IsEmptyFolder(user)) << mode.name;
    // A console of its own is served by a process that starts in the
    // interpreter's folder and may outlive it by a moment.
    for (int i = 0; i < 100 && !RemoveDirectoryA(user.c_str()); ++i) Sleep(50);
  }
}

}  // namespace
