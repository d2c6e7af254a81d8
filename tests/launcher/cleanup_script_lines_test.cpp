// The texts of the cleanup script's lines: quoting, doubled percent signs,
// CR LF, and the wait line's single backslash before holdpid.
#include <gtest/gtest.h>

#include <string>

#include "launcher/cleanup_script.h"

namespace {

TEST(CleanupScriptLines, Texts) {
  struct Case {
    const char* name;
    RvString (*line)(const char*);
    const char* path;
    const char* expected;
  } cases[] = {
      {"quote plain", QuoteScriptPath, "C:\\Temp\\0.bat", "\"C:\\Temp\\0.bat\""},
      {"quote blank and ampersand", QuoteScriptPath, "C:\\My Temp & Co\\x",
       "\"C:\\My Temp & Co\\x\""},
      {"quote doubles every percent sign", QuoteScriptPath, "C:\\100%\\%1%PATH%%",
       "\"C:\\100%%\\%%1%%PATH%%%%\""},
      {"quote empty", QuoteScriptPath, "", "\"\""},
      {"percent signs doubled for a pattern", DoublePercentSigns, "C:\\100%\\%d%%",
       "C:\\100%%\\%%d%%%%"},
      {"no percent sign", DoublePercentSigns, "C:\\Temp\\", "C:\\Temp\\"},
      {"wait line", ScriptWaitLine, "C:\\Temp\\VDKSetup0\\",
       "\"C:\\Temp\\VDKSetup0\\holdpid\" %1\r\n"},
      {"wait line with percent and blanks", ScriptWaitLine, "C:\\50% off & x\\VDKSetup7\\",
       "\"C:\\50%% off & x\\VDKSetup7\\holdpid\" %1\r\n"},
      {"file line", ScriptFileLine, "C:\\Temp\\VDKSetup0\\Data\\a b.txt",
       "del \"C:\\Temp\\VDKSetup0\\Data\\a b.txt\"\r\n"},
      {"file line with percent", ScriptFileLine, "C:\\T\\%d%.dll", "del \"C:\\T\\%%d%%.dll\"\r\n"},
      {"folder line", ScriptFolderLine, "C:\\Temp\\VDKSetup0",
       "rmdir \"C:\\Temp\\VDKSetup0\"\r\n"},
      {"folder line with percent", ScriptFolderLine, "C:\\a%b\\VDKSetup0",
       "rmdir \"C:\\a%%b\\VDKSetup0\"\r\n"},
      {"closing line", ScriptClosingLine, "C:\\Temp\\0.bat", "del \"C:\\Temp\\0.bat\"\r\n"},
      {"closing line with percent", ScriptClosingLine, "C:\\%TEMP%\\12.bat",
       "del \"C:\\%%TEMP%%\\12.bat\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RvString text = c.line(c.path);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(text.GetLength())), c.expected);
  }
  EXPECT_STREQ(ScriptRootLine(), "cd \\\r\n");
  EXPECT_STREQ(ScriptCodePageLine(1252), "chcp 1252 >nul\r\n");
}

// No line names a path that holds a "!": with delayed expansion on (a
// setting of the user) cmd would expand it inside the quotation marks, and
// no written form of it reads the same with delayed expansion on and off.
// Every builder that names a path raises instead, with the path as text,
// wherever the "!" stands; every other character that cmd treats specially
// outside quotation marks goes through unchanged.
TEST(CleanupScriptLines, NoLineNamesAPathWithAnExclamationMark) {
  struct Builder {
    const char* name;
    RvString (*line)(const char*);
  };
  const Builder builders[] = {
      {"quote", QuoteScriptPath},
      {"wait line", ScriptWaitLine},
      {"file line", ScriptFileLine},
      {"folder line", ScriptFolderLine},
      {"closing line", ScriptClosingLine},
      {"folder tree line", ScriptFolderTreeLine},
      {"run folder closing, as script",
       [](const char* p) { return ScriptRunFolderClosingLine(p, "C:\\W\\VDK1"); }},
      {"run folder closing, as run folder",
       [](const char* p) { return ScriptRunFolderClosingLine("C:\\W\\VDK1\\0.bat", p); }},
  };
  const char* unnameable[] = {
      "C:\\W\\VDK1\\Setup!P!.exe",     // a renamed setup, as the copy was once named
      "C:\\Users\\a!b\\Temp\\VDKSetup0\\",  // a temporary folder of the user's
      "!",
      "C:\\x\\100%!.txt",
      "C:\\x\\^!.txt",                     // a caret does not make it safe
  };
  for (const Builder& b : builders) {
    for (const char* path : unnameable) {
      SCOPED_TRACE(std::string(b.name) + ": " + path);
      try {
        const RvString line = b.line(path);
        ADD_FAILURE() << "written: " << static_cast<const char*>(line);
      } catch (RvStreamException* failure) {
        EXPECT_EQ(failure->code, ScriptCodeUnnameablePath);
        // The whole path that the line would have named.
        ASSERT_NE(failure->text, nullptr);
        EXPECT_EQ(std::string(failure->text).find(path), 0u) << failure->text;
        delete failure;
      }
    }
    EXPECT_FALSE(ScriptCanName("C:\\W\\!x!"));
    const char* special = "C:\\a^b & (c) <d> |e| ;f, =g @h `i' ~j #k $l";
    SCOPED_TRACE(b.name);
    EXPECT_TRUE(ScriptCanName(special));
    const std::string line(b.line(special));
    EXPECT_NE(line.find(std::string("\"") + special), std::string::npos) << line;
  }
}

// The run folder's closing lines: the script is parked beside the run
// folder, the folder removed, the parked script deleted, all on one line,
// twice: first after "(goto)", which drops the batch (Windows' cmd), then
// alone, for the interpreter that ends the line at "(goto)" (Wine's cmd).
// No other name outside the run folder is touched.
TEST(CleanupScriptLines, RunFolderClosingLines) {
  struct Case {
    const char* script;
    const char* runFolder;
    const char* steps;
  } cases[] = {
      {"C:\\Windows\\Temp\\VDKab12\\0.bat", "C:\\Windows\\Temp\\VDKab12",
       "move /y \"C:\\Windows\\Temp\\VDKab12\\0.bat\" \"C:\\Windows\\Temp\\VDKab12.bat\" >nul & "
       "del \"C:\\Windows\\Temp\\VDKab12\\run.txt\" & rmdir \"C:\\Windows\\Temp\\VDKab12\" & del \"C:\\Windows\\Temp\\VDKab12.bat\"\r\n"},
      {"D:\\W 1%\\Temp\\VDK0\\17.bat", "D:\\W 1%\\Temp\\VDK0",
       "move /y \"D:\\W 1%%\\Temp\\VDK0\\17.bat\" \"D:\\W 1%%\\Temp\\VDK0.bat\" >nul & "
       "del \"D:\\W 1%%\\Temp\\VDK0\\run.txt\" & rmdir \"D:\\W 1%%\\Temp\\VDK0\" & del \"D:\\W 1%%\\Temp\\VDK0.bat\"\r\n"},
  };
  for (const Case& c : cases) {
    const std::string expected = std::string("(goto) 2>nul & ") + c.steps + c.steps;
    EXPECT_EQ(std::string(ScriptRunFolderClosingLine(c.script, c.runFolder)), expected)
        << c.script;
  }
  EXPECT_STREQ(ScriptParkingName("C:\\Windows\\Temp\\VDKab12"), "C:\\Windows\\Temp\\VDKab12.bat");
  EXPECT_STREQ(ScriptFolderTreeLine("C:\\T\\VDK1\\Temp %x"), "rmdir /s /q \"C:\\T\\VDK1\\Temp %%x\"\r\n");
}

// A path of any length comes through whole, and a format character in it is
// not taken as one.
TEST(CleanupScriptLines, LongPathsAndFormatCharacters) {
  const std::string path = "C:\\" + std::string(250, 'a') + "\\%s%n%d" + std::string(5, '%');
  const RvString line = ScriptFileLine(path.c_str());
  EXPECT_EQ(std::string(line), "del \"C:\\" + std::string(250, 'a') + "\\%%s%%n%%d" +
                                   std::string(10, '%') + "\"\r\n");
}

}  // namespace
