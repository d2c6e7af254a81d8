// A cleanup script written the way the launcher writes it, run by the
// platform's command interpreter with a process id argument: it runs holdpid
// from the work directory with that id, deletes every file and folder that it
// lists and at the end itself, also below a temporary folder whose path holds
// blanks, an ampersand and percent signs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/cleanup_script.h"
#include "launcher/work_folder.h"
#include "platform/rv_windows.h"
#include "tests/launcher/work_folder_temp_folder.h"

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

// Runs "cmd /c <script name> <argument>" in folder and returns its exit code,
// or -1 when it could not be started or did not end within a minute. The
// interpreter's output goes to NUL.
int RunScript(const std::string& folder, const std::string& scriptName, const char* argument,
              const std::string& record) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process = {};
  std::string commandLine = "cmd.exe /c " + scriptName + " " + argument;
  SetEnvironmentVariableA("VARDECK_HOLDPID_RECORD", record.c_str());
  const BOOL started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                      folder.c_str(), &startup, &process);
  SetEnvironmentVariableA("VARDECK_HOLDPID_RECORD", nullptr);
  CloseHandle(nul);
  if (!started) return -1;
  DWORD exitCode = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &exitCode);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}

TEST(CleanupScriptRun, DeletesEverythingListedAndItself) {
  const char* folderNames[] = {
      "vardeck cleanup ",
      "vardeck & 50% %PATH% %1 x ",
  };
  for (const char* folderName : folderNames) {
    SCOPED_TRACE(folderName);
    TempFolder temp(folderName);
    TempFolder records("vardeck holdpid record ");
    const std::string record = records.path + "\\args.txt";

    // Names and head as the launcher makes them, before anything is unpacked.
    const RvString script = MakeUniqueName(DoublePercentSigns(temp.path.c_str()) + "\\%d.bat");
    const RvString work = MakeUniqueName(DoublePercentSigns(temp.path.c_str()) + "\\VDKSetup%d") + "\\";
    ASSERT_STREQ(script, (temp.path + "\\0.bat").c_str());
    ASSERT_STREQ(work, (temp.path + "\\VDKSetup0\\").c_str());
    CleanupScript writer;
    writer.Open(script);
    writer.WriteHead(work);

    // Unpacking: folders through MakePath, then each file and its line.
    CreatedFolderList folders;
    const std::string w(work);
    const std::vector<std::string> files = {
        w + "holdpid.exe", w + "Zelstart.exe", w + "Data\\a & b.txt",
        w + "Data\\100%.dat", w + "Data\\Sub dir\\%PATH%.txt"};
    for (const std::string& file : files) {
      const std::string folder = file.substr(0, file.rfind('\\'));
      ASSERT_EQ(MakePath(folder.c_str(), &folders), 0) << folder;
      if (file == w + "holdpid.exe") {
        ASSERT_TRUE(CopyFileA(HoldpidStub().c_str(), file.c_str(), FALSE)) << HoldpidStub();
      } else {
        WriteTextFile(file, "payload");
      }
      writer.WriteFileLine(file.c_str());
    }
    ASSERT_EQ(folders.GetCount(), 3u);
    writer.WriteFolderLines(folders);
    writer.WriteClosingLine();
    writer.Close();
    for (const std::string& file : files) ASSERT_TRUE(fs::exists(HostPath(file))) << file;

    EXPECT_EQ(RunScript(temp.path, "0.bat", "4242", record), 0);

    // holdpid ran from the work directory with the process id.
    EXPECT_EQ(ReadTextFile(record), "4242\n");
    for (const std::string& file : files) EXPECT_FALSE(fs::exists(HostPath(file))) << file;
    for (const RvString& folder : folders) {
      EXPECT_FALSE(fs::exists(HostPath(static_cast<const char*>(folder))))
          << static_cast<const char*>(folder);
    }
    EXPECT_FALSE(fs::exists(HostPath(static_cast<const char*>(script)))) << "script left behind";
    EXPECT_TRUE(fs::is_empty(temp.host));
  }
}

}  // namespace
