// The few thread operations that unpacking on workers needs, behind a small
// interface of its own: Win32 primitives in unpack_threads_win32.cpp
// (CreateThread, SRWLOCK, CONDITION_VARIABLE, an event waited for together
// with the thread's window messages), pthreads in unpack_threads_posix.cpp,
// so that the pool's logic runs and is tested natively too.
#ifndef VARDECK_ARCHIVE_UNPACK_THREADS_H
#define VARDECK_ARCHIVE_UNPACK_THREADS_H

struct UnpackSyncState;

// One lock, a condition that the workers sleep on, and a wake-up of the
// extracting (main) thread.
class UnpackSync {
 public:
  UnpackSync();  // raises std::bad_alloc when its state cannot be made
  ~UnpackSync();
  UnpackSync(const UnpackSync&) = delete;
  UnpackSync& operator=(const UnpackSync&) = delete;

  void Lock();
  void Unlock();
  // With the lock held: releases it while sleeping until WakeWorkers (or
  // spuriously), then holds it again.
  void WaitForWork();
  void WakeWorkers();  // wakes every worker that waits
  void WakeOneWorker();  // wakes one worker that waits (any one), if any
  void WakeMain();     // any thread, lock held or not
  // The main thread, without the lock: returns once WakeMain has been called
  // since the last return, once timeoutMs have passed, or (withMessages, on
  // Windows) once window messages for the thread have arrived. True when
  // WakeMain was what ended the wait.
  bool WaitAsMain(unsigned timeoutMs, bool withMessages);

 private:
  UnpackSyncState* state;
};

// Starts a thread that runs run(context); null when it cannot be started.
// The result stands for the thread until JoinUnpackThread (on Windows it is
// the thread's handle, which JoinUnpackThread hands to a ScopedHandle).
void* StartUnpackThread(void (*run)(void*), void* context);
// Waits for the thread's end and releases it.
void JoinUnpackThread(void* thread);
// The number of processors the process may run on (at least 1).
unsigned UnpackProcessorCount();

#endif
