// The start of the front end under Wine: a probe program in its place
// reports the command line, folder, show command, process id, environment
// and handles it was started with, for both ways the hand-off can start it
// (directly, and through the shell for a front end that needs an elevation
// the launcher does not have), and for the whole hand-off.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "launcher/hand_off.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "tests/support/scoped_temp_folder.h"
#include "ui/splash.h"

namespace {

// The build tree's probe, as Wine shows the Unix root (drive Z:).
std::string ProbeProgram() {
  std::string path = std::string("Z:") + VARDECK_HAND_OFF_PROBE;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string Variable(const char* name) {
  char value[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA(name, value, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(value, n) : std::string();
}

// Sets a variable of this process for the time of one test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value)
      : name_(name), old_(Variable(name)), had_(GetEnvironmentVariableA(name, nullptr, 0) > 0) {
    SetEnvironmentVariableA(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_;
};

using Report = std::map<std::string, std::string>;

// The "key: value" lines of the probe's report; empty when it cannot be
// read (not there yet, or held for the moment).
Report ReadReport(const std::string& path) {
  Report report;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return report;
  char line[4096];
  while (std::fgets(line, sizeof line, in)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t colon = text.find(": ");
    if (colon != std::string::npos) report[text.substr(0, colon)] = text.substr(colon + 2);
  }
  std::fclose(in);
  return report;
}

// Waits for the probe's report (it moves the whole file into place) until
// it can be read whole, its last line there; what could be read (empty
// when nothing) once a minute has passed.
Report WaitForReport(const std::string& path) {
  Report report;
  for (int i = 0; i < 6000; ++i) {
    report = ReadReport(path);
    if (report.count("inherited handle") != 0) return report;
    Sleep(10);
  }
  return report;
}

// A work folder whose path holds a blank, with the probe in it under the
// front end's name; an inheritable handle of this process on a file beside
// it, whose value the probe receives, so that it can tell whether the
// handle reached it.
class HandOffTest : public ::testing::Test {
 protected:
  HandOffTest()
      : root_("vdk hand off "),
        work_(root_.folder() + "work folder\\"),
        report_(root_.folder() + "report.txt"),
        reportVariable_("VARDECK_PROBE_REPORT", report_),
        handleFileVariable_("VARDECK_PROBE_HANDLE_FILE", "\\held.txt") {
    CreateDirectoryA(work_.c_str(), nullptr);
    CopyFileA(ProbeProgram().c_str(), (work_ + SetupFrontEndName).c_str(), FALSE);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    held_ = ScopedHandle(CreateFileA((root_.folder() + "held.txt").c_str(), GENERIC_WRITE, 0,
                                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    SetEnvironmentVariableA(
        "VARDECK_PROBE_HANDLE",
        std::to_string(reinterpret_cast<std::uintptr_t>(held_.Get())).c_str());
    HandOffStarted = 0;
  }
  ~HandOffTest() override { SetEnvironmentVariableA("VARDECK_PROBE_HANDLE", nullptr); }

  void SetUp() override {
    ASSERT_NE(GetFileAttributesA((work_ + SetupFrontEndName).c_str()), INVALID_FILE_ATTRIBUTES)
        << "the probe " << ProbeProgram() << " was not copied";
    ASSERT_TRUE(held_.IsValid());
  }

  std::string FrontEnd() const { return work_ + SetupFrontEndName; }
  // The work folder as a current folder reads: without its backslash.
  std::string WorkFolderAsCurrent() const { return work_.substr(0, work_.size() - 1); }

  ScopedTempFolder root_;
  const std::string work_;
  const std::string report_;
  ScopedVariable reportVariable_;
  ScopedVariable handleFileVariable_;
  ScopedHandle held_;
};

struct StartCase {
  const char* name;
  FrontEndStart how;
};

const StartCase kStarts[] = {
    {"directly", FrontEndStart::Direct},
    {"through the shell", FrontEndStart::Shell},
};

// Either way, the front end gets its own quoted full path and then the setup
// command line byte for byte (blanks, quotation marks and percent signs of
// the launcher's arguments included), the work folder as its current
// folder, SW_SHOW, none of the launcher's handles; the id the start reports
// is the front end's own.
TEST_F(HandOffTest, BothStartsGiveTheFrontEndTheSameStart) {
  const RvString line = BuildSetupCommandLine("C:\\Dl\\Vardeck Setup.exe", "C:\\T\\VDK 1\\0.bat",
                                              "/lang=de \"C:\\My Files\\x y\" a\"b\" 100%");
  for (const StartCase& start : kStarts) {
    SCOPED_TRACE(start.name);
    DeleteFileA(report_.c_str());
    FrontEndProcess started;
    ASSERT_TRUE(StartFrontEnd(start.how, FrontEnd().c_str(), line, work_.c_str(), &started))
        << "error " << GetLastError();
    const Report report = WaitForReport(report_);
    ASSERT_FALSE(report.empty()) << "the probe did not report";
    EXPECT_EQ(report.at("command line"),
              "\"" + FrontEnd() + "\" " + static_cast<const char*>(line));
    EXPECT_EQ(report.at("folder"), WorkFolderAsCurrent());
    EXPECT_EQ(report.at("show"), std::to_string(SW_SHOW));
    EXPECT_EQ(report.at("inherited handle"), "no");
    EXPECT_EQ(report.at("process"), std::to_string(started.processId));
    EXPECT_NE(started.startTime, 0u);
  }
}

// A front end that is missing or is no program is not started, either way,
// and nothing is reported as started.
TEST_F(HandOffTest, AFrontEndThatCannotRunIsReportedAsNotStarted) {
  const std::string notAProgram = work_ + "text.exe";
  std::FILE* out = std::fopen(notAProgram.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("not a program\r\n", out);
  std::fclose(out);
  const struct {
    const char* name;
    std::string program;
  } programs[] = {{"missing", work_ + "missing.exe"}, {"not a program", notAProgram}};
  for (const StartCase& start : kStarts) {
    for (const auto& program : programs) {
      SCOPED_TRACE(std::string(start.name) + ", " + program.name);
      FrontEndProcess started;
      EXPECT_FALSE(StartFrontEnd(start.how, program.program.c_str(), RvString("VDSetup"),
                                 work_.c_str(), &started));
      EXPECT_EQ(started.processId, 0u);
      EXPECT_EQ(started.startTime, 0u);
    }
  }
}

// The whole hand-off: the front end in the work folder, by its full path,
// with the setup command line of the given files and tail, the front end's
// own TEMP and TMP; HandOffStarted is set and the moment noted.
TEST_F(HandOffTest, HandOffStartsTheWorkFoldersFrontEndWithItsTemporaryFolder) {
  const ScopedVariable temp("TEMP", Variable("TEMP"));
  const ScopedVariable tmp("TMP", Variable("TMP"));
  const std::string frontEndTemp = root_.folder() + "front end temp";
  FrontEndProcess started;
  ASSERT_TRUE(HandOffToFrontEnd("C:\\R\\VardeckSetup.exe", RvString(work_.c_str()),
                                RvString("C:\\R\\0.bat"), "/x", frontEndTemp.c_str(), &started));
  EXPECT_EQ(static_cast<int>(HandOffStarted), 1);
  EXPECT_NE(HandOffMoment(), 0u);
  const Report report = WaitForReport(report_);
  ASSERT_FALSE(report.empty()) << "the probe did not report";
  EXPECT_EQ(report.at("command line"),
            "\"" + FrontEnd() +
                "\" VDSetup SetupProgram=VDQuill Basic=Yes Wnd=Normal Server=None "
                "Wnd=Maximized ResourceFile=\"C:\\R\\VardeckSetup.exe\" CleanUp=\"C:\\R\\0.bat\" /x");
  EXPECT_EQ(report.at("folder"), WorkFolderAsCurrent());
  EXPECT_EQ(report.at("TEMP"), frontEndTemp);
  EXPECT_EQ(report.at("TMP"), frontEndTemp);
  EXPECT_EQ(report.at("process"), std::to_string(started.processId));
}

// A work folder without a front end: the hand-off fails, after it has set
// HandOffStarted (the splash may end itself from then on either way).
TEST_F(HandOffTest, HandOffWithoutAFrontEndFails) {
  ASSERT_TRUE(DeleteFileA(FrontEnd().c_str()));
  FrontEndProcess started;
  EXPECT_FALSE(HandOffToFrontEnd("C:\\R\\VardeckSetup.exe", RvString(work_.c_str()),
                                 RvString("C:\\R\\0.bat"), "", "", &started));
  EXPECT_EQ(static_cast<int>(HandOffStarted), 1);
  EXPECT_EQ(started.processId, 0u);
}

}  // namespace
