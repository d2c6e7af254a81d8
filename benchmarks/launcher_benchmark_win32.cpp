// Launcher benchmark (Windows, runs under Wine): the time from the start of
// an installer to the start of the setup front end, for VardeckSetup.exe
// and for an NSIS installer of the same payload folders, interleaved in one
// run; and where the launcher's time goes. benchmarks/launcher_vs_nsis.sh
// drives it (it builds the payload folders and the NSIS installers on the
// host with makensis):
//
//   launcher_benchmark make-payload ARCHIVE MiB mixed|text|small|many
//       writes a generated payload archive (the unpacking benchmark's
//       generator: "mixed" is its payload, "text" is text only, about 5:1;
//       "small" 4,000 files of 600 B, 4 a folder, and "many" 20,000 files of
//       1 to 4 KiB in 200 folders, whatever MiB says)
//   launcher_benchmark compare RUNS NAME LAUNCHER VDIMAGE|- NSIS [...]
//       for each payload (NAME, the launcher, the archive that replaces its
//       VDIMAGE or "-", the NSIS installer): RUNS runs of each installer,
//       interleaved: the launcher with its own number of workers (N), the
//       launcher with one (VARDECK_UNPACK_WORKERS=1) and NSIS; prints the
//       medians, the ratios against NSIS, 1 worker against N, the peak
//       private memory, and the launcher's phases from one more run each
//   launcher_benchmark noop
//       returns at once (the cost of starting a process is timed with it)
//
// The front end (the demo's Zelstart.exe) writes its report file as soon as
// it runs; the moment that file appears counts as the start of the front
// end. After each run the front end is closed; the launcher's cleanup script
// then empties the run's temporary folder, and what the NSIS installer
// unpacked is removed by this program.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/payload_layout.h"
#include "archive/rv_archive.h"
#include "benchmarks/archive_benchmark_platform.h"
#include "benchmarks/benchmark_payload.h"
#include "platform/rv_windows.h"
#include "harness/folder_tree_win32.h"
#include "harness/front_end_win32.h"

#include <psapi.h>  // after the platform header, which it needs

namespace {

using Clock = std::chrono::steady_clock;

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// This process's environment with TMP, TEMP and the front end's report
// replaced.
std::vector<char> RunEnvironment(const std::string& temporaryFolder, const std::string& report,
                                 const std::string& extra) {
  std::vector<char> environment;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry; entry += std::strlen(entry) + 1) {
    if (_strnicmp(entry, "TMP=", 4) == 0 || _strnicmp(entry, "TEMP=", 5) == 0 ||
        _strnicmp(entry, "VARDECK_DEMO_REPORT=", 20) == 0 ||
        _strnicmp(entry, "VARDECK_UNPACK_WORKERS=", 23) == 0) {
      continue;
    }
    environment.insert(environment.end(), entry, entry + std::strlen(entry) + 1);
  }
  FreeEnvironmentStringsA(strings);
  for (const std::string& entry : {"TMP=" + temporaryFolder, "TEMP=" + temporaryFolder,
                                   "VARDECK_DEMO_REPORT=" + report, extra}) {
    if (entry.empty()) continue;
    environment.insert(environment.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  environment.push_back('\0');
  return environment;
}

struct WindowSearch {
  DWORD processId;
  bool found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

// One timed run. Times in seconds from the start; negative: not seen.
struct RunTimes {
  double frontEnd = -1;    // the front end's report exists
  double window = -1;      // the installer shows a window (the splash)
  double workFolder = -1;  // the launcher's work folder exists
  double lastFile = -1;    // the file of the last archive exists
  double peakPrivate = 0;  // bytes: the launcher's peak private memory (phases only)
};

// The run folders ("VDK" and 32 hexadecimal digits) in the system's
// temporary folder, where an elevated launcher (under Wine, every one) keeps
// its work folder; with the folder's path before them.
std::vector<std::string> RunFoldersNow() {
  char windows[MAX_PATH] = "";
  GetSystemWindowsDirectoryA(windows, MAX_PATH);
  const std::string base = std::string(windows) + "\\Temp\\";
  std::vector<std::string> folders;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((base + "VDK*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return folders;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::strlen(data.cFileName) == 35) {
      folders.push_back(base + data.cFileName + "\\");
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return folders;
}

// The folder a run keeps its work folder in: the temporary folder when the
// work folder is there, else a run folder that was not there before.
std::string RunHome(const std::string& temporaryFolder, const std::string& workFolder,
                    const std::vector<std::string>& before) {
  if (Exists(temporaryFolder + workFolder)) return temporaryFolder;
  for (const std::string& folder : RunFoldersNow()) {
    if (std::find(before.begin(), before.end(), folder) == before.end()) return folder;
  }
  return temporaryFolder;
}

// Starts installer with TMP and TEMP set to temporaryFolder and waits for
// the front end's report, looking every millisecond; also watches the
// launcher's phases when workFolder is not empty (which costs the platform
// calls of the watching, so the timed comparison runs without). Closes the
// front end afterwards and empties the temporary
// folder again (its cleanup script does that for the launcher).
RunTimes TimeToFrontEnd(const std::string& installer, const std::string& temporaryFolder,
                        const std::string& report, const std::string& workFolder,
                        const std::string& lastFile, const std::string& extra = "") {
  RunTimes times;
  std::vector<char> environment = RunEnvironment(temporaryFolder, report, extra);
  DeleteFileA(report.c_str());
  const std::vector<std::string> before = RunFoldersNow();
  std::string commandLine = "\"" + installer + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  const auto start = Clock::now();
  if (!CreateProcessA(installer.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                      environment.data(), nullptr, &startup, &process)) {
    return times;
  }
  const bool phases = !workFolder.empty();
  // workFolder and lastFile are relative to the run's home (RunHome).
  // The installer's peak private memory, read while it runs (once it has
  // ended, Wine no longer reports it).
  auto notePeak = [&] {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
      times.peakPrivate =
          std::max(times.peakPrivate, static_cast<double>(counters.PeakPagefileUsage));
    }
  };
  while (Seconds(Clock::now() - start) < 120) {
    const double now = Seconds(Clock::now() - start);
    if (Exists(report)) {
      times.frontEnd = now;
      break;
    }
    notePeak();
    if (phases) {
      if (times.window < 0) {
        WindowSearch search = {process.dwProcessId, false};
        EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) times.window = now;
      }
      const std::string home = RunHome(temporaryFolder, workFolder, before);
      if (times.workFolder < 0 && Exists(home + workFolder)) times.workFolder = now;
      if (times.lastFile < 0 && Exists(home + lastFile)) times.lastFile = now;
    }
    Sleep(1);
  }
  for (int i = 0; i < 30000 && WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT; ++i) {
    notePeak();
  }
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  CloseFrontEnd(5000);
  // The launcher's cleanup script runs once the front end has ended; the
  // next run starts only when it has removed what this one left (its run
  // folder too), so that no cleanup runs into the next runs.
  // With 20,000 files its lines take about a minute under Wine; up to ten
  // minutes are waited for.
  const auto cleanupStart = Clock::now();
  while (!IsEmptyFolder(temporaryFolder) && Seconds(Clock::now() - cleanupStart) < 3) Sleep(10);
  while (RunFoldersNow().size() > before.size() && Seconds(Clock::now() - cleanupStart) < 600) {
    Sleep(10);
  }
  if (RunFoldersNow().size() > before.size()) {
    std::fprintf(stderr, "the cleanup script of %s did not finish in 600 s\n", installer.c_str());
  }
  EmptyFolder(temporaryFolder);
  return times;
}

// The seconds from CreateProcess to the end of a program that returns at
// once: what starting a process costs here.
double TimeProcessStart(const std::string& program) {
  std::string commandLine = "\"" + program + "\" noop";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  const auto start = Clock::now();
  if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, 30000);
  const double seconds = Seconds(Clock::now() - start);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return seconds;
}

// A copy of launcher in folder whose VDIMAGE archive is the file archivePath.
std::string LauncherWithPayload(const std::string& launcher, const std::string& folder,
                                const std::string& name, const std::string& archivePath) {
  const std::string copy = folder + "VardeckSetup-" + name + ".exe";
  if (!CopyFileA(launcher.c_str(), copy.c_str(), FALSE)) return std::string();
  std::vector<std::uint8_t> archive = Load(archivePath);
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  if (update == nullptr) return std::string();
  const BOOL changed = UpdateResourceA(update, ArchiveResourceTypeStored, "VDIMAGE",
                                       ArchiveResourceLanguage, archive.data(),
                                       static_cast<DWORD>(archive.size()));
  if (!EndUpdateResourceA(update, !changed) || !changed) return std::string();
  return copy;
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Subject {
  std::string name;
  std::string launcher;  // the launcher that carries the payload
  std::string nsis;
  std::vector<RunTimes> launcherRuns;     // its own number of workers
  std::vector<RunTimes> oneWorkerRuns;    // VARDECK_UNPACK_WORKERS=1
  std::vector<double> nsisRuns;
  std::vector<RunTimes> phaseRuns;  // launcher runs with its phases watched
};

// The median of one field over the runs in which it was seen.
template <typename Field>
double MedianOf(const std::vector<RunTimes>& runs, Field field) {
  std::vector<double> values;
  for (const RunTimes& run : runs) {
    if (field(run) >= 0) values.push_back(field(run));
  }
  return Median(values);
}

// arguments: groups of four, one per payload: its name, the launcher, the
// archive to put in as VDIMAGE ("-" for none) and the NSIS installer.
int Compare(int runs, const std::vector<std::string>& arguments) {
  const std::string folder = BenchmarkScratchFolder();  // ends in a backslash
  const std::string temporary = folder + "temp\\";
  CreateDirectoryA(temporary.c_str(), nullptr);
  const std::string report = folder + "report.txt";
  // The first work folder's name ("VDKSetup0"), in the run's home.
  char first[32];
  std::snprintf(first, sizeof first, WorkFolderNamePattern, 0);
  const std::string work = std::string(first) + "\\";
  const std::string lastFile = work + "version.txt";

  std::vector<Subject> subjects;
  for (std::size_t i = 0; i + 3 < arguments.size(); i += 4) {
    Subject subject;
    subject.name = arguments[i];
    subject.launcher = arguments[i + 1];
    if (arguments[i + 2] != "-") {
      subject.launcher =
          LauncherWithPayload(arguments[i + 1], folder, arguments[i], arguments[i + 2]);
      if (subject.launcher.empty()) {
        std::fprintf(stderr, "cannot build the launcher with %s\n", arguments[i + 2].c_str());
        return 1;
      }
    }
    subject.nsis = arguments[i + 3];
    subjects.push_back(subject);
  }

  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::vector<double> processStarts;
  // Interleaved: every round runs every subject once with each installer,
  // the order of the three turning from round to round.
  const std::string oneWorker = "VARDECK_UNPACK_WORKERS=1";
  for (int round = 0; round < runs; ++round) {
    processStarts.push_back(TimeProcessStart(self));
    for (Subject& subject : subjects) {
      for (int step = 0; step < 3; ++step) {
        const int which = (step + round) % 3;
        if (which < 2) {
          std::vector<RunTimes>& into = which == 0 ? subject.launcherRuns : subject.oneWorkerRuns;
          into.push_back(TimeToFrontEnd(subject.launcher, temporary, report, "", "",
                                        which == 0 ? "" : oneWorker));
          std::fprintf(stderr, "round %d %s launcher %s: %.3f s, peak %.0f KiB\n", round + 1,
                       subject.name.c_str(), which == 0 ? "N" : "1", into.back().frontEnd,
                       into.back().peakPrivate / 1024);
          if (into.back().frontEnd < 0) {
            std::fprintf(stderr, "%s: the launcher did not start the front end\n",
                         subject.name.c_str());
            return 1;
          }
        } else {
          const RunTimes nsis = TimeToFrontEnd(subject.nsis, temporary, report, "", "");
          if (nsis.frontEnd < 0) {
            std::fprintf(stderr, "%s: the NSIS installer did not start the front end\n",
                         subject.name.c_str());
            return 1;
          }
          subject.nsisRuns.push_back(nsis.frontEnd);
          std::fprintf(stderr, "round %d %s NSIS: %.3f s\n", round + 1, subject.name.c_str(),
                       nsis.frontEnd);
        }
      }
    }
  }

  // Then, separately, the launcher's phases (watching them costs time):
  // one more run each, or LAUNCHER_BENCHMARK_PHASE_RUNS (0 for none).
  const char* phaseSetting = std::getenv("LAUNCHER_BENCHMARK_PHASE_RUNS");
  const int phaseRuns = phaseSetting ? std::atoi(phaseSetting) : 1;
  for (int round = 0; round < phaseRuns; ++round) {
    for (Subject& subject : subjects) {
      subject.phaseRuns.push_back(
          TimeToFrontEnd(subject.launcher, temporary, report, work, lastFile));
    }
  }

  std::printf("start to front end, median of %d interleaved runs each; the launcher with its"
              " own number of workers (the run's policy: none below 256 entries and 4 MiB, else N = %u\n"
              " here) and with 1:\n\n", runs,
              ArchiveDefaultWorkers());
  std::printf("| payload | launcher N | launcher 1 | NSIS | N / NSIS | 1 / NSIS | N / 1 |"
              " peak private N | peak private 1 |\n|---|---|---|---|---|---|---|---|---|\n");
  const auto frontEnd = [](const RunTimes& r) { return r.frontEnd; };
  const auto peak = [](const RunTimes& r) { return r.peakPrivate; };
  for (const Subject& subject : subjects) {
    const double launcher = MedianOf(subject.launcherRuns, frontEnd);
    const double one = MedianOf(subject.oneWorkerRuns, frontEnd);
    const double nsis = Median(subject.nsisRuns);
    std::printf("| %s | %.3f s | %.3f s | %.3f s | %.2f | %.2f | %.2f | %.0f KiB | %.0f KiB |\n",
                subject.name.c_str(), launcher, one, nsis, launcher / nsis, one / nsis,
                launcher / one, MedianOf(subject.launcherRuns, peak) / 1024,
                MedianOf(subject.oneWorkerRuns, peak) / 1024);
  }
  if (phaseRuns > 0) {
    std::printf("\nwhere the launcher's time goes (medians, seconds; a process that returns at"
                " once takes %.3f s from start to end):\n\n", Median(processStarts));
    std::printf("| payload | start to splash shown | splash to work folder | unpacking |"
                " hand-off to front end | peak private memory |\n|---|---|---|---|---|---|\n");
    for (const Subject& subject : subjects) {
      const auto& r = subject.phaseRuns;
      const double window = MedianOf(r, [](const RunTimes& t) { return t.window; });
      const double created = MedianOf(r, [](const RunTimes& t) { return t.workFolder; });
      const double last = MedianOf(r, [](const RunTimes& t) { return t.lastFile; });
      const double front = MedianOf(r, [](const RunTimes& t) { return t.frontEnd; });
      const double peak = MedianOf(r, [](const RunTimes& t) { return t.peakPrivate; });
      std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.0f KiB |\n", subject.name.c_str(), window,
                  created - window, last - created, front - last, peak / 1024);
    }
  }

  for (const Subject& subject : subjects) {
    if (subject.launcher.rfind(folder, 0) == 0) DeleteFileA(subject.launcher.c_str());
  }
  DeleteFileA(report.c_str());
  RemoveDirectoryA(temporary.c_str());
  RemoveBenchmarkFolder(folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "noop") return 0;
  if (args.size() == 4 && args[0] == "make-payload") {
    const PayloadKind kind = args[3] == "text"    ? PayloadKind::Text
                             : args[3] == "small" ? PayloadKind::SmallFolders
                             : args[3] == "many"  ? PayloadKind::ManySmall
                                                  : PayloadKind::Mixed;
    const Payload payload =
        MakePayload(args[1], std::strtoull(args[2].c_str(), nullptr, 10) * MiB, kind);
    std::printf("%s: %u entries, %.1f MiB unpacked\n", args[1].c_str(), payload.entries,
                static_cast<double>(payload.uncompressedBytes) / MiB);
    return 0;
  }
  if (args.size() >= 6 && args[0] == "compare" && (args.size() - 2) % 4 == 0) {
    const int runs = std::atoi(args[1].c_str());
    if (runs >= 1) return Compare(runs, std::vector<std::string>(args.begin() + 2, args.end()));
  }
  std::fprintf(stderr,
               "usage: launcher_benchmark make-payload ARCHIVE MiB mixed|text|small|many\n"
               "       launcher_benchmark compare RUNS NAME LAUNCHER VDIMAGE|- NSIS [...]\n");
  return 2;
}
