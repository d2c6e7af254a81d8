#include "platform/clock.h"
#include "platform/rv_windows.h"

// GetTickCount of kernel32, which every process has loaded: the milliseconds
// since the system started, the same counter that winmm's timeGetTime reads.
// Its steps of 10 to 16 ms are fine for the counter's three uses (the seed
// of the unique names, the 50 ms between services of the splash, the
// 5000 ms bound of the final wait); winmm is not loaded at all, which under
// Wine costs about 10 ms before the first name can be chosen (winmm brings
// msacm32, ole32, combase and rpcrt4 along).
std::uint32_t MillisecondCounter() { return GetTickCount(); }
