// MakePath's walk against a simulated Windows disk: which folders it creates,
// what it records and in which order, when it fails, and that it leaves the
// current drive and directory as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "folders/folders.h"
#include "tests/folders/folders_fake_disk.h"

namespace {

using Paths = std::vector<std::string>;

std::vector<std::string> Recorded(const CreatedFolderList& list) {
  std::vector<std::string> paths;
  for (const RvString& p : list) paths.push_back(static_cast<const char*>(p));
  return paths;
}

struct MakePathCase {
  const char* name;
  std::string current;     // current directory on entry
  Paths existing;          // folders on the disk beforehand
  Paths refused;           // folders whose creation fails
  std::string path;
  int result;
  Paths recorded;          // CreatedFolderList afterwards, front to back
  Paths files = {};        // files on the disk beforehand
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

const Paths kDisk = {"C:\\", "C:\\Temp", "C:\\Work", "D:\\"};

std::vector<MakePathCase> Cases() {
  const std::string work = "C:\\Temp\\VDKSetup0";
  // A folder below C:\Temp whose full path has exactly length characters.
  auto pathOfLength = [](std::size_t length) {
    return std::string("C:\\Temp\\") + Repeat('n', length - 8);
  };
  return {
      {"existing folder", "C:\\Work", kDisk, {}, "C:\\Temp", 0, {}},
      {"existing drive root", "C:\\Work", kDisk, {}, "D:\\", 0, {}},
      {"work directory and Data", "C:\\Work", kDisk, {}, work + "\\Data", 0,
       {work + "\\Data", work}},
      {"work directory and two levels", "C:\\Work", kDisk, {}, work + "\\Data\\Sub", 0,
       {work + "\\Data\\Sub", work + "\\Data", work}},
      {"missing folders above the work directory", "C:\\Work", kDisk, {},
       "C:\\Temp\\a\\VDKSetup0", 0, {"C:\\Temp\\a\\VDKSetup0", "C:\\Temp\\a"}},
      {"only the missing part is recorded", "C:\\Work",
       {"C:\\", "C:\\Temp", "C:\\Temp\\VDKSetup0", "C:\\Work"}, {}, work + "\\Data", 0, {work + "\\Data"}},
      {"lower-case drive letter, platform's name recorded", "C:\\Work", kDisk, {},
       "c:\\Temp\\x", 0, {"C:\\Temp\\x"}},
      {"another drive", "C:\\Work", kDisk, {}, "D:\\Data\\x", 0, {"D:\\Data\\x", "D:\\Data"}},
      {"no drive, leading backslash: root of the current drive", "C:\\Work", kDisk, {},
       "\\Temp\\y", 0, {"C:\\Temp\\y"}},
      {"relative path from the current directory", "C:\\Work", kDisk, {}, "sub\\leaf", 0,
       {"C:\\Work\\sub\\leaf", "C:\\Work\\sub"}},
      {"trailing backslash", "C:\\Work", kDisk, {}, "C:\\Temp\\t\\", 0, {"C:\\Temp\\t"}},
      {"colon not the second character", "C:\\Work", kDisk, {}, "C\\Temp:x\\y", 1, {}},
      {"colon of a relative path", "C:\\Work", kDisk, {}, "new\\a:b", 1, {}},
      {"colon later in a drive path", "C:\\Work", kDisk, {}, "C:\\Temp\\a:b", 1, {}},
      {"colon below a missing folder", "C:\\Work", kDisk, {}, "C:\\Temp\\x\\a:b", 1, {}},
      {"drive that is not a letter", "C:\\Work", kDisk, {}, "1:\\x", 1, {}},
      {"drive that does not exist", "C:\\Work", kDisk, {}, "Q:\\x\\y", 1, {}},
      {"creation refused half-way keeps what was made", "C:\\Work", kDisk,
       {"C:\\Temp\\A\\B"}, "C:\\Temp\\A\\B\\C", 1, {"C:\\Temp\\A"}},
      {"a file in the way", "C:\\Work", {"C:\\", "C:\\Temp"}, {}, "C:\\Temp\\f\\g", 1, {},
       {"C:\\Temp\\f"}},
      {"component longer than 256 characters is not cut", "C:\\Work", kDisk, {},
       "C:\\Temp\\" + Repeat('c', 257) + "\\x", 1, {}},
      {"new folder of 255 characters is recorded", "C:\\Work", kDisk, {}, pathOfLength(255),
       0, {pathOfLength(255)}},
      {"new folder of 256 characters cannot be read back", "C:\\Work", kDisk, {},
       pathOfLength(256), 1, {}},
      {"current directory on another drive", "D:\\", kDisk, {}, work, 0, {work}},
  };
}

TEST(MakePath, CreatesRecordsAndRestores) {
  for (const MakePathCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    FakeDisk disk;
    disk.AddFolders(c.existing);
    for (const std::string& f : c.files) disk.files.insert(f);
    for (const std::string& r : c.refused) disk.refuseCreate.insert(r);
    disk.current = c.current;
    const std::set<std::string> before = disk.folders;

    CreatedFolderList list;
    EXPECT_EQ(MakePath(c.path.c_str(), &list, disk), c.result);
    EXPECT_EQ(Recorded(list), c.recorded);
    EXPECT_EQ(disk.current, c.current) << "current directory not restored";

    // Whatever is on the disk now and was not before has been recorded, so
    // the cleanup script can remove it.
    std::vector<std::string> added;
    for (const std::string& f : disk.folders) {
      if (before.count(f) == 0) added.push_back(f);
    }
    std::vector<std::string> recordedSorted = c.recorded;
    std::sort(recordedSorted.begin(), recordedSorted.end());
    EXPECT_EQ(added, recordedSorted) << "folders created but not recorded";
    // Parents are created before their children.
    std::vector<std::string> createdNewestFirst(disk.created.rbegin(), disk.created.rend());
    if (disk.removed.empty()) {
      EXPECT_EQ(createdNewestFirst, c.recorded);
    }
  }
}

TEST(MakePath, FolderTooLongToReadBackIsRemovedAgain) {
  FakeDisk disk;
  disk.AddFolders(kDisk);
  disk.current = "C:\\Work";
  const std::string longFolder = std::string("C:\\Temp\\") + std::string(248, 'n');
  CreatedFolderList list;
  EXPECT_EQ(MakePath((longFolder + "\\child").c_str(), &list, disk), 1);
  EXPECT_EQ(disk.created, Paths{longFolder});
  EXPECT_EQ(disk.removed, Paths{longFolder});
  EXPECT_EQ(disk.folders.count(longFolder), 0u);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(disk.current, "C:\\Work");
}

// One step takes a component of up to 256 characters whole; a longer one
// fails before anything is created rather than being worked on cut short.
TEST(MakePath, ComponentsUpTo256CharactersAreTakenWhole) {
  for (std::size_t length : {255u, 256u, 257u}) {
    SCOPED_TRACE(length);
    FakeDisk disk;
    disk.AddFolders(kDisk);
    const std::string component(length, 'c');
    EXPECT_EQ(MakePathComponents((component + "\\x").c_str(), nullptr, disk), 1);
    // The full path is too long to be read back, so the folder goes again.
    EXPECT_EQ(disk.created, length <= 256 ? Paths{"C:\\" + component} : Paths{});
    EXPECT_EQ(disk.removed, disk.created);
  }
}

TEST(MakePath, WithoutListCreatesButRecordsNothing) {
  FakeDisk disk;
  disk.AddFolders(kDisk);
  disk.current = "C:\\Work";
  EXPECT_EQ(MakePath("C:\\Temp\\a\\b", nullptr, disk), 0);
  EXPECT_EQ(disk.created, (Paths{"C:\\Temp\\a", "C:\\Temp\\a\\b"}));
}

TEST(MakePath, ExistingPathTouchesNothing) {
  FakeDisk disk;
  disk.AddFolders(kDisk);
  disk.current = "D:\\";
  CreatedFolderList list;
  EXPECT_EQ(MakePath("C:\\Temp", &list, disk), 0);
  EXPECT_EQ(disk.existenceTests, Paths{"C:\\Temp"});
  EXPECT_TRUE(disk.created.empty());
  EXPECT_EQ(disk.current, "D:\\");
}

TEST(MakePath, SecondCallRecordsNothingNew) {
  FakeDisk disk;
  disk.AddFolders(kDisk);
  CreatedFolderList list;
  ASSERT_EQ(MakePath("C:\\Temp\\VDKSetup0\\Data", &list, disk), 0);
  ASSERT_EQ(MakePath("C:\\Temp\\VDKSetup0\\Data\\Sub", &list, disk), 0);
  ASSERT_EQ(MakePath("C:\\Temp\\VDKSetup0\\Data", &list, disk), 0);
  EXPECT_EQ(Recorded(list), (Paths{"C:\\Temp\\VDKSetup0\\Data\\Sub", "C:\\Temp\\VDKSetup0\\Data",
                                   "C:\\Temp\\VDKSetup0"}));
}

TEST(CreatedFolderList, AddFrontWalkAndClear) {
  CreatedFolderList list;
  EXPECT_TRUE(list.IsEmpty());
  {
    RvString first("C:\\T\\VDKSetup0");
    list.AddFront(first);
    // The list keeps its own copy: changing the caller's string later does
    // not change the entry.
    first += "\\changed";
    list.AddFront(RvString("C:\\T\\VDKSetup0\\Data"));
  }
  EXPECT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(Recorded(list), (Paths{"C:\\T\\VDKSetup0\\Data", "C:\\T\\VDKSetup0"}));
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.begin(), list.end());
}

}  // namespace
