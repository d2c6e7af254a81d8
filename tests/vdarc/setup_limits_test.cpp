// The largest setup image make-setup accepts, and the test-only lowering of
// that limit (pure logic).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "vdarc/setup_limits.h"

namespace {

TEST(SetupLimits, ImageSizesAgainstTheLimit) {
  struct Case {
    const char* what;
    std::uint64_t size;
    bool ok;
  };
  const Case cases[] = {
      {"an empty image", 0, true},
      {"the demo setup", 1u << 20, true},
      {"at the limit", MaxSetupImageSize, true},
      {"one byte over", MaxSetupImageSize + 1, false},
      // Images measured under Wine: 1.90 GiB still ran, 1.93 GiB did not;
      // the limit keeps a margin below both.
      {"an image that ran under Wine, beyond the margin", 2035912704u, false},
      {"an image the launcher could not run", 2072625152u, false},
      {"beyond 4 GiB", 5ull << 30, false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(CheckSetupImageSize(c.size, MaxSetupImageSize, error), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_NE(error.find(std::to_string(c.size) + " bytes"), std::string::npos) << error;
      EXPECT_NE(error.find("at most 1.75 GiB (1879048192 bytes)"), std::string::npos) << error;
    }
  }
  // The limit holds with the 2 GiB of a 32-bit process to spare for the
  // system's DLLs, stacks and heaps.
  static_assert(MaxSetupImageSize < (2ull << 30) - (128ull << 20), "no room left beside the image");
}

TEST(SetupLimits, ATestMayLowerTheLimitButNotRaiseIt) {
  struct Case {
    const char* value;  // nullptr: unset
    std::uint64_t limit;
  };
  const Case cases[] = {
      {nullptr, MaxSetupImageSize},
      {"", MaxSetupImageSize},
      {"1000000", 1000000},
      {"0", 0},
      {"99999999999", MaxSetupImageSize},  // above: ignored
      {"12ab", MaxSetupImageSize},         // not a number: ignored
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    _putenv_s(SetupImageLimitVariable, c.value ? c.value : "");
#else
    if (c.value) {
      setenv(SetupImageLimitVariable, c.value, 1);
    } else {
      unsetenv(SetupImageLimitVariable);
    }
#endif
    EXPECT_EQ(SetupImageSizeLimit(), c.limit) << (c.value ? c.value : "unset");
  }
  // The check without a limit of its own takes the one in force.
  std::string error;
#ifdef _WIN32
  _putenv_s(SetupImageLimitVariable, "1000000");
#else
  setenv(SetupImageLimitVariable, "1000000", 1);
#endif
  EXPECT_FALSE(CheckSetupImageSize(1000001, error));
#ifdef _WIN32
  _putenv_s(SetupImageLimitVariable, "");
#else
  unsetenv(SetupImageLimitVariable);
#endif
  EXPECT_TRUE(CheckSetupImageSize(1000001, error));
}

}  // namespace
