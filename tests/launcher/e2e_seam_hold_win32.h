// The test's side of the hold seams of VardeckSetupSeams (hold-unpacking,
// hold-final-wait; see launcher/setup_run_seams.h): a run held in a phase
// stays there until the test releases it, however fast or slow the machine.
#ifndef VARDECK_TESTS_LAUNCHER_E2E_SEAM_HOLD_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_SEAM_HOLD_WIN32_H

#include <cstdio>

#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

namespace e2e {

// The two events of the holds of the launcher process processId. Releases
// the hold when it goes, so that a failed test does not leave the launcher
// held.
class SeamHold {
 public:
  explicit SeamHold(DWORD processId)
      : held_(Event("Held", processId)), release_(Event("Release", processId)) {}
  ~SeamHold() { Release(); }
  SeamHold(const SeamHold&) = delete;
  SeamHold& operator=(const SeamHold&) = delete;

  // Waits until the launcher holds, servicing this thread's messages (the
  // launcher may send to its windows); false when it did not within
  // timeoutMs, which only bounds a launcher that never gets there.
  bool WaitUntilHeld(DWORD timeoutMs) {
    if (!held_.IsValid()) return false;
    HANDLE held = held_.Get();
    const DWORD start = GetTickCount();
    for (;;) {
      if (WaitForSingleObject(held, 0) == WAIT_OBJECT_0) return true;
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed >= timeoutMs) return false;
      MsgWaitForMultipleObjects(1, &held, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
  }

  // Lets the launcher go on.
  void Release() {
    if (release_.IsValid()) SetEvent(release_.Get());
  }

 private:
  static ScopedHandle Event(const char* what, DWORD processId) {
    char name[96];
    std::snprintf(name, sizeof name, "Local\\VardeckTestSeam%s%lu", what,
                  static_cast<unsigned long>(processId));
    return ScopedHandle(CreateEventA(nullptr, TRUE, FALSE, name));
  }

  ScopedHandle held_;
  ScopedHandle release_;
};

}  // namespace e2e

#endif
