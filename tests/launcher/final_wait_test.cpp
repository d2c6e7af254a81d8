// The final wait's end: with the splash, or after LongestFinalWaitMs on a
// counter that may wrap.
#include "launcher/final_wait.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FinalWait, EndsWithTheSplashOrAfterFiveSeconds) {
  struct Case {
    bool alive;
    std::uint32_t start, now;
    bool goesOn;
    std::uint32_t remaining;  // what FinalWaitRemainingMs gives
  };
  const Case cases[] = {
      {true, 1000, 1000, true, 5000},
      {true, 1000, 5999, true, 1},
      {true, 1000, 6000, false, 0},
      {true, 1000, 90000, false, 0},
      {false, 1000, 1000, false, 5000},
      // The counter wraps during the wait.
      {true, 0xFFFFF000u, 0x00000100u, true, 5000 - 0x1100},
      {true, 0xFFFFF000u, 0xFFFFF000u + 5000u, false, 0},
      {false, 0xFFFFF000u, 0x00000100u, false, 5000 - 0x1100},
      // A counter that seems to run backwards counts as a wait long over.
      {true, 1000, 999, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FinalWaitGoesOn(c.alive, c.start, c.now), c.goesOn)
        << c.alive << " " << c.start << " " << c.now;
    EXPECT_EQ(FinalWaitRemainingMs(c.start, c.now), c.remaining) << c.start << " " << c.now;
  }
}

}  // namespace
