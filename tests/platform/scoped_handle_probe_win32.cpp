/*
 * A fresh event serves as the handle, and a successful flags query means open.
 */
#include "tests/platform/scoped_handle_probe.h"

#include "platform/rv_windows.h"

NativeHandle OpenProbeHandle() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

bool IsHandleOpen(NativeHandle handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}
