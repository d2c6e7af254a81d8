// End-to-end runs of the launcher whose VDIMAGE holds many files in many
// folders, unpacked by one worker and by several (VARDECK_UNPACK_WORKERS):
// the same script byte for byte, the same files, the same folders; a failure
// part-way names the failing entry and leaves nothing; a Yes to the close
// question while several entries are in flight leaves nothing either.
// The runs go as when not elevated, in a temporary folder of the test's own,
// so that two runs name their script and work folder alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/file_contents_win32.h"
#include "harness/folder_tree_win32.h"
#include "harness/front_end_win32.h"
#include "platform/rv_windows.h"
#include "tests/launcher/e2e_failure_win32.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_folders_win32.h"
#include "tests/launcher/e2e_front_end_win32.h"
#include "tests/launcher/e2e_launchers_win32.h"
#include "tests/launcher/e2e_seam_hold_win32.h"
#include "tests/launcher/e2e_windows_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

using namespace e2e;

// The VDIMAGE of the setups seams-many-image and seams-many-with-zeros,
// written at build time by e2e_payload.py (many_name, many_content): the
// files that the runs must unpack, as the test expects them.
constexpr int kManyFiles = 800;

std::string ManyName(int i) {
  std::string name = "Many\\Folder " + std::to_string(i % 80);
  if (i % 160 >= 80) name += "\\Deeper";
  return name + "\\file " + std::to_string(i) + ".txt";
}

std::string ManyContent(int i) {
  static const std::size_t sizes[] = {0, 600, 1500, 4096, 65537, 3000, 100};
  std::string text;
  for (int line = 0; text.size() < sizes[i % 7]; ++line) {
    text += "file " + std::to_string(i) + " line " + std::to_string(line) + "\r\n";
  }
  text.resize(sizes[i % 7]);
  return text;
}

class WorkersRunTest : public LauncherTest {
 protected:
  void TearDown() override { CloseFrontEnd(); }

  std::vector<std::string> Environment(const std::string& workers, const std::string& seams = "") {
    return {"VARDECK_TEST_SEAM=not-elevated,short-final-wait" + seams,
            "VARDECK_UNPACK_WORKERS=" + workers};
  }

  ScopedTempFolder temporary;
};

TEST_F(WorkersRunTest, OneWorkerAndSeveralLeaveTheSameScriptFilesAndFolders) {
  const std::string launcher = SetupPath("seams-many-image");
  ASSERT_FALSE(launcher.empty());
  struct Result {
    std::string script;
    std::map<std::string, std::string> files;
    std::vector<std::string> folders;
  };
  std::vector<Result> results;
  for (const char* workers : {"1", "8"}) {
    SCOPED_TRACE(std::string("workers ") + workers);
    Result result;
    {
      LauncherRun run(temporary.folder(), "", launcher, Environment(workers));
      ASSERT_TRUE(run.started());
      ASSERT_NE(WaitForFrontEnd(120000).window, nullptr) << "the setup front end did not start";
      EXPECT_EQ(run.WaitForExit(), 0u);
    }
    const std::string work = temporary.folder() + "VDKSetup0\\";
    result.script = ReadWholeFile(temporary.folder() + "0.bat");
    std::vector<std::string> files;
    ListTree(work, "", files, result.folders);
    for (const std::string& file : files) result.files[file] = ReadWholeFile(work + file);
    results.push_back(result);
    // The next run starts only when this one's cleanup has left the folder
    // empty, so that it takes the same names.
    ASSERT_TRUE(CloseFrontEndAndWaitForCleanup(temporary.folder()));
  }
  ASSERT_EQ(results.size(), 2u);
  for (int i = 0; i < kManyFiles; ++i) {
    EXPECT_EQ(results[0].files[ManyName(i)], ManyContent(i)) << ManyName(i);
  }
  EXPECT_FALSE(results[0].script.empty());
  EXPECT_TRUE(results[1].script == results[0].script) << "the scripts differ";
  EXPECT_TRUE(results[1].files == results[0].files) << "the unpacked files differ";
  EXPECT_EQ(results[1].folders, results[0].folders);
}

TEST_F(WorkersRunTest, FailurePartWayNamesTheFailingEntryAndLeavesNothing) {
  const std::string launcher = SetupPath("seams-many-image");
  ASSERT_FALSE(launcher.empty());
  const std::string failing = ManyName(kManyFiles / 2 + 3);
  // The message shortens a long name in its middle.
  ExpectPreparingFails(
      launcher, {FileNotWrittenText, temporary.folder().substr(0, 20), failing.substr(5)},
      temporary.folder(), Environment("8", ",fail-entry=" + failing));
}

// 100 small files around each of eight large ones (seams-many-with-zeros:
// "Zeros\zeros N.bin" of 1 MiB in place of entry N = 50, 150, ...): a Yes to the close
// question comes while several entries are in flight, some finished and not
// yet reported. The worker of the first large file is held in the seam
// hold-entry until the question is open, so the entries after it finish
// and wait to be reported in order, however fast the machine. VDVERSION,
// unpacked after VDIMAGE, tells whether the question came only after the
// unpacking.
TEST_F(WorkersRunTest, CloseAnsweredYesWhileWorkersUnpackLeavesNothing) {
  const std::string launcher = SetupPath("seams-many-with-zeros");
  ASSERT_FALSE(launcher.empty());
  LauncherRun run(temporary.folder(), "", launcher,
                  Environment("4", ",hold-entry=Zeros\\zeros 50.bin"));
  ASSERT_TRUE(run.started());
  SeamHold hold(run.processId());
  ASSERT_TRUE(hold.WaitUntilHeld(LauncherTimeoutMs)) << "unpacking did not reach the large file";
  const std::string work = temporary.folder() + "VDKSetup0\\";
  HWND splash = MarkedSplashOf(run.processId());
  ASSERT_NE(splash, nullptr) << "no splash while unpacking";
  PostMessageA(splash, WM_CLOSE, 0, 0);
  HWND box = WaitForMessageBox(run, 30000);
  ASSERT_NE(box, nullptr) << "no close question";
  EXPECT_FALSE(Exists(work + "version.txt")) << "asked only after the unpacking";
  // The held entry may end now: the open question holds the rest.
  hold.Release();
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, IDYES)));
  EXPECT_EQ(run.WaitForExit(), 0u);
  EXPECT_TRUE(IsEmptyFolder(temporary.folder())) << "the run was not undone";
  EXPECT_EQ(WaitForFrontEnd(0).window, nullptr) << "the setup front end was started";
}

}  // namespace
