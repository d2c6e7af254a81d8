// A script on a handle that the run created and handed over (adopted): the
// script owns it from then on and closes it exactly when it closes or goes,
// whichever comes first.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "launcher/cleanup_script.h"
#include "launcher/hardening.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "tests/folders/folders_temp_folder.h"

namespace {

// True when nobody holds path open: it opens without any sharing.
bool NobodyHoldsIt(const std::string& path) {
  const ScopedHandle probe(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return probe.IsValid();
}

class AdoptedScript : public ::testing::Test {
 protected:
  // A fresh script file, created as the run creates it, handed to script.
  void AdoptNewScript() {
    ScopedHandle file = CreateFileExclusive(path.c_str(), false);
    ASSERT_TRUE(file.IsValid()) << GetLastError();
    script.Adopt(std::move(file), RvString(path.c_str()));
    ASSERT_TRUE(script.IsOpen());
    ASSERT_FALSE(NobodyHoldsIt(path)) << "the adopted handle is not held";
  }

  TempFolder temp;
  const std::string path = temp.path + "\\0.bat";
  CleanupScript script;
};

TEST_F(AdoptedScript, DestroyingTheScriptClosesTheHandle) {
  {
    CleanupScript goes;
    ScopedHandle file = CreateFileExclusive(path.c_str(), false);
    ASSERT_TRUE(file.IsValid()) << GetLastError();
    goes.Adopt(std::move(file), RvString(path.c_str()));
    goes.WriteClosingLine();
    ASSERT_FALSE(NobodyHoldsIt(path));
  }
  EXPECT_TRUE(NobodyHoldsIt(path)) << "the script left its adopted handle open";
  EXPECT_EQ(ReadTextFile(path), "del \"" + path + "\"\r\n");
}

TEST_F(AdoptedScript, CloseClosesTheHandleOnceAndTheScriptThenHoldsNothing) {
  AdoptNewScript();
  script.WriteClosingLine();
  script.Close();
  EXPECT_FALSE(script.IsOpen());
  EXPECT_TRUE(NobodyHoldsIt(path));
  // A handle opened since may carry the same value: neither a second Close
  // nor the script's end may close it.
  const ScopedHandle other(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(other.IsValid());
  script.Close();
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(other.Get(), &flags));
}

TEST_F(AdoptedScript, OpeningAnotherScriptClosesTheAdoptedOne) {
  AdoptNewScript();
  script.Open(RvString((temp.path + "\\1.bat").c_str()));
  EXPECT_TRUE(NobodyHoldsIt(path));
}

}  // namespace
