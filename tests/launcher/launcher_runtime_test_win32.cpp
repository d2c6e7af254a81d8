// The launcher's own pieces of the C++ runtime (platform/terminate_win32.cpp,
// library_errors.cpp) and the statically linked winpthread under the
// runtime's uses of it (its mutexes, once functions and keys, which the
// exception state of every thread rests on), linked as the launcher links
// them. A program without the test framework, so that it links nothing the
// launcher does not.
//
//   launcher_runtime_test            runs every check
//   launcher_runtime_test terminate  throws out of a noexcept function
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

int passed = 0;
int failed = 0;

void Check(bool condition, const char* what) {
  if (condition) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL: %s\n", what);
  }
}

template <typename Body>
struct ThreadStart {
  Body* body;
  HANDLE go;

  static DWORD WINAPI Run(void* parameter) {
    ThreadStart* start = static_cast<ThreadStart*>(parameter);
    WaitForSingleObject(start->go, INFINITE);
    (*start->body)();
    return 0;
  }
};

// Runs body on count threads that start together; returns when all ended.
template <typename Body>
void OnThreads(int count, Body& body) {
  const ScopedHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ThreadStart<Body> start = {&body, go.Get()};
  std::vector<ScopedHandle> threads;
  std::vector<HANDLE> waitFor;  // borrowed from threads
  for (int i = 0; i < count; ++i) {
    threads.emplace_back(CreateThread(nullptr, 0, ThreadStart<Body>::Run, &start, 0, nullptr));
    waitFor.push_back(threads.back().Get());
  }
  SetEvent(go.Get());
  WaitForMultipleObjects(static_cast<DWORD>(waitFor.size()), waitFor.data(), TRUE, INFINITE);
}

const int Threads = 8;

pthread_mutex_t staticMutex = PTHREAD_MUTEX_INITIALIZER;

// The count that Threads threads reach, each adding 1 under mutex 100,000
// times, all racing from the start (the first lock included).
long CountUnder(pthread_mutex_t* mutex) {
  long count = 0;
  auto add = [&] {
    for (int i = 0; i < 100000; ++i) {
      pthread_mutex_lock(mutex);
      count = count + 1;
      pthread_mutex_unlock(mutex);
    }
  };
  OnThreads(Threads, add);
  return count;
}

// A statically initialised mutex excludes as well as one made by
// pthread_mutex_init, from the first lock on.
void MutexesExclude() {
  Check(CountUnder(&staticMutex) == Threads * 100000L, "a statically initialised mutex excludes");

  pthread_mutex_t made;
  Check(pthread_mutex_init(&made, nullptr) == 0, "pthread_mutex_init succeeds");
  Check(CountUnder(&made) == Threads * 100000L, "a mutex made by pthread_mutex_init excludes");
  Check(pthread_mutex_destroy(&made) == 0, "pthread_mutex_destroy succeeds");

}

pthread_once_t once = PTHREAD_ONCE_INIT;
volatile LONG onceRuns = 0;
volatile LONG onceFinished = 0;

void SlowSetUp() {
  InterlockedIncrement(&onceRuns);
  Sleep(50);
  InterlockedExchange(&onceFinished, 1);
}

// The once function runs once, and every caller returns only after it has
// finished, also those that arrived while it ran.
void OnceRunsOnce() {
  volatile LONG returnedEarly = 0;
  auto call = [&] {
    pthread_once(&once, SlowSetUp);
    if (onceFinished == 0) InterlockedIncrement(&returnedEarly);
  };
  OnThreads(Threads, call);
  pthread_once(&once, SlowSetUp);
  Check(onceRuns == 1, "the once function runs once");
  Check(returnedEarly == 0, "no caller returns before the once function has finished");
}

volatile LONG destroyed = 0;
void* destroyedValue = nullptr;
void CountDestruction(void* value) {
  destroyedValue = value;
  InterlockedIncrement(&destroyed);
}

// A key's value is the thread's own, and its destructor runs when a thread
// that set a value ends (not for a thread that left it empty). The last
// error survives reading and setting a value.
void KeysAreThreadLocal() {
  pthread_key_t key;
  Check(pthread_key_create(&key, CountDestruction) == 0, "pthread_key_create succeeds");
  static int mine = 1, theirs = 2;
  Check(pthread_setspecific(key, &mine) == 0, "pthread_setspecific succeeds");
  volatile LONG sawOwn = 0;
  auto setOwn = [&] {
    if (pthread_getspecific(key) == nullptr && pthread_setspecific(key, &theirs) == 0 &&
        pthread_getspecific(key) == &theirs) {
      InterlockedIncrement(&sawOwn);
    }
  };
  OnThreads(1, setOwn);
  Check(sawOwn == 1, "a new thread starts with no value and keeps its own");
  Check(pthread_getspecific(key) == &mine, "another thread's value leaves this one's");
  Check(destroyed == 1 && destroyedValue == &theirs, "the destructor runs when the thread ends");
  auto leaveEmpty = [] {};
  OnThreads(1, leaveEmpty);
  Check(destroyed == 1, "no destructor runs for a thread that set no value");

  SetLastError(ERROR_DISK_FULL);
  pthread_getspecific(key);
  pthread_setspecific(key, &mine);
  Check(GetLastError() == ERROR_DISK_FULL, "the last error survives the key functions");
}

struct Counted {
  static volatile LONG alive;
  Counted() { InterlockedIncrement(&alive); }
  Counted(const Counted&) { InterlockedIncrement(&alive); }
  ~Counted() { InterlockedDecrement(&alive); }
};
volatile LONG Counted::alive = 0;

// Exceptions thrown and caught on many threads at once: each thread's
// exception state is its own (uncaught exceptions, a rethrow from a nested
// handler), and the unwinder and the exception allocator stay sound.
void ExceptionsOnThreads() {
  volatile LONG wrong = 0;
  auto throwMany = [&] {
    for (int i = 0; i < 2000; ++i) {
      try {
        Counted held;
        try {
          throw std::runtime_error("inner");
        } catch (const std::runtime_error&) {
          if (std::uncaught_exceptions() != 0) InterlockedIncrement(&wrong);
          throw i;
        }
      } catch (int caught) {
        if (caught != i) InterlockedIncrement(&wrong);
      } catch (...) {
        InterlockedIncrement(&wrong);
      }
    }
  };
  OnThreads(Threads, throwMany);
  Check(wrong == 0, "exceptions on many threads are each thread's own");
  Check(Counted::alive == 0, "unwinding destroys every object on every thread");
}

// The library's errors raise what the launcher handles: a request larger
// than can be allocated is std::bad_alloc, a programming fault something
// that no handler of std::exception takes.
void LibraryErrors() {
  bool outOfMemory = false;
  try {
    std::vector<int> huge;
    huge.reserve(huge.max_size() + 1);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  } catch (...) {
  }
  Check(outOfMemory, "a vector length error raises std::bad_alloc");

  const std::pair<const char*, std::function<void()>> faults[] = {
      {"an empty std::function's call", [] { std::function<void()>()(); }},
      {"vector::at out of range", [] { (void)std::vector<int>(2).at(5); }},
  };
  for (const auto& fault : faults) {
    bool asException = false, asOther = false;
    try {
      fault.second();
    } catch (const std::exception&) {
      asException = true;
    } catch (...) {
      asOther = true;
    }
    Check(asOther && !asException, fault.first);
  }
}

void Fails() noexcept(false) { throw std::logic_error("left a noexcept function"); }
void MayNotThrow() noexcept { Fails(); }

// The terminate handler names the exception's type in its encoded form and
// its message, on standard error, and ends the process as abort does.
void TerminateHandler() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readHandle = nullptr, writeHandle = nullptr;
  CreatePipe(&readHandle, &writeHandle, &inherit, 0);
  const ScopedHandle readEnd(readHandle);
  ScopedHandle writeEnd(writeHandle);
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = writeEnd.Get();
  startup.hStdOutput = writeEnd.Get();
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  char commandLine[MAX_PATH + 32];
  std::snprintf(commandLine, sizeof commandLine, "\"%s\" terminate", self);
  PROCESS_INFORMATION process = {};
  const bool started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process) != 0;
  const ScopedHandle child(process.hProcess);
  const ScopedHandle childThread(process.hThread);
  // The child holds its own copy of the write end: the read below ends
  // when the child does.
  writeEnd.Close();
  Check(started, "the terminating child starts");
  if (!started) return;
  char output[1024] = {};
  DWORD total = 0, got = 0;
  while (total < sizeof output - 1 &&
         ReadFile(readEnd.Get(), output + total, sizeof output - 1 - total, &got, nullptr) &&
         got > 0) {
    total += got;
  }
  WaitForSingleObject(child.Get(), INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(child.Get(), &exitCode);
  Check(exitCode == 3, "terminate ends the process as abort does (exit code 3)");
  // Standard error is in text mode: its lines end in CR LF.
  const bool named = std::strstr(output,
                                 "terminate called after throwing an instance of "
                                 "'St11logic_error'\r\n  what():  left a noexcept function\r\n") !=
                     nullptr;
  Check(named, "terminate names the encoded type and the message");
  if (!named) std::printf("standard error: [%s]\n", output);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "terminate") == 0) {
    MayNotThrow();
    return 0;
  }
  MutexesExclude();
  OnceRunsOnce();
  KeysAreThreadLocal();
  ExceptionsOnThreads();
  LibraryErrors();
  TerminateHandler();
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
