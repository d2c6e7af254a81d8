// What the archive benchmark needs from the platform: a scratch folder,
// path forms, removal, and the process's memory counters.
#ifndef VARDECK_BENCHMARKS_ARCHIVE_BENCHMARK_PLATFORM_H
#define VARDECK_BENCHMARKS_ARCHIVE_BENCHMARK_PLATFORM_H

#include <cstdint>
#include <string>
#include <vector>

#include "string/rv_string.h"

// A fresh folder under the temporary folder, as a host path ending in the
// separator. On POSIX it also becomes the current directory (see
// archive_benchmark_posix.cpp).
std::string BenchmarkScratchFolder();
// The work directory name inside folder, in the launcher's form (folder
// levels separated by backslashes, a trailing backslash).
RvString BenchmarkWorkPath(const std::string& folder, const char* name);
// A launcher-form path as the host's file functions take it.
std::string BenchmarkHostPath(const char* path);
// Remove a file or an empty folder (either path form); failures are ignored.
void RemoveBenchmarkFile(const std::string& path);
void RemoveBenchmarkFolder(const char* path);

// Runs this benchmark program again with args and waits for it; returns
// its exit code (-1 when it cannot be started).
int RunBenchmarkSelf(const std::vector<std::string>& args);

// Memory the process holds now and the most it held so far, in bytes:
// private committed bytes on Windows (PagefileUsage, PeakPagefileUsage),
// resident set on Linux (VmRSS, VmHWM).
std::uint64_t BenchmarkCurrentMemory();
std::uint64_t BenchmarkPeakMemory();

#endif
