// FreeDiskSpace against the platform's own answers.
#include <gtest/gtest.h>

#include "launcher/spine.h"
#include "platform/rv_windows.h"

namespace {

// A drive letter that has no drive, or 0 when every letter has one.
char UnmappedDrive() {
  for (char letter = 'Q'; letter <= 'Y'; ++letter) {
    char root[4] = {letter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) return letter;
  }
  return 0;
}

double PlatformFreeToCaller(const char* drive) {
  ULARGE_INTEGER freeToCaller, total, totalFree;
  if (!GetDiskFreeSpaceExA(drive, &freeToCaller, &total, &totalFree)) return -1;
  return static_cast<double>(freeToCaller.QuadPart);
}

TEST(FreeDiskSpace, MatchesTheCallersFreeBytes) {
  for (const char* drive : {"C:", "Z:"}) {
    const double expected = PlatformFreeToCaller(drive);
    ASSERT_GT(expected, 0) << drive;
    const double measured = FreeDiskSpace(drive);
    // Other programs may write meanwhile; the figures must still agree closely.
    EXPECT_NEAR(measured, expected, 64.0 * 1048576.0) << drive;
  }
}

TEST(FreeDiskSpace, ClusterQueryAnswersWithoutThe64BitQuery) {
  for (const char* drive : {"C:", "Z:"}) {
    const double bytes = FreeDiskSpaceFrom(drive, nullptr);
    EXPECT_GT(bytes, 0) << drive;
    // The cluster figures may be capped by the system, never larger.
    EXPECT_LE(bytes, PlatformFreeToCaller(drive) + 64.0 * 1048576.0) << drive;
  }
}

TEST(FreeDiskSpace, DriveWithoutDiskGivesZero) {
  const char letter = UnmappedDrive();
  if (letter == 0) GTEST_SKIP() << "every drive letter is mapped";
  const char drive[3] = {letter, ':', '\0'};
  EXPECT_EQ(FreeDiskSpace(drive), 0.0);
  EXPECT_EQ(FreeDiskSpaceFrom(drive, nullptr), 0.0);
}

}  // namespace
