// End-to-end runs of VardeckSetup.exe against other programs of the user:
// the work folder attacked while the launcher works, and names of the script
// and of the run folder taken first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness/file_contents_win32.h"
#include "harness/folder_tree_win32.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_folders_win32.h"
#include "tests/launcher/e2e_front_end_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

using namespace e2e;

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
      const ScopedHandle forDeletion(
          CreateFileA(folder_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (forDeletion.IsValid()) ++successes;
      const ScopedHandle script(CreateFileA(script_.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr));
      if (script.IsValid()) break;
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
  ScopedTempFolder temporary, reports;
  FolderAttacker attacker("", "", planted);
  std::thread attack([&attacker] { attacker.Run(); });
  const std::string report = reports.folder() + "report.txt";
  LauncherRun run(temporary.folder(), "", LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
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
  const std::vector<std::string> lines = SplitLines(ReadWholeFile(script));
  std::size_t files = 0;
  for (const std::string& line : lines) {
    // The copy's line names the run folder's own file.
    if (line.compare(0, 5, "del \"") != 0 || line == "del \"" + FolderOf(script) + "VardeckSetup.exe\"") {
      continue;
    }
    const std::string file = line.substr(5, line.size() - 6);
    EXPECT_EQ(file.compare(0, work.size() + 1, work + "\\"), 0) << line;
    EXPECT_TRUE(Exists(file)) << line;
    ++files;
  }
  EXPECT_GT(files, 0u);
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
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
    ScopedTempFolder temporary, reports;
    const std::string planted = temporary.folder() + "0.bat";
    if (!c.seams) {
      ASSERT_TRUE(WriteWholeFile(planted, c.plantedText)) << planted;
    }
    const std::string report = reports.folder() + "report.txt";
    std::vector<std::string> environment = {
        "VARDECK_DEMO_REPORT=" + report,
        c.seams ? "VARDECK_TEST_SEAM=plant-script,not-elevated,short-final-wait" : NotElevated};
    LauncherRun run(temporary.folder(), "", SeamsLauncherPath(), environment);
    ASSERT_TRUE(run.started());
    FrontEnd front = WaitForFrontEnd(30000);
    ASSERT_NE(front.window, nullptr) << "the front end did not start";
    EXPECT_EQ(run.WaitForExit(), 0u);
    EXPECT_EQ(ReadWholeFile(planted), c.plantedText) << "the planted file was changed";
    // The run's script has another name and is the run's own.
    const std::string received = WaitForReport(report);
    const std::size_t cleanUp = received.find("CleanUp=\"");
    ASSERT_NE(cleanUp, std::string::npos) << received;
    const std::string script =
        received.substr(cleanUp + 9, received.find('"', cleanUp + 9) - cleanUp - 9);
    EXPECT_NE(script, planted);
    EXPECT_EQ(script.compare(0, temporary.folder().size(), temporary.folder()), 0) << script;
    EXPECT_EQ(ReadWholeFile(script).compare(0, 34, "setlocal DisableDelayedExpansion\r\n"), 0);
    EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder(), {"0.bat"}))
        << "the cleanup must leave exactly the planted file";
    EXPECT_EQ(ReadWholeFile(planted), c.plantedText);
  }
}

// A run folder that someone made under the first name drawn (the seam
// plants one between the draw and the creation) is left alone: the run
// takes a fresh name, and its cleanup leaves the planted folder as it was.
TEST_F(LauncherTest, RunFolderNameTakenFirstIsLeftAloneAndAnotherDrawn) {
  ScopedTempFolder temporary, reports;
  const std::string report = reports.folder() + "report.txt";
  LauncherRun run(temporary.folder(), "", SeamsLauncherPath(),
                  {"VARDECK_DEMO_REPORT=" + report,
                   "VARDECK_TEST_SEAM=plant-run-folder,short-final-wait"});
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
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
  EXPECT_EQ(NamesIn(plantedFolder), std::vector<std::string>{"planted.txt"});
  RemoveTree(plantedFolder);
}

}  // namespace
