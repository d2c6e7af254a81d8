// What the platform tells of a running process, in the form that the run
// folder's record keeps (run_folder.h): the hand-off records the front end
// by it, the sweep compares a recorded process with the one that now has
// its id.
#ifndef VARDECK_LAUNCHER_PROCESS_FACTS_H
#define VARDECK_LAUNCHER_PROCESS_FACTS_H

#include <cstdint>

#include "platform/rv_windows_types.h"

// The creation time of a process (GetProcessTimes) as one number, the
// platform's file time (100 ns units); 0 when it cannot be read.
std::uint64_t ProcessStartTime(HANDLE process);

#endif
