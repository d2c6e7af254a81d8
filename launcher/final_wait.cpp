/*
 * Turns two counter readings into the wait's remaining time and, from that, its stop decision.
 */
#include "launcher/final_wait.h"

bool FinalWaitGoesOn(bool splashAlive, std::uint32_t start, std::uint32_t now,
                     std::uint32_t longestMs) {
  return splashAlive && FinalWaitRemainingMs(start, now, longestMs) != 0;
}

std::uint32_t FinalWaitRemainingMs(std::uint32_t start, std::uint32_t now,
                                   std::uint32_t longestMs) {
  // Start 0xFFFFFF00 and now 0x100 give 0x200, 512 ms, across the wrap.
  const std::uint32_t elapsed = now - start;
  return elapsed < longestMs ? longestMs - elapsed : 0;
}
