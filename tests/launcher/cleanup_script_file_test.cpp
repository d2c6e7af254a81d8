// The file that CleanupScript writes, byte for byte, and its head decided by
// the one existence test of holdpid.exe in the work directory. The script's
// own path is given in the host's form, which RvFile takes; the paths in its
// lines are only text to the writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/cleanup_script.h"
#include "tests/folders/folders_fake_disk.h"
#include "tests/folders/folders_temp_folder.h"

namespace {

// The code page line: the ANSI code page where the test runs.
std::string CodePageLine() { return "chcp " + std::to_string(ScriptCodePage()) + " >nul\r\n"; }

TEST(CleanupScriptFile, ByteExactScript) {
  TempFolder temp("vardeck script 50% & co ");
  const std::string script = HostText(temp.path + "\\0.bat");
  const std::string work = temp.path + "\\VDKSetup0\\";
  // Whatever the file held before is replaced.
  WriteTextFile(script, std::string(4096, 'x'));

  const std::vector<std::string> files = {work + "Zelstart.exe", work + "Data\\a b.txt"};
  CreatedFolderList folders;
  folders.AddFront((temp.path + "\\VDKSetup0").c_str());
  folders.AddFront((work + "Data").c_str());
  {
    CleanupScript writer;
    writer.Open(script.c_str());
    EXPECT_TRUE(writer.IsOpen());
    writer.WriteHead(work.c_str());
    for (const std::string& f : files) writer.WriteFileLine(f.c_str());
    writer.WriteFolderLines(folders);
    writer.WriteClosingLine();
    writer.Close();
    EXPECT_FALSE(writer.IsOpen());
  }

  auto quoted = [](std::string p) {
    std::string q = "\"";
    for (char c : p) {
      q += c;
      if (c == '%') q += '%';
    }
    return q + "\"";
  };
  const std::string expected = "setlocal DisableDelayedExpansion\r\ncd \\\r\n" + CodePageLine() +
                               quoted(work + "holdpid") + " %1\r\n" +
                               "del " + quoted(files[0]) + "\r\n" +
                               "del " + quoted(files[1]) + "\r\n" +
                               "rmdir " + quoted(work + "Data") + "\r\n" +
                               "rmdir " + quoted(temp.path + "\\VDKSetup0") + "\r\n" +
                               "del " + quoted(script) + "\r\n";
  const std::string written = ReadTextFile(script);
  EXPECT_EQ(written, expected);

  // 5 + N + F lines (the first turns delayed expansion off, the third sets
  // the code page), each ending in CR LF, with no other line feed.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\n') {
      ++lines;
      EXPECT_TRUE(i > 0 && written[i - 1] == '\r') << "line feed without carriage return";
    }
  }
  EXPECT_EQ(lines, 5 + files.size() + folders.GetCount());
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
  EXPECT_EQ(written.find("\\\\holdpid"), std::string::npos);
  EXPECT_NE(written.find("VDKSetup0\\holdpid\" %1\r\n"), std::string::npos);
}

// A run in a run folder ends with a line for each item it gives (in its
// order) and the run folder's closing lines, in which the record goes,
// instead of the plain closing line.
TEST(CleanupScriptFile, RunFolderEndsWithItsItemsAndTheFolder) {
  TempFolder temp("vardeck run folder ");
  const std::string home = temp.path + "\\VDK0123\\";
  const std::string script = HostText(home + "0.bat");
  fs::create_directory(HostPath(home));
  {
    CleanupScript writer;
    writer.Open(script.c_str());
    writer.WriteHead((home + "VDKSetup0\\").c_str());
    writer.WriteRunFolderClosingLines(
        {{(home + "Setup.exe").c_str(), false}, {(home + "Temp").c_str(), true}}, home.c_str());
    writer.Close();
  }
  const std::string written = ReadTextFile(script);
  const std::string folder = home.substr(0, home.size() - 1);
  const std::string steps = "move /y \"" + script + "\" \"" + folder + ".bat\" >nul & del \"" +
                            home + "run.txt\" & rmdir \"" + folder + "\" & del \"" + folder +
                            ".bat\"\r\n";
  const std::string ending = "del \"" + home + "Setup.exe\"\r\n" + "rmdir /s /q \"" + home +
                             "Temp\"\r\n" + "(goto) 2>nul & " + steps + steps;
  ASSERT_GE(written.size(), ending.size());
  EXPECT_EQ(written.substr(written.size() - ending.size()), ending);
  EXPECT_EQ(written.find("del \"" + script + "\""), std::string::npos)
      << "the plain closing line would leave the run folder";
  EXPECT_EQ(written.find("run.txt"), written.size() - ending.size() + ending.find("run.txt"))
      << "the record is deleted before the closing lines";
}

TEST(CleanupScriptFile, NoWaitLineWhenHoldpidIsAlreadyThere) {
  TempFolder temp;
  const std::string script = HostText(temp.path + "\\3.bat");
  const std::string work = temp.path + "\\VDKSetup3\\";
  fs::create_directory(HostPath(work));
  WriteTextFile(work + "holdpid.exe", "MZ");
  {
    CleanupScript writer;
    writer.Open(script.c_str());
    writer.WriteHead(work.c_str());
    writer.WriteClosingLine();
    writer.Close();
  }
  EXPECT_EQ(ReadTextFile(script), "setlocal DisableDelayedExpansion\r\ncd \\\r\n" +
                                      CodePageLine() + "del \"" + script + "\"\r\n");
}

TEST(CleanupScriptFile, HeadMakesOneExistenceTestOfHoldpid) {
  TempFolder temp;
  const std::string script = HostText(temp.path + "\\1.bat");
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "holdpid present" : "holdpid absent");
    FakeDisk disk;
    disk.AddFolders({"C:\\", "C:\\T", "C:\\T\\VDKSetup1"});
    if (present) disk.files.insert("C:\\T\\VDKSetup1\\holdpid.exe");
    {
      CleanupScript writer;
      writer.Open(script.c_str());
      writer.WriteHead("C:\\T\\VDKSetup1\\", disk);
      writer.Close();
    }
    EXPECT_EQ(disk.existenceTests, std::vector<std::string>{"C:\\T\\VDKSetup1\\holdpid.exe"});
    EXPECT_EQ(ReadTextFile(script),
              "setlocal DisableDelayedExpansion\r\ncd \\\r\n" + CodePageLine() +
                  (present ? "" : "\"C:\\T\\VDKSetup1\\holdpid\" %1\r\n"));
  }
}

TEST(CleanupScriptFile, OpenFailsWithCodeSevenAndThePath) {
  TempFolder temp;
  const std::string script = HostText(temp.path + "\\missing\\0.bat");
  CleanupScript writer;
  try {
    writer.Open(script.c_str());
    FAIL() << "no exception";
  } catch (RvStreamException* e) {
    EXPECT_EQ(e->code, FileCodeOpenFailed);
    EXPECT_STREQ(e->text, script.c_str());
    delete e;
  }
  EXPECT_FALSE(writer.IsOpen());
}

// Destroying the writer without Close still closes the file, so what was
// written is on disk.
TEST(CleanupScriptFile, DestructionClosesTheFile) {
  TempFolder temp;
  const std::string script = HostText(temp.path + "\\2.bat");
  {
    CleanupScript writer;
    writer.Open(script.c_str());
    writer.WriteFileLine("C:\\x");
  }
  EXPECT_EQ(ReadTextFile(script), "del \"C:\\x\"\r\n");
  fs::remove(HostPath(script));
  EXPECT_FALSE(fs::exists(HostPath(script)));
}

}  // namespace
