// The portable logic of the demo programs: what Zelstart reads from its
// command line and from the archives, and how holdpid reads its argument.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/holdpid/process_id.h"
#include "demo/zelstart/setup_request.h"

namespace {

// The program name ends at its closing quotation mark, or at the first blank when it is unquoted,
// so a quoted name needs no blank before the tail. Leading spaces and tabs are dropped, but the
// rest is kept byte for byte: "\t  a  b " gives "a  b " with its inner and trailing blanks. A name
// whose quotation mark is never closed takes up the whole line and leaves an empty tail.
TEST(DemoCommandLineTail, SkipsTheProgramNameAndFollowingBlanks) {
  struct Case {
    const char* commandLine;
    const char* tail;
  } cases[] = {
      {"Zelstart.exe VDSetup Basic=Yes", "VDSetup Basic=Yes"},
      {"\"C:\\Temp\\VDKSetup0\\Zelstart.exe\" VDSetup", "VDSetup"},
      {"\"C:\\Program Files\\x.exe\"VDSetup", "VDSetup"},
      {"Zelstart.exe \t  a  b ", "a  b "},
      {"Zelstart.exe", ""},
      {"\"unterminated name", ""},
      {"", ""},
      // Quotation marks of the arguments stay as they are.
      {"z.exe ResourceFile=\"C:\\a b\\s.exe\" \"x y\"", "ResourceFile=\"C:\\a b\\s.exe\" \"x y\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineTail(c.commandLine), c.tail) << c.commandLine;
  }
  EXPECT_EQ(CommandLineTail(nullptr), "");
}

// The trailing blank matters: the report test expects it back unchanged, and the wrapping test
// appends "/demo" directly to this text.
const char kSetupLine[] =
    "VDSetup SetupProgram=VDQuill Basic=Yes Wnd=Normal Server=None Wnd=Maximized "
    "ResourceFile=\"C:\\Users\\A B\\Downloads\\Vardeck Setup.exe\" "
    "CleanUp=\"C:\\Users\\A B\\AppData\\Local\\Temp\\0.bat\" ";

// A key counts only where an argument starts, which is the start of the tail or after a blank
// outside quotation marks. In the X= case the first CleanUp follows a blank, but the mark after X=
// is still open there, so the search goes on to the second one.
TEST(DemoQuotedValue, FindsKeyedValuesWithBlanks) {
  struct Case {
    const char* tail;
    const char* key;
    // Needed besides the value, because ResourceFile="" is found with an empty value while an
    // unclosed value is not found at all.
    bool found;
    const char* value;
  } cases[] = {
      {kSetupLine, "ResourceFile", true, "C:\\Users\\A B\\Downloads\\Vardeck Setup.exe"},
      {kSetupLine, "CleanUp", true, "C:\\Users\\A B\\AppData\\Local\\Temp\\0.bat"},
      {kSetupLine, "Server", false, ""},  // not a quoted value
      {kSetupLine, "cleanup", false, ""},  // keys are case-sensitive
      {"ResourceFile=\"\"", "ResourceFile", true, ""},
      {"ResourceFile=\"C:\\no end", "ResourceFile", false, ""},
      // A key inside another argument's quoted value is not an argument.
      {"X=\"a CleanUp=\"C:\\evil.bat\" b\" CleanUp=\"C:\\good.bat\"", "CleanUp", true,
       "C:\\good.bat"},
      // Only the start of an argument counts.
      {"MyCleanUp=\"C:\\x.bat\"", "CleanUp", false, ""},
      // The first occurrence wins over arguments passed on by the launcher.
      {"CleanUp=\"C:\\first.bat\" CleanUp=\"C:\\second.bat\"", "CleanUp", true, "C:\\first.bat"},
      {"\tCleanUp=\"C:\\tab.bat\"", "CleanUp", true, "C:\\tab.bat"},
      {"", "CleanUp", false, ""},
  };
  for (const Case& c : cases) {
    // A preset text shows that a failed search leaves the output alone; an empty string could not
    // be told from a found empty value.
    std::string value = "unchanged";
    EXPECT_EQ(FindQuotedValue(c.tail, c.key, &value), c.found) << c.tail << " / " << c.key;
    EXPECT_EQ(value, c.found ? std::string(c.value) : std::string("unchanged"))
        << c.tail << " / " << c.key;
  }
}

// Builds archive bytes: entries of (name, data size), data filled with a
// placeholder (the directory reader never decompresses).
struct Entry {
  // At most 255 bytes, since MakeArchive stores the length in a single byte.
  std::string name;
  std::uint32_t compressedSize;
};

// Appends the value with its lowest byte first, so 123 becomes 7B 00 00 00.
void PutU32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Lays out a 4-byte directory offset, the data of the entries, a 4-byte count and then one record
// per entry: a length byte, the name and six 32-bit fields. A record therefore takes 25 bytes plus
// its name, which the offsets in the malformed cases rely on.
std::vector<std::uint8_t> MakeArchive(const std::vector<Entry>& entries) {
  // Room for the directory offset, which is known only after the data has been written and is
  // filled in then.
  std::vector<std::uint8_t> out(4, 0);
  std::vector<std::uint32_t> offsets;
  for (const Entry& e : entries) {
    // Taken before the data is appended, so it is the position of the entry's first byte; the
    // first entry's data starts at 4.
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), e.compressedSize, 0x5A);
  }
  const std::uint32_t directory = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(directory >> (8 * i));
  PutU32(&out, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    out.push_back(static_cast<std::uint8_t>(entries[k].name.size()));
    out.insert(out.end(), entries[k].name.begin(), entries[k].name.end());
    PutU32(&out, offsets[k]);
    PutU32(&out, entries[k].compressedSize);
    PutU32(&out, 123);  // uncompressed size, not read
    PutU32(&out, 1);
    PutU32(&out, 2);
    PutU32(&out, 3);
  }
  return out;
}

// Names must come back byte for byte and in directory order, including an empty name and one of
// 255 bytes, the most that the length byte can express.
TEST(DemoArchiveDirectory, ListsWellFormedArchives) {
  const std::string longest(255, 'n');
  struct Case {
    const char* what;
    std::vector<Entry> entries;
  } cases[] = {
      {"no entries", {}},
      {"one entry", {{"Zelstart.exe", 10}}},
      {"names with blanks, folders and an odd name length",
       {{"Data\\Templates\\Letter Template.rtf", 7}, {"a b", 1}, {"x", 8}}},
      {"an empty name and empty data", {{"", 0}, {"empty.txt", 8}}},
      {"a name of 255 bytes", {{longest, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = MakeArchive(c.entries);
    std::vector<std::string> names;
    ASSERT_TRUE(ReadArchiveDirectory(bytes.data(), bytes.size(), &names)) << c.what;
    ASSERT_EQ(names.size(), c.entries.size()) << c.what;
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(names[k], c.entries[k].name);
  }
  // The archive without entries is the 8-byte form.
  EXPECT_EQ(MakeArchive({}).size(), 8u);
}

// Each case damages its own copy of one valid archive, mostly in a single field, so that one
// particular check has to refuse it.
TEST(DemoArchiveDirectory, RefusesMalformedArchives) {
  const std::vector<std::uint8_t> good =
      MakeArchive({{"first.txt", 5}, {"Folder\\second.txt", 6}});
  // The 4-byte header plus 5 and 6 bytes of data put the entry count at byte 15.
  const std::size_t directory = 4 + 5 + 6;
  // Skips the count, the whole first record (1 + 9 + 24) and the second one's length byte and
  // 17-byte name: 15 + 4 + 34 + 18 = 71. The archive ends 24 bytes later, at 95.
  const std::size_t secondFields = directory + 4 + 1 + 9 + 24 + 1 + 17;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"shorter than 8 bytes", {4, 0, 0, 0, 0, 0, 0}});
  {
    auto b = good;
    b[0] = 0xFF;
    b[1] = 0xFF;
    b[2] = 0xFF;
    b[3] = 0xFF;
    cases.push_back({"directory offset far past the end", b});
  }
  {
    auto b = good;
    // 95 - 3 = 92 fits in the lowest byte and leaves three bytes where the count needs four.
    b[0] = static_cast<std::uint8_t>(b.size() - 3);
    b[1] = 0;
    cases.push_back({"directory offset leaves less than the count", b});
  }
  cases.push_back({"directory offset below 4", {0, 0, 0, 0, 0, 0, 0, 0}});
  {
    auto b = good;
    b[directory] = 3;
    cases.push_back({"count larger than the entries present", b});
  }
  {
    auto b = good;
    // Sets the highest byte of the count, making it 0x40000002, far more records than 95 bytes can
    // hold.
    b[directory + 3] = 0x40;
    cases.push_back({"count that could never fit", b});
  }
  {
    auto b = good;
    // The second record's 42 bytes then follow the last counted entry, so a reader that merely
    // stopped after the count would accept them.
    b[directory] = 1;
    cases.push_back({"bytes left over after the last entry", b});
  }
  {
    auto b = good;
    b.pop_back();
    cases.push_back({"last entry cut short", b});
  }
  {
    auto b = good;
    // This is the first entry's length byte; only 75 bytes follow it.
    b[directory + 4] = 200;
    cases.push_back({"name length past the end", b});
  }
  {
    auto b = good;
    // The data starts at 9, and 9 + 0xFFFFFFFF wraps to 8 in 32 bits, which would pass a plain
    // comparison of the sum with the directory offset.
    b[secondFields + 4] = 0xFF;  // compressed size of the second entry
    b[secondFields + 5] = 0xFF;
    b[secondFields + 6] = 0xFF;
    b[secondFields + 7] = 0xFF;
    cases.push_back({"entry data past the directory (and 32-bit wrap)", b});
  }
  {
    auto b = good;
    // The data would span bytes 2 to 7, well before the directory at 15, so only a lower limit of
    // 4 can refuse it.
    b[secondFields] = 2;  // data offset of the second entry inside the header
    b[secondFields + 1] = 0;
    cases.push_back({"entry data inside the directory offset field", b});
  }
  for (const Case& c : cases) {
    // A refused archive must also clear names left from an earlier call, unlike FindQuotedValue
    // and ParseProcessId, which leave their output untouched on failure.
    std::vector<std::string> names = {"stale"};
    EXPECT_FALSE(ReadArchiveDirectory(c.bytes.data(), c.bytes.size(), &names)) << c.what;
    EXPECT_TRUE(names.empty()) << c.what;
  }
  std::vector<std::string> names;
  // The size is the smallest valid one, so the length check alone cannot refuse this call.
  EXPECT_FALSE(ReadArchiveDirectory(nullptr, 8, &names));
  // The unmodified archive is accepted, so each case above fails for its own fault.
  EXPECT_TRUE(ReadArchiveDirectory(good.data(), good.size(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"first.txt", "Folder\\second.txt"}));
}

TEST(DemoReport, StartsWithTheRawTailThenListsTheArchives) {
  SetupRequest request = ParseSetupRequest(kSetupLine);
  ASSERT_TRUE(request.hasResourceFile);
  ASSERT_TRUE(request.hasCleanUp);
  ArchiveListing help;
  help.name = "VDHELP";
  help.readable = true;
  help.entries = {"Help\\a b.txt", "empty.txt"};
  ArchiveListing one;
  one.name = "VDVERSION";
  one.readable = true;
  one.entries = {"version.txt"};
  ArchiveListing broken;
  // Neither readable nor entries is set here, and the report must say "unreadable" instead of
  // giving a count.
  broken.name = "BROKEN";
  request.archives = {help, one, broken};
  EXPECT_EQ(FormatReport(request),
            std::string(kSetupLine) +
                "\r\n"
                "ResourceFile: C:\\Users\\A B\\Downloads\\Vardeck Setup.exe\r\n"
                "CleanUp: C:\\Users\\A B\\AppData\\Local\\Temp\\0.bat\r\n"
                "Archives: 3\r\n"
                "VDHELP: 2 entries\r\n"
                "  Help\\a b.txt\r\n"
                "  empty.txt\r\n"
                "VDVERSION: 1 entry\r\n"
                "  version.txt\r\n"
                "BROKEN: unreadable\r\n");
}

// The error line appears between the CleanUp and Archives lines, and the archive count is printed
// even when it is zero.
TEST(DemoReport, NamesWhatIsMissing) {
  SetupRequest request = ParseSetupRequest("VDSetup Basic=Yes");
  request.resourceError = "cannot open the resource file (error 2)";
  EXPECT_EQ(FormatReport(request),
            "VDSetup Basic=Yes\r\n"
            "ResourceFile: (none)\r\n"
            "CleanUp: (none)\r\n"
            "Error: cannot open the resource file (error 2)\r\n"
            "Archives: 0\r\n");
}

// The window shows the whole command line: cut at blanks between fields,
// never inside a quoted value, and nothing lost.
TEST(DemoWindowText, WrapsTheCommandLineBetweenFields) {
  struct Case {
    const char* what;
    std::string tail;
    // A limit for choosing cuts, not a hard one: a field that is too long is kept whole and runs
    // past it, as the 26-character field does at 10 columns.
    std::size_t columns;
    std::string shown;
  };
  const Case cases[] = {
      {"fits: unchanged", "VDSetup Basic=Yes /demo", 40, "VDSetup Basic=Yes /demo"},
      {"empty", "", 40, ""},
      {"cut before the field that does not fit; later lines indented",
       "VDSetup SetupProgram=VDQuill Basic=Yes Wnd=Normal", 30,
       "VDSetup SetupProgram=VDQuill\r\n  Basic=Yes Wnd=Normal"},
      {"a quoted value with blanks stays whole",
       "A=1 ResourceFile=\"C:\\My Files\\Vardeck Setup.exe\" B=2", 20,
       "A=1\r\n  ResourceFile=\"C:\\My Files\\Vardeck Setup.exe\"\r\n  B=2"},
      {"a field longer than a line stands alone", "a VeryLongFieldWithoutBlanks b", 10,
       "a\r\n  VeryLongFieldWithoutBlanks\r\n  b"},
      {"runs of blanks outside quotes are one cut", "a   b", 2, "a\r\n  b"},
      {"an unclosed quotation mark keeps the rest on one line", "a \"b c d e", 3,
       "a\r\n  \"b c d e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapCommandLine(c.tail, c.columns), c.shown) << c.what;
  }

  // The launcher's whole line at the window's width: every line fits, and
  // the fields come back in order.
  const std::string tail = std::string(kSetupLine) + "/demo \"an argument\"";
  // The longest field, ResourceFile with its value, has 55 characters, or 57 with the indent, so
  // 60 columns can hold every line.
  const std::string shown = WrapCommandLine(tail, 60);
  std::string rejoined;
  std::size_t start = 0;
  // With <=, a line break at the very end would still give one more, empty line, which then fails
  // the indent check below.
  while (start <= shown.size()) {
    std::size_t end = shown.find("\r\n", start);
    if (end == std::string::npos) end = shown.size();
    std::string line = shown.substr(start, end - start);
    EXPECT_LE(line.size(), 60u) << line;
    if (start > 0) {
      ASSERT_EQ(line.compare(0, 2, "  "), 0) << line;
      line = line.substr(2);
      // Each cut stands for one blank, so the comparison below works only because the fields of
      // this tail are separated by single blanks.
      rejoined += ' ';
    }
    rejoined += line;
    // After the last line this lies two past the end of the text, which ends the loop.
    start = end + 2;
  }
  EXPECT_EQ(rejoined, tail);
}

// The interpreter is named by its full path, /d keeps the user's AutoRun
// command out of the elevated interpreter, and /e:on /v:off set command
// extensions and delayed expansion whatever the user's registry says.
TEST(DemoCleanup, StartsTheScriptFromTheFolderAboveItsOwn) {
  struct Case {
    const char* script;
    // The starting folder is one level up because Windows does not remove a folder that is a
    // process's current directory. If the script's own folder name holds a percent sign, that
    // folder is used instead, since its name would otherwise appear in the command line. A drive
    // root keeps its backslash, as "C:" alone means the current folder on that drive.
    const char* folder;
    // cmd strips the outer pair of quotation marks after /c, which leaves "Temp\0.bat" 1234 with
    // the script path still quoted.
    const char* commandLine;
  } cases[] = {
      {"C:\\Users\\A & B\\Temp\\0.bat", "C:\\Users\\A & B",
       "\"C:\\windows\\system32\\cmd.exe\" /d /e:on /v:off /c \"\"Temp\\0.bat\" 1234\""},
      // An elevated run's script, in the run's folder that the script removes.
      {"C:\\windows\\Temp\\VDK0123abcd\\0.bat", "C:\\windows\\Temp",
       "\"C:\\windows\\system32\\cmd.exe\" /d /e:on /v:off /c \"\"VDK0123abcd\\0.bat\" 1234\""},
      // Percent signs stay out of the command line, where they would be expanded.
      {"C:\\Users\\100%PATH%\\Temp\\17.bat", "C:\\Users\\100%PATH%",
       "\"C:\\windows\\system32\\cmd.exe\" /d /e:on /v:off /c \"\"Temp\\17.bat\" 1234\""},
      {"C:\\Users\\x\\50%OS%\\17.bat", "C:\\Users\\x\\50%OS%",
       "\"C:\\windows\\system32\\cmd.exe\" /d /e:on /v:off /c \"\"17.bat\" 1234\""},
      {"C:\\Temp\\2.bat", "C:\\", "\"C:\\windows\\system32\\cmd.exe\" /d /e:on /v:off /c \"\"Temp\\2.bat\" 1234\""},
      {"C:\\0.bat", "C:\\", "\"C:\\windows\\system32\\cmd.exe\" /d /e:on /v:off /c \"\"0.bat\" 1234\""},
      {"0.bat", "", "\"C:\\windows\\system32\\cmd.exe\" /d /e:on /v:off /c \"\"0.bat\" 1234\""},
      {"Z:/tmp/x y/3.bat", "Z:/tmp", "\"C:\\windows\\system32\\cmd.exe\" /d /e:on /v:off /c \"\"x y/3.bat\" 1234\""},
  };
  for (const Case& c : cases) {
    const CleanupStart start = CleanupStartFor("C:\\windows\\system32\\cmd.exe", c.script, 1234);
    EXPECT_EQ(start.folder, c.folder) << c.script;
    EXPECT_EQ(start.commandLine, c.commandLine) << c.script;
  }
}

// The text must be digits from end to end, with no sign, blank or prefix, and the value must lie
// between 1 and 4294967295. The next number up is refused even where unsigned long has 64 bits,
// and the long row of nines must not wrap round to a valid id.
TEST(DemoProcessId, AcceptsOnlyDecimalIdsThatFit) {
  struct Case {
    const char* text;
    bool ok;
    unsigned long pid;
  } cases[] = {
      {"1234", true, 1234},
      {"1", true, 1},
      {"007", true, 7},
      {"4294967295", true, 4294967295ul},
      {"4294967296", false, 0},
      {"99999999999999999999999", false, 0},
      {"0", false, 0},
      {"", false, 0},
      {"-5", false, 0},
      {"+5", false, 0},
      {"12a", false, 0},
      {" 12", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 77, so a refused text that still wrote to the output would show.
    unsigned long pid = 77;
    EXPECT_EQ(ParseProcessId(c.text, &pid), c.ok) << c.text;
    EXPECT_EQ(pid, c.ok ? c.pid : 77ul) << c.text;
  }
  unsigned long pid = 77;
  EXPECT_FALSE(ParseProcessId(nullptr, &pid));
}

}  // namespace
