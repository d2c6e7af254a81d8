// The few POSIX thread functions that the statically linked C++ runtime
// calls, backed directly by Win32, so that the launcher executables do not
// link winpthread (some 32 KB: its thread, condition, read-write lock and
// timing code come along with its mutex and once functions).
//
// The runtime of the posix thread model calls them, and nothing else of
// winpthread, for:
// - the exception emergency pool's mutex (libstdc++), statically
//   initialised;
// - the unwinder's registered-frames mutex, statically initialised, and its
//   one-time table set-up (libgcc);
// - emulated thread-local storage (libgcc's emutls, which holds each
//   thread's exception state): a once function, a mutex made by
//   pthread_mutex_init, and one key whose destructor frees a thread's
//   storage when the thread ends.
// The launcher's own threads are Win32 threads and use Win32 primitives;
// these definitions serve exactly the uses above:
// - a mutex is a slim reader/writer lock held exclusively, kept in the
//   mutex's own storage (pthread_mutex_t is pointer-sized, as an SRWLOCK
//   is). Only default mutexes exist: pthread_mutex_init refuses attributes,
//   and a mutex is not recursive;
// - a key is a fiber-local storage index, whose callback Windows runs when
//   a thread ends (for fibers too), like a key's destructor;
// - the value of GetLastError survives pthread_getspecific and
//   pthread_setspecific, as the runtime may ask for a thread's exception
//   state between a failing system call and the reading of its error.
// No other winpthread function may come into the link beside these (its
// condition variables, for one, would take these mutexes for its own):
// tests/launcher/shipped_executable_test.sh checks that the launcher holds
// no other pthread function.
//
// Linked into the launcher executables only (rv_launcher_runtime in
// launcher/CMakeLists.txt), never into a library: tests link winpthread
// whole, for std::thread and std::mutex.
#include "platform/rv_windows.h"

#include <pthread.h>

#include <cerrno>

namespace {

static_assert(sizeof(pthread_mutex_t) == sizeof(SRWLOCK), "a mutex holds an SRWLOCK");
static_assert(sizeof(pthread_once_t) == sizeof(LONG), "a once flag is a LONG");

// The slim lock kept in the storage of mutex. A statically initialised
// mutex (PTHREAD_MUTEX_INITIALIZER: all bits set) becomes an unlocked slim
// lock (all bits clear) the first time it is used; a slim lock never reads
// as all bits set (that would be a wait block at the top of the address
// space or a count of 2^28 readers), so the exchange happens once, and a
// thread that loses the race finds a valid lock.
PSRWLOCK SlimLock(pthread_mutex_t* mutex) {
  void* volatile* storage = reinterpret_cast<void* volatile*>(mutex);
  void* const statically = reinterpret_cast<void*>(PTHREAD_MUTEX_INITIALIZER);
  if (*storage == statically) InterlockedCompareExchangePointer(storage, nullptr, statically);
  return reinterpret_cast<PSRWLOCK>(mutex);
}

// The destructors of the keys made, each called through a callback of its
// own (a fiber-local storage callback receives the value only). The
// runtime makes one key.
typedef void (*KeyDestructor)(void*);
const int KeyCapacity = 4;
KeyDestructor keyDestructors[KeyCapacity];
LONG keysMade = 0;

template <int Slot>
void WINAPI RunKeyDestructor(void* value) {
  if (value != nullptr) keyDestructors[Slot](value);
}

const PFLS_CALLBACK_FUNCTION keyCallbacks[KeyCapacity] = {
    RunKeyDestructor<0>, RunKeyDestructor<1>, RunKeyDestructor<2>, RunKeyDestructor<3>};

// A once flag's states.
const LONG OnceNotRun = PTHREAD_ONCE_INIT;
const LONG OnceRunning = 1;
const LONG OnceDone = 2;

}  // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  if (attributes != nullptr) return ENOTSUP;
  InitializeSRWLock(reinterpret_cast<PSRWLOCK>(mutex));
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t*) { return 0; }  // a slim lock owns nothing

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  AcquireSRWLockExclusive(SlimLock(mutex));
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  ReleaseSRWLockExclusive(SlimLock(mutex));
  return 0;
}

// The first caller runs function; every other caller returns once it has
// run. Callers that arrive while it runs give up their time slice until
// then (function is a short set-up; a function that calls pthread_once for
// another flag is fine).
int pthread_once(pthread_once_t* once, void (*function)(void)) {
  volatile LONG* state = reinterpret_cast<volatile LONG*>(once);
  if (InterlockedCompareExchange(state, OnceDone, OnceDone) == OnceDone) return 0;
  if (InterlockedCompareExchange(state, OnceRunning, OnceNotRun) == OnceNotRun) {
    function();
    InterlockedExchange(state, OnceDone);
    return 0;
  }
  while (InterlockedCompareExchange(state, OnceDone, OnceDone) != OnceDone) SwitchToThread();
  return 0;
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  PFLS_CALLBACK_FUNCTION callback = nullptr;
  if (destructor != nullptr) {
    const LONG slot = InterlockedIncrement(&keysMade) - 1;
    if (slot >= KeyCapacity) return EAGAIN;
    keyDestructors[slot] = destructor;
    callback = keyCallbacks[slot];
  }
  const DWORD index = FlsAlloc(callback);
  if (index == FLS_OUT_OF_INDEXES) return EAGAIN;
  *key = index;
  return 0;
}

void* pthread_getspecific(pthread_key_t key) {
  const DWORD lastError = GetLastError();
  void* value = FlsGetValue(key);
  SetLastError(lastError);
  return value;
}

int pthread_setspecific(pthread_key_t key, const void* value) {
  const DWORD lastError = GetLastError();
  const BOOL stored = FlsSetValue(key, const_cast<void*>(value));
  SetLastError(lastError);
  return stored ? 0 : ENOMEM;
}

}  // extern "C"
