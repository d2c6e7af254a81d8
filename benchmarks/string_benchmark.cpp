// RvString against std::string on the same work, in one run.
//
// Every task is registered twice, as "<task>/RvString" and "<task>/std::string";
// after the usual table the program prints, per task, the time of RvString
// divided by the time of std::string (below 1: RvString is faster).
//
// Build it without the sanitizers for meaningful numbers (see docs/benchmarks.md).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "string/rv_string.h"

namespace {

// --- Inputs ----------------------------------------------------------------------

// Deterministic filler text of lower-case letters and blanks.
std::string FillerText(std::size_t size) {
  std::string text(size, ' ');
  std::uint32_t seed = 2026;
  for (char& ch : text) {
    seed = seed * 1103515245u + 12345u;
    const unsigned v = (seed >> 16) % 27;
    ch = v == 26 ? ' ' : static_cast<char>('a' + v);
  }
  return text;
}

const std::string& OneKiB() {
  static const std::string text = FillerText(1024);
  return text;
}

// 64 KiB in which the short pattern occurs only at the very end.
const char kPattern[] = "VDKSetup";
const std::string& SearchText() {
  static const std::string text = [] {
    std::string t = FillerText(64 * 1024 - (sizeof kPattern - 1));
    return t + kPattern;
  }();
  return text;
}

// 16 KiB of script-like lines in which "\\" occurs every few characters.
const std::string& ReplaceText() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < 16 * 1024) {
      t += "del \"C:\\Temp\\VDKSetup0\\Data\\file name.txt\"\r\n";
    }
    return t;
  }();
  return text;
}

const char kFolder[] = "C:\\Users\\Anwender\\AppData\\Local\\Temp\\VDKSetup0\\Data\\";
const char kFile[] = "file name.txt";

// --- Copying a 1 KiB string -----------------------------------------------------------

void CopyRv(benchmark::State& state) {
  const RvString source(OneKiB().c_str());
  for (auto _ : state) {
    RvString copy(source);
    benchmark::DoNotOptimize(static_cast<const char*>(copy));
  }
}

void CopyStd(benchmark::State& state) {
  const std::string source = OneKiB();
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

// --- Appending in a loop --------------------------------------------------------------

constexpr int kAppends = 1000;

void AppendRv(benchmark::State& state) {
  for (auto _ : state) {
    RvString s;
    for (int i = 0; i < kAppends; ++i) {
      s += "item;";
    }
    benchmark::DoNotOptimize(static_cast<const char*>(s));
  }
}

void AppendStd(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kAppends; ++i) {
      s += "item;";
    }
    benchmark::DoNotOptimize(s.data());
  }
}

// --- Find of a short pattern in 64 KiB ------------------------------------------------------

void FindRv(benchmark::State& state) {
  const RvString text(SearchText().c_str());
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.Find(kPattern));
  }
}

void FindStd(benchmark::State& state) {
  const std::string text = SearchText();
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.find(kPattern));
  }
}

// --- Replace of a frequent pattern ----------------------------------------------------------

void ReplaceRv(benchmark::State& state) {
  const RvString source(ReplaceText().c_str());
  for (auto _ : state) {
    RvString s(source);
    benchmark::DoNotOptimize(s.Replace("\\", "\\\\"));
  }
}

// The usual std::string way: find each occurrence and build the result.
void ReplaceStd(benchmark::State& state) {
  const std::string source = ReplaceText();
  const std::string from = "\\";
  const std::string to = "\\\\";
  for (auto _ : state) {
    std::string result;
    result.reserve(source.size());
    std::size_t pos = 0;
    std::size_t hit;
    int count = 0;
    while ((hit = source.find(from, pos)) != std::string::npos) {
      result.append(source, pos, hit - pos);
      result += to;
      pos = hit + from.size();
      ++count;
    }
    result.append(source, pos, std::string::npos);
    benchmark::DoNotOptimize(result.data());
    benchmark::DoNotOptimize(count);
  }
}

// --- Format of a script line ----------------------------------------------------------------

void FormatRv(benchmark::State& state) {
  for (auto _ : state) {
    RvString line;
    line.Format("del \"%s%s\"\r\n", kFolder, kFile);
    benchmark::DoNotOptimize(static_cast<const char*>(line));
  }
}

// snprintf measures, then writes into a string of the measured size.
void FormatStd(benchmark::State& state) {
  for (auto _ : state) {
    const int n = std::snprintf(nullptr, 0, "del \"%s%s\"\r\n", kFolder, kFile);
    std::string line(static_cast<std::size_t>(n), '\0');
    std::snprintf(line.data(), line.size() + 1, "del \"%s%s\"\r\n", kFolder, kFile);
    benchmark::DoNotOptimize(line.data());
  }
}

// --- Reporting ------------------------------------------------------------------------------

// The console table, then the ratio RvString / std::string for every task
// that ran in both forms.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With --benchmark_repetitions the median stands for the task;
      // otherwise the one run does.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) {
        continue;
      }
      const std::string name = run.run_name.str();
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) {
        continue;
      }
      Times& t = times_[name.substr(0, slash)];
      const bool rv = name.compare(slash + 1, std::string::npos, "RvString") == 0;
      Side& side = rv ? t.rv : t.std;
      if (median || !side.fromMedian) {
        side.ns = run.GetAdjustedRealTime();
        side.fromMedian = median;
      }
    }
  }

  void PrintRatios() const {
    std::printf("\n%-12s %14s %14s %10s\n", "task", "RvString", "std::string", "ratio");
    for (const auto& [task, t] : times_) {
      if (t.rv.ns > 0 && t.std.ns > 0) {
        std::printf("%-12s %14.1f %14.1f %10.2f\n", task.c_str(), t.rv.ns, t.std.ns,
                    t.rv.ns / t.std.ns);
      }
    }
    std::printf("(times per iteration in ns; ratio = RvString / std::string)\n");
  }

 private:
  struct Side {
    double ns = 0;
    bool fromMedian = false;
  };
  struct Times {
    Side rv;
    Side std;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::pair<const char*, void (*)(benchmark::State&)> benchmarks[] = {
      {"Copy1KiB/RvString", CopyRv},       {"Copy1KiB/std::string", CopyStd},
      {"Append/RvString", AppendRv},       {"Append/std::string", AppendStd},
      {"Find64KiB/RvString", FindRv},      {"Find64KiB/std::string", FindStd},
      {"Replace/RvString", ReplaceRv},     {"Replace/std::string", ReplaceStd},
      {"FormatLine/RvString", FormatRv},   {"FormatLine/std::string", FormatStd},
  };
  for (const auto& [name, fn] : benchmarks) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kNanosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
