// ScopedTempFolder: a fresh folder each time, removed with what it holds, and
// a failure that ends at once and says why instead of trying name after name.
#include "tests/support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(ScopedTempFolder, EachIsFreshAndIsRemovedWithWhatItHolds) {
  std::string first, second;
  {
    const ScopedTempFolder a("vdk support test ");
    const ScopedTempFolder b("vdk support test ");
    first = a.path();
    second = b.path();
    EXPECT_NE(first, second);
    ASSERT_TRUE(fs::is_directory(first));
    EXPECT_TRUE(fs::is_empty(first));
    EXPECT_EQ(a.folder(), first + ScopedTempFolder::Separator);
    EXPECT_EQ(a.Child("x.txt"), a.folder() + "x.txt");
    // The name starts with the prefix, blanks included.
    EXPECT_EQ(fs::path(first).filename().string().rfind("vdk support test ", 0), 0u) << first;

    // Nested folders and a read-only file do not keep it from going away.
    fs::create_directories(a.Child("Data") + ScopedTempFolder::Separator + "Sub");
    std::ofstream(a.Child("Data") + ScopedTempFolder::Separator + "Sub" +
                  ScopedTempFolder::Separator + "deep.txt")
        << "deep";
    const std::string locked = a.Child("read-only.txt");
    std::ofstream(locked) << "locked";
    fs::permissions(locked, fs::perms::owner_read, fs::perm_options::replace);
  }
  EXPECT_FALSE(fs::exists(first)) << first;
  EXPECT_FALSE(fs::exists(second)) << second;
}

TEST(ScopedTempFolder, UnderAFolderOfTheCallers) {
  const ScopedTempFolder parent;
  std::string inner;
  {
    const ScopedTempFolder child(parent.folder(), "inner ");
    inner = child.path();
    EXPECT_EQ(inner.rfind(parent.folder() + "inner ", 0), 0u) << inner;
    EXPECT_TRUE(fs::is_directory(inner));
  }
  EXPECT_FALSE(fs::exists(inner));
  // The parent may be given without its separator too.
  const ScopedTempFolder child(parent.path(), "other ");
  EXPECT_EQ(child.path().rfind(parent.folder() + "other ", 0), 0u) << child.path();
}

// A failure other than a taken name (here: the parent does not exist) ends
// the search at the first name, with that name and the platform's reason.
TEST(ScopedTempFolder, FailureThatAnotherNameCannotMendIsReportedAtOnce) {
  const ScopedTempFolder parent;
  const std::string missing = parent.Child("missing");
  try {
    const ScopedTempFolder child(missing, "never ");
    FAIL() << "created " << child.path() << " under a folder that does not exist";
  } catch (const std::runtime_error& failure) {
    const std::string text = failure.what();
    EXPECT_NE(text.find("cannot create \"" + missing + ScopedTempFolder::Separator + "never "),
              std::string::npos)
        << text;
    // The reason follows the name.
    EXPECT_GT(text.size(), text.find("\": ") + 3) << text;
  }
  EXPECT_TRUE(fs::is_empty(parent.path()));
}

}  // namespace
