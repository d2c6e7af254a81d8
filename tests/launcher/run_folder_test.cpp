// The run folder of an elevated run: its name, and on Windows the system's
// temporary folder, the exclusive protected creation and the resource copy
// checked against the running image.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/hardening.h"
#include "launcher/run_folder.h"

#if defined(_WIN32)
#include <cstdio>
#include <cstring>

#include "harness/file_contents_win32.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "tests/support/scoped_temp_folder.h"
#endif

namespace {

// Bytes appear in array order with two digits each, so random[0] follows VDK directly and the last
// byte ends the name. In the third case A5 gives "a5", the fill 3C repeats, and 0F gives "0f",
// which shows that a leading zero is kept and that letters come out in lower case.
TEST(RunFolderName, IsVdkAndTheBytesInLowerCaseHex) {
  struct Case {
    std::uint8_t first, last, fill;
    const char* expected;
  } cases[] = {
      {0x00, 0x00, 0x00, "VDK00000000000000000000000000000000"},
      {0xFF, 0xFF, 0xFF, "VDKffffffffffffffffffffffffffffffff"},
      {0xA5, 0x0F, 0x3C, "VDKa53c3c3c3c3c3c3c3c3c3c3c3c3c3c0f"},
  };
  for (const Case& c : cases) {
    std::uint8_t random[RunFolderRandomBytes];
    // The fill comes first and the two ends are set afterwards; the other way round it would wipe
    // out c.first and c.last and no case could tell the order of the bytes.
    for (std::uint8_t& b : random) b = c.fill;
    random[0] = c.first;
    random[RunFolderRandomBytes - 1] = c.last;
    EXPECT_STREQ(RunFolderName(random), c.expected);
  }
}

// The check has to accept what RunFolderName produces and refuse near misses: prefix and digits
// are compared with their case, the length is exact and nothing may follow the digits. "VDKSetup0"
// shares the prefix but is the name of a folder inside a run folder, so it must not count as a run
// folder itself.
TEST(RunFolderName, OnlyTheRunFoldersOwnFormIsOne) {
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"VDK00000000000000000000000000000000", true},
      {"VDKa53c3c3c3c3c3c3c3c3c3c3c3c3c3c0f", true},
      {"VDKA53c3c3c3c3c3c3c3c3c3c3c3c3c3c0f", false},   // upper case
      {"VDK0000000000000000000000000000000", false},    // one digit short
      {"VDK000000000000000000000000000000000", false},  // one digit more
      {"VDK0000000000000000000000000000000g", false},
      {"VDK00000000000000000000000000000000.bat", false},
      {"vdk00000000000000000000000000000000", false},
      {"VDKSetup0", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRunFolderName(c.name), c.expected) << c.name;
}

// The record's lines read back as written, and only such records are read.
TEST(RunRecord, ReadsBackWhatIsWrittenAndNothingElse) {
  // Three lines in the order a complete run writes them: L, then H, then F. A line is the kind,
  // the process id in decimal, the start time as sixteen hex digits, and CR LF. H names no process
  // and carries zeros; 4294967295 is the largest 32-bit id, so the upper bound must survive the
  // round trip.
  const std::string written = std::string(RunRecordLine('L', 1234, 0x01d9a5b6c7d8e9f0ull)) +
                              std::string(RunRecordLine('H', 0, 0)) +
                              std::string(RunRecordLine('F', 4294967295u, 1));
  EXPECT_EQ(written,
            "L 1234 01d9a5b6c7d8e9f0\r\nH 0 0000000000000000\r\nF 4294967295 0000000000000001\r\n");
  std::vector<RunRecordEntry> entries;
  ASSERT_TRUE(ParseRunRecord(written.data(), written.size(), entries));
  // This stops the test on a wrong count, because the checks below index the vector.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, 'L');
  EXPECT_EQ(entries[0].processId, 1234u);
  EXPECT_EQ(entries[0].startTime, 0x01d9a5b6c7d8e9f0ull);
  EXPECT_EQ(entries[2].processId, 4294967295u);
  EXPECT_EQ(entries[2].startTime, 1u);

  // The smallest record that is accepted: one complete launcher line. Most refused texts are this
  // line with one thing changed, and the last check shows that the unchanged line passes, so a
  // refusal comes from the change and not from the line itself.
  const std::string launcher = "L 8 0000000000000010\r\n";
  const char* refused[] = {
      "",                                                   // no launcher line
      "L 8 0000000000000010",                               // no line end
      "L 8 0000000000000010\n",                             // a bare line feed
      "L 8 000000000000001\r\n",                            // a digit short
      "L 8 000000000000001A\r\n",                           // upper case
      "L  8 0000000000000010\r\n",                          // two blanks
      "L 4294967296 0000000000000010\r\n",                  // the id does not fit
      "X 8 0000000000000010\r\n",
      "H 0 0000000000000000\r\n",                           // no launcher first
      "L 8 0000000000000010\r\nF 9 0000000000000011\r\n",  // a front end without the hand-off
      "L 8 0000000000000010\r\nL 8 0000000000000010\r\n",  // twice
      "L 8 0000000000000010\r\nH 0 0000000000000000\r\nF 9 0000000000000011\r\nF 9 "
      "0000000000000011\r\n",
  };
  // The order of the kinds is part of the format as well: L must come first, F needs an H before
  // it, and neither L nor F may appear twice. A well-formed line in the wrong place spoils the
  // whole record.
  for (const char* text : refused) {
    EXPECT_FALSE(ParseRunRecord(text, std::string(text).size(), entries)) << text;
  }
  // The vector has been through the earlier calls, so acceptance must not depend on starting with
  // an empty one.
  EXPECT_TRUE(ParseRunRecord(launcher.data(), launcher.size(), entries));
}

// A folder is dead only when every process it names has ended, and a
// hand-off that began recorded its front end.
TEST(RunRecord, ProvesDeadOnlyWhenNothingCanStillUseTheFolder) {
  // Process 8 started at time 16 and process 12 at time 20. The hand-off entry has zeros because
  // it marks a step of the run and not a process.
  const RunRecordEntry launcher{'L', 8, 16}, handOff{'H', 0, 0}, frontEnd{'F', 12, 20};
  struct Case {
    const char* what;
    std::vector<RunRecordEntry> entries;
    // The running processes as pairs of id and start time. Both must match, so a new process that
    // was given an old id does not keep a folder alive.
    std::set<std::pair<std::uint32_t, std::uint64_t>> running;
    bool dead;
  } cases[] = {
      {"a launcher killed while it prepared", {launcher}, {}, true},
      {"a launcher that still prepares", {launcher}, {{8, 16}}, false},
      {"a front end that still runs", {launcher, handOff, frontEnd}, {{12, 20}}, false},
      {"a launcher still in its final wait", {launcher, handOff, frontEnd}, {{8, 16}}, false},
      {"a run whose front end ended", {launcher, handOff, frontEnd}, {}, true},
      {"a hand-off without its front end's line", {launcher, handOff}, {}, false},
      {"no record", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lambda captures nothing and gets its case through the context pointer. The const_cast
    // below only fits the case into that void pointer; here it is cast back to const and read.
    auto running = [](std::uint32_t id, std::uint64_t time, void* context) {
      return static_cast<const Case*>(context)->running.count({id, time}) != 0;
    };
    // Two cases give false although nothing runs. After H without F a front end may have been
    // started whose id was never recorded, and an empty record names no process whose end could be
    // proved.
    EXPECT_EQ(RunRecordProvesDead(c.entries, running, const_cast<Case*>(&c)), c.dead);
  }
}

// What the sweep learns of a recorded process decides alone whether it
// may still run: only proof of its end counts as ended.
TEST(ProcessMayRun, OnlyProofOfTheEndCountsAsEnded) {
  // The recorded process that the probes are held against; the start time tells it from a later
  // process with the same id.
  const std::uint32_t id = 1234;
  const std::uint64_t started = 0x01d9a5b6c7d8e9f0ull;
  // A probe of a process that could not be opened: only the error is set, the other fields keep
  // their defaults.
  auto refused = [](std::uint32_t error) {
    ProcessProbe probe;
    probe.openError = error;
    return probe;
  };
  // A probe of a process that was opened. A start time of 0 stands for one that could not be read,
  // and exitRead set to false makes the value of active meaningless.
  auto opened = [](std::uint64_t time, bool exitRead, bool active) {
    ProcessProbe probe;
    probe.opened = true;
    probe.startTime = time;
    probe.exitCodeRead = exitRead;
    probe.stillActive = active;
    return probe;
  };
  // Three findings prove the end: no process has the id, the exit code shows that it ended, or the
  // start time differs, as with started + 1, where the process is active but is another one. What
  // could not be read leaves the answer at true, since a wrong false would let a folder in use be
  // removed. Id 0 gives false even with a probe that looks alive.
  struct Case {
    const char* what;
    std::uint32_t id;
    ProcessProbe probe;
    bool mayRun;
  } cases[] = {
      {"no process has the id", id, refused(ProbeNoSuchProcess), false},
      {"access denied: another user's, or a protected process", id, refused(5), true},
      {"any other refusal", id, refused(31), true},
      {"running", id, opened(started, true, true), true},
      {"ended, its handle still held by someone", id, opened(started, true, false), false},
      {"another process under the id", id, opened(started + 1, true, true), false},
      {"its start time unreadable", id, opened(0, true, true), true},
      {"its exit code unreadable", id, opened(started, false, false), true},
      {"id 0 names no process of a run", 0, opened(started, true, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ProcessMayRun(c.id, started, c.probe), c.mayRun);
  }
}

// The same name can be right for a folder and wrong for a file: "Temp" and "VDKSetup" with digits
// count only as folders, a name ending in .exe only as a file with something before the ending.
// Extensions are compared without regard to case, "Temp" with it. Batch files are no run items;
// they have their own check because the sweep treats them differently.
TEST(RunFolderNames, BatchFileNamesAndTheNamesOfWhatARunCreates) {
  struct Case {
    const char* name;
    bool folder;
    bool batch, runItem;
  } cases[] = {
      {"0.bat", false, true, false},
      {"0.Bat", false, true, false},
      {".bat", false, true, false},
      {"x.cmd", false, false, false},
      {"bat", false, false, false},
      {"Temp", true, false, true},
      {"Temp", false, false, false},
      {"temp", true, false, false},
      {"VDKSetup0", true, false, true},
      {"VDKSetup31337", true, false, true},
      {"VDKSetup", true, false, false},
      {"VDKSetup1a", true, false, false},
      {"VDKSetup0", false, false, false},
      {"VardeckSetup.exe", false, false, true},
      {"My Setup.EXE", false, false, true},
      {".exe", false, false, false},
      {"VardeckSetup.exe", true, false, false},
      {"planted.txt", false, false, false},
      {"run.txt", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.folder ? " (folder)" : ""));
    // IsBatchFileName is given no folder flag, so it is asked about files alone; in the folder
    // rows the batch column is a mere filler.
    if (!c.folder) {
      EXPECT_EQ(IsBatchFileName(c.name), c.batch);
    }
    EXPECT_EQ(IsRunFolderItemName(c.name, c.folder), c.runItem);
  }
}

// The sweep's judgement of one folder, from what it read of it.
TEST(JudgeRunFolder, RemovesOnlyWhatNoRunAndNoCommandInterpreterCanStillUse) {
  // File times: the system started at `boot`; `now` is an hour later.
  const std::uint64_t hour = 36000000000ull;
  // File times count units of 100 nanoseconds, so an hour is 3600 * 10,000,000 = 36,000,000,000.
  // The boot time itself is arbitrary; the cases depend on distances from it.
  const std::uint64_t boot = 0x01db000000000000ull, now = boot + hour;
  // Both times are expressed through BootTimeMargin, so they stay on their two sides of it if its
  // value changes: two margins before the boot is surely an earlier boot, half a margin before it
  // could be an error of the clock.
  const std::uint64_t earlier = boot - 2 * BootTimeMargin;  // a run of an earlier boot
  const std::uint64_t justBefore = boot - BootTimeMargin / 2;  // within the clock's margin
  auto line = [](char kind, std::uint32_t id, std::uint64_t time) {
    return std::string(RunRecordLine(kind, id, time));
  };
  // Processes 8 (the launcher) and 12 (the front end) have ended; 9 and 13
  // still run.
  const std::string dead = line('L', 8, now), deadHandOff = dead + line('H', 0, 0),
                    deadFrontEnd = deadHandOff + line('F', 12, now);
  // A full folder: the record, the front end's Temp, the launcher's copy, the script and the work
  // folder.
  const std::vector<FolderEntry> run = {{"run.txt", false}, {"Temp", true},
                                        {"VardeckSetup.exe", false}, {"0.bat", false},
                                        {"VDKSetup0", true}};
  // What is left after the verdict Empty has been carried out: the record alone, which still
  // yields Empty at the next sweep.
  const std::vector<FolderEntry> emptied = {{"run.txt", false}};
  const std::vector<FolderEntry> afterClosingLine = {{"VDKSetup0", true}};
  // The script's extension is in upper case here, so these cases also need the comparison that
  // ignores case.
  const std::vector<FolderEntry> withScript = {{"VDKSetup0", true}, {"0.BAT", false}};
  using R = RunFolderFacts::Record;
  using V = SweepVerdict;
  // Another owner, an unreadable record or a text that does not parse leads to Leave. With a valid
  // record, an earlier boot means Remove; otherwise a launcher that ended before any hand-off
  // means Remove, a front end that ended means Empty, and the rest Leave. Without a record the
  // listing decides: a foreign item means Leave, run items alone mean Remove, and a script or an
  // empty listing means Leave until the system has started again.
  struct Case {
    const char* what;
    bool owner;
    R record;
    std::string text;
    std::vector<FolderEntry> listing;
    std::uint64_t created;
    V verdict;
  } cases[] = {
      {"a launcher killed before its hand-off", true, R::Read, dead, run, now, V::Remove},
      {"the same under another owner (a user made it)", false, R::Read, dead, run, now, V::Leave},
      {"a launcher that still runs", true, R::Read, line('L', 9, now), run, now, V::Leave},
      {"a front end that still runs", true, R::Read, deadHandOff + line('F', 13, now), run, now,
       V::Leave},
      {"its front end ended: its cleanup may still run", true, R::Read, deadFrontEnd, run, now,
       V::Empty},
      {"emptied before: kept until the system starts again", true, R::Read, deadFrontEnd,
       emptied, now, V::Empty},
      {"a hand-off without its front end's line", true, R::Read, deadHandOff, run, now, V::Leave},
      {"a hand-off without its front end's line, of an earlier boot", true, R::Read,
       line('L', 9, earlier) + line('H', 0, 0), run, earlier, V::Remove},
      {"a live-looking launcher of an earlier boot (its id reused)", true, R::Read,
       line('L', 9, earlier), run, earlier, V::Remove},
      {"a launcher started just before the boot, within the margin", true, R::Read,
       line('L', 9, justBefore), run, justBefore, V::Leave},
      {"an earlier boot's record under another owner", false, R::Read, line('L', 8, earlier),
       run, earlier, V::Leave},
      {"a record that cannot be read", true, R::Unreadable, "", run, earlier, V::Leave},
      {"a record that is not one (being written)", true, R::Read, "L 8 01db", run, now,
       V::Leave},
      {"no record, the script moved out by its closing line", true, R::Absent, "",
       afterClosingLine, now, V::Remove},
      {"no record and a script: an earlier release's cleanup may still read it", true,
       R::Absent, "", withScript, now, V::Leave},
      {"no record and a script, of an earlier boot", true, R::Absent, "", withScript, earlier,
       V::Remove},
      {"no record and nothing in it: a launcher before its record", true, R::Absent, "", {}, now,
       V::Leave},
      {"no record and nothing in it, of an earlier boot", true, R::Absent, "", {}, earlier,
       V::Remove},
      {"no record, under another owner", false, R::Absent, "", afterClosingLine, earlier,
       V::Leave},
      {"no record, and something no run makes: somebody else's", true, R::Absent, "",
       {{"VDKSetup0", true}, {"planted.txt", false}}, now, V::Leave},
      {"no record, only the copy and the front end's folder left", true, R::Absent, "",
       {{"Temp", true}, {"VardeckSetup.exe", false}}, now, V::Remove},
      {"no record, a folder named like a script is none of a run's", true, R::Absent, "",
       {{"0.bat", true}}, now, V::Leave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolderFacts facts;
    facts.ownerMatches = c.owner;
    facts.record = c.record;
    // The facts borrow the text through pointer and length. It belongs to the case, which outlives
    // the call.
    facts.recordText = c.text.data();
    facts.recordLength = c.text.size();
    facts.listing = c.listing;
    // Without a record this is the only time that can place the folder before or after the boot; a
    // record brings the start times of its lines as well.
    facts.createdAt = c.created;
    facts.bootTime = boot;
    // Ids 9 and 13 count as running whatever their start time. The rows with process 9 from an
    // earlier boot therefore reach Remove by the time alone, against what this callback answers.
    auto running = [](std::uint32_t id, std::uint64_t, void*) { return id == 9 || id == 13; };
    // Both sides are compared as integers, so a mismatch is reported as two plain numbers.
    EXPECT_EQ(static_cast<int>(JudgeRunFolder(facts, running, nullptr)),
              static_cast<int>(c.verdict));
  }
}

#if defined(_WIN32)

// A null module stands for the program itself, so this is the file behind the image that
// GetModuleHandleA(nullptr) returns. The copy tests need the two to belong together.
std::string OwnPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// A fresh folder under the temporary folder, removed whole at the end with
// whatever a test put in it.
class RunFolderPlatform : public testing::Test {
 protected:
  ScopedTempFolder temp{"vdk-run-folder-"};
  // Members are initialised in the order of their declaration, so temp must stay above this line,
  // which reads from it.
  const std::string folder = temp.folder();
};

TEST_F(RunFolderPlatform, SystemTemporaryFolderIsTheWindowsFoldersTemp) {
  char folder[260];
  ASSERT_TRUE(SystemTemporaryFolder(folder));
  char windows[MAX_PATH];
  // GetWindowsDirectoryA could return a private folder of the user on a terminal server; this call
  // names the shared one.
  GetSystemWindowsDirectoryA(windows, MAX_PATH);
  std::string expected = windows;
  // The directory comes without a closing backslash unless it is a root: C:\Windows becomes
  // C:\Windows\Temp\, the form with the closing backslash that is expected of
  // SystemTemporaryFolder.
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(std::string(folder), expected + "Temp\\");
  // The environment does not move it.
  SetEnvironmentVariableA("SystemRoot", "C:\\elsewhere");
  // A second buffer keeps the first answer for the comparison.
  char again[260];
  ASSERT_TRUE(SystemTemporaryFolder(again));
  EXPECT_STREQ(again, folder);
}

TEST_F(RunFolderPlatform, CreationIsExclusive) {
  const std::string run = folder + "run";
  ASSERT_TRUE(CreateRunFolderExclusive(run.c_str())) << GetLastError();
  EXPECT_NE(GetFileAttributesA(run.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // A name that exists, as a folder or a file, is never taken.
  EXPECT_FALSE(CreateRunFolderExclusive(run.c_str()));
  // The last error tells a taken name from other failures. It is read before any further system
  // call could replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  const std::string file = folder + "taken.exe";
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  EXPECT_FALSE(CreateRunFolderExclusive(file.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(RunFolderPlatform, RandomBytesDiffer) {
  // Both arrays start as zeros, so a call that reports success without filling them would give
  // equal names and fail the test.
  std::uint8_t a[RunFolderRandomBytes] = {}, b[RunFolderRandomBytes] = {};
  ASSERT_TRUE(SystemRandomBytes(a, sizeof a));
  ASSERT_TRUE(SystemRandomBytes(b, sizeof b));
  // A name shows every byte, so the names differ exactly when the bytes do. As std::string the
  // texts are compared, not pointers.
  EXPECT_NE(std::string(RunFolderName(a)), std::string(RunFolderName(b)));
}

TEST_F(RunFolderPlatform, CopyOfTheRunningImageIsByteForByte) {
  const std::string copy = folder + "copy.exe";
  DWORD error = 0;
  // The module handle is the address at which the running image is mapped. The copy is made from
  // the file at the given path and checked against that image, so both must be given.
  ASSERT_TRUE(CopyLauncherFile(GetModuleHandleA(nullptr), OwnPath().c_str(), copy.c_str(), error))
      << error;
  EXPECT_EQ(ReadWholeFile(copy), ReadWholeFile(OwnPath()));
}

// The file under the launcher's name is another than the one the process
// runs: the copy is refused and removed again.
TEST_F(RunFolderPlatform, FileThatIsNotTheRunningImageIsRefused) {
  // The variants below are made from this copy in memory; the program's own file stays untouched.
  const std::string own = ReadWholeFile(OwnPath());
  ASSERT_GT(own.size(), 4096u);
  // A byte of the resource section, found as the image maps it.
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr));
  // The mapped image begins with the DOS header, whose e_lfanew is the distance to the NT headers.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  // An address relative to the image base, not a position in the file; the loop below translates
  // it.
  const DWORD resources = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress;
  ASSERT_NE(resources, 0u) << "the test program carries no resources";
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  // 0 serves as "not found", since position 0 of the file belongs to the DOS header and to no
  // section.
  DWORD at = 0;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (resources >= section->VirtualAddress &&
        resources < section->VirtualAddress + section->Misc.VirtualSize) {
      // The distance into the section is the same in memory and in the file. With a section at
      // 0x5000, raw data at 0x3200 and resources at 0x5000 this gives 0x3200 + 0 + 4 = 0x3204, a
      // byte inside the resource directory's header.
      at = section->PointerToRawData + (resources - section->VirtualAddress) + 4;
    }
  }
  ASSERT_NE(at, 0u);
  ASSERT_LT(at, own.size());
  // A byte in the middle of the raw data of the section called name.
  auto middleOf = [&](const char* name) -> std::size_t {
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
      // A section name fills up to eight bytes and has no terminator when it uses them all, hence
      // the limit.
      if (std::strncmp(reinterpret_cast<const char*>(s->Name), name, 8) == 0) {
        // The smaller size keeps the middle inside real content: raw data is padded to the file
        // alignment, while a virtual size can reach past what the file holds. A virtual size of
        // 0x1234 with 0x1400 raw bytes gives the offset 0x91A.
        const DWORD size = s->Misc.VirtualSize < s->SizeOfRawData ? s->Misc.VirtualSize
                                                                   : s->SizeOfRawData;
        return s->PointerToRawData + size / 2;
      }
    }
    return 0;
  };
  const std::size_t code = middleOf(".text");
  const std::size_t relocations = middleOf(".reloc");
  // A section that was not found gives 0, and flipping byte 0 would damage the DOS header instead
  // of the part the case names.
  ASSERT_NE(code, 0u);
  ASSERT_NE(relocations, 0u);
  // Exclusive or with a nonzero mask always changes the byte, for example 0x00 to 0x40, and the
  // length stays the same, so only a comparison of content can notice it.
  auto flipped = [&own](std::size_t offset) {
    std::string bytes = own;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x40);
    return bytes;
  };
  // The NT headers start with a signature of four bytes, then two bytes each for machine and
  // number of sections, so the time stamp lies at 4 + 2 + 2 = 8. Changing it leaves the layout of
  // the image as it was.
  const std::size_t timeStamp = static_cast<std::size_t>(dos->e_lfanew) + 8;
  // Changes of content, of length in both directions, and files that are no image at all. Appended
  // bytes lie behind the last section and are not mapped, so a comparison of the sections alone
  // would miss them.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a byte of the resource section changed", flipped(at)},
      {"a byte of the code changed", flipped(code)},
      {"a byte of the base relocations changed", flipped(relocations)},
      {"a byte of the headers changed", flipped(timeStamp)},
      {"1 KiB appended", own + std::string(1024, '\0')},
      {"one byte appended", own + "x"},
      {"cut short inside the resource section", own.substr(0, at)},
      {"the last byte missing", own.substr(0, own.size() - 1)},
      {"not a program", std::string(8192, 'x')},
      {"empty", std::string()},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string other = folder + "other.exe";
    ASSERT_TRUE(WriteWholeFile(other, c.bytes));
    const std::string copy = folder + "copy.exe";
    // A copy left by a failed round would make the next call fail because the name exists, and
    // hide the real result.
    DeleteFileA(copy.c_str());
    DWORD error = 0;
    EXPECT_FALSE(CopyLauncherFile(GetModuleHandleA(nullptr), other.c_str(), copy.c_str(), error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_INVALID));
    EXPECT_EQ(GetFileAttributesA(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "the copy stays";
  }
}

// The launcher's file is opened without sharing writes or deletion: while
// someone holds it open for writing or for deletion (to rename it), there
// is no copy.
TEST_F(RunFolderPlatform, FileHeldOpenForWritingOrDeletionIsNotCopied) {
  // The test works on a second file because Windows refuses to open the file of a running program
  // for writing. Its bytes are those of the running image, so the content gives no reason to
  // refuse it.
  const std::string image = folder + "image.exe";
  ASSERT_TRUE(CopyFileA(OwnPath().c_str(), image.c_str(), FALSE));
  const std::string copy = folder + "copy.exe";
  DWORD error = 0;
  // The same bytes: copied when nobody holds the file.
  ASSERT_TRUE(CopyLauncherFile(GetModuleHandleA(nullptr), image.c_str(), copy.c_str(), error))
      << error;
  // The name must be free again, or the calls below would fail for that reason and not because of
  // the holder.
  ASSERT_TRUE(DeleteFileA(copy.c_str()));
  struct Case {
    const char* what;
    DWORD access;
  } cases[] = {
      {"held for writing", GENERIC_WRITE},
      {"held for deletion", DELETE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The holder itself shares everything. The conflict comes from the other side: an open that
    // does not share writing or deletion fails while a handle with that access exists.
    ScopedHandle holder(CreateFileA(image.c_str(), c.access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.IsValid()) << GetLastError();
    EXPECT_FALSE(
        CopyLauncherFile(GetModuleHandleA(nullptr), image.c_str(), copy.c_str(), error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(GetFileAttributesA(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "a copy was made";
    holder.Close();
    DeleteFileA(copy.c_str());
  }
}

TEST_F(RunFolderPlatform, CopyIntoANameThatExistsFailsAndLeavesItAlone) {
  const std::string taken = folder + "taken.exe";
  ASSERT_TRUE(WriteWholeFile(taken, "someone else's"));
  DWORD error = 0;
  EXPECT_FALSE(CopyLauncherFile(GetModuleHandleA(nullptr), OwnPath().c_str(), taken.c_str(), error));
  // The error differs from the ERROR_ALREADY_EXISTS of a taken folder name: this is the one
  // Windows gives when a file is to be created anew and its name exists.
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_EXISTS));
  // Deleting what this call did not create would be wrong: it is the other's.
  EXPECT_EQ(ReadWholeFile(taken), "someone else's");
}

#endif

}  // namespace
