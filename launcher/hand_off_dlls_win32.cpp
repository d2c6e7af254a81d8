/*
 * Loads the hand-off's DLLs on one background thread, whose handle and started flag are the file's
 * shared state; waiting closes the handle, so a second wait returns at once.
 */
#include "launcher/hand_off_dlls.h"
#include "launcher/hardening.h"

#include <cstdlib>

#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

const char* const HandOffDllNames[] = {"shell32.dll", "ole32.dll"};
const unsigned HandOffDllCount = sizeof HandOffDllNames / sizeof HandOffDllNames[0];

namespace {

ScopedHandle loader;
bool started = false;

DWORD WINAPI LoadHandOffDlls(void*) {
  for (unsigned i = 0; i < HandOffDllCount; ++i) {
    LoadSystemDll(HandOffDllNames[i]);
  }
  return 0;
}

void WaitAtExit() { WaitForHandOffDlls(); }

}  // namespace

void StartLoadingHandOffDlls() {
  if (started) return;
  // Set before the thread is created, so a failed creation is not tried again.
  started = true;
  // The thread needs little stack: the loader's own.
  loader = ScopedHandle(CreateThread(nullptr, 64 * 1024, LoadHandOffDlls, nullptr,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (loader.IsValid()) std::atexit(WaitAtExit);
}

void WaitForHandOffDlls() {
  if (!loader.IsValid()) return;
  WaitForSingleObject(loader.Get(), INFINITE);
  loader.Close();
}
