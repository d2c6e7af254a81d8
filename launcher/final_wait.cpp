#include "launcher/final_wait.h"

bool FinalWaitGoesOn(bool splashAlive, std::uint32_t start, std::uint32_t now) {
  return splashAlive && FinalWaitRemainingMs(start, now) != 0;
}

std::uint32_t FinalWaitRemainingMs(std::uint32_t start, std::uint32_t now) {
  const std::uint32_t elapsed = now - start;
  return elapsed < LongestFinalWaitMs ? LongestFinalWaitMs - elapsed : 0;
}
