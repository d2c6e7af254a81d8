// The millisecond counter (GetTickCount on Windows, a monotonic clock
// elsewhere). It wraps after about 49 days.
#ifndef VARDECK_PLATFORM_CLOCK_H
#define VARDECK_PLATFORM_CLOCK_H

#include <cstdint>

std::uint32_t MillisecondCounter();

#endif
