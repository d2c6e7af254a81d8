#include "tests/launcher/e2e_failure_win32.h"

#include <gtest/gtest.h>

#include "harness/folder_tree_win32.h"
#include "platform/rv_windows.h"
#include "tests/launcher/e2e_fixture_win32.h"
#include "tests/launcher/e2e_windows_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace e2e {

void ExpectFailureText(const std::string& shown, const ExpectedFailure& expected) {
  if (expected.nameStart.empty() && expected.nameEnd.empty()) {
    EXPECT_EQ(shown, expected.text);
    return;
  }
  // The text and its line break must match before the substr below, which throws when its start
  // lies past the end of shown.
  ASSERT_EQ(shown.compare(0, expected.text.size() + 1, expected.text + "\n"), 0) << shown;
  const std::string name = shown.substr(expected.text.size() + 1);
  EXPECT_EQ(name.compare(0, expected.nameStart.size(), expected.nameStart), 0) << name;
  // A name shorter than nameEnd would make the subtraction in the next check wrap around.
  ASSERT_GE(name.size(), expected.nameEnd.size()) << name;
  EXPECT_EQ(name.substr(name.size() - expected.nameEnd.size()), expected.nameEnd) << name;
}

void ExpectPreparingFails(const std::string& launcher, const ExpectedFailure& expected,
                          const std::string& temporaryFolder,
                          const std::vector<std::string>& extraEnvironment, FailureEnd end) {
  LauncherRun run(temporaryFolder, "", launcher, extraEnvironment);
  ASSERT_TRUE(run.started());
  HWND box = WaitForMessageBox(run, 30000);
  if (box == nullptr) DescribeWindows(run.processId());
  ASSERT_NE(box, nullptr) << "no message box; exit code " << run.WaitForExit(0);
  char caption[256] = "";
  GetWindowTextA(box, caption, sizeof caption);
  EXPECT_STREQ(caption, "Vardeck Setup");
  const DialogControls children = ControlsOf(box);
  ExpectFailureText(children.text, expected);
  ASSERT_EQ(children.buttons.size(), 1u);
  // Everything is taken away before the user is told.
  EXPECT_TRUE(IsEmptyFolder(temporaryFolder));
  EXPECT_TRUE(NoRunFolderLeft()) << "a run folder stays:\n" << RunFoldersLeft();
  EXPECT_EQ(FirstMatchingWindow(FrontEndQuery()), nullptr)
      << "no front end after a failure";
  if (end == FailureEnd::CloseQuestionYes) {
    EXPECT_TRUE(CloseSplashAndAnswerYes(run)) << "no close question";
  } else {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(children.buttons[0]));
  }
  EXPECT_EQ(run.WaitForExit(), 2u);
  EXPECT_TRUE(IsEmptyFolder(temporaryFolder));
  EXPECT_TRUE(NoRunFolderLeft()) << RunFoldersLeft();
}

void ExpectPreparingFails(const std::string& launcher, const ExpectedFailure& expected) {
  ScopedTempFolder temporary;
  ExpectPreparingFails(launcher, expected, temporary.folder());
}

}  // namespace e2e
