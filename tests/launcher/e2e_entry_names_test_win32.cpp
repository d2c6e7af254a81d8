// End-to-end runs of VardeckSetup.exe about the names the run writes: a
// setup file renamed with "!" in its name, whose cleanup then runs under a
// command interpreter with delayed expansion on, a temporary folder with a
// "!", and archives whose entries name one file twice (the same name, or a
// long name and its short alias).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/file_contents_win32.h"
#include "harness/folder_tree_win32.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "tests/archive/archive_builder.h"
#include "tests/launcher/e2e_failure_win32.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_folders_win32.h"
#include "tests/launcher/e2e_front_end_win32.h"
#include "tests/launcher/e2e_launchers_win32.h"
#include "tests/launcher/e2e_processes_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

using namespace e2e;

// Runs script (a full path) as "<system folder>\cmd.exe <switches> /c
// ""<run folder name>\0.bat" <id>"" from the folder above the script's own,
// with name=value added to the interpreter's environment. False when it
// could not be started or did not end in time.
bool RunCleanup(const std::string& script, const std::string& switches, DWORD processId,
                const char* name, const std::string& value) {
  char system[MAX_PATH];
  const UINT n = GetSystemDirectoryA(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  const std::string folder = FolderOf(script);             // the run folder, with its backslash
  const std::string above = FolderOf(folder.substr(0, folder.size() - 1));
  const std::string relative = script.substr(above.size());
  std::string commandLine = "\"" + std::string(system) + "\\cmd.exe\" " + switches + " /c \"\"" +
                            relative + "\" " + std::to_string(processId) + "\"";
  SetEnvironmentVariableA(name, value.c_str());
  const bool ended = RunToEnd(commandLine, above, CREATE_NO_WINDOW);
  SetEnvironmentVariableA(name, nullptr);
  return ended;
}

// A setup whose file the user renamed "Setup!P!.exe". Had the copy in the
// run folder kept that name, its line in the cleanup script would read
// del "<run folder>\Setup!P!.exe", and an interpreter with delayed
// expansion on, with P set to "\..\..\..\..\<victim's path without .exe>",
// would delete the victim instead. Wine's cmd honours /v:on but neither
// /e:off nor the registry's EnableExtensions, so the run where extensions
// are off is the script as such an interpreter reads it: its first line,
// "setlocal DisableDelayedExpansion", has no effect there and is left out.
// Either way the run folder goes whole and the victim stays.
TEST_F(LauncherTest, RenamedSetupWithExclamationMarksCleansUpOnlyItsOwnFiles) {
  struct Mode {
    const char* name;
    bool setlocalIgnored;
  };
  const Mode modes[] = {
      {"delayed expansion on", false},
      {"delayed expansion on, setlocal's arguments ignored (extensions off)", true},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    ScopedTempFolder download, temporary, reports, victims;
    const std::string victim = victims.folder() + "victim.exe";
    ASSERT_TRUE(WriteWholeFile(victim, "the user's own"));
    const std::string report = reports.folder() + "report.txt";
    const FrontEnd front =
        RunCopyToFrontEnd("Setup!P!.exe", download.folder(), temporary.folder(), report);
    ASSERT_NE(front.window, nullptr);
    const std::string received = WaitForReport(report);
    const std::string script = ScriptOfReport(received);
    const std::string home = FolderOf(script);
    ASSERT_FALSE(home.empty()) << received;
    EXPECT_NE(received.find("ResourceFile=\"" + home + "VardeckSetup.exe\""), std::string::npos)
        << received;

    // The front end ends without starting the script; it is run here.
    const ScopedHandle process(
        OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, front.processId));
    ASSERT_TRUE(process.IsValid());
    TerminateProcess(process.Get(), 0);
    WaitForSingleObject(process.Get(), 20000);

    std::string text = ReadWholeFile(script);
    EXPECT_EQ(text.find('!'), std::string::npos) << text;
    if (mode.setlocalIgnored) {
      const std::string first = "setlocal DisableDelayedExpansion\r\n";
      ASSERT_EQ(text.compare(0, first.size(), first), 0) << text;
      ASSERT_TRUE(WriteWholeFile(script, text.substr(first.size())));
    }
    // "<home>Setup" and as many ".." as it has levels below the drive's root.
    std::string up;
    for (char c : home) {
      if (c == '\\') up += "\\..";
    }
    const std::string p = up + victim.substr(2, victim.size() - 2 - 4);
    ASSERT_TRUE(RunCleanup(script, "/d /v:on", front.processId, "P", p));
    for (int i = 0; i < 300 && !NoRunFolderLeft(); ++i) PumpFor(100);
    EXPECT_TRUE(NoRunFolderLeft()) << RunFoldersLeft();
    EXPECT_EQ(ReadWholeFile(victim), "the user's own") << "the cleanup deleted " << victim;
    EXPECT_TRUE(IsEmptyFolder(temporary.folder()));
  }
}

// A run that is not elevated keeps its files in the user's temporary
// folder. When that folder's path holds a "!", the cleanup script cannot
// name it safely: the run fails as a file that could not be written (the
// script), before a line that names the folder is written, and is undone.
TEST_F(LauncherTest, TemporaryFolderWithAnExclamationMarkFailsTheRunUnelevated) {
  ScopedTempFolder base;
  const std::string temporary = base.folder() + "Bob!x!\\";
  ASSERT_TRUE(CreateDirectoryA(temporary.c_str(), nullptr));
  ExpectedFailure expected(FileNotWrittenText);
  expected.nameStart = temporary.substr(0, 3);
  expected.nameEnd = "Bob!x!\\0.bat";
  ExpectPreparingFails(SeamsLauncherPath(), expected, temporary, {NotElevated});
}

// The short (8.3) alias that the file system gives name (a long name): made
// by creating the file in a scratch folder and asking for its short path.
// Wine's alias of "abcdefghij.txt" is "ABCD~AUF.TXT", an NTFS volume's in a
// fresh folder "ABCDEF~1.TXT"; either is what a fresh work folder gives.
std::string ShortAliasOf(const std::string& name) {
  ScopedTempFolder scratch;
  const std::string path = scratch.folder() + name;
  if (!WriteWholeFile(path, "")) return std::string();
  char form[MAX_PATH] = {};
  const DWORD length = GetShortPathNameA(path.c_str(), form, MAX_PATH);
  DeleteFileA(path.c_str());
  if (length == 0 || length >= MAX_PATH) return std::string();
  const std::string whole(form, length);
  return whole.substr(whole.rfind('\\') + 1);
}

std::vector<std::uint8_t> ArchiveOf(const std::vector<std::string>& names, const std::string& tag) {
  ArchiveBuilder builder;
  for (const std::string& name : names) builder.Add(name, tag + "'s " + name);
  return builder.Build();
}

// One file, one entry: a run whose archives name one file twice fails at
// the second entry as a file that could not be written (it is never created
// over the first, so no file ever holds another entry's bytes), names that
// entry, and is undone; an entry name that holds a "!" refuses its archive
// as damaged before any file of it is written.
TEST_F(LauncherTest, ArchivesThatNameOneFileTwiceAreUndoneAndReported) {
  const std::string alias = ShortAliasOf("abcdefghij.txt");
  ASSERT_FALSE(alias.empty());
  ASSERT_NE(alias, "abcdefghij.txt");
  struct Case {
    const char* what;
    std::vector<std::string> funda;    // FUNDA's names, unpacked first
    std::vector<std::string> quillet;  // QUILLET's, unpacked later; empty: the launcher's own
    const char* failedName;            // what the message names in the work folder; null: damaged
  };
  const Case cases[] = {
      {"one name twice", {"Data\\twice.txt", "Data\\twice.txt"}, {}, "Data\\twice.txt"},
      {"a long name and its short alias", {"abcdefghij.txt"}, {"before.txt", alias},
       nullptr},
      {"a name that holds a '!'", {"Data\\Setup!P!.txt"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempFolder first, second;
    std::string launcher = LauncherWithArchive(first.folder(), "FUNDA", ArchiveOf(c.funda, "FUNDA"));
    ASSERT_FALSE(launcher.empty());
    if (!c.quillet.empty()) {
      launcher = LauncherWithArchive(second.folder(), "QUILLET", ArchiveOf(c.quillet, "QUILLET"),
                                     launcher);
      ASSERT_FALSE(launcher.empty());
    }
    const bool damaged = c.failedName == nullptr && c.quillet.empty();
    ExpectedFailure expected =
        damaged ? ExpectedFailure("Setup could not prepare its files.\nThe setup file is damaged. "
                                  "Please download it again.")
                : ExpectedFailure(FileNotWrittenText);
    if (!damaged) {
      // In the run folder, whose random name is shortened in the middle.
      expected.nameStart = SystemTemporaryFolder() + "VDK";
      expected.nameEnd = "\\VDKSetup0\\" + (c.failedName ? std::string(c.failedName) : alias);
    }
    ScopedTempFolder temporary;
    ExpectPreparingFails(launcher, expected, temporary.folder());
  }
}

}  // namespace
