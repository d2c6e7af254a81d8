// holdpid: waits until the process whose id is the first argument has ended.
//
//   holdpid <process id>
//
// The cleanup script of the launcher runs it first, so that nothing is
// deleted while the setup front end is still running. It returns at once
// (exit code 0) when the argument is missing, is not a decimal number, names
// this process itself, or names a process that has already ended or cannot
// be opened; it never reports an error, because the script goes on either
// way. It is a console program so that it shares the console of the command
// interpreter that runs the script and never opens a window of its own.
#include <cstdlib>

#include "demo/holdpid/process_id.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  unsigned long pid = 0;
  if (!ParseProcessId(argv[1], &pid)) return 0;
  if (pid == GetCurrentProcessId()) return 0;
  const ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process.IsValid()) return 0;
  WaitForSingleObject(process.Get(), INFINITE);
  return 0;
}
