#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

#include <psapi.h>  // after the gateway: it needs the Windows types

#include <cstdio>
#include <cstdlib>

#include "benchmarks/archive_benchmark_platform.h"

std::string BenchmarkScratchFolder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // The tick count is only a first guess: a name already taken moves on to the next number, while
  // any other error ends the run instead of looping forever.
  for (unsigned n = GetTickCount();; ++n) {
    const std::string folder = std::string(temp) + "vdarc_bench_" + std::to_string(n);
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder + "\\";
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      std::fprintf(stderr, "cannot create %s\n", folder.c_str());
      std::exit(1);
    }
  }
}

RvString BenchmarkWorkPath(const std::string& folder, const char* name) {
  return RvString((folder + name + "\\").c_str());
}

std::string BenchmarkHostPath(const char* path) { return path; }

void RemoveBenchmarkFile(const std::string& path) { DeleteFileA(path.c_str()); }

void RemoveBenchmarkFolder(const char* path) { RemoveDirectoryA(path); }

int RunBenchmarkSelf(const std::vector<std::string>& args) {
  char self[MAX_PATH];
  if (!GetModuleFileNameA(nullptr, self, MAX_PATH)) return -1;
  // The arguments are paths without quotes of their own. Backslashes just
  // before a closing quote are doubled, or the quote would count as text.
  std::string commandLine = std::string("\"") + self + "\"";
  for (const std::string& arg : args) {
    std::string quoted = arg;
    std::size_t trailing = 0;
    while (trailing < arg.size() && arg[arg.size() - 1 - trailing] == '\\') ++trailing;
    quoted.append(trailing, '\\');
    commandLine += " \"" + quoted + "\"";
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  const ScopedHandle thread(process.hThread);
  const ScopedHandle child(process.hProcess);
  WaitForSingleObject(child.Get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.Get(), &code);
  return static_cast<int>(code);
}

namespace {

PROCESS_MEMORY_COUNTERS Counters() {
  PROCESS_MEMORY_COUNTERS counters;
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    // A failed query reports 0 bytes for both counters.
    counters.PagefileUsage = 0;
    counters.PeakPagefileUsage = 0;
  }
  return counters;
}

}  // namespace

std::uint64_t BenchmarkCurrentMemory() { return Counters().PagefileUsage; }
std::uint64_t BenchmarkPeakMemory() { return Counters().PeakPagefileUsage; }
