#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "archive/unpack_threads.h"

struct UnpackSyncState {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;
  pthread_mutex_t mainLock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t mainWake = PTHREAD_COND_INITIALIZER;
  bool mainWoken = false;
};

UnpackSync::UnpackSync() : state(new UnpackSyncState) {}

UnpackSync::~UnpackSync() { delete state; }

void UnpackSync::Lock() { pthread_mutex_lock(&state->lock); }

void UnpackSync::Unlock() { pthread_mutex_unlock(&state->lock); }

void UnpackSync::WaitForWork() { pthread_cond_wait(&state->work, &state->lock); }

void UnpackSync::WakeWorkers() { pthread_cond_broadcast(&state->work); }

void UnpackSync::WakeOneWorker() { pthread_cond_signal(&state->work); }

void UnpackSync::WakeMain() {
  pthread_mutex_lock(&state->mainLock);
  state->mainWoken = true;
  pthread_cond_signal(&state->mainWake);
  pthread_mutex_unlock(&state->mainLock);
}

// There are no window messages here: withMessages changes nothing.
bool UnpackSync::WaitAsMain(unsigned timeoutMs, bool) {
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += timeoutMs / 1000;
  until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  // pthread_cond_timedwait rejects a tv_nsec of a full second or more. 1500 ms from .700 s gives
  // 1,200,000,000 ns, which becomes one more second and 200,000,000 ns.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  pthread_mutex_lock(&state->mainLock);
  // The deadline is absolute, so a spurious wake-up waits again without lengthening the timeout.
  while (!state->mainWoken) {
    if (pthread_cond_timedwait(&state->mainWake, &state->mainLock, &until) != 0) break;
  }
  const bool woken = state->mainWoken;
  // Clearing the flag under mainLock uses the wake-up up; several WakeMain calls before this count
  // as one.
  state->mainWoken = false;
  pthread_mutex_unlock(&state->mainLock);
  return woken;
}

namespace {

struct ThreadStart {
  void (*run)(void*);
  void* context;
  pthread_t thread;
};

void* RunThread(void* parameter) {
  ThreadStart* start = static_cast<ThreadStart*>(parameter);
  start->run(start->context);
  return nullptr;
}

}  // namespace

void* StartUnpackThread(void (*run)(void*), void* context) {
  ThreadStart* start = new ThreadStart{run, context, pthread_t()};
  if (pthread_create(&start->thread, nullptr, RunThread, start) != 0) {
    delete start;
    return nullptr;
  }
  return start;
}

void JoinUnpackThread(void* thread) {
  ThreadStart* start = static_cast<ThreadStart*>(thread);
  pthread_join(start->thread, nullptr);
  delete start;
}

unsigned UnpackProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}
