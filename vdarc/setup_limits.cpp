// The largest setup the launcher can run; see setup_limits.h.
#include "vdarc/setup_limits.h"

#include <cstdio>
#include <cstdlib>

// Decides whether a setup's image is small enough to load. The two-argument check reads its limit
// afresh from the environment on each call and passes it to the three-argument one, which compares
// and words the refusal.
const char SetupImageLimitVariable[] = "VDARC_TEST_SETUP_IMAGE_LIMIT";

namespace {

// bytes in GiB with one decimal, for messages.
std::string Gibibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1u << 30));
  return text;
}

}  // namespace

std::uint64_t SetupImageSizeLimit() {
  const char* text = std::getenv(SetupImageLimitVariable);
  if (!text || !*text) return MaxSetupImageSize;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // Text with trailing characters, such as 12x, falls back to the built-in limit, and so does an
  // overflow, for which strtoull returns its largest value. 0 is accepted and refuses every
  // non-empty image.
  if (*end != '\0' || value >= MaxSetupImageSize) return MaxSetupImageSize;
  return value;
}

bool CheckSetupImageSize(std::uint64_t imageSize, std::uint64_t limit, std::string& error) {
  // An image of exactly limit bytes passes, and error stays untouched.
  if (imageSize <= limit) return true;
  error = "the setup's image would be " + Gibibytes(imageSize) + " (" + std::to_string(imageSize) +
          " bytes); the 32-bit launcher can load at most " + Gibibytes(limit) + " (" +
          std::to_string(limit) +
          " bytes): Windows maps the whole image into the launcher's 2 GiB of address space. "
          "Move large files into an archive that a separate download carries, or compress them";
  return false;
}

bool CheckSetupImageSize(std::uint64_t imageSize, std::string& error) {
  return CheckSetupImageSize(imageSize, SetupImageSizeLimit(), error);
}
