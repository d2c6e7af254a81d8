// End-to-end runs of the real launcher about what an elevated run leaves to
// others: the names that its cleanup touches outside the run folder, the
// front end's temporary folder, the file it copies, the mutex that a
// program of the user may hold, and the run folders of earlier runs that a
// later run removes (or must leave alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
#include "tests/launcher/e2e_launchers_win32.h"
#include "tests/launcher/e2e_windows_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

using namespace e2e;

const char DamagedText[] =
    "Setup could not prepare its files.\nThe setup file is damaged. Please download it again.";

// The cases here open front ends: one that a failed check left open (under
// either title used below) is closed at the end, so that it does not make
// the next case's launcher give way.
// Its cleanup is waited for too, so that the next case starts with the
// run folders there were before this one.
class CleanupEndTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    before_ = RunFolders();
  }
  void TearDown() override {
    WindowQuery renamedFrontEnd = FrontEndQuery();
    renamedFrontEnd.title = "Vardeck Setup (first)";
    if (HWND renamed = FirstMatchingWindow(renamedFrontEnd)) {
      SetWindowTextA(renamed, "Vardeck Setup");
    }
    bool closed = false;
    while (CloseFrontEnd()) closed = true;
    const DWORD start = GetTickCount();
    auto left = [this] {
      for (const std::string& name : RunFolders()) {
        if (std::find(before_.begin(), before_.end(), name) == before_.end()) return true;
      }
      return false;
    };
    while (closed && left() && GetTickCount() - start < 30000) PumpFor(50);
  }

 private:
  std::vector<std::string> before_;
};

// The parking names (a run folder's path and ".bat") in the system's
// temporary folder, sorted.
std::vector<std::string> ParkingNames() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  const ScopedFindHandle find(
      FindFirstFileA((SystemTemporaryFolder() + "VDK*.bat").c_str(), &data));
  if (!find.IsValid()) return names;
  do names.push_back(data.cFileName);
  while (FindNextFileA(find.Get(), &data));
  std::sort(names.begin(), names.end());
  return names;
}

// The value of a "NAME: value" line of the front end's report.
std::string ReportLine(const std::string& report, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const std::size_t at = report.find(key);
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + key.size();
  return report.substr(start, report.find("\r\n", start) - start);
}

// The one name the script touches outside the run folder is its parking
// name, which the run creates itself before the run folder's name is handed
// out. Something planted there first (a file, a folder) makes the run give
// up that run folder for another; the planted thing stays as it was, and
// the cleanup leaves nothing else.
TEST_F(CleanupEndTest, ParkingNameTakenFirstIsLeftAloneAndTheCleanupLeavesNothing) {
  const std::vector<std::string> parkedBefore = ParkingNames();
  for (const char* seam : {"plant-parking-file", "plant-parking-folder"}) {
    SCOPED_TRACE(seam);
    ScopedTempFolder temporary, reports;
    const std::string report = reports.folder() + "report.txt";
    LauncherRun run(temporary.folder(), "", SeamsLauncherPath(),
                    {"VARDECK_DEMO_REPORT=" + report, std::string("VARDECK_TEST_SEAM=") + seam});
    ASSERT_TRUE(run.started());
    FrontEnd front = WaitForFrontEnd(30000);
    ASSERT_NE(front.window, nullptr) << "the front end did not start";
    EXPECT_EQ(run.WaitForExit(), 0u);
    std::vector<std::string> planted;
    for (const std::string& name : ParkingNames()) {
      if (std::find(parkedBefore.begin(), parkedBefore.end(), name) == parkedBefore.end()) {
        planted.push_back(name);
      }
    }
    ASSERT_EQ(planted.size(), 2u) << "the planted name and the run's own";
    const std::string home = FolderOf(ScriptOfReport(WaitForReport(report)));
    const std::string own = home.substr(SystemTemporaryFolder().size(),
                                        home.size() - SystemTemporaryFolder().size() - 1) +
                            ".bat";
    const std::string plantedName = planted[0] == own ? planted[1] : planted[0];
    ASSERT_NE(plantedName, own);
    const std::string plantedPath = SystemTemporaryFolder() + plantedName;
    // The planted thing's own run folder was given up again.
    EXPECT_FALSE(Exists(plantedPath.substr(0, plantedPath.size() - 4)));

    CloseFrontEnd();
    const DWORD start = GetTickCount();
    while ((!NamesIn(temporary.folder()).empty() || Exists(home) ||
            Exists(SystemTemporaryFolder() + own)) &&
           GetTickCount() - start < 30000) {
      PumpFor(50);
    }
    EXPECT_TRUE(NamesIn(temporary.folder()).empty());
    EXPECT_FALSE(Exists(home)) << "the run folder stayed behind";
    EXPECT_FALSE(Exists(SystemTemporaryFolder() + own)) << "the parked script stayed behind";
    if (std::string(seam) == "plant-parking-file") {
      EXPECT_EQ(ReadWholeFile(plantedPath), "planted\r\n") << "the planted file was changed";
      EXPECT_TRUE(DeleteFileA(plantedPath.c_str()));
    } else {
      EXPECT_TRUE(NamesIn(plantedPath + "\\").empty()) << "the script went into the folder";
      EXPECT_TRUE(RemoveDirectoryA(plantedPath.c_str()));
    }
  }
}

// The elevated front end gets TEMP and TMP in the run folder; whatever it
// leaves there goes with the cleanup.
TEST_F(CleanupEndTest, FrontEndsTemporaryFolderIsInTheRunFolderAndGoesWithTheCleanup) {
  ScopedTempFolder temporary, reports;
  const std::string report = reports.folder() + "report.txt";
  LauncherRun run(temporary.folder(), "", LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
  ASSERT_TRUE(run.started());
  FrontEnd front = WaitForFrontEnd(30000);
  ASSERT_NE(front.window, nullptr) << "the front end did not start";
  const std::string received = WaitForReport(report);
  const std::string home = FolderOf(ScriptOfReport(received));
  ASSERT_EQ(home.compare(0, SystemTemporaryFolder().size(), SystemTemporaryFolder()), 0) << home;
  EXPECT_EQ(ReportLine(received, "TEMP"), home + "Temp") << received;
  EXPECT_EQ(ReportLine(received, "TMP"), home + "Temp") << received;
  EXPECT_EQ(run.WaitForExit(), 0u);
  // What a front end and its children might leave in "temp".
  ASSERT_TRUE(CreateDirectoryA((home + "Temp\\sub").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(home + "Temp\\sub\\left.tmp", "x"));
  ASSERT_TRUE(WriteWholeFile(home + "Temp\\left.tmp", "x"));
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder())) << "a run folder stays";
}

// The file under the launcher's name is swapped before the launcher can
// open it (the running image renamed away, another file put in its place):
// the run is refused, whatever differs.
TEST_F(CleanupEndTest, SwappedRunningImageIsRefused) {
  const std::string original = ReadWholeFile(LauncherPath());
  ASSERT_GT(original.size(), 0x2000u);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(original.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(original.data() + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
  auto middleOf = [&](const char* name) -> std::size_t {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      if (std::strncmp(reinterpret_cast<const char*>(sections[i].Name), name, 8) == 0) {
        return sections[i].PointerToRawData + sections[i].Misc.VirtualSize / 2;
      }
    }
    return 0;
  };
  auto flipped = [&original](std::size_t at) {
    std::string bytes = original;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  ASSERT_NE(middleOf(".text"), 0u);
  ASSERT_NE(middleOf(".reloc"), 0u);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"other code", flipped(middleOf(".text"))},
      {"other relocations", flipped(middleOf(".reloc"))},
      {"1 KiB appended", original + std::string(1024, 'A')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempFolder download, temporary;
    const std::string launcher = download.folder() + "VardeckSetup.exe";
    ASSERT_TRUE(WriteWholeFile(launcher, original));
    LauncherRun run(temporary.folder(), "", launcher, {}, "", CREATE_SUSPENDED);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(MoveFileA(launcher.c_str(), (download.folder() + "renamed away.exe").c_str()));
    ASSERT_TRUE(WriteWholeFile(launcher, c.bytes));
    run.Resume();
    HWND box = WaitForMessageBox(run, 30000);
    ASSERT_NE(box, nullptr) << "no message box; exit code " << run.WaitForExit(0);
    const DialogControls children = ControlsOf(box);
    EXPECT_EQ(children.text, DamagedText);
    EXPECT_EQ(FirstMatchingWindow(FrontEndQuery()), nullptr)
        << "the front end got the swapped file";
    EXPECT_TRUE(NoRunFolderLeft()) << "a run folder stays";
    ASSERT_EQ(children.buttons.size(), 1u);
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(children.buttons[0]));
    EXPECT_EQ(run.WaitForExit(), 2u);
    EXPECT_TRUE(IsEmptyFolder(temporary.folder()));
  }
}

// A program of the user that holds the run's mutex first never makes the
// launcher end with 0 having done nothing: the launcher waits for it a
// bounded time and then runs. (Where the mutex cannot even be opened, the
// launcher runs at once; Wine checks no access rights, so that case shows
// only on Windows.)
TEST_F(CleanupEndTest, MutexSquatterNeverMakesTheLauncherEndWithNothingDone) {
  for (BOOL owned : {TRUE, FALSE}) {
    SCOPED_TRACE(owned ? "owned by the squatter" : "created and not owned");
    const ScopedHandle squatter(CreateMutexA(nullptr, owned, "Local\\VardeckSetupRun"));
    ASSERT_TRUE(squatter.IsValid());
    ScopedTempFolder temporary;
    LauncherRun run(temporary.folder());
    ASSERT_TRUE(run.started());
    FrontEnd front = WaitForFrontEnd(60000);
    EXPECT_NE(front.window, nullptr) << "the launcher gave way to the squatter; exit code "
                                     << run.WaitForExit(0);
    EXPECT_EQ(run.WaitForExit(), 0u);
    if (front.window != nullptr) {
      EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
    }
    if (owned) ReleaseMutex(squatter.Get());
  }
}

// A launcher that shows its failure message has let go of the run's mutex:
// a second start meanwhile runs (it would otherwise bring the first one's
// splash forward and give way).
TEST_F(CleanupEndTest, SecondStartWhileTheFirstShowsItsFailureMessageRuns) {
  ScopedTempFolder folder, firstTemporary, secondTemporary;
  // A byte inside the first entry's compressed data of QUILLET.
  const std::string damaged = DamagedLauncher(folder.folder(), "QUILLET", 4 + 6);
  ASSERT_FALSE(damaged.empty());
  LauncherRun first(firstTemporary.folder(), "", damaged);
  ASSERT_TRUE(first.started());
  HWND box = WaitForMessageBox(first, 30000);
  ASSERT_NE(box, nullptr) << "no failure message";

  LauncherRun second(secondTemporary.folder());
  ASSERT_TRUE(second.started());
  FrontEnd front = WaitForFrontEnd(30000);
  EXPECT_NE(front.window, nullptr) << "the second start gave way; exit code "
                                   << second.WaitForExit(0);
  if (front.window != nullptr) {
    EXPECT_EQ(second.WaitForExit(), 0u);
    EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(secondTemporary.folder()));
  }
  const DialogControls children = ControlsOf(box);
  ASSERT_EQ(children.buttons.size(), 1u);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(children.buttons[0]));
  EXPECT_EQ(first.WaitForExit(), 2u);
}

// A launcher killed while it copies itself or while it unpacks leaves its
// run folder (and a part of the copy); the next elevated run removes it,
// with its parking name, before it hands off.
TEST_F(CleanupEndTest, KilledLaunchersRunFolderIsRemovedByTheNextRun) {
  for (const char* seam : {"hold-copy", "hold-unpacking"}) {
    SCOPED_TRACE(seam);
    runFoldersBefore = RunFolders();
    const std::vector<std::string> held = KillHeldRun(seam);
    ASSERT_FALSE(held.empty());
    const std::string killed = held[0];
    ASSERT_TRUE(Exists(killed)) << "the killed run left nothing to remove";
    const std::string parked = killed.substr(0, killed.size() - 1) + ".bat";
    EXPECT_TRUE(Exists(parked));

    ScopedTempFolder temporary;
    LauncherRun next(temporary.folder());
    ASSERT_TRUE(next.started());
    FrontEnd front = WaitForFrontEnd(30000);
    ASSERT_NE(front.window, nullptr) << "the next run did not start its front end";
    EXPECT_FALSE(Exists(killed)) << "the killed run's folder stays";
    EXPECT_FALSE(Exists(parked)) << "the killed run's parking name stays";
    EXPECT_EQ(next.WaitForExit(), 0u);
    EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
  }
}

// The run folder of a front end that still runs survives a second run,
// whole: only the folders whose every process has ended are removed.
TEST_F(CleanupEndTest, LiveFrontEndsRunFolderSurvivesASecondRun) {
  ScopedTempFolder firstTemporary, secondTemporary, reports;
  const std::string report = reports.folder() + "first.txt";
  LauncherRun first(firstTemporary.folder(), "", LauncherPath(),
                    {"VARDECK_DEMO_REPORT=" + report});
  ASSERT_TRUE(first.started());
  FrontEnd firstFront = WaitForFrontEnd(30000);
  ASSERT_NE(firstFront.window, nullptr);
  EXPECT_EQ(first.WaitForExit(), 0u);
  const std::string home = FolderOf(ScriptOfReport(WaitForReport(report)));
  std::vector<std::string> before, beforeFolders;
  ListTree(home, "", before, beforeFolders);
  ASSERT_FALSE(before.empty());
  // The second start would give way to the open setup window: the first
  // front end's window is renamed for the time of the second run, so that
  // the second run does run beside it.
  ASSERT_TRUE(SetWindowTextA(firstFront.window, "Vardeck Setup (first)"));
  {
    LauncherRun second(secondTemporary.folder());
    ASSERT_TRUE(second.started());
    FrontEnd secondFront = WaitForFrontEnd(30000);
    ASSERT_NE(secondFront.window, nullptr) << "the second run did not start its front end";
    EXPECT_EQ(second.WaitForExit(), 0u);
    std::vector<std::string> after, afterFolders;
    ListTree(home, "", after, afterFolders);
    EXPECT_EQ(after, before) << "the second run touched the live front end's folder";
    EXPECT_EQ(afterFolders, beforeFolders);
    CloseFrontEnd();
    const DWORD start = GetTickCount();
    while (!NamesIn(secondTemporary.folder()).empty() && GetTickCount() - start < 30000) {
      PumpFor(50);
    }
  }
  ASSERT_TRUE(SetWindowTextA(firstFront.window, "Vardeck Setup"));
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(firstTemporary.folder()));
}

// A folder of the run folder's form, planted with a record that says its
// processes have ended, holding links to a file and a folder outside
// (tests/launcher/e2e-planted-links.sh makes them as Unix links, which a
// Windows program under Wine cannot make, and names the folder and the
// outside folder in VARDECK_E2E_PLANTED_LINKS as "<folder name>|<outside
// folder>"), and a hard link to an outside file, added here: what they
// point to is left untouched. Under Wine every deletion through a Unix link
// reaches what it points to, so the sweep leaves such a link (and with it
// the folder and its record) where it is; the hard link is a name of its
// own, which goes.
TEST_F(CleanupEndTest, PlantedRunFolderWithLinksLeavesWhatTheyPointToUntouched) {
  const std::string planted = EnvironmentValue("VARDECK_E2E_PLANTED_LINKS");
  if (planted.empty()) GTEST_SKIP() << "needs planted links (e2e-planted-links.sh)";
  const std::string name = planted.substr(0, planted.find('|'));
  const std::string outside = WindowsPath(planted.substr(planted.find('|') + 1)) + "\\";
  const std::string folder = SystemTemporaryFolder() + name + "\\";
  ASSERT_TRUE(Exists(folder + "run.txt"));
  ASSERT_TRUE(CreateHardLinkA((folder + "hard-link.txt").c_str(),
                              (outside + "hard.txt").c_str(), nullptr))
      << GetLastError();

  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder());
  ASSERT_TRUE(run.started());
  FrontEnd front = WaitForFrontEnd(30000);
  ASSERT_NE(front.window, nullptr);
  EXPECT_EQ(run.WaitForExit(), 0u);
  // The sweep has run (before the hand-off): the planted folder's own
  // names are gone, the links' targets are as they were, and the record
  // stays with the links that stay (it goes only after everything else).
  EXPECT_FALSE(Exists(folder + "hard-link.txt")) << "the planted folder was not swept";
  EXPECT_TRUE(Exists(folder + "run.txt")) << "the record went before the rest";
  EXPECT_EQ(ReadWholeFile(outside + "file.txt"), "keep\n");
  EXPECT_EQ(ReadWholeFile(outside + "hard.txt"), "keep\n");
  EXPECT_EQ(ReadWholeFile(outside + "dir\\inner.txt"), "keep\n");
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
  EXPECT_EQ(ReadWholeFile(outside + "file.txt"), "keep\n");
  EXPECT_EQ(ReadWholeFile(outside + "dir\\inner.txt"), "keep\n");
}

}  // namespace
