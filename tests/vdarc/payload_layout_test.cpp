// A payload that the payload build accepts is one that the launcher unpacks
// whole: the build's archive names, its choice of the archives that go into
// the work folder and its check of the front end agree with the payload
// layout (archive/payload_layout.h) that the launcher unpacks by. Pure logic,
// natively and under Wine; payload_resources_test checks the built setups.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive/payload_layout.h"
#include "vdarc/payload.h"

namespace {

struct Folder {
  std::string folder;              // as a payload author may name it
  std::vector<std::string> files;  // UTF-8, backslashes
};

// The payload build's view of payload folders: archive names from the
// folders' names, then the checks that ReadPayload runs.
std::vector<PayloadArchive> Build(const std::vector<Folder>& folders, std::vector<std::string>& errors) {
  std::vector<PayloadArchive> archives;
  for (const Folder& f : folders) {
    PayloadArchive archive;
    std::string error;
    EXPECT_TRUE(ArchiveNameFromFolder(f.folder, archive.name, error)) << f.folder << ": " << error;
    archive.unpacked = false;
    for (const std::string& file : f.files) {
      PayloadEntry entry;
      entry.source.name = file;
      archive.entries.push_back(entry);
    }
    archives.push_back(archive);
  }
  std::vector<std::string> warnings;
  ConvertPayloadNames(archives, errors, warnings);
  FindPayloadCollisions(archives, errors);
  CheckFrontEndPresent(archives, errors);
  return archives;
}

// The launcher's unpacking of an accepted payload: the archives it looks up,
// in its order, by the names it asks for (FindResourceA finds a name stored
// in capitals, as the build stores them), their files into one work folder
// whose names compare without regard to case. Returns folded name -> the
// archive that put the file there.
std::map<std::string, std::string> Unpack(const std::vector<PayloadArchive>& archives,
                                          std::vector<std::string>& lookedUp) {
  std::map<std::string, std::string> workFolder;
  for (const char* name : UnpackedArchiveNames) {
    for (const PayloadArchive& archive : archives) {
      if (archive.name != name) continue;
      lookedUp.push_back(name);
      for (const PayloadEntry& entry : archive.entries) {
        const bool fresh = workFolder.emplace(FoldWindows1252(entry.name), name).second;
        EXPECT_TRUE(fresh) << "'" << entry.name << "' of " << name << " replaces a file unpacked before";
      }
    }
  }
  return workFolder;
}

TEST(PayloadLayout, AnAcceptedPayloadIsUnpackedWhole) {
  // The launcher's six archives in folders of any case, listed out of order,
  // and two archives that stay in the executable.
  const std::vector<Folder> folders = {
      {"VdVersion", {"version.txt"}},
      {"vdhelp", {"Help\\index.txt", "version.txt"}},  // may repeat a name: not unpacked
      {"SetupFunda", {std::string(SetupFrontEndName), std::string(WaiterProgramName), "setup.inf"}},
      {"quillet", {"Data\\Letter.rtf"}},
      {"Funda", {"readme.txt", "System\\core.dat"}},
      {"VDIMAGE", {"Images\\a b.bin"}},
      {"SetupQuillet", {"VDQuill.cfg"}},
      {"VDSAMPLES", {"Samples\\one.dat"}},
  };
  std::vector<std::string> errors;
  const std::vector<PayloadArchive> archives = Build(folders, errors);
  ASSERT_TRUE(errors.empty()) << errors[0];

  // The build marks as unpacked exactly the archives the launcher unpacks.
  std::vector<std::string> marked;
  for (const PayloadArchive& archive : archives) {
    if (archive.unpacked) marked.push_back(archive.name);
  }
  std::vector<std::string> lookedUp;
  const std::map<std::string, std::string> workFolder = Unpack(archives, lookedUp);
  const std::vector<std::string> layout(UnpackedArchiveNames, UnpackedArchiveNames + UnpackedArchiveCount);
  EXPECT_EQ(lookedUp, layout) << "the launcher would miss an archive of the payload";
  std::sort(marked.begin(), marked.end());
  std::vector<std::string> sortedLayout = layout;
  std::sort(sortedLayout.begin(), sortedLayout.end());
  EXPECT_EQ(marked, sortedLayout);

  // Every file of the six lands as a file of its own, the front end and the
  // waiter among them, from the archive that the layout says delivers them.
  EXPECT_EQ(workFolder.size(), 9u);
  for (const char* program : {SetupFrontEndName, WaiterProgramName}) {
    const auto found = workFolder.find(FoldWindows1252(program));
    ASSERT_NE(found, workFolder.end()) << program;
    EXPECT_EQ(found->second, FrontEndArchiveName) << program;
  }
}

TEST(PayloadLayout, PayloadsTheLauncherCannotRunWholeAreRefused) {
  const std::vector<std::string> programs = {SetupFrontEndName, WaiterProgramName};
  struct Case {
    const char* what;
    std::vector<Folder> folders;
  };
  const Case cases[] = {
      {"the front end under another name", {{"SETUPFUNDA", {"Zelstart2.exe", WaiterProgramName}}}},
      {"the waiter by its command name only", {{"SETUPFUNDA", {SetupFrontEndName, WaiterCommandName}}}},
      {"the programs in an archive that stays in the executable",
       {{"SETUPFUNDA", {"setup.inf"}}, {"VDHELP", programs}}},
      {"a later archive's file would replace an earlier one's",
       {{"SETUPFUNDA", programs}, {"FUNDA", {"Data\\a.txt"}}, {"VDVERSION", {"DATA\\A.TXT"}}}},
      {"a file of one archive where another has a folder",
       {{"SETUPFUNDA", programs}, {"QUILLET", {"Data"}}, {"VDIMAGE", {"data\\b.bin"}}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    Build(c.folders, errors);
    EXPECT_FALSE(errors.empty()) << c.what;
  }
}

}  // namespace
