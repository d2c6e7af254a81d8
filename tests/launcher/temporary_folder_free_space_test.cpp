// FreeDiskSpace against the platform's own answers.
#include <gtest/gtest.h>

#include <cmath>

#include "launcher/temporary_folder.h"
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

// A volume mounted into a folder: under Wine, Z:\ is the host's root and
// Z:\dev\shm\ the host's shared-memory file system mounted into it. The
// folder's own volume is measured, not its drive's root.
TEST(FreeDiskSpace, MeasuresTheVolumeOfTheFolderNotOfItsDrivesRoot) {
  const char* const mounted = "Z:\\dev\\shm\\";
  const double root = PlatformFreeToCaller("Z:\\");
  const double folder = PlatformFreeToCaller(mounted);
  if (folder <= 0 || root <= 0) GTEST_SKIP() << "no folder with a volume of its own";
  if (std::abs(folder - root) < 1024.0 * 1048576.0) {
    GTEST_SKIP() << "the mounted volume's free space cannot be told from the root's";
  }
  EXPECT_NEAR(FreeDiskSpace(mounted), folder, 64.0 * 1048576.0);
  EXPECT_GT(std::abs(FreeDiskSpace(mounted) - root), 512.0 * 1048576.0)
      << "the drive's root was measured";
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
