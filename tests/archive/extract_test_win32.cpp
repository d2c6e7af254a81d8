// Archive extraction on the real Win32 API (run under Wine): folders and
// their record, files and their notification, failures and refused input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "archive/rv_archive.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "stream/rv_stream.h"
#include "tests/archive/archive_builder.h"
#include "harness/file_contents_win32.h"
#include "harness/folder_tree_win32.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

// A folder of the test's own (tests/support/scoped_temp_folder.h). Work()
// names a work directory inside it that does not exist yet, with its
// trailing backslash.
class ScratchFolder {
 public:
  std::string Work() const { return folder_.Child("Work\\"); }
  std::string Root() const { return folder_.path(); }

 private:
  ScopedTempFolder folder_{"vdarc_test_"};
};

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The file's bytes; "<missing>" when there is no such file, so that a
// missing file never passes for an empty one.
std::string ReadFileText(const std::string& path) {
  return Exists(path) ? ReadWholeFile(path) : "<missing>";
}

std::vector<std::string> Folders(const CreatedFolderList& list) {
  std::vector<std::string> folders;
  for (const RvString& folder : list) folders.push_back(static_cast<const char*>(folder));
  return folders;
}

// Runs the extraction core over archive on the calling thread and records
// every notification; opened is the extractor's FileBeingWritten, also while
// it runs.
struct Extraction {
  std::vector<std::string> written;
  CreatedFolderList folders;
  ArchiveBetweenPieces betweenPieces;
  RvString opened;
  ArchiveExtractor* running = nullptr;

  void Extract(const std::vector<std::uint8_t>& archive, const std::string& work) {
    ArchiveExtractorOptions options;
    if (betweenPieces) {
      options.betweenPieces = [this] {
        opened = running->FileBeingWritten();
        betweenPieces();
      };
    }
    ArchiveExtractor extractor(options);
    running = &extractor;
    struct Leave {
      Extraction& run;
      ~Leave() {
        run.opened = run.running->FileBeingWritten();
        run.running = nullptr;
      }
    } leave{*this};
    extractor.ExtractArchiveData(
        archive.data(), static_cast<std::uint32_t>(archive.size()), "TEST", RvString(work.c_str()),
        folders, [this](const RvString& path) { written.push_back(static_cast<const char*>(path)); });
  }
};

TEST(ArchiveExtraction, TwoFolderLevelsUnderAMissingWorkFolder) {
  ScratchFolder scratch;
  const std::string work = scratch.Work();
  ArchiveBuilder builder;
  builder.Add("Data\\Sub\\first.txt", "first")
      .Add("Data\\Sub\\second file.txt", "second, in the same folders")
      .Add("Data\\third.txt", "third")
      .Add("top.txt", std::string(70000, 'z') + "end");
  Extraction run;
  run.Extract(builder.Build(), work);

  const std::string base = work.substr(0, work.size() - 1);  // without its backslash
  EXPECT_EQ(Folders(run.folders),
            (std::vector<std::string>{base + "\\Data\\Sub", base + "\\Data", base}));
  EXPECT_EQ(run.written, (std::vector<std::string>{work + "Data\\Sub\\first.txt",
                                                   work + "Data\\Sub\\second file.txt",
                                                   work + "Data\\third.txt", work + "top.txt"}));
  for (const BuiltEntry& entry : builder.entries) {
    EXPECT_EQ(ReadFileText(work + entry.name), entry.content) << entry.name;
  }
  EXPECT_TRUE(run.opened.IsEmpty());
}

TEST(ArchiveExtraction, EmptyArchiveWritesNothing) {
  ScratchFolder scratch;
  Extraction run;
  run.Extract(ArchiveBuilder().Build(), scratch.Work());
  EXPECT_TRUE(run.written.empty());
  EXPECT_TRUE(run.folders.IsEmpty());
  EXPECT_FALSE(Exists(scratch.Work()));
}

TEST(ArchiveExtraction, EmptyFileIsCreatedAndReported) {
  ScratchFolder scratch;
  Extraction run;
  ArchiveBuilder builder;
  builder.Add("empty.dat", "");
  run.Extract(builder.Build(), scratch.Work());
  ASSERT_EQ(run.written, (std::vector<std::string>{scratch.Work() + "empty.dat"}));
  EXPECT_TRUE(Exists(scratch.Work() + "empty.dat"));
  EXPECT_EQ(ReadFileText(scratch.Work() + "empty.dat"), "");
}

// The last component of path's short (8.3) form, as the file system made
// it; empty when there is none.
std::string ShortNameOf(const std::string& path) {
  char form[MAX_PATH] = {};
  const DWORD length = GetShortPathNameA(path.c_str(), form, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  const std::string whole(form, length);
  return whole.substr(whole.rfind('\\') + 1);
}

// Extracts archive into work and returns the pointer-form exception it
// raised (owned by the caller), or null.
std::unique_ptr<RvStreamException> ExtractionFailure(Extraction& run,
                                                     const std::vector<std::uint8_t>& archive,
                                                     const std::string& work) {
  try {
    run.Extract(archive, work);
  } catch (RvStreamException* failure) {
    return std::unique_ptr<RvStreamException>(failure);
  }
  return nullptr;
}

// One file, one entry: an entry whose file exists already (planted before,
// the same name twice, the same name in other case, or the short alias of a
// file that an earlier archive unpacked) fails to be created with code 7
// and its target path, and the file keeps the bytes it had.
TEST(ArchiveExtraction, AnExistingFileIsNeverReplaced) {
  struct Case {
    const char* what;
    std::vector<std::string> first;   // a first archive, unpacked before; empty for none
    std::vector<std::string> second;  // "<alias>" stands for the short name of first's last entry
    const char* planted;              // a file of the user's in the work folder, or null
  };
  const Case cases[] = {
      {"planted before", {}, {"before.txt", "setup.ini"}, "setup.ini"},
      {"one name twice", {}, {"Data\\twice.txt", "Data\\twice.txt"}, nullptr},
      {"one name in other case", {}, {"Data\\Twice.txt", "DATA\\twice.TXT"}, nullptr},
      {"a long name and its short alias", {"abcdefghij.txt"}, {"before.txt", "<alias>"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const std::string work = scratch.Work();
    std::string existing;  // the file that must keep its bytes
    std::string bytes;
    if (c.planted != nullptr) {
      ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
      existing = work + c.planted;
      bytes = std::string(5000, 'o') + " the user's own";
      ASSERT_TRUE(WriteWholeFile(existing, bytes));
    }
    Extraction run;
    std::string alias;
    if (!c.first.empty()) {
      ArchiveBuilder first;
      for (const std::string& name : c.first) first.Add(name, "first archive's " + name);
      run.Extract(first.Build(), work);
      existing = work + c.first.back();
      bytes = "first archive's " + c.first.back();
      alias = ShortNameOf(existing);
      ASSERT_FALSE(alias.empty()) << "no short name of " << existing;
      ASSERT_NE(alias, c.first.back());
    }
    ArchiveBuilder second;
    std::vector<std::string> names;
    for (const std::string& name : c.second) names.push_back(name == "<alias>" ? alias : name);
    for (std::size_t i = 0; i < names.size(); ++i) {
      second.Add(names[i], "second archive's entry " + std::to_string(i));
    }
    if (existing.empty()) {  // the first of the two names is the one that exists
      existing = work + names[0];
      bytes = "second archive's entry 0";
    }
    run.written.clear();
    const std::unique_ptr<RvStreamException> failure = ExtractionFailure(run, second.Build(), work);
    ASSERT_TRUE(failure) << "the second file was created";
    EXPECT_EQ(failure->code, FileCodeOpenFailed);
    ASSERT_NE(failure->text, nullptr);
    EXPECT_EQ(std::string(failure->text), work + names.back());
    EXPECT_EQ(run.written, std::vector<std::string>(1, work + names[0]));
    EXPECT_TRUE(run.opened.IsEmpty()) << "nothing of the failed entry was created";
    EXPECT_EQ(ReadFileText(existing), bytes) << existing;
  }
}

TEST(ArchiveExtraction, FileThatCannotBeCreatedRaisesCode7WithItsPath) {
  ScratchFolder scratch;
  const std::string work = scratch.Work();
  CreateDirectoryA(work.c_str(), nullptr);
  // Another program holds the file open without sharing.
  ScopedHandle held(CreateFileA((work + "locked.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(held.IsValid());
  ArchiveBuilder builder;
  builder.Add("before.txt", "before").Add("locked.dll", "new").Add("after.txt", "after");
  Extraction run;
  try {
    run.Extract(builder.Build(), work);
    ADD_FAILURE() << "no exception";
  } catch (RvStreamException* e) {
    EXPECT_EQ(e->code, FileCodeOpenFailed);
    ASSERT_NE(e->text, nullptr);
    EXPECT_EQ(std::string(e->text), work + "locked.dll");
    delete e;
  }
  held.Close();
  EXPECT_EQ(run.written, (std::vector<std::string>{work + "before.txt"}));
  EXPECT_TRUE(run.opened.IsEmpty()) << "nothing of the failed entry was created";
  EXPECT_FALSE(Exists(work + "after.txt"));
}

// Archives that fail their check are refused before anything is written.
TEST(ArchiveExtraction, RefusedArchivesWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    int damage;  // 0 none, 1 directory offset, 2 data offset, 3 compressed size, 4 truncated
  };
  const Case cases[] = {
      {"parent folder", {"good.txt", "..\\escape.txt"}, 0},
      {"parent folder deeper", {"good.txt", "Data\\..\\..\\escape.txt"}, 0},
      {"drive letter", {"good.txt", "C:\\escape.txt"}, 0},
      {"drive-relative", {"good.txt", "C:escape.txt"}, 0},
      {"stream name", {"good.txt", "good.txt:hidden"}, 0},
      {"leading backslash", {"good.txt", "\\escape.txt"}, 0},
      {"forward slash", {"good.txt", "Data/escape.txt"}, 0},
      {"empty name", {"good.txt", ""}, 0},
      {"dot level", {"good.txt", "Data\\.\\x.txt"}, 0},
      {"device name", {"good.txt", "Data\\CON.txt"}, 0},
      {"trailing dot", {"good.txt", "Data.\\x.txt"}, 0},
      {"trailing blank", {"good.txt", "x.txt "}, 0},
      {"directory outside", {"good.txt", "second.txt"}, 1},
      {"data offset outside", {"good.txt", "second.txt"}, 2},
      {"data size outside", {"good.txt", "second.txt"}, 3},
      {"truncated directory", {"good.txt", "second.txt"}, 4},
      {"tab", {"good.txt", "Data\tx.txt"}, 0},
      {"control character", {"good.txt", "x\x01.txt"}, 0},
      {"asterisk", {"good.txt", "*.txt"}, 0},
      {"question mark", {"good.txt", "Data\\x?.txt"}, 0},
      {"less than", {"good.txt", "a<b.txt"}, 0},
      {"greater than", {"good.txt", "a>b.txt"}, 0},
      {"vertical bar", {"good.txt", "a|b.txt"}, 0},
      {"double quotation mark", {"good.txt", "a\"b.txt"}, 0},
      {"exclamation mark", {"good.txt", "Data\\Setup!P!.txt"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    ArchiveBuilder builder;
    for (const std::string& name : c.names) builder.Add(name, "content of " + name);
    std::vector<std::uint8_t> archive = builder.Build();
    if (c.damage == 1) Poke(archive, 0, static_cast<std::uint32_t>(archive.size()) - 3);
    if (c.damage == 2) Poke(archive, builder.DataOffsetField(1), 0xFFFFFFF0u);
    if (c.damage == 3) Poke(archive, builder.CompressedSizeField(1), 0x7FFFFFFFu);
    if (c.damage == 4) archive.resize(archive.size() - 1);
    Extraction run;
    try {
      run.Extract(archive, scratch.Work());
      ADD_FAILURE() << "not refused";
    } catch (const RvStreamException& e) {
      EXPECT_EQ(e.code, ArchiveCodeRefused);
      ASSERT_NE(e.text, nullptr);
      EXPECT_EQ(std::string(e.text).rfind("TEST: entry ", 0), 0u) << e.text;
    }
    EXPECT_TRUE(run.written.empty());
    EXPECT_TRUE(run.folders.IsEmpty());
    EXPECT_FALSE(Exists(scratch.Work())) << "something was written";
    EXPECT_FALSE(Exists(scratch.Root() + "\\escape.txt"));
  }
}

// Target paths of up to 511 characters pass the check; one more refuses
// the archive before anything is written.
TEST(ArchiveExtraction, TargetPathsAbove511CharactersAreRefused) {
  ScratchFolder scratch;
  const std::string work = scratch.Root() + "\\" + std::string(240, 'w') + "\\";
  for (int extra = 0; extra <= 1; ++extra) {
    SCOPED_TRACE(extra);
    const std::string shortName = "Data\\" + std::string(511 - work.size() - 5 + extra, 'f');
    ASSERT_EQ(work.size() + shortName.size(), 511u + extra);
    ArchiveBuilder builder;
    builder.Add("good.txt", "fine").Add(shortName, "x");
    Extraction run;
    int code = 0;
    try {
      run.Extract(builder.Build(), work);
    } catch (const RvStreamException& e) {
      code = e.code;
    } catch (RvStreamException* e) {
      code = e->code;
      delete e;
    }
    if (extra) {
      EXPECT_EQ(code, ArchiveCodeRefused);
      EXPECT_TRUE(run.written.empty());
      EXPECT_TRUE(run.folders.IsEmpty());
    } else {
      EXPECT_NE(code, ArchiveCodeRefused);
    }
  }
}

// Entries whose stream is damaged or whose size is wrong fail with their
// target path; the file is closed (it can be deleted) and not reported.
TEST(ArchiveExtraction, DamagedEntriesFailWithTheirPath) {
  const std::string content = "A line of text that compresses. " + std::string(300, 'q') + " end";
  const std::vector<std::uint8_t> good = Deflate(content);
  const auto size = static_cast<std::uint32_t>(content.size());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    std::uint32_t uncompressedSize;
  };
  std::vector<Case> cases;
  {
    std::vector<std::uint8_t> d = good;
    d.back() ^= 0x01;
    cases.push_back({"wrong Adler-32 trailer", d, size});
  }
  {
    std::vector<std::uint8_t> d(good.begin(), good.end() - 5);
    cases.push_back({"truncated stream", d, size});
  }
  {
    std::vector<std::uint8_t> d = good;
    d[0] = 0x78;
    d[1] = 0x00;  // header check fails
    cases.push_back({"wrong header", d, size});
  }
  {
    std::vector<std::uint8_t> d = good;
    for (std::size_t i = 4; i < 12 && i < d.size(); ++i) d[i] = 0xFF;
    cases.push_back({"damaged deflate data", d, size});
  }
  {
    std::vector<std::uint8_t> d = good;
    d.push_back(0x00);
    cases.push_back({"one byte after the stream's end", d, size});
  }
  {
    std::vector<std::uint8_t> d = good;
    const std::vector<std::uint8_t> second = Deflate("a second stream");
    d.insert(d.end(), second.begin(), second.end());
    cases.push_back({"a second stream after the first", d, size});
  }
  cases.push_back({"one byte more than stated", good, size - 1});
  cases.push_back({"one byte fewer than stated", good, size + 1});
  cases.push_back({"empty stream stated as one byte", Deflate(""), 1});
  // A stream that would expand far beyond its stated size writes at most
  // one byte more than that size.
  cases.push_back({"expands beyond the stated size", Deflate(std::string(4 << 20, '\0')), 10});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const std::string work = scratch.Work();
    ArchiveBuilder builder;
    builder.Add("ok.txt", "fine").AddRaw("Data\\bad.bin", c.data, c.uncompressedSize).Add("z.txt", "never");
    Extraction run;
    try {
      run.Extract(builder.Build(), work);
      ADD_FAILURE() << "not refused";
    } catch (const RvStreamException& e) {
      EXPECT_EQ(e.code, ArchiveCodeEntryDamaged);
      ASSERT_NE(e.text, nullptr);
      EXPECT_EQ(std::string(e.text), work + "Data\\bad.bin");
    }
    EXPECT_EQ(run.written, (std::vector<std::string>{work + "ok.txt"}));
    EXPECT_EQ(std::string(run.opened), work + "Data\\bad.bin");
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExA((work + "Data\\bad.bin").c_str(), GetFileExInfoStandard, &info));
    EXPECT_LE(info.nFileSizeLow, c.uncompressedSize + 1u);
    EXPECT_TRUE(DeleteFileA((work + "Data\\bad.bin").c_str())) << "the file is still open";
    EXPECT_FALSE(Exists(work + "z.txt"));
  }
}

// Text that zlib packs well, of the given length.
std::string CompressibleText(std::size_t length) {
  std::string text;
  for (int line = 0; text.size() < length; ++line) {
    text += "line " + std::to_string(line) + " of the setup's unpacked text\r\n";
  }
  text.resize(length);
  return text;
}

TEST(ArchiveExtraction, FilesAreWrittenInPiecesOf64KiB) {
  // The operation between pieces runs after every write call, so its calls
  // per file count the pieces: a piece is never more than 64 KiB, and every
  // piece but a file's last is full.
  struct Case {
    const char* name;
    std::size_t size;
    int pieces;
  };
  const Case cases[] = {
      {"empty.txt", 0, 0},
      {"small.txt", 10, 1},
      {"one piece.bin", 65536, 1},
      {"one byte more.bin", 65537, 2},
      {"Data\\large.txt", 200000, 4},  // 3 x 65536 + 3392
  };
  ScratchFolder scratch;
  const std::string work = scratch.Work();
  ArchiveBuilder builder;
  for (const Case& c : cases) builder.Add(c.name, CompressibleText(c.size));
  Extraction run;
  std::vector<std::string> pieceFiles;  // the file being written at each call
  run.betweenPieces = [&] { pieceFiles.push_back(static_cast<const char*>(run.opened)); };
  run.Extract(builder.Build(), work);

  for (const Case& c : cases) {
    const std::string path = work + c.name;
    EXPECT_EQ(std::count(pieceFiles.begin(), pieceFiles.end(), path), c.pieces) << c.name;
    EXPECT_EQ(ReadFileText(path), CompressibleText(c.size)) << c.name;
  }
  EXPECT_EQ(run.written.size(), std::size(cases));
}

TEST(ArchiveExtraction, FailureBetweenPiecesLeavesTheFileClosedAndUnreported) {
  struct Stop {};
  ScratchFolder scratch;
  const std::string work = scratch.Work();
  ArchiveBuilder builder;
  builder.Add("ok.txt", "fine").Add("Data\\big.txt", CompressibleText(200000)).Add("z.txt", "never");
  Extraction run;
  int calls = 0;
  // Call 1 follows ok.txt's only piece, calls 2 and 3 big.txt's first two.
  run.betweenPieces = [&] {
    if (++calls == 3) throw Stop{};
  };
  EXPECT_THROW(run.Extract(builder.Build(), work), Stop);

  const std::string big = work + "Data\\big.txt";
  EXPECT_EQ(run.written, (std::vector<std::string>{work + "ok.txt"}));
  EXPECT_EQ(std::string(run.opened), big);
  EXPECT_EQ(ReadFileText(big), CompressibleText(200000).substr(0, 2 * 65536));
  EXPECT_TRUE(DeleteFileA(big.c_str())) << "the file is still open";
  EXPECT_FALSE(Exists(work + "z.txt"));
}

// The fixture payload embedded in this test executable (payload_fixture/).
TEST(ArchiveLookup, EmbeddedArchivesAreFoundAndMissingOnesSkipped) {
  ScratchFolder scratch;
  const std::string work = scratch.Work();
  std::vector<std::string> written;
  CreatedFolderList folders;
  const ArchiveFileWritten record = [&](const RvString& path) {
    written.push_back(static_cast<const char*>(path));
  };
  const RvString workDirectory(work.c_str());
  ArchiveExtractor extractor;
  extractor.ExtractArchive("NOSUCHARCHIVE", workDirectory, folders, record);
  EXPECT_TRUE(written.empty());
  EXPECT_FALSE(Exists(work));
  extractor.ExtractArchive("ALPHA", workDirectory, folders, record);
  extractor.ExtractArchive("MISSING", workDirectory, folders, record);
  extractor.ExtractArchive("beta", workDirectory, folders, record);  // names match without regard to case

  EXPECT_EQ(written, (std::vector<std::string>{work + "Data\\Sub\\deep file.txt", work + "readme.txt",
                                               work + "empty.txt", work + "setup.ini"}));
  EXPECT_EQ(ReadFileText(work + "Data\\Sub\\deep file.txt"), "deep inside two folder levels\n");
  EXPECT_EQ(ReadFileText(work + "readme.txt"), "Alpha readme\r\n");
  EXPECT_EQ(ReadFileText(work + "empty.txt"), "");
  EXPECT_EQ(ReadFileText(work + "setup.ini"), "[Setup]\r\nName=Vardeck\r\n");
  EXPECT_EQ(folders.GetCount(), 3u);
}

// The run's worker count is decided from these sums: every entry and every
// uncompressed byte of the archives found, the missing ones counting as
// nothing.
TEST(ArchiveLookup, MeasureArchivesAddsUpTheDirectoriesFound) {
  const char* const names[] = {"ALPHA", "MISSING", "beta"};
  const ArchivePayloadSize payload = MeasureArchives(nullptr, names, 3);
  EXPECT_EQ(payload.entries, 4u);
  const std::size_t bytes = std::string("deep inside two folder levels\n").size() +
                            std::string("Alpha readme\r\n").size() +
                            std::string("[Setup]\r\nName=Vardeck\r\n").size();
  EXPECT_EQ(payload.bytes, bytes);
  const ArchivePayloadSize none = MeasureArchives(nullptr, names + 1, 1);
  EXPECT_EQ(none.entries, 0u);
  EXPECT_EQ(none.bytes, 0u);
}

}  // namespace

namespace {

// A nearly full drive (a small tmpfs that the driving script maps to the
// drive in VARDECK_FULL_DRIVE): writing fails part way through an entry.
// The exception carries no path, so the caller learns the half-written
// file from openedFile, and the file is closed so that it can be deleted.
TEST(ArchiveDiskFull, WriteFailureNamesTheHalfWrittenFile) {
  const char* drive = std::getenv("VARDECK_FULL_DRIVE");
  if (!drive || !*drive) GTEST_SKIP() << "run by disk_full_test.sh with a small drive";
  const std::string work = std::string(drive) + "\\Work\\";
  std::string noise(12 << 20, '\0');
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  for (char& c : noise) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 24);
  }
  ArchiveBuilder builder;
  builder.Add("ok.txt", "fits").Add("Data\\big.bin", noise).Add("z.txt", "never");
  Extraction run;
  int code = 0;
  try {
    run.Extract(builder.Build(), work);
  } catch (RvStreamException* e) {
    code = e->code;
    EXPECT_EQ(e->text, nullptr);
    delete e;
  }
  EXPECT_TRUE(code == FileCodeWriteFailed || code == FileCodeShortWrite) << "code " << code;
  EXPECT_EQ(run.written, (std::vector<std::string>{work + "ok.txt"}));
  EXPECT_EQ(std::string(run.opened), work + "Data\\big.bin");
  EXPECT_TRUE(DeleteFileA((work + "Data\\big.bin").c_str())) << "the file is still open";
  EXPECT_FALSE(Exists(work + "z.txt"));
  DeleteFileA((work + "ok.txt").c_str());
  RemoveDirectoryA((work + "Data").c_str());
  RemoveDirectoryA(work.c_str());
}

}  // namespace
