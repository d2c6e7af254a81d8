// The portable decisions of preparing the setup: the setup command line, the
// classification of failures and the exclusive naming of the script and the
// work folder when a name is taken between its test and its creation.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/rv_archive.h"
#include "launcher/hand_off.h"
#include "launcher/setup_run.h"
#include "stream/rv_stream.h"

namespace {

TEST(SetupCommandLine, CarriesPathsAndTailInOrder) {
  struct Case {
    const char* tail;
    const char* expectedEnd;
  } cases[] = {
      // Without arguments the line ends in the blank after the CleanUp value.
      {"", "CleanUp=\"C:\\T\\0.bat\" "},
      // Arguments follow that blank byte for byte, their own quotes included.
      {"/lang \"de DE\" x=\"1 2\"", "CleanUp=\"C:\\T\\0.bat\" /lang \"de DE\" x=\"1 2\""},
      // Percent signs in the tail are data, not conversions.
      {"%d %s 100%", "CleanUp=\"C:\\T\\0.bat\" %d %s 100%"},
  };
  for (const Case& c : cases) {
    const std::string line(BuildSetupCommandLine("C:\\Dl\\Vardeck Setup.exe", "C:\\T\\0.bat", c.tail));
    const std::string head =
        "VDSetup SetupProgram=VDQuill Basic=Yes Wnd=Normal Server=None Wnd=Maximized "
        "ResourceFile=\"C:\\Dl\\Vardeck Setup.exe\" ";
    EXPECT_EQ(line, head + c.expectedEnd) << "tail: " << c.tail;
  }
}

TEST(SetupCommandLine, NullTailIsEmpty) {
  const std::string line(BuildSetupCommandLine("a.exe", "0.bat", nullptr));
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line.substr(line.size() - 2), "\" ");
}

TEST(PrepareFailureClass, CodesMapToTheReasonTheUserIsTold) {
  struct Case {
    std::int32_t code;
    bool driveFull;
    PrepareFailure expected;
  } cases[] = {
      {ArchiveCodeRefused, false, PrepareFailure::DamagedSetupFile},
      {ArchiveCodeEntryDamaged, true, PrepareFailure::DamagedSetupFile},
      {InflateCodeEndFailed, false, PrepareFailure::DamagedSetupFile},
      {InflateCodeOutOfOrder, false, PrepareFailure::DamagedSetupFile},
      // zlib's state and the decompressor's buffer: memory, even on a full drive.
      {InflateCodeInitFailed, false, PrepareFailure::OutOfMemory},
      {InflateCodeNoBuffer, true, PrepareFailure::OutOfMemory},
      {FileCodeWriteFailed, true, PrepareFailure::DiskFull},
      {FileCodeShortWrite, true, PrepareFailure::DiskFull},
      {FileCodeOpenFailed, true, PrepareFailure::DiskFull},
      {FileCodeWriteFailed, false, PrepareFailure::FileNotWritten},
      {FileCodeShortWrite, false, PrepareFailure::FileNotWritten},
      {FileCodeOpenFailed, false, PrepareFailure::FileNotWritten},
      {FileCodeCloseFailed, false, PrepareFailure::FileNotWritten},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyStreamFailure(c.code, c.driveFull), c.expected)
        << "code " << c.code << " full " << c.driveFull;
  }
}

TEST(PrepareFailureName, NamesWhatCouldNotBeWritten) {
  const char* const temp = "C:\\T\\";
  const RvString entry("C:\\T\\VDKSetup0\\Data\\a.txt");
  const RvString script("C:\\T\\0.bat");
  struct Case {
    const char* what;
    std::int32_t code;
    const char* text;
    RvString being, script;
    const char* expected;
  } cases[] = {
      {"file not created", FileCodeOpenFailed, "C:\\T\\VDKSetup0\\Data", entry, script,
       "C:\\T\\VDKSetup0\\Data"},
      {"entry file not written", FileCodeWriteFailed, nullptr, entry, script,
       "C:\\T\\VDKSetup0\\Data\\a.txt"},
      {"entry file not closed", FileCodeCloseFailed, nullptr, entry, script,
       "C:\\T\\VDKSetup0\\Data\\a.txt"},
      {"file not created, without a text", FileCodeOpenFailed, nullptr, entry, script,
       "C:\\T\\VDKSetup0\\Data\\a.txt"},
      {"script not written between entries", FileCodeShortWrite, nullptr, RvString(), script,
       "C:\\T\\0.bat"},
      {"nothing of the run yet", FileCodeWriteFailed, nullptr, RvString(), RvString(), "C:\\T\\"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FailedName(c.code, c.text, c.being, c.script, temp), c.expected) << c.what;
  }
}

// Names exist when they are in `names`; nothing else of the platform is used.
class NameSet : public FolderOperations {
 public:
  std::set<std::string> names;
  std::vector<std::string> tested;
  bool Exists(const char* name) override {
    tested.push_back(name);
    return names.count(name) != 0;
  }
  int GetCurrentFolder(char*, int) override { return 0; }
  bool ChangeFolder(const char*) override { return false; }
  void CreateFolder(const char*) override {}
  bool RemoveFolder(const char*) override { return false; }
};

TEST(ExclusiveNaming, CreatesTheFirstFreeName) {
  NameSet ops;
  std::vector<std::string> created;
  const RvString folder = NameAndCreateExclusive("T\\VDKSetup%d", ops, [&](const char* path) {
    created.push_back(path);
    ops.names.insert(path);
    return Creation::Created;
  });
  EXPECT_STREQ(folder, "T\\VDKSetup0");
  EXPECT_EQ(created, std::vector<std::string>{"T\\VDKSetup0"});
}

TEST(ExclusiveNaming, NameTakenBetweenTestAndCreationIsLeftAlone) {
  NameSet ops;
  std::vector<std::string> attempts;
  // The first creation finds that someone else made the name in between.
  const RvString name = NameAndCreateExclusive("T\\%d.bat", ops, [&](const char* path) {
    attempts.push_back(path);
    ops.names.insert(path);
    return attempts.size() > 1 ? Creation::Created : Creation::NameTaken;
  });
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0], "T\\0.bat");
  EXPECT_NE(attempts[1], "T\\0.bat");
  EXPECT_EQ(std::string(name), attempts[1]);
}

TEST(ExclusiveNaming, GivesUpWithAnEmptyName) {
  struct Case {
    const char* what;
    Creation result;
    int expectedCreations;
  } cases[] = {
      {"every name taken", Creation::NameTaken, ExclusiveNameAttempts},
      // A creation that fails otherwise (no protected descriptor) ends the
      // search at once: another name would not fare better.
      {"creation failed", Creation::Failed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NameSet ops;
    int creations = 0;
    const RvString name = NameAndCreateExclusive("T\\VDKSetup%d", ops, [&](const char*) {
      ++creations;
      return c.result;
    });
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_EQ(creations, c.expectedCreations);
  }
}

}  // namespace
