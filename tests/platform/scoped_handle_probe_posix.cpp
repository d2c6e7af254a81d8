/*
 * Yields open descriptors by duplicating standard error and tests one by reading its descriptor
 * flags.
 */
#include <fcntl.h>
#include <unistd.h>

#include "tests/platform/scoped_handle_probe.h"

NativeHandle OpenProbeHandle() { return dup(STDERR_FILENO); }

bool IsHandleOpen(NativeHandle handle) { return fcntl(handle, F_GETFD) != -1; }
