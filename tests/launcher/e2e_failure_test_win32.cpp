// End-to-end runs of VardeckSetup.exe that fail while preparing: a damaged
// or breaking archive, a drive that fills up, failures inside the run that the
// test seams bring about. Each is undone and reported, with exit code 2.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/rv_windows.h"
#include "tests/archive/archive_builder.h"
#include "tests/launcher/e2e_failure_win32.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_launchers_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

using namespace e2e;

// A byte inside the first entry's compressed data of QUILLET.
const std::size_t DamagedByte = 4 + 6;

TEST_F(LauncherTest, DamagedArchiveIsUndoneAndReported) {
  ScopedTempFolder folder;
  const std::string launcher = DamagedLauncher(folder.folder(), "QUILLET", DamagedByte);
  ASSERT_FALSE(launcher.empty());
  ExpectPreparingFails(launcher, {"Setup could not prepare its files.\nThe setup file is damaged. "
                                  "Please download it again."});
}

TEST_F(LauncherTest, CloseQuestionAnsweredYesDuringTheFailureMessageKeepsExitCodeTwo) {
  ScopedTempFolder folder, temporary;
  const std::string launcher = DamagedLauncher(folder.folder(), "QUILLET", DamagedByte);
  ASSERT_FALSE(launcher.empty());
  ExpectPreparingFails(launcher,
                       {"Setup could not prepare its files.\nThe setup file is damaged. "
                        "Please download it again."},
                       temporary.folder(), {}, FailureEnd::CloseQuestionYes);
}

// A launcher whose archives break the run, with the message that must tell
// why: an archive of empty files in place of one of the launcher's (names
// that vdarc refuses to pack), or a setup made at build time.
struct BreakingArchive {
  const char* what;
  const char* archive;
  std::vector<std::string> names;
  const char* setup;  // the setup made at build time, when there are no names
  const char* expectedText;
  const char* failedName;  // what the message names in the work folder, or null
};

const BreakingArchive BreakingArchives[] = {
    // "Data" is a folder already (QUILLET made it), so the file cannot be created.
    {"a file that cannot be created", "VDVERSION", {"version.txt", "Data"}, nullptr,
     FileNotWrittenText, "Data"},
    {"an entry name outside the work folder", "VDVERSION", {"..\\escaped.txt"}, nullptr,
     "Setup could not prepare its files.\nThe setup file is damaged. Please download it again.",
     nullptr},
    // Everything unpacks (SETUPFUNDA holds holdpid.exe and setup.inf); the
    // start of the front end fails.
    {"a payload without the front end", "SETUPFUNDA", {}, "no-front-end",
     "Setup could not start its front end.\nThe files it had prepared have been removed.",
     nullptr},
};

TEST_F(LauncherTest, ArchiveThatBreaksTheRunIsUndoneAndReported) {
  for (const BreakingArchive& breaking : BreakingArchives) {
    SCOPED_TRACE(breaking.what);
    ScopedTempFolder folder;
    const std::string launcher =
        breaking.setup ? SetupPath(breaking.setup)
                       : LauncherWithArchive(folder.folder(), breaking.archive,
                                             ArchiveOfEmptyFiles(breaking.names));
    ASSERT_FALSE(launcher.empty());
    ScopedTempFolder temporary;
    ExpectedFailure expected = {breaking.expectedText};
    if (breaking.failedName) {
      // In the run folder, whose random name is shortened in the middle.
      expected.nameStart = SystemTemporaryFolder() + "VDK";
      expected.nameEnd = std::string("\\VDKSetup0\\") + breaking.failedName;
    }
    ExpectPreparingFails(launcher, expected, temporary.folder());
  }
}

struct DiskFullText {
  const char* code;
  const char* text;
};

const DiskFullText DiskFullTexts[] = {
    {"en", "Setup could not prepare its files.\nThere is not enough free space on the drive of "
           "the temporary folder."},
    {"de", "Das Setup konnte seine Dateien nicht vorbereiten.\nAuf dem Laufwerk des "
           "tempor\xE4ren Ordners ist nicht gen\xFCgend freier Platz."},
};

TEST_F(LauncherTest, DriveFillingUpWhileUnpackingIsUndoneAndReported) {
  const std::string drive = EnvironmentValue("VARDECK_E2E_SMALL_DRIVE");
  const std::string code = EnvironmentValue("VARDECK_E2E_LANGUAGE");
  if (drive.empty()) GTEST_SKIP() << "needs a small drive (e2e-small-drive.sh)";
  const char* expected = nullptr;
  for (const DiskFullText& text : DiskFullTexts) {
    if (code == text.code) expected = text.text;
  }
  ASSERT_NE(expected, nullptr) << "no expected text for " << code;
  ULARGE_INTEGER freeToCaller, total;
  ASSERT_TRUE(GetDiskFreeSpaceExA(drive.c_str(), &freeToCaller, &total, nullptr));
  ASSERT_GE(freeToCaller.QuadPart, 10485760u) << "the space check must pass";
  // More than the drive holds, so writing runs into a full drive.
  const std::uint32_t size = static_cast<std::uint32_t>(freeToCaller.QuadPart) + (4u << 20);
  const std::vector<std::uint8_t> big =
      ArchiveBuilder().AddRaw("Data\\big.bin", DeflateZeros(size), size).Build();
  ASSERT_FALSE(big.empty());
  ScopedTempFolder folder;
  const std::string launcher =
      LauncherWithArchive(folder.folder(), "VDVERSION", big, SeamsLauncherPath());
  ASSERT_FALSE(launcher.empty());
  ExpectPreparingFails(launcher, {expected}, drive, {NotElevated});
}

TEST_F(LauncherTest, FailureInsideTheRunIsUndoneAndReported) {
  ASSERT_NE(GetFileAttributesA(SeamsLauncherPath().c_str()), INVALID_FILE_ATTRIBUTES)
      << "VARDECK_SETUP_SEAMS_EXE: " << SeamsLauncherPath();
  // Wine gives every process an elevated token, so the launcher creates a
  // protected run folder and protects the script and the work folder in it;
  // the seams make that fail, or make memory run out after the first
  // unpacked file.
  struct Case {
    const char* seam;
    ExpectedFailure expected;
  };
  const std::string runFolderStart = SystemTemporaryFolder() + "VDK";
  const Case cases[] = {
      // The message names the folder in which nothing could be created.
      {"refuse-run-folder-protection",
       {std::string(FileNotWrittenText) + "\n" + SystemTemporaryFolder()}},
      {"refuse-script-protection", {FileNotWrittenText, runFolderStart, "\\"}},
      {"refuse-folder-protection", {FileNotWrittenText, runFolderStart, "\\"}},
      {"bad-alloc-unpacking",
       {"Setup could not prepare its files.\nThere is not enough memory."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seam);
    ScopedTempFolder temporary;
    ExpectPreparingFails(SeamsLauncherPath(), c.expected, temporary.folder(),
                         {std::string("VARDECK_TEST_SEAM=") + c.seam});
  }
}

}  // namespace
