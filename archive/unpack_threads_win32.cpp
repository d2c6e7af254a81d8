#include <new>

#include "archive/unpack_threads.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

struct UnpackSyncState {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE work = CONDITION_VARIABLE_INIT;
  ScopedHandle mainWake;  // an auto-reset event
};

UnpackSync::UnpackSync() : state(new UnpackSyncState) {
  state->mainWake = ScopedHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (!state->mainWake.IsValid()) {
    // A constructor that throws gets no destructor call, so the state has to be freed here.
    delete state;
    throw std::bad_alloc();
  }
}

UnpackSync::~UnpackSync() { delete state; }

void UnpackSync::Lock() { AcquireSRWLockExclusive(&state->lock); }

void UnpackSync::Unlock() { ReleaseSRWLockExclusive(&state->lock); }

void UnpackSync::WaitForWork() { SleepConditionVariableSRW(&state->work, &state->lock, INFINITE, 0); }

void UnpackSync::WakeWorkers() { WakeAllConditionVariable(&state->work); }

void UnpackSync::WakeOneWorker() { WakeConditionVariable(&state->work); }

void UnpackSync::WakeMain() { SetEvent(state->mainWake.Get()); }

bool UnpackSync::WaitAsMain(unsigned timeoutMs, bool withMessages) {
  HANDLE wake = state->mainWake.Get();
  const DWORD result = withMessages
                           ? MsgWaitForMultipleObjects(1, &wake, FALSE, timeoutMs, QS_ALLINPUT)
                           : WaitForSingleObject(wake, timeoutMs);
  // Arriving messages give WAIT_OBJECT_0 + 1 and a timeout gives WAIT_TIMEOUT; both count as not
  // woken.
  return result == WAIT_OBJECT_0;
}

namespace {

struct ThreadStart {
  void (*run)(void*);
  void* context;
};

DWORD WINAPI RunThread(void* parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  // The copy on the stack lets the record go before run starts, so nothing is left for the joiner
  // to free.
  delete static_cast<ThreadStart*>(parameter);
  start.run(start.context);
  return 0;
}

// A worker's stack: zlib and the file calls need little; reserving less
// than the default megabyte keeps the address space small.
const SIZE_T kWorkerStackReserve = 256 * 1024;

}  // namespace

void* StartUnpackThread(void (*run)(void*), void* context) {
  ThreadStart* start = new ThreadStart{run, context};
  HANDLE thread = CreateThread(nullptr, kWorkerStackReserve, RunThread, start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // Without a thread, RunThread never gets to free the record.
  if (thread == nullptr) delete start;
  return thread;
}

void JoinUnpackThread(void* thread) {
  const ScopedHandle owned(static_cast<HANDLE>(thread));
  WaitForSingleObject(owned.Get(), INFINITE);
}

unsigned UnpackProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
