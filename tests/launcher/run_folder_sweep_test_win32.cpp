// The sweep of earlier runs' folders on the real file system (under Wine):
// folders planted in a scratch folder that stands for the system's
// temporary folder, swept by SweepDeadRunFolders as a run sweeps, and what
// is left of each afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/file_contents_win32.h"
#include "harness/folder_tree_win32.h"
#include "launcher/cleanup_script.h"
#include "launcher/process_facts.h"
#include "launcher/run_folder.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "tests/launcher/planted_run_folder_win32.h"

namespace {

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every file and folder below folder (relative names, sorted).
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> names;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string below = pending.back();
    pending.pop_back();
    WIN32_FIND_DATAA data;
    const ScopedFindHandle find(FindFirstFileA((folder + below + "*").c_str(), &data));
    if (!find.IsValid()) continue;
    do {
      if (folder_tree_detail::IsDotName(data.cFileName)) continue;
      names.push_back(below + data.cFileName);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        pending.push_back(below + data.cFileName + "\\");
      }
    } while (FindNextFileA(find.Get(), &data));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Writes the file at path (relative to folder), making the folders on its
// way.
void Put(const std::string& folder, const std::string& path, const std::string& bytes = "x") {
  ASSERT_TRUE(planted::PutFile(folder, path, bytes)) << folder + path;
}

// What a run leaves in its folder (besides its record) when it is killed
// after its unpacking, or when its front end ends without a cleanup.
const std::vector<std::string> RunFiles = {
    "Temp\\left.tmp", "VardeckSetup.exe", "0.bat", "VDKSetup0\\Zelstart.exe",
    "VDKSetup0\\Data\\a.txt", "VDKSetup0\\Data\\Sub\\b.txt"};

// A scratch folder standing for the system's temporary folder, holding the
// sweeping run's own new folder; everything is removed at the end.
class SweepTest : public testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (int i = 0; i < 100 && base.empty(); ++i) {
      char name[MAX_PATH];
      std::snprintf(name, sizeof name, "%svdk-sweep-%lu-%d\\", temp, GetCurrentProcessId(), i);
      if (CreateDirectoryA(name, nullptr)) base = name;
    }
    ASSERT_FALSE(base.empty()) << "no scratch folder could be created";
    own = Name(0xEE) + "\\";
    ASSERT_TRUE(CreateDirectoryA((base + own).c_str(), nullptr));
    ended = planted::StartAndEnd();
    ASSERT_NE(ended.id, 0u) << "no process could be started";
  }
  void TearDown() override {
    if (!base.empty()) RemoveTree(base);
  }

  // A run folder's name, all its bytes tag.
  static std::string Name(std::uint8_t tag) {
    std::uint8_t bytes[RunFolderRandomBytes];
    for (std::uint8_t& b : bytes) b = tag;
    return std::string(RunFolderName(bytes));
  }
  std::string Line(char kind, std::uint32_t id, std::uint64_t time) const {
    return std::string(RunRecordLine(kind, id, time));
  }
  // A launcher that ended before its hand-off; the same after a hand-off
  // to a front end that ended; a launcher that still runs (this process).
  std::string Dead() const { return Line('L', ended.id, ended.startTime); }
  std::string DeadAfterHandOff() const {
    return Dead() + Line('H', 0, 0) + Line('F', ended.id, ended.startTime);
  }
  std::string Live() const {
    return Line('L', GetCurrentProcessId(), ProcessStartTime(GetCurrentProcess()));
  }

  // Plants a folder named name in base with the record (none when
  // `record` is null) and the files, and its parking name; returns its
  // path with a backslash.
  std::string Plant(const std::string& name, const char* record,
                    const std::vector<std::string>& files) {
    return planted::PlantRunFolder(base, name, record, files, RunRecordName);
  }

  void Sweep(const SweepHooks& hooks = SweepHooks()) {
    SweepDeadRunFolders(base.c_str(), (base + own).c_str(), hooks);
  }

  std::string base;
  std::string own;
  planted::EndedProcess ended;
};

// Each planted folder fares as its owner's run would need it: gone whole,
// emptied with its record, folder and parking name kept, or untouched.
TEST_F(SweepTest, EachFolderFaresAsItsRecordAndListingSay) {
  enum Fate { Gone, Emptied, Untouched };
  const std::string dead = Dead(), handedOff = DeadAfterHandOff(), live = Live();
  const std::string noFrontEnd = dead + Line('H', 0, 0);
  const std::string earlierBoot = Line('L', GetCurrentProcessId(), 1) + Line('H', 0, 0);
  std::vector<std::string> withoutScript = RunFiles;
  withoutScript.erase(std::find(withoutScript.begin(), withoutScript.end(), "0.bat"));
  struct Case {
    const char* what;
    const char* record;
    std::vector<std::string> files;
    Fate fate;
  } cases[] = {
      {"a launcher killed before its hand-off", dead.c_str(), RunFiles, Gone},
      {"its front end ended: its cleanup may still run", handedOff.c_str(), RunFiles, Emptied},
      {"a launcher that still runs", live.c_str(), RunFiles, Untouched},
      {"a hand-off without its front end's line", noFrontEnd.c_str(), RunFiles, Untouched},
      {"the same, of an earlier boot", earlierBoot.c_str(), RunFiles, Gone},
      {"a record that is none", "L 12 34\r\n", RunFiles, Untouched},
      {"no record, the script moved out by its closing line", nullptr, withoutScript, Gone},
      {"no record, a script left in it", nullptr, RunFiles, Untouched},
      {"no record and nothing in it: a launcher before its record", nullptr, {}, Untouched},
      {"no record, and something no run makes in it", nullptr, {"planted.txt"}, Untouched},
  };
  std::vector<std::string> folders, before;
  std::uint8_t tag = 1;
  for (const Case& c : cases) {
    folders.push_back(Plant(Name(tag++), c.record, c.files));
    before.push_back(TreeListing(folders.back()));
  }
  // Names that are no run folder's.
  const std::string other = Plant("VDK" + Name(0x22).substr(3, 31) + "G", dead.c_str(), RunFiles);
  const std::string setupFolder = Plant("VDKSetup0", dead.c_str(), RunFiles);
  const std::string otherBefore = TreeListing(other), setupBefore = TreeListing(setupFolder);
  Put(base + own, RunRecordName, dead);

  Sweep();

  for (std::size_t i = 0; i < folders.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string& folder = folders[i];
    const std::string parked = folder.substr(0, folder.size() - 1) + ".bat";
    switch (c.fate) {
      case Gone:
        EXPECT_FALSE(Exists(folder)) << TreeListing(folder);
        EXPECT_FALSE(Exists(parked));
        break;
      case Emptied:
        EXPECT_EQ(Tree(folder), std::vector<std::string>{RunRecordName});
        EXPECT_EQ(ReadWholeFile(folder + RunRecordName), c.record);
        EXPECT_TRUE(Exists(parked)) << "the parking name went with the folder still there";
        break;
      case Untouched:
        EXPECT_EQ(TreeListing(folder), before[i]);
        EXPECT_TRUE(Exists(parked));
        break;
    }
  }
  EXPECT_EQ(TreeListing(other), otherBefore) << "a name of another form was swept";
  EXPECT_EQ(TreeListing(setupFolder), setupBefore) << "a name of another form was swept";
  EXPECT_TRUE(Exists(base + own + RunRecordName)) << "the sweeping run's own folder was swept";
}

// A batch file in the folder that is open elsewhere (a command interpreter
// that may be running it; Wine's cmd keeps its batch open) leaves the whole
// folder untouched, however dead its record says it is. Once it is closed,
// the folder goes.
TEST_F(SweepTest, ScriptOpenElsewhereLeavesTheFolderWhole) {
  const std::string folder = Plant(Name(0x44), Dead().c_str(), RunFiles);
  const std::string listing = TreeListing(folder);
  ScopedHandle reader(CreateFileA((folder + "0.bat").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reader.IsValid());
  Sweep();
  EXPECT_EQ(TreeListing(folder), listing) << "the folder of an open script was touched";
  reader.Close();
  Sweep();
  EXPECT_FALSE(Exists(folder)) << TreeListing(folder);
}

// The walk has no depth limit: a tree far deeper than any payload's goes
// whole, and with it the folder.
TEST_F(SweepTest, DeepTreeGoesWhole) {
  std::string deep;
  std::vector<std::string> files;
  for (int level = 0; level < 24; ++level) {
    deep += "d\\";
    files.push_back(deep + "f.txt");
  }
  const std::string folder = Plant(Name(0x55), Dead().c_str(), files);
  ASSERT_TRUE(Exists(folder + deep + "f.txt"));
  Sweep();
  EXPECT_FALSE(Exists(folder)) << TreeListing(folder);
}

// A sweep stopped at any point (the launcher killed, the session ended)
// leaves the folder with its record: the record goes last, so the next
// sweep judges the folder again and ends the work.
TEST_F(SweepTest, SweepStoppedAnywhereKeepsTheRecordAndTheNextOneEndsIt) {
  struct Stop {};
  struct Counter {
    int left;
  };
  // Every entry and the record: stopped before each of them in turn.
  const int steps = static_cast<int>(Tree(Plant(Name(0x66), Dead().c_str(), RunFiles)).size());
  RemoveTree(base + Name(0x66));
  DeleteFileA((base + Name(0x66) + ".bat").c_str());
  ASSERT_GT(steps, 2);
  for (int stopAt = 0; stopAt < steps; ++stopAt) {
    SCOPED_TRACE("stopped before step " + std::to_string(stopAt));
    const std::string folder = Plant(Name(0x66), Dead().c_str(), RunFiles);
    Counter counter{stopAt};
    SweepHooks hooks;
    hooks.context = &counter;
    hooks.between = [](void* context) {
      if (static_cast<Counter*>(context)->left-- == 0) throw Stop{};
    };
    bool stopped = false;
    try {
      Sweep(hooks);
    } catch (const Stop&) {
      stopped = true;
    }
    EXPECT_TRUE(stopped) << "the sweep took fewer steps than there are entries";
    ASSERT_TRUE(Exists(folder));
    EXPECT_TRUE(Exists(folder + RunRecordName)) << "the record went before " << TreeListing(folder);
    Sweep();
    EXPECT_FALSE(Exists(folder)) << TreeListing(folder);
    EXPECT_FALSE(Exists(folder.substr(0, folder.size() - 1) + ".bat"));
  }
}

// Between an entry's check and its deletion, another file is put under its
// name: what is deleted is the entry that was checked (through its own
// handle, which also keeps the name from being swapped), never what the
// name leads to afterwards.
TEST_F(SweepTest, WhatIsSwappedInAfterTheCheckIsNeverDeleted) {
  const std::string folder = Plant(Name(0x77), Dead().c_str(), RunFiles);
  struct Swaps {
    std::vector<std::string> done;
  } swaps;
  SweepHooks hooks;
  hooks.context = &swaps;
  hooks.checked = [](const char* path, void* context) {
    const std::string name(path);
    if (GetFileAttributesA(path) & FILE_ATTRIBUTE_DIRECTORY) return;
    if (!MoveFileA(path, (name + ".moved").c_str())) return;  // the name is held
    if (WriteWholeFile(name, "swapped")) static_cast<Swaps*>(context)->done.push_back(name);
  };
  Sweep(hooks);
  for (const std::string& path : swaps.done) {
    EXPECT_EQ(ReadWholeFile(path), "swapped") << path << " was deleted after the swap";
  }
  if (swaps.done.empty()) {
    EXPECT_FALSE(Exists(folder)) << TreeListing(folder);
  }
}

// A folder whose cleanup script a command interpreter is running is not
// swept, although every process of its record has ended; once the script
// goes on, its own lines remove the folder, the record in its closing
// line, and nothing is left. The script waits (holdpid) for a process that
// the test ends when it has swept.
TEST_F(SweepTest, FolderWhoseScriptIsRunningIsNotSwept) {
  const std::string name = Name(0x88);
  const std::string folder = Plant(name, DeadAfterHandOff().c_str(),
                                   {"VDKSetup0\\a.txt", "Temp\\left.tmp", "VardeckSetup.exe"});
  ASSERT_FALSE(folder.empty());
  const std::string runFolder = folder.substr(0, folder.size() - 1);
  std::string holdpid = std::string("Z:") + VARDECK_WAITING_HOLDPID;
  std::replace(holdpid.begin(), holdpid.end(), '/', '\\');
  const std::string rest =
      std::string(ScriptFileLine((folder + "VDKSetup0\\a.txt").c_str())) +
      std::string(ScriptFolderLine((folder + "VDKSetup0").c_str())) +
      std::string(ScriptFileLine((folder + "VardeckSetup.exe").c_str())) +
      std::string(ScriptFolderTreeLine((folder + "Temp").c_str())) +
      std::string(ScriptRunFolderClosingLine((folder + "0.bat").c_str(), runFolder.c_str()));
  planted::HeldScript script(folder + "0.bat", holdpid, base + "started.txt", rest, base);
  // The script has begun (its first line ran) and waits.
  ASSERT_TRUE(script.WaitUntilStarted()) << "the script did not start";
  const std::string listing = TreeListing(folder);

  Sweep();
  EXPECT_EQ(TreeListing(folder), listing) << "the folder of a running script was swept";
  EXPECT_TRUE(Exists(runFolder + ".bat"));

  EXPECT_TRUE(script.LetGoAndWaitForEnd());
  EXPECT_FALSE(Exists(folder)) << TreeListing(folder);
  EXPECT_FALSE(Exists(runFolder + ".bat")) << "the parked script stays";
}

}  // namespace
