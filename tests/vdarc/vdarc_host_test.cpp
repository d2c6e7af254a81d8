// The host layer's portable rules: whether an opened file is still the one
// a listing saw, and the making of a folder with its parents (natively and
// under Wine, on the platform's own file system).
#include "vdarc/vdarc_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scoped_temp_folder.h"

namespace {

HostFile File(std::uint64_t index, std::uint64_t size) {
  HostFile file;
  file.path = "in/a.txt";
  file.size = size;
  file.identity.device = 7;
  file.identity.index = index;
  file.identity.known = true;
  return file;
}

TEST(VdarcHost, AnOpenedFileIsTheListedOneOnlyWhenItIsTheSameFileOfTheSameSize) {
  struct Case {
    const char* what;
    HostFile now;
    bool replaced;
    const char* error;  // nullptr: still the listed file
  };
  HostFile unknown = File(1, 10);
  unknown.identity.known = false;
  const Case cases[] = {
      {"the same file", File(1, 10), false, nullptr},
      {"another file of the same size", File(2, 10), false,
       "'in/a.txt' changed while it was packed (another file is in its place now)"},
      {"a link or a file that is not regular in its place", File(1, 10), true,
       "'in/a.txt' changed while it was packed (another file is in its place now)"},
      {"an identity that cannot be told", unknown, false,
       "'in/a.txt' changed while it was packed (another file is in its place now)"},
      {"the same file, grown", File(1, 11), false,
       "'in/a.txt' changed while it was packed (its size is not the listed one)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(IsStillListedFile(File(1, 10), c.now, c.replaced, error), c.error == nullptr) << c.what;
    EXPECT_EQ(error, c.error ? c.error : "") << c.what;
  }
}

TEST(VdarcHost, MakesAFolderWithItsParentsAndNamesWhatItMade) {
  ScopedTempFolder temp("vdk-vdarc-host-");
  const char s = HostPathSeparator;
  const std::string a = temp.Child("a"), b = a + s + "b", c = b + s + "c";
  std::string error;
  std::vector<std::string> created;
  ASSERT_TRUE(MakeHostFolders(a, error)) << error;
  // The folders that exist (the temporary folder, a) are not named.
  ASSERT_TRUE(MakeHostFolders(c, error, &created)) << error;
  EXPECT_EQ(created, (std::vector<std::string>{b, c}));
  EXPECT_TRUE(HostFolderExists(c));
  created.clear();
  EXPECT_TRUE(MakeHostFolders(c + s, error, &created)) << "a trailing separator: " << error;
  EXPECT_TRUE(created.empty());

  // A file in the way: of a parent, and of the folder itself.
  const std::string file = temp.Child("f");
  const std::uint8_t byte = 0;
  ASSERT_TRUE(WriteHostFile(file, &byte, 1, false, error)) << error;
  created.clear();
  EXPECT_FALSE(MakeHostFolders(file + s + "x", error, &created));
  EXPECT_NE(error.find("cannot create folder '" + file + s + "x'"), std::string::npos) << error;
  EXPECT_TRUE(created.empty());
  EXPECT_FALSE(MakeHostFolders(file, error));
  EXPECT_EQ(error, "not a folder: '" + file + "'");
}

}  // namespace
