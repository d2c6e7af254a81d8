// Handles to hand to ScopedHandle, and a look at whether one is still open,
// on the platform the test runs on.
#ifndef VARDECK_TESTS_PLATFORM_SCOPED_HANDLE_PROBE_H
#define VARDECK_TESTS_PLATFORM_SCOPED_HANDLE_PROBE_H

#include "platform/scoped_handle.h"

// A fresh open handle (an event on Windows, a duplicated descriptor
// elsewhere) that the caller owns.
NativeHandle OpenProbeHandle();
// True when handle is open in this process.
bool IsHandleOpen(NativeHandle handle);

#endif
