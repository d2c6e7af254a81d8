// The final wait: after the hand-off the launcher services the splash until
// it reports its end, for at most LongestFinalWaitMs from the moment it
// started the front end (HandOffMoment, launcher/hand_off.h), closing the
// splash included. These are the wait's decisions on the millisecond
// counter (platform/clock.h) and, on Windows, the loop itself.
#ifndef VARDECK_LAUNCHER_FINAL_WAIT_H
#define VARDECK_LAUNCHER_FINAL_WAIT_H

#include <cstdint>

// Longest wait for the splash to end after the hand-off, in milliseconds,
// counted from the start request.
constexpr std::uint32_t LongestFinalWaitMs = 5000;

// True while the final wait goes on: the splash is still alive and fewer than
// LongestFinalWaitMs milliseconds have passed since start on a millisecond
// counter that wraps after 2^32 ms (the elapsed time is taken modulo 2^32, so
// a wrap of the counter during the wait neither ends nor prolongs it).
// longestMs replaces LongestFinalWaitMs for a test build's shorter wait.
bool FinalWaitGoesOn(bool splashAlive, std::uint32_t start, std::uint32_t now,
                     std::uint32_t longestMs = LongestFinalWaitMs);
// The milliseconds of the final wait that remain at now (same counter and
// wrap rule as FinalWaitGoesOn): LongestFinalWaitMs minus the time elapsed
// since start, 0 once that is used up.
std::uint32_t FinalWaitRemainingMs(std::uint32_t start, std::uint32_t now,
                                   std::uint32_t longestMs = LongestFinalWaitMs);

#if defined(_WIN32)
#include "platform/rv_windows_types.h"

// Destroys the splash (none: nothing to destroy) and services the thread's
// messages until the splash reports its end (SplashAlive clears) or
// longestMs (LongestFinalWaitMs) have passed since start, the millisecond counter's
// reading at the hand-off: the time DestroyWindow takes counts, so the wait
// ends no later than it would have without the window. Between messages the
// thread sleeps until the next one arrives or the time is up, instead of
// polling the queue.
void CloseSplashAndWait(HWND splash, std::uint32_t start,
                        std::uint32_t longestMs = LongestFinalWaitMs);
#endif

#endif
