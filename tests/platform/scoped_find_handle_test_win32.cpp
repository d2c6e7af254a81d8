// ScopedFindHandle under the real Win32 API: it owns a search handle of
// FindFirstFileA and closes it exactly when ScopedHandle would close a
// handle. A search keeps its folder open without sharing deletion, so the
// folder can be removed exactly when no search of it is held any more:
// that is what tells here whether the search is still open.
#include "platform/scoped_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/rv_windows.h"
#include "tests/support/scoped_temp_folder.h"

namespace {

// An empty folder of its own below a scratch folder, and searches of it
// (which find its "." and "..").
class SearchedFolder {
 public:
  explicit SearchedFolder(const std::string& name) : path_(scratch_.Child(name)) {
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~SearchedFolder() { RemoveDirectoryA(path_.c_str()); }
  SearchedFolder(const SearchedFolder&) = delete;
  SearchedFolder& operator=(const SearchedFolder&) = delete;

  ScopedFindHandle Search() const {
    WIN32_FIND_DATAA data;
    return ScopedFindHandle(FindFirstFileA((path_ + "\\*").c_str(), &data));
  }
  // True when the folder could be removed (no search holds it); it is
  // created again for the next check.
  bool Removable() const {
    if (!RemoveDirectoryA(path_.c_str())) return false;
    CreateDirectoryA(path_.c_str(), nullptr);
    return true;
  }

 private:
  ScopedTempFolder scratch_{"vdk-find-"};
  std::string path_;
};

TEST(ScopedFindHandle, NothingHeldIsNoSearch) {
  for (HANDLE nothing : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
    ScopedFindHandle find(nothing);
    EXPECT_FALSE(find.IsValid());
    EXPECT_EQ(find.Get(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(find.Close());
  }
  EXPECT_FALSE(ScopedFindHandle().IsValid());
}

TEST(ScopedFindHandle, SearchIsClosedWhenTheOwnerGoes) {
  SearchedFolder folder("a");
  ASSERT_TRUE(folder.Removable()) << "a folder without a search could not be removed";
  {
    const ScopedFindHandle find = folder.Search();
    ASSERT_TRUE(find.IsValid());
    EXPECT_FALSE(folder.Removable()) << "the search does not hold its folder here";
  }
  EXPECT_TRUE(folder.Removable()) << "the search stayed open";
}

TEST(ScopedFindHandle, CloseClosesOnceAndHoldsNothing) {
  SearchedFolder folder("a");
  ScopedFindHandle find = folder.Search();
  ASSERT_TRUE(find.IsValid());
  EXPECT_TRUE(find.Close());
  EXPECT_FALSE(find.IsValid());
  EXPECT_EQ(find.Get(), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(folder.Removable());
  // Nothing held: no second FindClose, which would fail on the stale handle.
  EXPECT_TRUE(find.Close());
}

TEST(ScopedFindHandle, MoveHandsTheSearchOver) {
  SearchedFolder folder("a");
  ScopedFindHandle source = folder.Search();
  ASSERT_TRUE(source.IsValid());
  {
    const HANDLE raw = source.Get();
    const ScopedFindHandle target(std::move(source));
    EXPECT_FALSE(source.IsValid());
    EXPECT_EQ(target.Get(), raw);
    source.Close();  // holds nothing: the target's search stays open
    EXPECT_FALSE(folder.Removable());
  }
  EXPECT_TRUE(folder.Removable());
}

TEST(ScopedFindHandle, MoveAssignmentClosesWhatTheTargetHeld) {
  SearchedFolder first("a"), second("b");
  ScopedFindHandle target = first.Search();
  ScopedFindHandle source = second.Search();
  ASSERT_TRUE(target.IsValid() && source.IsValid());
  target = std::move(source);
  EXPECT_TRUE(first.Removable()) << "the target's own search stayed open";
  EXPECT_FALSE(second.Removable()) << "the search moved in was closed";
  EXPECT_FALSE(source.IsValid());
  target = ScopedFindHandle();
  EXPECT_TRUE(second.Removable());
}

}  // namespace
