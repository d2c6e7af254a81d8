// MakeUniqueName against a disk whose contents the test decides: the number
// 0 first without a random draw, random numbers 0..32767 after it, and the
// empty result after exactly 1000 existence tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "folders/folders.h"

namespace {

// Existence decided by a predicate on the number in the name; every tested
// name is kept.
class NumberedNames final : public FolderOperations {
 public:
  NumberedNames(std::string prefix, std::string suffix, bool (*exists)(int))
      : prefix(std::move(prefix)), suffix(std::move(suffix)), exists(exists) {}

  std::vector<std::string> tested;

  // The number in a tested name; -1 when the name is not of the pattern.
  int NumberOf(const std::string& name) const {
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return -1;
    }
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(digits.c_str());
  }

  bool Exists(const char* name) override {
    tested.push_back(name);
    const int number = NumberOf(name);
    EXPECT_GE(number, 0) << name;
    return exists(number);
  }
  int GetCurrentFolder(char*, int) override { return 0; }
  bool ChangeFolder(const char*) override { return false; }
  void CreateFolder(const char*) override {}
  bool RemoveFolder(const char*) override { return false; }

 private:
  std::string prefix, suffix;
  bool (*exists)(int);
};

bool Nothing(int) { return false; }
bool Everything(int) { return true; }
bool BelowThirtyThousand(int number) { return number < 30000; }

TEST(MakeUniqueName, FirstCandidateUsesZeroAndDrawsNoRandomNumber) {
  struct Case {
    const char* pattern;
    const char* prefix;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"C:\\Temp\\%d.bat", "C:\\Temp\\", ".bat", "C:\\Temp\\0.bat"},
      {"C:\\Temp\\VDKSetup%d", "C:\\Temp\\VDKSetup", "", "C:\\Temp\\VDKSetup0"},
      // Percent signs of the folder come doubled and stand single in the name.
      {"C:\\100%% sure\\%d.bat", "C:\\100% sure\\", ".bat", "C:\\100% sure\\0.bat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    NumberedNames disk(c.prefix, c.suffix, Nothing);
    MakeUniqueName(RvString(c.pattern), disk);  // the generator is seeded by now
    disk.tested.clear();
    // Drawing a number would move the generator on from this seed.
    std::srand(1234);
    const int expectedNext = std::rand();
    std::srand(1234);
    EXPECT_STREQ(MakeUniqueName(RvString(c.pattern), disk), c.expected);
    EXPECT_EQ(disk.tested, std::vector<std::string>{c.expected});
    EXPECT_EQ(std::rand(), expectedNext) << "a random number was drawn";
  }
}

TEST(MakeUniqueName, SkipsExistingCandidates) {
  NumberedNames disk("C:\\Temp\\VDKSetup", "", BelowThirtyThousand);
  const RvString name = MakeUniqueName(RvString("C:\\Temp\\VDKSetup%d"), disk);
  ASSERT_FALSE(name.IsEmpty());
  const int number = disk.NumberOf(static_cast<const char*>(name));
  EXPECT_GE(number, 30000);
  EXPECT_LE(number, 32767);
  // The result is the first candidate found free; everything before it was
  // tested and existed, starting with 0.
  ASSERT_GE(disk.tested.size(), 2u);
  EXPECT_EQ(disk.tested.front(), "C:\\Temp\\VDKSetup0");
  EXPECT_EQ(disk.tested.back(), static_cast<const char*>(name));
  for (std::size_t i = 0; i + 1 < disk.tested.size(); ++i) {
    EXPECT_LT(disk.NumberOf(disk.tested[i]), 30000);
  }
}

TEST(MakeUniqueName, EmptyAfterExactlyOneThousandExistingCandidates) {
  NumberedNames disk("C:\\Temp\\", ".bat", Everything);
  EXPECT_TRUE(MakeUniqueName(RvString("C:\\Temp\\%d.bat"), disk).IsEmpty());
  ASSERT_EQ(disk.tested.size(), 1000u);
  EXPECT_EQ(disk.tested.front(), "C:\\Temp\\0.bat");
  // The 999 later numbers come from the whole range 0..32767.
  std::set<int> numbers;
  int largest = 0;
  for (std::size_t i = 1; i < disk.tested.size(); ++i) {
    const int number = disk.NumberOf(disk.tested[i]);
    EXPECT_GE(number, 0);
    EXPECT_LE(number, 32767);
    numbers.insert(number);
    largest = std::max(largest, number);
  }
  EXPECT_GT(numbers.size(), 900u) << "numbers hardly vary";
  EXPECT_GT(largest, 30000) << "numbers do not reach the top of the range";
}

}  // namespace
