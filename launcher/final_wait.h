// The final wait: after the hand-off the launcher services the splash until
// it reports its end, for at most LongestFinalWaitMs. These are the wait's
// decisions on the millisecond counter (platform/clock.h); the loop itself
// is the entry point's (winmain_win32.cpp).
#ifndef VARDECK_LAUNCHER_FINAL_WAIT_H
#define VARDECK_LAUNCHER_FINAL_WAIT_H

#include <cstdint>

// Longest wait for the splash to end after the hand-off, in milliseconds.
constexpr std::uint32_t LongestFinalWaitMs = 5000;

// True while the final wait goes on: the splash is still alive and fewer than
// LongestFinalWaitMs milliseconds have passed since start on a millisecond
// counter that wraps after 2^32 ms (the elapsed time is taken modulo 2^32, so
// a wrap of the counter during the wait neither ends nor prolongs it).
bool FinalWaitGoesOn(bool splashAlive, std::uint32_t start, std::uint32_t now);
// The milliseconds of the final wait that remain at now (same counter and
// wrap rule as FinalWaitGoesOn): LongestFinalWaitMs minus the time elapsed
// since start, 0 once that is used up.
std::uint32_t FinalWaitRemainingMs(std::uint32_t start, std::uint32_t now);

#endif
