// KnownFolders against MakePath on the simulated disk: the same folders,
// the same record and the same results for every sequence of entry folders,
// odd ones included; and one creating call per distinct folder, without the
// walk, once a folder's parent is known.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "folders/folders.h"
#include "tests/folders/folders_fake_disk.h"

namespace {

using Paths = std::vector<std::string>;

const std::string kWork = "C:\\Temp\\VDKSetup0";

Paths Recorded(const CreatedFolderList& list) {
  Paths paths;
  for (const RvString& p : list) paths.push_back(static_cast<const char*>(p));
  return paths;
}

FakeDisk DiskWithWorkFolder() {
  FakeDisk disk;
  disk.AddFolders({"C:\\", "C:\\Temp", kWork, "D:\\"});
  disk.current = "C:\\Temp";
  return disk;
}

struct Outcome {
  std::vector<int> results;
  Paths recorded;
  std::set<std::string> folders;
  std::string current;
};

struct KnownCase {
  const char* name;
  Paths entryFolders;  // in the entries' order
  Paths files = {};    // files on the disk beforehand
  Paths refused = {};  // folders whose creation fails
  bool workKnown = true;
};

Outcome MakeEveryFolder(const KnownCase& c, bool known) {
  FakeDisk disk = DiskWithWorkFolder();
  for (const std::string& f : c.files) disk.files.insert(f);
  for (const std::string& f : c.refused) disk.refuseCreate.insert(f);
  CreatedFolderList record;
  KnownFolders knownFolders(disk);
  if (c.workKnown) knownFolders.Add(kWork.c_str());
  Outcome outcome;
  for (const std::string& folder : c.entryFolders) {
    outcome.results.push_back(known ? knownFolders.Make(folder.c_str(), &record)
                                    : MakePath(folder.c_str(), &record, disk));
  }
  outcome.recorded = Recorded(record);
  outcome.folders = disk.folders;
  outcome.current = disk.current;
  return outcome;
}

// KnownFolders against MakePath for c: the same results, record, folders
// and current directory.
void ExpectKnownEndsAsMakePath(const KnownCase& c) {
  const Outcome walk = MakeEveryFolder(c, false);
  const Outcome known = MakeEveryFolder(c, true);
  EXPECT_EQ(known.results, walk.results);
  EXPECT_EQ(known.recorded, walk.recorded);
  EXPECT_EQ(known.folders, walk.folders);
  EXPECT_EQ(known.current, walk.current);
}

TEST(KnownFolders, EndsAsMakePathForEveryEntry) {
  const std::string w = kWork + "\\";
  const std::string longName(250, 'n');
  const KnownCase cases[] = {
      {"nested before its parent", {w + "A\\B\\C", w + "A", w + "A\\B\\D", w + "E", w + "A\\B"}},
      {"the work folder itself", {kWork, kWork, w + "X", kWork}},
      {"a file in the way", {w + "F", w + "F\\Sub", w + "G"}, {w + "F"}},
      {"a refused creation", {w + "R", w + "R\\S", w + "T"}, {}, {w + "R"}},
      {"refused below a known parent", {w + "P", w + "P\\Q", w + "P\\Q"}, {}, {w + "P\\Q"}},
      {"a full path too long to record", {w + longName, w + "short"}},
      {"case written otherwise", {w + "Data", w + "DATA\\x", w + "data"}},
      {"work folder not given as known", {w + "A\\B", w + "A\\C", w + "D"}, {}, {}, false},
      {"outside the work folder", {"C:\\Other\\One", "C:\\Other\\Two", "D:\\Third"}},
  };
  for (const KnownCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectKnownEndsAsMakePath(c);
  }
}

// 2,000 entries in 20 folders (one level below the work folder) and 20
// more one level deeper: each distinct folder costs exactly one creating
// call, none is walked to (no MakePath, so no change of the current
// directory), and the record is MakePath's.
TEST(KnownFolders, ManyFilesInFewFoldersMakeEachFolderOnce) {
  KnownCase c{"many files", {}};
  std::set<std::string> distinct;
  for (int i = 0; i < 2000; ++i) {
    std::string folder = kWork + "\\Folder " + std::to_string(i % 20);
    if (i % 40 >= 20) folder += "\\Deeper";
    c.entryFolders.push_back(folder);
    distinct.insert(folder);
  }
  FakeDisk disk = DiskWithWorkFolder();
  CreatedFolderList record;
  KnownFolders known(disk);
  known.Add(kWork.c_str());
  for (const std::string& folder : c.entryFolders) EXPECT_EQ(known.Make(folder.c_str(), &record), 0);

  EXPECT_EQ(disk.creations, static_cast<int>(distinct.size()));
  EXPECT_EQ(disk.created.size(), distinct.size());
  EXPECT_EQ(disk.folderChanges, 0);
  EXPECT_TRUE(disk.existenceTests.empty()) << "MakePath ran for " << disk.existenceTests.front();
  EXPECT_EQ(Recorded(record), MakeEveryFolder(c, false).recorded);
}

// Several hundred distinct folders, far beyond the table's first 64 slots
// and across several of its growths: every one is made and recorded as
// MakePath makes and records it, each is known afterwards, and a folder
// asked for again (or never made) is answered from the table, which always
// keeps free slots for a search to end on.
TEST(KnownFolders, HundredsOfFoldersEndAsMakePath) {
  KnownCase c{"hundreds of folders", {}};
  std::set<std::string> distinct;
  for (int i = 0; i < 300; ++i) {
    std::string folder = kWork + "\\F" + std::to_string(i);
    if (i % 3 == 1) folder += "\\Sub";
    if (i % 3 == 2) folder += "\\Sub\\Deeper " + std::to_string(i);
    c.entryFolders.push_back(folder);
    distinct.insert(folder);
    if (i % 7 == 0) c.entryFolders.push_back(kWork + "\\F" + std::to_string(i / 2));
  }
  ASSERT_GT(distinct.size(), 256u);
  ExpectKnownEndsAsMakePath(c);

  FakeDisk disk = DiskWithWorkFolder();
  KnownFolders table(disk);
  table.Add(kWork.c_str());
  CreatedFolderList record;
  for (const std::string& folder : c.entryFolders) {
    ASSERT_EQ(table.Make(folder.c_str(), &record), 0) << folder;
  }
  for (const std::string& folder : distinct) {
    EXPECT_TRUE(table.Contains(folder.c_str(), static_cast<int>(folder.size()))) << folder;
  }
  const std::string never = kWork + "\\never made";
  EXPECT_FALSE(table.Contains(never.c_str(), static_cast<int>(never.size())));
}

}  // namespace
