// End-to-end runs of VardeckSetup.exe through the whole run: what is
// unpacked, the cleanup script, the hand-off to the front end, the final wait,
// names outside ASCII in every start mode of the script, and the executable
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
#include "tests/launcher/e2e_launchers_win32.h"
#include "tests/launcher/e2e_processes_win32.h"
#include "tests/launcher/e2e_seam_hold_win32.h"
#include "tests/launcher/e2e_windows_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

using namespace e2e;


// --- The whole run: unpacking, cleanup script, hand-off ----------------------

TEST_F(LauncherTest, NormalRunUnpacksWritesTheScriptAndHandsOff) {
  const std::string payload = WindowsPath(EnvironmentValue("VARDECK_PAYLOAD_DIR"));
  ASSERT_FALSE(payload.empty()) << "VARDECK_PAYLOAD_DIR is not set";
  ScopedTempFolder temporary;
  ScopedTempFolder reports;
  const std::string report = reports.folder() + "report.txt";
  // Arguments with blanks and quotation marks reach the front end unchanged.
  const std::string arguments = "/lang=de \"C:\\My Files\\x y\" a\"b\" 100%";
  LauncherRun run(temporary.folder(), arguments, LauncherPath(), {"VARDECK_DEMO_REPORT=" + report});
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
  // system's temporary folder, with the launcher's copy, the cleanup script,
  // the work folder, the front end's temporary folder and the run's record.
  EXPECT_TRUE(IsEmptyFolder(temporary.folder()));
  const std::string received = WaitForReport(report);
  const std::string script = ScriptOfReport(received);
  const std::string home = FolderOf(script);
  ASSERT_EQ(home.compare(0, SystemTemporaryFolder().size(), SystemTemporaryFolder()), 0) << home;
  const std::string homeName = home.substr(SystemTemporaryFolder().size());
  EXPECT_EQ(homeName.size(), 36u) << home;
  EXPECT_EQ(homeName.find_first_not_of("0123456789abcdef", 3), 35u) << home;
  // The copy has a fixed name, whatever the launcher's file is called (the
  // make-setup tests run setups named otherwise).
  const std::string launcherName = "VardeckSetup.exe";
  std::vector<std::string> expectedNames = {"0.bat", "Temp", "VDKSetup0", launcherName,
                                            "run.txt"};
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(NamesIn(home), expectedNames);
  EXPECT_EQ(RunFolders().size(), runFoldersBefore.size() + 1);
  const std::string work = home + "VDKSetup0\\";
  const std::string copy = home + launcherName;
  EXPECT_EQ(script, home + "0.bat");
  EXPECT_EQ(ReadWholeFile(copy), ReadWholeFile(LauncherPath())) << "the copy is not the launcher";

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
      EXPECT_EQ(ReadWholeFile(work + file), ReadWholeFile(payload + archive + "\\" + file))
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
  // itself last among them), the copy's line, the front end's temporary
  // folder's line (what the run made before the script, newest first), the
  // two closing lines that remove the record, the run folder and the
  // script.
  const std::string text = ReadWholeFile(script);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  const std::vector<std::string> lines = SplitLines(text);
  const std::size_t n = unpacked.size(), f = unpackedFolders.size() + 1;
  ASSERT_EQ(lines.size(), 8 + n + f) << text;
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
  EXPECT_EQ(lines[5 + n + f], "rmdir /s /q \"" + home + "Temp\"");
  const std::string runFolder = home.substr(0, home.size() - 1);
  const std::string steps = "move /y \"" + script + "\" \"" + runFolder + ".bat\" >nul & del \"" +
                            home + "run.txt\" & rmdir \"" + runFolder + "\" & del \"" + runFolder +
                            ".bat\"";
  EXPECT_EQ(lines[6 + n + f], "(goto) 2>nul & " + steps);
  EXPECT_EQ(lines.back(), steps);
  // The parking name exists from the run folder's creation on, and is the
  // run's own: an empty file.
  EXPECT_EQ(ReadWholeFile(runFolder + ".bat"), "");
  EXPECT_TRUE(Exists(runFolder + ".bat"));

  // A second start while the front end is open brings it forward and
  // writes nothing.
  {
    ScopedTempFolder other;
    LauncherRun second(other.folder());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.WaitForExit(), 0u);
    EXPECT_TRUE(IsEmptyFolder(other.folder()));
    EXPECT_EQ(RunFolders().size(), runFoldersBefore.size() + 1);
    EXPECT_TRUE(second.shown().classes().empty());
  }

  // Closing the front end runs the script (through Wine's cmd and holdpid),
  // which removes the run folder and leaves the temporary folder as it was.
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
}

TEST_F(LauncherTest, NetworkTemporaryFolderPutsTheRunUnderDriveC) {
  ScopedTempFolder reports;
  const std::string report = reports.folder() + "report.txt";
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
  EXPECT_TRUE(CloseFrontEnd());
  const DWORD start = GetTickCount();
  while (GetFileAttributesA(script.c_str()) != INVALID_FILE_ATTRIBUTES &&
         GetTickCount() - start < 30000) {
    PumpFor(50);
  }
  EXPECT_EQ(GetFileAttributesA(script.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(work.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(LauncherTest, MissingArchiveIsSkippedAndTheRestUnpacked) {
  const std::string launcher = SetupPath("no-image");
  ASSERT_FALSE(launcher.empty());
  ASSERT_TRUE(ArchiveOfLauncher("VDIMAGE", launcher).empty()) << "the archive is still there";
  ASSERT_FALSE(ArchiveOfLauncher("VDVERSION", launcher).empty());
  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder(), "", launcher);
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
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
}

// --- The front end: started by its full path, a failed start undone ----------

TEST_F(LauncherTest, FrontEndsPlantedBesideTheLauncherOrInItsStartFolderDoNotRun) {
  const std::string planted = ProgramPathFrom("VARDECK_PLANTED_FRONT_END");
  ASSERT_TRUE(Exists(planted)) << "VARDECK_PLANTED_FRONT_END: " << planted;
  // The launcher as a user downloaded it, with a "Zelstart.exe" beside it,
  // started from another folder that holds one too.
  ScopedTempFolder download, startFolder, temporary, reports;
  const std::string launcher = download.folder() + "VardeckSetup.exe";
  ASSERT_TRUE(CopyFileA(LauncherPath().c_str(), launcher.c_str(), FALSE));
  const std::string plantedFolders[] = {download.folder(), startFolder.folder()};
  for (const std::string& folder : plantedFolders) {
    ASSERT_TRUE(CopyFileA(planted.c_str(), (folder + "Zelstart.exe").c_str(), FALSE));
  }
  const std::string report = reports.folder() + "report.txt";
  LauncherRun run(temporary.folder(), "/x", launcher, {"VARDECK_DEMO_REPORT=" + report},
                  startFolder.folder());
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
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
}

// The launcher's file in its download folder is renamed away and another
// file put under its name while the front end runs: the front end reads its
// archives from the run folder's copy, which is still the launcher.
TEST_F(LauncherTest, LaunchersFileSwappedInTheDownloadFolderChangesNothingTheFrontEndReads) {
  ScopedTempFolder download, temporary, reports;
  const std::string launcher = download.folder() + "VardeckSetup.exe";
  const std::string report = reports.folder() + "report.txt";
  const FrontEnd front =
      RunCopyToFrontEnd("VardeckSetup.exe", download.folder(), temporary.folder(), report);
  ASSERT_NE(front.window, nullptr);
  const std::string original = ReadWholeFile(LauncherPath());

  ASSERT_TRUE(MoveFileA(launcher.c_str(), (download.folder() + "renamed.exe").c_str()));
  ASSERT_TRUE(WriteWholeFile(launcher, "MZ not the launcher"));
  const std::string received = WaitForReport(report);
  const std::string home = FolderOf(ScriptOfReport(received));
  const std::size_t at = received.find("ResourceFile=\"");
  ASSERT_NE(at, std::string::npos) << received;
  const std::string resourceFile =
      received.substr(at + 14, received.find('"', at + 14) - at - 14);
  EXPECT_EQ(resourceFile, home + "VardeckSetup.exe");
  EXPECT_NE(resourceFile, launcher);
  EXPECT_EQ(ReadWholeFile(resourceFile), original);
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
}

// --- After the hand-off: the final wait and a cleanup during it ---------------

// A user who cancels at once: the front end ends and its cleanup runs while
// the launcher still waits, which must not keep the work folder in use. The
// test build holds the launcher after its final wait (hold-final-wait) until
// the cleanup has ended, so the cleanup runs while the launcher lives,
// however long it takes.
TEST_F(LauncherTest, CleanupDuringTheFinalWaitLeavesNothing) {
  ScopedTempFolder temporary;
  LauncherRun run(temporary.folder(), "", SeamsLauncherPath(),
                  {"VARDECK_TEST_SEAM=short-final-wait,hold-final-wait"});
  ASSERT_TRUE(run.started());
  SeamHold hold(run.processId());
  FrontEnd front = WaitForFrontEnd(30000);
  ASSERT_NE(front.window, nullptr) << "the setup front end did not start";
  // The launcher is held once its final wait is over: its splash is gone.
  ASSERT_TRUE(hold.WaitUntilHeld(LauncherTimeoutMs)) << "the launcher did not end its final wait";
  EXPECT_EQ(SplashOf(run.processId()), nullptr) << "the splash stays";
  const std::string home = WaitForNewRunFolder(0);
  ASSERT_FALSE(home.empty()) << "no run folder";
  // The cleanup ends while the launcher is held: the run folder goes.
  EXPECT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()))
      << "the cleanup did not end:\n" << RunFoldersLeft();
  EXPECT_EQ(run.WaitForExit(0), STILL_ACTIVE) << "the hold did not keep the launcher";
  hold.Release();
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_TRUE(IsEmptyFolder(temporary.folder())) << TreeListing(temporary.folder());
  EXPECT_TRUE(NoRunFolderLeft()) << "the run folder stayed behind:\n" << RunFoldersLeft();
}

// Runs the cleanup script of a run (in temporaryFolder, ending in a
// backslash) as a user or a front end might: "cmd /c <script> <id>" in the
// script's folder with the given creation flags. Returns false when it could
// not be started or did not end in time.
bool RunCleanupScript(const std::string& script, DWORD processId, DWORD creationFlags) {
  const std::string folder = script.substr(0, script.rfind('\\') + 1);
  return RunToEnd("cmd.exe /c \"" + script.substr(folder.size()) + "\" " +
                      std::to_string(processId),
                  folder, creationFlags);
}

// The whole life cycle with letters outside ASCII (among them the euro sign
// and the ligature OE, which the OEM code pages lack) in the temporary
// folder and in entry names, the script run by the front end itself, from a
// console of its own and detached. Run in each language's locale (see
// CMakeLists.txt): afterwards the temporary folder is exactly as before.
TEST_F(LauncherTest, NamesOutsideAsciiAreCleanedUpInEveryStartMode) {
  const std::string letters = "\xE9\xFC\xDF\xC6\x80\x8C";  // Windows-1252
  // VDVERSION of the setups own-version and seams-own-version holds empty
  // files "version.txt", "caf\xE9 " + letters + ".txt", "Stra\xDF" "e\\\xC6rger.txt"
  // and "\x8C" "uvre\\\x80\\" + letters (e2e_payload.py).
  const std::string launcher = SetupPath("own-version");
  ASSERT_FALSE(launcher.empty());
  // Not elevated, the run lies in the temporary folder with those letters.
  const std::string notElevated = SetupPath("seams-own-version");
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
    ScopedTempFolder base;
    const std::string temporary = base.folder() + "Jos\xE9 M\xFCller " + letters + "\\";
    ASSERT_TRUE(CreateDirectoryA(temporary.c_str(), nullptr));
    // Something of the user's that must stay.
    const std::string own = temporary + "notes " + letters + ".txt";
    ASSERT_TRUE(ScopedHandle(CreateFileA(own.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                         nullptr)).IsValid());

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
      EXPECT_TRUE(CloseFrontEnd());
    } else {
      // The front end ends without starting the script; it is run here.
      ASSERT_TRUE(EndFrontEndWithoutCleanup());
      EXPECT_TRUE(RunCleanupScript(script, front.processId, mode.flags));
    }
    for (int i = 0; i < 300 && (Exists(script) || !NoRunFolderLeft()); ++i) PumpFor(100);
    std::vector<std::string> files, folders;
    ListTree(temporary, "", files, folders);
    EXPECT_EQ(files, std::vector<std::string>{"notes " + letters + ".txt"});
    EXPECT_TRUE(folders.empty()) << folders.front();
    EXPECT_TRUE(NoRunFolderLeft()) << RunFoldersLeft();
  }
}

// --- The executable itself -------------------------------------------------------

TEST_F(LauncherTest, ShippedLauncherCarriesNoTestSeams) {
  const std::string image = ReadWholeFile(LauncherPath());
  ASSERT_GT(image.size(), 4096u);
  EXPECT_EQ(image.find("VARDECK_TEST_SEAM"), std::string::npos);
  // The control: the seams build does carry them.
  EXPECT_NE(ReadWholeFile(SeamsLauncherPath()).find("VARDECK_TEST_SEAM"), std::string::npos);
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
