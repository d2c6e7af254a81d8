// MakeUniqueName and MakePath on the platform's own disk (under Wine: the
// real Win32 calls), inside a fresh temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "folders/folders.h"
#include "tests/folders/folders_temp_folder.h"

namespace {

std::vector<std::string> Recorded(const CreatedFolderList& list) {
  std::vector<std::string> paths;
  for (const RvString& p : list) paths.push_back(static_cast<const char*>(p));
  return paths;
}

bool Exists(const std::string& launcherPath) { return fs::exists(HostPath(launcherPath)); }

// Keeps the test's current directory and puts it back afterwards.
class CurrentDirectoryGuard {
 public:
  CurrentDirectoryGuard() : saved(fs::current_path()) {}
  ~CurrentDirectoryGuard() { fs::current_path(saved); }

 private:
  fs::path saved;
};

TEST(MakeUniqueNameOnDisk, ZeroInAnEmptyFolderThenSkipsWhatExists) {
  TempFolder temp;
  const RvString scriptPattern = (temp.path + "\\%d.bat").c_str();
  const RvString workPattern = (temp.path + "\\VDKSetup%d").c_str();
  MakeUniqueName(scriptPattern);  // the generator is seeded by now
  // Nothing exists: both names come at the first attempt, and no random
  // number is drawn (that would move the generator on from this seed).
  std::srand(99);
  const int expectedNext = std::rand();
  std::srand(99);
  EXPECT_STREQ(MakeUniqueName(scriptPattern), (temp.path + "\\0.bat").c_str());
  EXPECT_STREQ(MakeUniqueName(workPattern), (temp.path + "\\VDKSetup0").c_str());
  EXPECT_EQ(std::rand(), expectedNext) << "a random number was drawn";

  WriteTextFile(temp.path + "\\0.bat", "x");
  fs::create_directory(HostPath(temp.path + "\\VDKSetup0"));
  for (const RvString* pattern : {&scriptPattern, &workPattern}) {
    const RvString name = MakeUniqueName(*pattern);
    ASSERT_FALSE(name.IsEmpty());
    EXPECT_FALSE(Exists(static_cast<const char*>(name)));
    EXPECT_STRNE(name, pattern == &scriptPattern ? (temp.path + "\\0.bat").c_str()
                                                 : (temp.path + "\\VDKSetup0").c_str());
  }
}

// Only a test that finds nothing under the name leaves the name free; one
// that fails for another reason counts as taken, and MakeUniqueName passes
// the name over.
TEST(MakeUniqueNameOnDisk, NameThatCannotBeTestedCountsAsTaken) {
  TempFolder temp;
  WriteTextFile(temp.path + "\\file", "x");
  struct Case {
    const char* what;
    std::string name;
    bool taken;
  } cases[] = {
      {"nothing under the name", temp.path + "\\0.bat", false},
      {"a missing folder on the way", temp.path + "\\missing\\0.bat", false},
      {"an existing file", temp.path + "\\file", true},
#ifdef _WIN32
      // The platform refuses to look the name up at all.
      {"a wildcard in the name", temp.path + "\\0*.bat", true},
#else
      {"a file on the way", temp.path + "\\file\\0.bat", false},
      // stat fails with ELOOP: something is there, it just cannot be seen.
      {"a link that loops", temp.path + "\\loop", true},
      {"a component too long for the platform", temp.path + "\\" + std::string(300, 'n'), true},
#endif
  };
#ifndef _WIN32
  fs::create_symlink("loop", HostPath(temp.path + "\\loop"));
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlatformFolderOperations().IsTaken(c.name.c_str()), c.taken);
  }

  // MakeUniqueName never hands out a name it could not test.
#ifdef _WIN32
  // Every candidate has a wildcard: none can be tested, none is free.
  EXPECT_TRUE(MakeUniqueName((temp.path + "\\*%d.bat").c_str()).IsEmpty());
#else
  fs::create_symlink("link0", HostPath(temp.path + "\\link0"));
  const RvString chosen = MakeUniqueName((temp.path + "\\link%d").c_str());
  ASSERT_FALSE(chosen.IsEmpty());
  EXPECT_NE(std::string(chosen), temp.path + "\\link0");
#endif
}

// Each case starts in a directory of its own choosing and must end there.
TEST(MakePathOnDisk, WorkFolderAndTwoLevelsFromEveryStartingDirectory) {
  const fs::path testStart = fs::current_path();
  TempFolder temp;
  struct Start {
    const char* name;
    fs::path directory;
  } starts[] = {
      {"where the test runs (under Wine another drive)", testStart},
      {"inside the temporary folder", temp.host},
  };
  int round = 0;
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    CurrentDirectoryGuard guard;
    fs::current_path(start.directory);
    const std::string work = temp.path + "\\VDKSetup" + std::to_string(round++);
    CreatedFolderList list;
    EXPECT_EQ(MakePath((work + "\\Data\\Sub").c_str(), &list), 0);
    EXPECT_EQ(Recorded(list), (std::vector<std::string>{work + "\\Data\\Sub", work + "\\Data", work}));
    EXPECT_TRUE(fs::is_directory(HostPath(work + "\\Data\\Sub")));
    EXPECT_EQ(fs::current_path(), start.directory);

    // Now everything exists: nothing more is recorded.
    CreatedFolderList again;
    EXPECT_EQ(MakePath((work + "\\Data\\Sub").c_str(), &again), 0);
    EXPECT_EQ(MakePath((work + "\\Data").c_str(), &again), 0);
    EXPECT_TRUE(again.IsEmpty());
    EXPECT_EQ(fs::current_path(), start.directory);
  }
}

TEST(MakePathOnDisk, FailuresCreateNothingAndRestoreTheDirectory) {
  TempFolder temp;
  WriteTextFile(temp.path + "\\file", "x");
  CurrentDirectoryGuard guard;
  fs::current_path(temp.host);
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"colon in a relative path", "new\\a:b"},
      {"colon late in a full path", temp.path + "\\new:b\\c"},
      {"a file in the way", temp.path + "\\file\\sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreatedFolderList list;
    EXPECT_EQ(MakePath(c.path.c_str(), &list), 1);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(fs::current_path(), temp.host);
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(temp.host)) entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"file"});
  }
}

// A new folder whose full path does not fit the 255 characters of the read
// back makes MakePath fail; the folder does not stay behind unrecorded.
TEST(MakePathOnDisk, FolderTooLongToReadBackFailsAndLeavesNothing) {
  TempFolder temp;
  const std::size_t base = temp.path.size() + 1;
  ASSERT_LT(base + 60, 200u);
  const std::string parent = temp.path + "\\" + std::string(200 - base, 'p');
  const std::string tooLong = parent + "\\" + std::string(256 - parent.size() - 1, 'c');
  ASSERT_EQ(tooLong.size(), 256u);
  CreatedFolderList list;
  EXPECT_EQ(MakePath(tooLong.c_str(), &list), 1);
  EXPECT_EQ(Recorded(list), std::vector<std::string>{parent});
  EXPECT_FALSE(Exists(tooLong));
#ifndef _WIN32
  // Windows refuses to create folders this long at all; here the longest
  // path that can be read back is recorded.
  const std::string longest = tooLong.substr(0, 255);
  CreatedFolderList fits;
  EXPECT_EQ(MakePath(longest.c_str(), &fits), 0);
  EXPECT_EQ(Recorded(fits), std::vector<std::string>{longest});
#endif
}

}  // namespace
