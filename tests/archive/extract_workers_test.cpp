// Unpacking on worker threads against unpacking on the calling thread: the
// same files, the same reports in the same order, the same folders; the
// first failing entry in directory order is the one raised; a stop from the
// caller's wait closes every file in flight. Runs natively (pthreads) and
// under Wine (the Win32 primitives). Natively, where a backslash is no
// separator, the entries lie in the work folder itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/rv_archive.h"
#include "stream/rv_stream.h"
#include "tests/archive/archive_builder.h"
#include "tests/support/scoped_temp_folder.h"

#if defined(_WIN32)
#include "platform/rv_windows.h"
#else
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)
const char* const kFolders[] = {"", "Data\\", "Data\\Sub\\", "Other dir\\", "Other dir\\Deep\\A\\"};
#else
const char* const kFolders[] = {""};
#endif

std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
  }
  return bytes;
}

bool RemoveFile(const std::string& path) {
#if defined(_WIN32)
  return DeleteFileA(path.c_str()) != 0;
#else
  return unlink(path.c_str()) == 0;
#endif
}

bool FileExists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file) std::fclose(file);
  return file != nullptr;
}

// Content that differs from entry to entry, some of it over several pieces.
std::string ContentOf(int i) {
  static const std::size_t sizes[] = {0, 1, 600, 4000, 65536, 65537, 200000};
  std::string text;
  const std::size_t size = sizes[i % 7];
  for (int line = 0; text.size() < size; ++line) {
    text += "entry " + std::to_string(i) + " line " + std::to_string(line) + "\n";
  }
  text.resize(size);
  return text;
}

std::string NameOf(int i) {
  return kFolders[i % std::size(kFolders)] + std::string("file ") + std::to_string(i) + ".txt";
}

// count entries; the name "twice.txt" twice (the later content wins).
std::vector<std::uint8_t> ManyFiles(int count) {
  ArchiveBuilder builder;
  for (int i = 0; i < count; ++i) {
    builder.Add(NameOf(i), ContentOf(i));
    if (i == count / 3) builder.Add("twice.txt", "first");
    if (i == count / 3 + 1) builder.Add("twice.txt", "second, which stays");
  }
  return builder.Build();
}

// The work folder: one that extraction creates under Windows; natively,
// where no entry has a folder part, the scratch folder itself.
std::string WorkIn(const ScopedTempFolder& scratch) {
#if defined(_WIN32)
  return scratch.Child("Work\\");
#else
  return scratch.folder();
#endif
}

// Sets the workers and the hooks for one test and takes them away again.
class WorkersForTest {
 public:
  explicit WorkersForTest(unsigned workers) { SetArchiveWorkers(workers); }
  ~WorkersForTest() {
    SetArchiveWorkers(0);
    SetArchiveWhileWaiting(nullptr);
    SetArchiveEntryStarted(nullptr);
  }
};

struct Extraction {
  std::vector<std::string> written;
  std::vector<std::string> folders;
  std::vector<RvString> unreported;
  RvString opened;
  CreatedFolderList created;

  void Extract(const std::vector<std::uint8_t>& archive, const std::string& work) {
    KnownFolders known;  // learns the work folder from its first MakePath
    try {
      ExtractArchiveData(
          archive.data(), static_cast<std::uint32_t>(archive.size()), "TEST",
          RvString(work.c_str()), created,
          [this](const RvString& path) { written.push_back(static_cast<const char*>(path)); },
          &opened, &known, &unreported);
    } catch (...) {
      Record();
      throw;
    }
    Record();
  }
  void Record() {
    folders.clear();
    for (const RvString& folder : created) folders.push_back(static_cast<const char*>(folder));
  }
  // Every file extraction has put on disk and left for its caller to undo.
  std::vector<std::string> Left() const {
    std::vector<std::string> left = written;
    for (const RvString& path : unreported) left.push_back(static_cast<const char*>(path));
    if (!opened.IsEmpty()) left.push_back(static_cast<const char*>(opened));
    return left;
  }
};

// The work folder's own name stands in for the folder it lies in, so runs
// in different scratch folders compare equal.
std::vector<std::string> Relative(const std::vector<std::string>& paths, const std::string& root) {
  std::vector<std::string> relative;
  for (const std::string& path : paths) relative.push_back(path.substr(root.size()));
  return relative;
}

TEST(ArchiveWorkers, SeveralWorkersLeaveWhatOneThreadLeaves) {
  const int count = 300;
  const std::vector<std::uint8_t> archive = ManyFiles(count);
  struct Result {
    std::vector<std::string> written, folders;
    std::map<std::string, std::string> files;
  };
  std::vector<Result> results;
  for (const unsigned workers : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    const WorkersForTest set(workers);
    ScopedTempFolder scratch("vdk-workers-");
    const std::string work = WorkIn(scratch);
    Extraction run;
    run.Extract(archive, work);
    EXPECT_TRUE(run.unreported.empty());
    EXPECT_TRUE(run.opened.IsEmpty());
    Result result;
    result.written = Relative(run.written, scratch.folder());
    result.folders = Relative(run.folders, scratch.folder());
    for (const std::string& path : run.written) result.files[path.substr(work.size())] = ReadFile(path);
    results.push_back(result);
  }
  const Result& one = results[0];
  ASSERT_EQ(one.written.size(), static_cast<std::size_t>(count + 2));
  EXPECT_EQ(one.files.at("twice.txt"), "second, which stays");
  for (int i = 0; i < count; ++i) EXPECT_EQ(one.files.at(NameOf(i)), ContentOf(i)) << i;
  for (std::size_t r = 1; r < results.size(); ++r) {
    EXPECT_EQ(results[r].written, one.written) << "run " << r;
    EXPECT_EQ(results[r].folders, one.folders) << "run " << r;
    EXPECT_TRUE(results[r].files == one.files) << "run " << r;
  }
}

// Entry 40 fails only after entry 45, which workers write at the same time,
// has failed: the raised failure is still entry 40's, every entry before it
// is reported, and nothing far behind it was begun.
TEST(ArchiveWorkers, FirstFailingEntryInOrderIsRaisedAndEveryFileIsLeftNamed) {
  static std::atomic<bool> laterFailed{false};
  laterFailed = false;
  const WorkersForTest set(8);
  SetArchiveEntryStarted([](const char* path) {
    const std::string name(path);
    if (name.size() >= 11 && name.compare(name.size() - 11, 11, "file 45.txt") == 0) {
      laterFailed = true;
      throw RvStreamException(FileCodeWriteFailed, "entry 45");
    }
    if (name.size() >= 11 && name.compare(name.size() - 11, 11, "file 40.txt") == 0) {
      for (int i = 0; i < 500 && !laterFailed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      throw RvStreamException(FileCodeWriteFailed, "entry 40");
    }
  });
  ScopedTempFolder scratch("vdk-workers-");
  const std::string work = WorkIn(scratch);
  Extraction run;
  std::string raised;
  try {
    run.Extract(ManyFiles(300), work);
  } catch (const RvStreamException& failure) {
    raised = failure.text ? failure.text : "";
  }
  EXPECT_TRUE(laterFailed) << "entry 45 was not in flight with entry 40";
  EXPECT_EQ(raised, "entry 40");
  ASSERT_EQ(run.written.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(run.written[i], work + NameOf(i));
  EXPECT_EQ(std::string(run.opened), work + NameOf(40));
  EXPECT_LE(run.unreported.size(), 16u) << "more entries in flight than 2 a worker";
  EXPECT_FALSE(FileExists(work + NameOf(40 + 17))) << "work went on after the failure";
  // Whatever extraction wrote is named to its caller: deleting those names
  // leaves none of its files.
  for (const std::string& path : run.Left()) RemoveFile(path);
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(FileExists(work + NameOf(i))) << NameOf(i);
}

std::vector<std::uint8_t> LargeFiles() {
  ArchiveBuilder builder;
  for (int i = 0; i < 12; ++i) {
    builder.Add("large " + std::to_string(i) + ".bin", std::string(6 << 20, static_cast<char>('a' + i)));
  }
  return builder.Build();
}

// Entries hold at their start until the caller's wait has been entered, so
// that the wait finds them in flight however fast the disk is.
std::atomic<bool> waitEntered{false};
void HoldUntilWaitEntered(const char*) {
  for (int i = 0; i < 500 && !waitEntered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(ArchiveWorkers, RaisingWhileWaitingStopsEveryWorkerWithItsFileClosed) {
  struct Stop {};
  const WorkersForTest set(4);
  waitEntered = false;
  SetArchiveEntryStarted(HoldUntilWaitEntered);
  SetArchiveWhileWaiting([] {
    waitEntered = true;
    throw Stop{};
  });
  ScopedTempFolder scratch("vdk-workers-");
  const std::string work = WorkIn(scratch);
  Extraction run;
  EXPECT_THROW(run.Extract(LargeFiles(), work), Stop);
  EXPECT_TRUE(run.written.empty());
  EXPECT_FALSE(run.unreported.empty());
  for (const std::string& path : run.Left()) RemoveFile(path);
  for (int i = 0; i < 12; ++i) {
    EXPECT_FALSE(FileExists(work + "large " + std::to_string(i) + ".bin")) << "still open: " << i;
  }
}

// As the launcher at the end of the session: from inside the wait, every
// worker is stopped and every file in flight deleted at once; the
// extraction then ends with a failed write.
TEST(ArchiveWorkers, CloseFileBeingExtractedClosesEveryFileInFlight) {
  const WorkersForTest set(4);
  Extraction run;
  bool deletedAll = false;
  int calls = 0;
  waitEntered = false;
  SetArchiveEntryStarted(HoldUntilWaitEntered);
  SetArchiveWhileWaiting([&] {
    if (++calls != 1) return;
    waitEntered = true;
    CloseFileBeingExtracted();
    deletedAll = !run.unreported.empty();
    for (const RvString& path : run.unreported) {
      if (FileExists(static_cast<const char*>(path)) && !RemoveFile(static_cast<const char*>(path))) {
        deletedAll = false;
      }
    }
  });
  ScopedTempFolder scratch("vdk-workers-");
  const std::string work = WorkIn(scratch);
  std::int32_t code = 0;
  try {
    run.Extract(LargeFiles(), work);
  } catch (RvStreamException* failure) {
    code = failure->code;
    delete failure;
  }
  EXPECT_EQ(code, FileCodeWriteFailed);
  EXPECT_TRUE(deletedAll) << "a file in flight could not be deleted";
  EXPECT_TRUE(run.written.empty());
}

}  // namespace
