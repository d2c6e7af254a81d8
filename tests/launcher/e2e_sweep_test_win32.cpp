// End-to-end runs of the real launcher about the run folders that earlier
// runs left: a folder that a held file kept from its cleanup, a sweep that
// was killed part-way, and a sweep of many files during which the session
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/file_contents_win32.h"
#include "harness/folder_tree_win32.h"
#include "harness/front_end_win32.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_folders_win32.h"
#include "tests/launcher/e2e_front_end_win32.h"
#include "tests/launcher/e2e_processes_win32.h"
#include "tests/launcher/e2e_seam_hold_win32.h"
#include "tests/launcher/e2e_windows_win32.h"
#include "tests/launcher/planted_run_folder_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

using namespace e2e;

// Waits, servicing this thread's messages, until done() holds; false when
// it did not within timeoutMs (which only bounds a run that never gets
// there).
template <typename Done>
bool WaitUntil(Done done, DWORD timeoutMs = 120000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    PumpFor(50);
  }
  return true;
}

// A folder's parking name: its path without the backslash, and ".bat".
std::string ParkingNameOf(const std::string& folder) {
  return folder.substr(0, folder.size() - 1) + ".bat";
}

// A run of the shipped launcher up to its front end; its run folder.
std::string RunToFrontEnd(LauncherRun& run, const std::string& report,
                          DWORD timeoutMs = 60000) {
  if (!run.started()) return std::string();
  if (WaitForFrontEnd(timeoutMs).window == nullptr) return std::string();
  if (run.WaitForExit() != 0) return std::string();
  return FolderOf(ScriptOfReport(WaitForReport(report)));
}

// A file of the work folder held open without sharing deletion while the
// front end's cleanup runs: the cleanup cannot delete it, so the run folder
// stays, without its record (the closing line deletes it) and without its
// script (which moved itself out). The next run removes that folder, once
// the file is let go.
TEST_F(LauncherTest, FileHeldOpenDuringTheCleanupLeavesAFolderThatTheNextRunRemoves) {
  ScopedTempFolder temporary, reports;
  const std::string report = reports.folder() + "first.txt";
  std::string home;
  {
    LauncherRun run(temporary.folder(), "", LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
    home = RunToFrontEnd(run, report);
  }
  ASSERT_FALSE(home.empty()) << "the first run did not reach its front end";
  std::vector<std::string> files, folders;
  ListTree(home + "VDKSetup0\\", "", files, folders);
  const auto readme = std::find_if(files.begin(), files.end(), [](const std::string& file) {
    return file.find("Zelstart") == std::string::npos && file.find("holdpid") == std::string::npos;
  });
  ASSERT_NE(readme, files.end());
  const std::string held = home + "VDKSetup0\\" + *readme;
  ScopedHandle holder(CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.IsValid()) << held;

  CloseFrontEnd();
  // The cleanup has ended once its closing line has deleted the parked
  // script.
  EXPECT_TRUE(WaitUntil([&] { return !Exists(ParkingNameOf(home)) && !Exists(home + "0.bat"); }))
      << TreeListing(home);
  EXPECT_TRUE(Exists(held));
  EXPECT_FALSE(Exists(home + "run.txt")) << "the record went before the closing line";
  EXPECT_TRUE(Exists(home)) << "the held file did not keep the folder";
  holder.Close();

  ScopedTempFolder nextTemporary;
  const std::string nextReport = reports.folder() + "next.txt";
  LauncherRun next(nextTemporary.folder(), "", LauncherPath(),
                   {"VARDECK_DEMO_REPORT=" + nextReport});
  EXPECT_FALSE(RunToFrontEnd(next, nextReport).empty()) << "the next run did not hand off";
  EXPECT_FALSE(Exists(home)) << "the folder without its record stays:\n" << TreeListing(home);
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(nextTemporary.folder())) << RunFoldersLeft();
}

// A sweep killed part-way leaves what it had not removed, with the record
// (which goes last); the next run judges the folder again and removes it,
// and the killed sweeper's own folder with it.
TEST_F(LauncherTest, SweepKilledPartWayIsResumedByTheNextRun) {
  const std::vector<std::string> held = KillHeldRun("hold-unpacking");
  ASSERT_FALSE(held.empty());
  const std::string killed = held[0];
  const std::string before = TreeListing(killed);
  // Only the killed run's folder is there to be swept: the sweeper holds
  // inside it.
  const bool alone = NewRunFolders(runFoldersBefore).size() == 1 && runFoldersBefore.empty();
  const std::vector<std::string> added = KillHeldRun("hold-sweep", RunFolders());
  ASSERT_EQ(added.size(), 1u) << "the sweep was not held";
  const std::string sweeper = added[0];
  ASSERT_TRUE(Exists(killed));
  if (alone) {
    EXPECT_NE(TreeListing(killed), before) << "the sweep had removed nothing when it was killed";
  }
  EXPECT_TRUE(Exists(killed + "run.txt")) << "the record went before the rest";
  ASSERT_TRUE(Exists(sweeper + "run.txt"));

  ScopedTempFolder temporary, reports;
  const std::string report = reports.folder() + "report.txt";
  LauncherRun next(temporary.folder(), "", LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
  EXPECT_FALSE(RunToFrontEnd(next, report).empty()) << "the next run did not hand off";
  EXPECT_FALSE(Exists(killed)) << TreeListing(killed);
  EXPECT_FALSE(Exists(ParkingNameOf(killed)));
  EXPECT_FALSE(Exists(sweeper)) << TreeListing(sweeper);
  EXPECT_FALSE(Exists(ParkingNameOf(sweeper)));
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder())) << RunFoldersLeft();
}

// A process that has ended: its record line, "<kind> <id> <start time>";
// empty when none could be started.
std::string EndedProcessLine(char kind) {
  const planted::EndedProcess ended = planted::StartAndEnd();
  if (ended.id == 0) return std::string();
  char line[64];
  std::snprintf(line, sizeof line, "%c %lu %08lx%08lx\r\n", kind,
                static_cast<unsigned long>(ended.id),
                static_cast<unsigned long>(ended.startTime >> 32),
                static_cast<unsigned long>(ended.startTime & 0xFFFFFFFFu));
  return line;
}

// A run folder's name that no run draws: "VDK", the test's own id and the
// time, then a pattern (tag tells two of one test apart).
std::string PlantedName(char tag) {
  char name[64];
  std::snprintf(name, sizeof name, "VDK%08lx%08lx5eed5eed5eed5ee%c",
                static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long>(GetTickCount()), tag);
  return name;
}

// The cleanup of an earlier run, still running: its run folder (every
// process of its record has ended, the front end included) holds the
// script that a command interpreter runs, waiting (holdpid) for a process
// that the test ends only after the launcher has run. Under Wine the
// interpreter keeps its batch open, which is what the sweep sees; the
// launcher leaves the folder whole, and the script's own lines then remove
// it, its record in its closing line.
TEST_F(LauncherTest, FolderWhoseCleanupIsRunningIsNotSwept) {
  std::string holdpid = WindowsPath(EnvironmentValue("VARDECK_WAITING_HOLDPID"));
  if (!holdpid.empty()) holdpid.pop_back();  // the path of a file, not a folder
  ASSERT_FALSE(holdpid.empty()) << "VARDECK_WAITING_HOLDPID is not set";
  const std::string record = EndedProcessLine('L') + "H 0 0000000000000000\r\n" +
                             EndedProcessLine('F');
  const std::string folder =
      planted::PlantRunFolder(SystemTemporaryFolder(), PlantedName('1'), record.c_str(),
                              {"VDKSetup0\\a.txt", "Temp\\left.tmp", "VardeckSetup.exe"});
  ASSERT_FALSE(folder.empty());
  const std::string runFolder = folder.substr(0, folder.size() - 1);
  ScopedTempFolder marks;
  const std::string quoted = "\"" + folder;
  const std::string steps = "move /y " + quoted + "0.bat\" \"" + runFolder + ".bat\" >nul & del " +
                            quoted + "run.txt\" & rmdir \"" + runFolder + "\" & del \"" +
                            runFolder + ".bat\"\r\n";
  const std::string rest = "del " + quoted + "VDKSetup0\\a.txt\"\r\n" + "rmdir " + quoted +
                           "VDKSetup0\"\r\n" + "del " + quoted + "VardeckSetup.exe\"\r\n" +
                           "rmdir /s /q " + quoted + "Temp\"\r\n" + "(goto) 2>nul & " + steps +
                           steps;
  planted::HeldScript script(folder + "0.bat", holdpid, marks.folder() + "started.txt", rest,
                             marks.folder());
  ASSERT_TRUE(script.WaitUntilStarted()) << "the script did not start";
  const std::string before = TreeListing(folder);

  ScopedTempFolder temporary, reports;
  const std::string report = reports.folder() + "report.txt";
  {
    LauncherRun run(temporary.folder(), "", LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
    EXPECT_FALSE(RunToFrontEnd(run, report).empty()) << "the run did not hand off";
  }
  EXPECT_EQ(TreeListing(folder), before) << "the folder of a running cleanup was swept";
  EXPECT_TRUE(Exists(runFolder + ".bat")) << "its parking name went";

  EXPECT_TRUE(script.LetGoAndWaitForEnd());
  EXPECT_FALSE(Exists(folder)) << TreeListing(folder);
  EXPECT_FALSE(Exists(runFolder + ".bat")) << "the parked script stays";
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder())) << RunFoldersLeft();
  if (Exists(folder)) RemoveTree(folder);
}

// A folder that a killed run left, planted here: its record names a
// launcher that has ended; it holds `files` files in folders of 1000.
std::string PlantKilledRun(int files) {
  const std::string record = EndedProcessLine('L');
  if (record.empty()) return std::string();
  const std::string folder =
      planted::PlantRunFolder(SystemTemporaryFolder(), PlantedName('0'), record.c_str(), {});
  if (folder.empty()) return std::string();
  CreateDirectoryA((folder + "VDKSetup0").c_str(), nullptr);
  for (int i = 0; i < files; ++i) {
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%sVDKSetup0\\%02d", folder.c_str(), i / 1000);
    if (i % 1000 == 0) CreateDirectoryA(path, nullptr);
    std::snprintf(path, sizeof path, "%sVDKSetup0\\%02d\\file%05d.txt", folder.c_str(), i / 1000,
                  i);
    const ScopedHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (!file.IsValid()) return std::string();
  }
  return folder;
}

// Two dead folders planted by e2e-planted-owner.sh (named in
// VARDECK_E2E_PLANTED_OWNER as "<other owner's>|<the run's owner's>"): the
// run removes only the one whose owner is the owner of its own new folder;
// the other, whatever its record says, is somebody else's and stays as it
// was.
TEST_F(LauncherTest, PlantedFolderOfAnotherOwnerIsLeftAlone) {
  const std::string planted = EnvironmentValue("VARDECK_E2E_PLANTED_OWNER");
  if (planted.empty()) GTEST_SKIP() << "needs planted folders (e2e-planted-owner.sh)";
  const std::string other = SystemTemporaryFolder() + planted.substr(0, planted.find('|')) + "\\";
  const std::string same = SystemTemporaryFolder() + planted.substr(planted.find('|') + 1) + "\\";
  ASSERT_TRUE(Exists(other + "run.txt"));
  ASSERT_TRUE(Exists(same + "run.txt"));
  const std::string before = TreeListing(other);
  ScopedTempFolder temporary, reports;
  const std::string report = reports.folder() + "report.txt";
  LauncherRun run(temporary.folder(), "", LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
  EXPECT_FALSE(RunToFrontEnd(run, report).empty()) << "the run did not hand off";
  EXPECT_FALSE(Exists(same)) << "the run's own owner's dead folder stays";
  EXPECT_EQ(TreeListing(other), before) << "another owner's folder was swept";
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder())) << RunFoldersLeft();
}

// A killed run's folder holding a tree 24 levels deep (deeper than any
// payload's) goes whole with the next run: the sweep has no depth limit.
TEST_F(LauncherTest, DeepTreeOfAKilledRunGoesWithTheNextRun) {
  const std::string planted = PlantKilledRun(0);
  ASSERT_FALSE(planted.empty()) << "the killed run's folder could not be planted";
  std::string deep = planted + "VDKSetup0\\";
  for (int level = 0; level < 24; ++level) {
    deep += "d\\";
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << deep;
    ASSERT_TRUE(WriteWholeFile(deep + "f.txt", "x"));
  }
  ScopedTempFolder temporary, reports;
  const std::string report = reports.folder() + "report.txt";
  LauncherRun next(temporary.folder(), "", LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
  EXPECT_FALSE(RunToFrontEnd(next, report).empty()) << "the next run did not hand off";
  EXPECT_FALSE(Exists(planted)) << TreeListing(planted);
  EXPECT_FALSE(Exists(ParkingNameOf(planted)));
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder())) << RunFoldersLeft();
  if (Exists(planted)) RemoveTree(planted);
}

// The end of the session while the launcher sweeps a killed run's folder
// of 20,000 files (the whole folder: the sweep's time budget lifted): the
// splash answers the question of the session's end at once, in the middle
// of the sweep, and the end itself undoes the run; the folder keeps its
// record. A start of the shipped launcher then reaches its front end
// whatever is left to sweep (it sweeps for a bounded time), never leaving
// the folder without its record, and a later sweep removes the rest.
TEST_F(LauncherTest, SessionEndDuringASweepOf20000FilesIsAnswered) {
  const std::string planted = PlantKilledRun(20000);
  ASSERT_FALSE(planted.empty()) << "the killed run's folder could not be planted";
  const std::vector<std::string> folders = RunFolders();
  ScopedTempFolder temporary;
  {
    LauncherRun run(temporary.folder(), "", SeamsLauncherPath(),
                    {"VARDECK_TEST_SEAM=mark-sweep,whole-sweep"});
    ASSERT_TRUE(run.started());
    SeamHold hold(run.processId());
    ASSERT_TRUE(hold.WaitUntilHeld(60000)) << "the sweep did not begin";
    HWND splash = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (splash = SplashOf(run.processId())) != nullptr; }, 30000));
    // The timeouts only bound a launcher that never answers.
    DWORD_PTR answer = 0;
    const DWORD sent = GetTickCount();
    ASSERT_NE(SendMessageTimeoutA(splash, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                  60000, &answer),
              0)
        << "WM_QUERYENDSESSION was not answered";
    std::printf("the splash answered the end of the session after %lu ms\n",
                static_cast<unsigned long>(GetTickCount() - sent));
    EXPECT_NE(answer, 0u) << "the splash refused the end of the session";
    EXPECT_TRUE(Exists(planted + "run.txt")) << "answered only once the sweep had ended";
    ASSERT_NE(SendMessageTimeoutA(splash, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                  60000, &answer),
              0)
        << "WM_ENDSESSION was not answered";
    EXPECT_EQ(run.WaitForExit(), 0u);
  }
  // The run's own folder went with the end of the session.
  const std::vector<std::string> added = NewRunFolders(folders);
  EXPECT_TRUE(added.empty()) << added.front();
  EXPECT_TRUE(IsEmptyFolder(temporary.folder()));
  EXPECT_TRUE(Exists(planted + "run.txt")) << "the record went before the rest";

  ScopedTempFolder reports;
  {
    ScopedTempFolder nextTemporary;
    const std::string report = reports.folder() + "next.txt";
    LauncherRun next(nextTemporary.folder(), "", LauncherPath(),
                     {"VARDECK_DEMO_REPORT=" + report});
    const DWORD start = GetTickCount();
    ASSERT_TRUE(next.started());
    ASSERT_NE(WaitForFrontEnd(60000).window, nullptr) << "the next run did not hand off";
    std::printf("the next start showed its front end after %lu ms\n",
                static_cast<unsigned long>(GetTickCount() - start));
    EXPECT_EQ(next.WaitForExit(), 0u);
    const std::string home = FolderOf(ScriptOfReport(WaitForReport(report)));
    ASSERT_FALSE(home.empty());
    EXPECT_TRUE(!Exists(planted) || Exists(planted + "run.txt"))
        << "the folder stays without its record";
    CloseFrontEnd();
    EXPECT_TRUE(WaitUntil([&] { return !Exists(home) && IsEmptyFolder(nextTemporary.folder()); }))
        << TreeListing(home);
  }
  {
    ScopedTempFolder lastTemporary;
    const std::string report = reports.folder() + "last.txt";
    LauncherRun last(lastTemporary.folder(), "", SeamsLauncherPath(),
                     {"VARDECK_DEMO_REPORT=" + report, "VARDECK_TEST_SEAM=whole-sweep"});
    EXPECT_FALSE(RunToFrontEnd(last, report, 600000).empty()) << "the last run did not hand off";
    EXPECT_FALSE(Exists(planted)) << "the sweep did not end";
    EXPECT_FALSE(Exists(ParkingNameOf(planted)));
    EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(lastTemporary.folder())) << RunFoldersLeft();
  }
  if (Exists(planted)) RemoveTree(planted);
}

}  // namespace
