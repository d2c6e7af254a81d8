// The progress line's text: what it says at each stage of the work, and
// how a redraw covers a longer line drawn before it.
#include "vdarc/pack_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::uint64_t MiB = 1u << 20;

TEST(PackProgress, SaysWhatIsDoneAndWhatIsLeft) {
  struct Case {
    std::uint64_t files, totalFiles, bytes, totalBytes;
    double seconds;
    const char* line;
  };
  const Case cases[] = {
      // The first moments: no rate, no time (they would be guesses).
      {0, 10, 0, 100 * MiB, 0.2, "packing: 0 of 10 files, 0.0 of 100.0 MiB"},
      {3, 10, 30 * MiB, 100 * MiB, 0.9, "packing: 3 of 10 files, 30.0 of 100.0 MiB"},
      // Under way: the rate and the time left at that rate.
      {3, 10, 20 * MiB, 100 * MiB, 2.0, "packing: 3 of 10 files, 20.0 of 100.0 MiB, 10.0 MiB/s, 0:08 left"},
      {1, 2, 1 * MiB, 7201 * MiB, 1.0, "packing: 1 of 2 files, 1.0 of 7201.0 MiB, 1.0 MiB/s, 2:00:00 left"},
      {0, 1, 0, 1 * MiB, 0.2, "packing: 0 of 1 file, 0.0 of 1.0 MiB"},
      // All files done: the time it took, not a time left.
      {10, 10, 100 * MiB, 100 * MiB, 65.0, "packing: 10 of 10 files, 100.0 of 100.0 MiB, 1.5 MiB/s, done in 1:05"},
      {10, 10, 100 * MiB, 100 * MiB, 3725.0,
       "packing: 10 of 10 files, 100.0 of 100.0 MiB, 0.0 MiB/s, done in 1:02:05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackProgress::Describe(c.files, c.totalFiles, c.bytes, c.totalBytes, c.seconds), c.line);
  }
}

TEST(PackProgress, ARedrawBlanksWhatALongerLineLeft) {
  std::size_t drawn = 0;
  EXPECT_EQ(PackProgress::Redraw("packing: 1 of 2, 0:08 left", drawn), "\rpacking: 1 of 2, 0:08 left");
  EXPECT_EQ(drawn, 26u);
  // Shorter by four: four blanks cover the old line's end.
  EXPECT_EQ(PackProgress::Redraw("packing: 2 of 2, done", drawn), "\rpacking: 2 of 2, done     ");
  EXPECT_EQ(drawn, 21u);
  // Longer: nothing to blank.
  EXPECT_EQ(PackProgress::Redraw("packing: 2 of 2, done in 0:09", drawn), "\rpacking: 2 of 2, done in 0:09");
  EXPECT_EQ(drawn, 29u);
}

}  // namespace
