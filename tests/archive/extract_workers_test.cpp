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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/rv_archive.h"
#include "stream/rv_stream.h"
#include "tests/archive/archive_builder.h"
#include "tests/support/scoped_temp_folder.h"

#include "stream/rv_file.h"

#if defined(_WIN32)
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#else
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/archive/descriptor_of_posix.h"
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

// True while this process holds path open. Windows: the file cannot be
// opened even with every sharing mode (extraction opens its files without
// sharing). POSIX, where an open file can be deleted: a descriptor of the
// process refers to it.
bool OpenInThisProcess(const std::string& path) {
#if defined(_WIN32)
  const ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  return !file.IsValid() && GetLastError() == ERROR_SHARING_VIOLATION;
#else
  char full[PATH_MAX];
  if (realpath(path.c_str(), full) == nullptr) return false;
  return DescriptorOf(full) >= 0;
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

// count entries; with twice, also the name "twice.txt" twice, after the
// entries count / 3 and count / 3 + 1.
std::vector<std::uint8_t> ManyFiles(int count, bool twice = false) {
  ArchiveBuilder builder;
  for (int i = 0; i < count; ++i) {
    builder.Add(NameOf(i), ContentOf(i));
    if (twice && i == count / 3) builder.Add("twice.txt", "first, which stays");
    if (twice && i == count / 3 + 1) builder.Add("twice.txt", "second");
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

// One extraction with its own extractor, and what it reported and left.
struct Extraction {
  explicit Extraction(unsigned workers) { options.workers = workers; }

  ArchiveExtractorOptions options;
  KnownFolders known;  // learns the work folder from its first MakePath
  std::unique_ptr<ArchiveExtractor> extractor;
  std::vector<std::string> written;
  std::vector<std::string> folders;
  std::vector<RvString> unreported;
  RvString opened;
  CreatedFolderList created;

  void Extract(const std::vector<std::uint8_t>& archive, const std::string& work) {
    options.knownFolders = &known;
    extractor.reset(new ArchiveExtractor(options));
    try {
      extractor->ExtractArchiveData(
          archive.data(), static_cast<std::uint32_t>(archive.size()), "TEST",
          RvString(work.c_str()), created,
          [this](const RvString& path) { written.push_back(static_cast<const char*>(path)); });
    } catch (...) {
      Record();
      throw;
    }
    Record();
  }
  void Record() {
    folders.clear();
    for (const RvString& folder : created) folders.push_back(static_cast<const char*>(folder));
    unreported = extractor->FilesInFlight();
    opened = extractor->FileBeingWritten();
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
    ScopedTempFolder scratch("vdk-workers-");
    const std::string work = WorkIn(scratch);
    Extraction run(workers);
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
  ASSERT_EQ(one.written.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(one.files.at(NameOf(i)), ContentOf(i)) << i;
  for (std::size_t r = 1; r < results.size(); ++r) {
    EXPECT_EQ(results[r].written, one.written) << "run " << r;
    EXPECT_EQ(results[r].folders, one.folders) << "run " << r;
    EXPECT_TRUE(results[r].files == one.files) << "run " << r;
  }
}

// One name twice: the second entry is never created over the first, on one
// thread or on any number of workers (the two are never in flight
// together): it fails with code 7 and its path, every entry before it is
// reported, and the file keeps the first entry's bytes.
TEST(ArchiveWorkers, OneNameTwiceFailsAtTheSecondOnEveryWorkerCount) {
  const int count = 300;
  const std::vector<std::uint8_t> archive = ManyFiles(count, true);
  for (const unsigned workers : {0u, 1u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    ScopedTempFolder scratch("vdk-workers-");
    const std::string work = WorkIn(scratch);
    Extraction run(workers);
    std::string raised;
    std::int32_t code = 0;
    try {
      run.Extract(archive, work);
    } catch (RvStreamException* failure) {
      code = failure->code;
      raised = failure->text ? failure->text : "";
      delete failure;
    }
    EXPECT_EQ(code, FileCodeOpenFailed);
    EXPECT_EQ(raised, work + "twice.txt");
    // Entries 0 to count / 3, the first "twice.txt", entry count / 3 + 1.
    ASSERT_EQ(run.written.size(), static_cast<std::size_t>(count / 3 + 3));
    EXPECT_EQ(run.written[count / 3 + 1], work + "twice.txt");
    EXPECT_EQ(ReadFile(work + "twice.txt"), "first, which stays");
    EXPECT_TRUE(run.opened.IsEmpty()) << "the second was created";
  }
}

// Entry 40 fails only after entry 45, which workers write at the same time,
// has failed: the raised failure is still entry 40's, every entry before it
// is reported, and nothing far behind it was begun.
TEST(ArchiveWorkers, FirstFailingEntryInOrderIsRaisedAndEveryFileIsLeftNamed) {
  static std::atomic<bool> laterFailed{false};
  laterFailed = false;
  Extraction run(8);
  run.options.entryStarted = [](const char* path) {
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
  };
  ScopedTempFolder scratch("vdk-workers-");
  const std::string work = WorkIn(scratch);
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
  const unsigned ring = 8 * ArchiveInFlightPerWorker;
  EXPECT_LE(run.unreported.size(), ring) << "more entries in flight than the ring holds";
  EXPECT_FALSE(FileExists(work + NameOf(40 + ring + 1))) << "work went on after the failure";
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
  Extraction run(4);
  waitEntered = false;
  run.options.entryStarted = HoldUntilWaitEntered;
  run.options.whileWaiting = [] {
    waitEntered = true;
    throw Stop{};
  };
  ScopedTempFolder scratch("vdk-workers-");
  const std::string work = WorkIn(scratch);
  EXPECT_THROW(run.Extract(LargeFiles(), work), Stop);
  EXPECT_TRUE(run.written.empty());
  EXPECT_FALSE(run.unreported.empty());
  for (const std::string& path : run.Left()) {
    EXPECT_FALSE(OpenInThisProcess(path)) << "still open: " << path;
    RemoveFile(path);
  }
  for (int i = 0; i < 12; ++i) {
    EXPECT_FALSE(FileExists(work + "large " + std::to_string(i) + ".bin")) << "still open: " << i;
  }
}

// As the launcher at the end of the session: from inside the wait, every
// worker is stopped and every file in flight deleted at once; the
// extraction then ends with a failed write.
TEST(ArchiveWorkers, CancelFromTheWaitClosesEveryFileInFlight) {
  Extraction run(4);
  bool deletedAll = false;
  int calls = 0;
  waitEntered = false;
  run.options.entryStarted = HoldUntilWaitEntered;
  run.options.whileWaiting = [&] {
    if (++calls != 1) return;
    waitEntered = true;
    run.extractor->Cancel();
    const std::vector<RvString>& inFlight = run.extractor->FilesInFlight();
    deletedAll = !inFlight.empty();
    for (const RvString& path : inFlight) {
      const std::string file(static_cast<const char*>(path));
      if (!FileExists(file)) continue;
      if (OpenInThisProcess(file) || !RemoveFile(file)) deletedAll = false;
    }
  };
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

// Cancel from a thread of the caller's own, while entries are being
// written (each holds at its start until the cancel has been asked): the
// extraction stops with a failed write, reports nothing and leaves every
// file closed and named; on the calling thread as on workers.
std::atomic<bool> entryBegun{false};
std::atomic<bool> cancelAsked{false};
void HoldUntilCancelAsked(const char*) {
  entryBegun = true;
  for (int i = 0; i < 500 && !cancelAsked; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(ArchiveWorkers, CancelFromAnotherThreadStopsTheExtraction) {
  const std::vector<std::uint8_t> archive = LargeFiles();
  for (const unsigned workers : {0u, 4u}) {
    SCOPED_TRACE(workers);
    ScopedTempFolder scratch("vdk-workers-");
    const std::string work = WorkIn(scratch);
    entryBegun = false;
    cancelAsked = false;
    ArchiveExtractorOptions options;
    options.workers = workers;
    options.entryStarted = HoldUntilCancelAsked;
    ArchiveExtractor extractor(options);
    std::thread canceller([&] {
      for (int i = 0; i < 500 && !entryBegun; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      extractor.Cancel();
      cancelAsked = true;
    });
    CreatedFolderList folders;
    std::vector<std::string> written;
    std::int32_t code = 0;
    try {
      extractor.ExtractArchiveData(
          archive.data(), static_cast<std::uint32_t>(archive.size()), "TEST", RvString(work.c_str()),
          folders, [&](const RvString& path) { written.push_back(static_cast<const char*>(path)); });
    } catch (RvStreamException* failure) {
      code = failure->code;
      delete failure;
    }
    canceller.join();
    EXPECT_TRUE(extractor.Cancelled());
    EXPECT_EQ(code, FileCodeWriteFailed);
    EXPECT_TRUE(written.empty());
    std::vector<std::string> left;
    for (const RvString& path : extractor.FilesInFlight()) left.push_back(static_cast<const char*>(path));
    if (!extractor.FileBeingWritten().IsEmpty()) left.push_back(static_cast<const char*>(extractor.FileBeingWritten()));
    EXPECT_FALSE(left.empty());
    for (const std::string& path : left) {
      EXPECT_FALSE(OpenInThisProcess(path)) << "still open: " << path;
      RemoveFile(path);
    }
    for (int i = 0; i < 12; ++i) {
      EXPECT_FALSE(FileExists(work + "large " + std::to_string(i) + ".bin")) << "not named: " << i;
    }
    // A cancelled extractor begins nothing more.
    code = 0;
    try {
      extractor.ExtractArchiveData(archive.data(), static_cast<std::uint32_t>(archive.size()), "TEST",
                                   RvString(work.c_str()), folders, nullptr);
    } catch (RvStreamException* failure) {
      code = failure->code;
      delete failure;
    }
    EXPECT_EQ(code, FileCodeWriteFailed);
    EXPECT_FALSE(FileExists(work + "large 0.bin"));
  }
}

// Workers never depend on the current directory, which the folder walk on
// the calling thread changes while they write: a work folder given as a
// relative path is unpacked on the calling thread, with the same result.
std::atomic<int> startedElsewhere{0};
std::thread::id callingThread;
void NoteThread(const char*) {
  if (std::this_thread::get_id() != callingThread) ++startedElsewhere;
}

bool ChangeFolder(const std::string& folder) {
#if defined(_WIN32)
  return SetCurrentDirectoryA(folder.c_str()) != 0;
#else
  return chdir(folder.c_str()) == 0;
#endif
}

std::string CurrentFolder() {
  char buffer[4096] = {};
#if defined(_WIN32)
  GetCurrentDirectoryA(sizeof buffer, buffer);
#else
  if (getcwd(buffer, sizeof buffer) == nullptr) buffer[0] = '\0';
#endif
  return buffer;
}

TEST(ArchiveWorkers, ARelativeWorkFolderIsUnpackedOnTheCallingThread) {
  ScopedTempFolder scratch("vdk-workers-");
  const std::string before = CurrentFolder();
  ASSERT_TRUE(ChangeFolder(scratch.folder()));
  const std::string start = CurrentFolder();
#if defined(_WIN32)
  const std::string work = "Work\\";
#else
  const std::string work = "";
#endif
  callingThread = std::this_thread::get_id();
  startedElsewhere = 0;
  Extraction run(4);
  run.options.entryStarted = NoteThread;
  run.Extract(ManyFiles(40), work);
  const std::string here = CurrentFolder();
  ChangeFolder(before);
  EXPECT_EQ(here, start) << "the folder walk left the current directory elsewhere";
  EXPECT_EQ(startedElsewhere, 0) << "a worker wrote through a relative path";
  ASSERT_EQ(run.written.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(ReadFile(scratch.Child(work + NameOf(i))), ContentOf(i)) << NameOf(i);
  }
}

// The check above has teeth: it sees a file that extraction's file stream
// holds open, and under Windows such a file cannot be deleted.
TEST(ArchiveWorkers, OpenFileCheckSeesAnOpenFile) {
  ScopedTempFolder scratch("vdk-workers-");
  const std::string path = scratch.Child("held.txt");
  {
    RvFile held(path.c_str(), RvFile::AccessWrite | RvFile::OpenCreate);
    EXPECT_TRUE(OpenInThisProcess(path));
#if defined(_WIN32)
    EXPECT_FALSE(RemoveFile(path)) << "the platform deleted a file held open";
#endif
    held.Close();
  }
  EXPECT_FALSE(OpenInThisProcess(path));
  EXPECT_TRUE(RemoveFile(path));
}

TEST(ArchiveNames, NamesMayMeet) {
  struct Case {
    const char* a;
    const char* b;
    bool meet;
  };
  const Case cases[] = {
      {"a.txt", "a.txt", true},
      {"a.txt", "A.TXT", true},                // case twins
      {"Data\\Sub\\f.txt", "data\\SUB\\F.txt", true},
      {"Data", "data\\x.txt", true},           // a file and a folder of one name
      {"DATA\\x.txt", "Data", true},
      {"Data\\Sub", "data\\sub\\deep\\y.txt", true},
      {"Data\\x.txt", "Data\\y.txt", false},   // two files in one folder
      {"Data\\x.txt", "Database.txt", false},
      {"Data2\\x.txt", "Data", false},
      {"Data", "Dat", false},                  // a prefix that is no folder
      {"a.txt", "a.tx", false},
      {"a", "b", false},
      {"a[", "A{", false},                     // only letters fold
      {"PROGRA~1\\x.txt", "Program Files\\x.txt", true},  // a short name
      {"a~b.txt", "other.txt", true},
      {"other.txt", "x\\y~", true},
      {"caf\xE9.txt", "CAF\xC9.TXT", true},     // bytes from 0x80 up
      {"\xE9t\xE9.txt", "summer.txt", true},
      {"plain.txt", "\x80", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesMayMeet(c.a, c.b), c.meet) << c.a << " / " << c.b;
    EXPECT_EQ(NamesMayMeet(c.b, c.a), c.meet) << c.b << " / " << c.a;
  }
}

// Pairs of names that may stand for one file, with innocent names between
// and after them, all fitting in flight at once on 8 workers. Each entry of
// a pair has content of its own: the later one's must win, as on one thread.
// Names that may meet (NamesMayMeet) but are distinct files, beside others:
// one name cannot be unpacked twice (the second entry fails).
std::vector<std::uint8_t> MeetingNames() {
  ArchiveBuilder builder;
  const char* const names[] = {"twin.txt", "n1.txt", "TWIN~2.TXT", "long name.txt", "LONGNA~9.TXT",
                               "caf\xE9.txt", "n2.txt", "CAF\xC8.TXT", "n3.txt", "n4.txt"};
  int i = 0;
  for (const char* name : names) builder.Add(name, ContentOf(i++) + name);
  return builder.Build();
}

std::map<std::string, std::string> FilesIn(const Extraction& run, const std::string& work) {
  std::map<std::string, std::string> files;
  for (const std::string& path : run.written) files[path.substr(work.size())] = ReadFile(path);
  return files;
}

// No two entries whose names may meet are in flight at once: every entry
// holds at its start until the extracting thread waits, so at that wait
// everything the extractor could hand out is in flight.
TEST(ArchiveWorkers, NamesThatMayMeetAreNeverInFlightTogether) {
  std::map<std::string, std::string> one;
  {
    ScopedTempFolder scratch("vdk-workers-");
    const std::string work = WorkIn(scratch);
    Extraction run(0);
    run.Extract(MeetingNames(), work);
    one = FilesIn(run, work);
  }
  ScopedTempFolder scratch("vdk-workers-");
  const std::string work = WorkIn(scratch);
  Extraction run(8);
  std::vector<std::string> met;
  int waits = 0;
  const auto check = [&] {
    const std::vector<RvString>& inFlight = run.extractor->FilesInFlight();
    for (std::size_t i = 0; i < inFlight.size(); ++i) {
      for (std::size_t j = i + 1; j < inFlight.size(); ++j) {
        const char* a = static_cast<const char*>(inFlight[i]) + work.size();
        const char* b = static_cast<const char*>(inFlight[j]) + work.size();
        if (NamesMayMeet(a, b)) met.push_back(std::string(a) + " / " + b);
      }
    }
  };
  waitEntered = false;
  run.options.entryStarted = HoldUntilWaitEntered;
  run.options.whileWaiting = [&] {
    ++waits;
    check();
    waitEntered = true;
  };
  run.Extract(MeetingNames(), work);
  EXPECT_GT(waits, 0);
  EXPECT_TRUE(met.empty()) << "in flight together: " << met.front();
  EXPECT_EQ(FilesIn(run, work), one);
  EXPECT_EQ(run.written.size(), 10u);
}

// A file, then a folder of the same name in another case: under Windows the
// folder cannot be made where the file is, so the second entry fails. On
// workers the failure, the reports, the folders and the reported files are
// those of one thread; an entry after the failing one may have been written
// on a worker meanwhile, and is then among the files left to undo.
TEST(ArchiveWorkers, AFileThenAFolderOfItsNameFailsAsOnOneThread) {
  ArchiveBuilder builder;
  builder.Add("before.txt", "first").Add("Data", "a file").Add("data\\x.txt", "in a folder")
      .Add("after.txt", "never on Windows");
  const std::vector<std::uint8_t> archive = builder.Build();
  struct Outcome {
    std::int32_t code = 0;
    std::string text;
    std::vector<std::string> written, left, folders;
    std::map<std::string, std::string> files;  // the reported ones
    bool afterOnDisk = false;
  };
  std::vector<Outcome> outcomes;
  for (const unsigned workers : {0u, 8u}) {
    SCOPED_TRACE(workers);
    ScopedTempFolder scratch("vdk-workers-");
    const std::string work = WorkIn(scratch);
    Extraction run(workers);
    Outcome outcome;
    try {
      run.Extract(archive, work);
    } catch (RvStreamException* failure) {
      outcome.code = failure->code;
      outcome.text = failure->text ? failure->text : "";
      delete failure;
    } catch (const RvStreamException& failure) {
      outcome.code = failure.code + 1000;  // the other form
      outcome.text = failure.text ? failure.text : "";
    }
    if (outcome.text.compare(0, work.size(), work) == 0) outcome.text.erase(0, work.size());
    outcome.written = Relative(run.written, work);
    outcome.left = Relative(run.Left(), work);
    outcome.folders = Relative(run.folders, scratch.folder());
    for (const char* name : {"before.txt", "Data", "data\\x.txt", "after.txt"}) {
      if (!FileExists(work + name)) continue;
      const bool reported =
          std::find(outcome.written.begin(), outcome.written.end(), name) != outcome.written.end();
      const bool toUndo =
          std::find(outcome.left.begin(), outcome.left.end(), name) != outcome.left.end();
      EXPECT_TRUE(toUndo) << name << " is on disk and not named to the caller";
      if (reported) outcome.files[name] = ReadFile(work + name);
    }
    outcome.afterOnDisk = FileExists(work + "after.txt");
    for (const std::string& path : run.Left()) EXPECT_FALSE(OpenInThisProcess(path)) << path;
    outcomes.push_back(outcome);
  }
#if defined(_WIN32)
  EXPECT_EQ(outcomes[0].code, FileCodeOpenFailed);
  EXPECT_EQ(outcomes[0].text, "data\\x.txt");
  EXPECT_EQ(outcomes[0].written, (std::vector<std::string>{"before.txt", "Data"}));
  EXPECT_EQ(outcomes[0].files.at("Data"), "a file");
  EXPECT_FALSE(outcomes[0].afterOnDisk) << "one thread went on after the failure";
#else
  EXPECT_EQ(outcomes[0].code, 0);
  EXPECT_EQ(outcomes[0].written.size(), 4u);
#endif
  EXPECT_EQ(outcomes[1].code, outcomes[0].code);
  EXPECT_EQ(outcomes[1].text, outcomes[0].text);
  EXPECT_EQ(outcomes[1].written, outcomes[0].written);
  EXPECT_EQ(outcomes[1].folders, outcomes[0].folders);
  EXPECT_EQ(outcomes[1].files, outcomes[0].files);
}

// The run's policy: no workers where they cannot pay (few entries and few
// bytes), else one per processor, at most ArchiveRunMaxWorkers.
TEST(ArchiveWorkers, WorkerCountFollowsThePayloadAndTheProcessors) {
  const std::uint64_t MiB = 1024 * 1024;
  struct Case {
    std::uint64_t entries, bytes;
    unsigned processors, expected;
  };
  const Case cases[] = {
      {0, 0, 15, 0},           // nothing to unpack
      {16, MiB / 3, 15, 0},    // the demo
      {255, 4 * MiB - 1, 8, 0},
      {256, 1000, 8, 4},       // many entries, few bytes
      {10, 4 * MiB, 8, 4},     // few entries, many bytes
      {20014, 40 * MiB, 2, 2}, // fewer processors than the cap
      {20014, 40 * MiB, 1, 1},
      {20014, 40 * MiB, 0, 1},
      {4014, 3 * MiB, 15, 4},
  };
  for (const Case& c : cases) {
    ArchivePayloadSize payload;
    payload.entries = c.entries;
    payload.bytes = c.bytes;
    EXPECT_EQ(ArchiveWorkersFor(payload, c.processors), c.expected)
        << c.entries << " entries, " << c.bytes << " bytes, " << c.processors << " processors";
  }
  EXPECT_GE(ArchiveDefaultWorkers(), 1u);
  EXPECT_LE(ArchiveDefaultWorkers(), ArchiveRunMaxWorkers);
}

}  // namespace
