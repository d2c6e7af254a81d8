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
//   launcher_benchmark compare RUNS NAME LAUNCHER VDIMAGE|- NSIS[|SPLASH] [...]
//       for each payload (NAME, the launcher that carries it, made with
//       vdarc make-setup, the archive it carries as VDIMAGE or "-" for the
//       launcher's own, the silent NSIS installer and, after a "|", the one
//       that shows the splash picture first): RUNS rounds, each of which runs
//       every installer once, interleaved: the launcher with its own number
//       of workers (N), the launcher with one (VARDECK_UNPACK_WORKERS=1),
//       NSIS (and the splash NSIS), the launcher with N again with its phases
//       watched, and the
//       write-only limit (write_limit.exe beside this program, on 1 and on
//       4 threads, over the same archives: LAUNCHER_BENCHMARK_ARCHIVES names
//       the folder of the launcher's own NAME.vdarc files); prints the
//       medians with their spread (lowest and highest) and the load of the
//       machine while each payload ran, the ratios against NSIS, 1 worker
//       against N, the peak private memory, the phases, and the unpacking
//       against the write-only limit
//   launcher_benchmark noop
//       returns at once (the cost of starting a process is timed with it)
//
// The front end (the demo's Zelstart.exe) writes its report file as soon as
// it runs; the moment that file appears counts as the start of the front
// end. After each run the front end is ended without starting its cleanup
// script (Wine's command interpreter takes minutes over the script of
// 20,000 files; benchmarks/cleanup_time.sh times it on its own), and what
// the run left (its run folder, the temporary folder's contents) is removed:
// by the host when LAUNCHER_BENCHMARK_REMOVER names a request file that a
// host process serves (launcher_vs_nsis.sh does), else here.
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
#include "harness/window_search_win32.h"
#include "platform/scoped_handle.h"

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

// The machine's load (the 1-minute average of /proc/loadavg, read through
// Wine's Z: drive); negative where there is none.
double MachineLoad() {
  std::FILE* in = std::fopen("Z:\\proc\\loadavg", "r");
  if (!in) return -1;
  double load = -1;
  if (std::fscanf(in, "%lf", &load) != 1) load = -1;
  std::fclose(in);
  return load;
}

// Removes the folders and files at paths (Windows paths) with everything in
// them. Under Wine, with LAUNCHER_BENCHMARK_REMOVER set, the host does it:
// the host paths go, one a line, into that request file, and the host
// process that serves it deletes the file when it has removed them. That
// takes a fraction of a second for 20,000 files, where the platform's own
// calls under Wine take tens of seconds.
void RemovePaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  using UnixName = char*(CDECL*)(LPCWSTR);
  // Wine's kernel32 export; absent on Windows.
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  const char* request = std::getenv("LAUNCHER_BENCHMARK_REMOVER");
  if (unixName != nullptr && request != nullptr && *request != '\0') {
    const std::string written = std::string(request) + ".new";
    std::FILE* out = std::fopen(written.c_str(), "wb");  // lines end in LF only
    bool complete = out != nullptr;
    for (const std::string& path : paths) {
      if (!complete) break;
      wchar_t wide[MAX_PATH];
      char* host = nullptr;
      if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) > 0) {
        host = unixName(wide);
      }
      if (host == nullptr) {
        complete = false;
        break;
      }
      std::fprintf(out, "%s\n", host);
      HeapFree(GetProcessHeap(), 0, host);
    }
    if (out) std::fclose(out);
    if (complete && MoveFileExA(written.c_str(), request, MOVEFILE_REPLACE_EXISTING)) {
      const auto start = Clock::now();
      while (Exists(request) && Seconds(Clock::now() - start) < 600) Sleep(1);
      if (!Exists(request)) return;
      std::fprintf(stderr, "the host did not remove the run's files in 600 s\n");
    }
    DeleteFileA(written.c_str());
  }
  for (const std::string& path : paths) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveTree(path);
    } else {
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path.c_str());
    }
  }
}

// One timed run. Times in seconds from the start; negative: not seen.
struct RunTimes {
  double frontEnd = -1;    // the front end's report exists
  double window = -1;      // the installer shows a window (the splash)
  double workFolder = -1;  // the launcher's work folder exists
  double lastFile = -1;    // the file of the last archive exists
  double peakPrivate = 0;  // bytes: the installer's peak private memory
  double load = -1;        // the machine's load at the start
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
// calls of the watching, so the timed comparison runs without). Ends the
// front end afterwards and removes what the run left (see RemovePaths).
RunTimes TimeToFrontEnd(const std::string& installer, const std::string& temporaryFolder,
                        const std::string& report, const std::string& workFolder,
                        const std::string& lastFile, const std::string& extra = "") {
  RunTimes times;
  times.load = MachineLoad();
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
  const ScopedHandle thread(process.hThread);
  const ScopedHandle running(process.hProcess);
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
        WindowQuery anyShown;
        anyShown.processId = process.dwProcessId;
        if (FirstMatchingWindow(anyShown) != nullptr) times.window = now;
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

  if (!EndFrontEndWithoutCleanup(5000)) CloseFrontEnd();
  // What the run left: its run folder (an elevated launcher's, which under
  // Wine every one is) with its parking name, and whatever is in the
  // temporary folder.
  std::vector<std::string> left;
  for (const std::string& name : FolderNames(temporaryFolder)) left.push_back(temporaryFolder + name);
  for (const std::string& folder : RunFoldersNow()) {
    if (std::find(before.begin(), before.end(), folder) != before.end()) continue;
    left.push_back(folder);
    // Its parking name beside it (VDK....bat), which its cleanup script
    // would have taken away.
    left.push_back(folder.substr(0, folder.size() - 1) + ".bat");
  }
  RemovePaths(left);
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
  const ScopedHandle thread(process.hThread);
  const ScopedHandle running(process.hProcess);
  WaitForSingleObject(running.Get(), 30000);
  return Seconds(Clock::now() - start);
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median and the spread of values: "0.874 (0.812-0.951)"; "-" for none.
std::string MedianAndSpread(std::vector<double> values, double scale = 1, int decimals = 3) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
               values.end());
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end());
  char text[96];
  if (values.size() == 1) {
    std::snprintf(text, sizeof text, "%.*f", decimals, values[0] * scale);
  } else {
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, Median(values) * scale,
                  decimals, values.front() * scale, decimals, values.back() * scale);
  }
  return text;
}

// One run of the write-only limit.
struct LimitTimes {
  double folders = -1;  // seconds
  double files = -1;
  double total = -1;
};

struct Subject {
  std::string name;
  std::string launcher;  // the launcher that carries the payload
  std::string nsis;
  std::string splashNsis;  // the NSIS installer that shows the splash; may be empty
  std::vector<std::string> archives;  // its six archives, for the write-only limit
  std::vector<RunTimes> launcherRuns;     // its own number of workers
  std::vector<RunTimes> oneWorkerRuns;    // VARDECK_UNPACK_WORKERS=1
  std::vector<RunTimes> nsisRuns;
  std::vector<RunTimes> splashNsisRuns;
  std::vector<RunTimes> phaseRuns;  // launcher runs with its phases watched
  std::vector<LimitTimes> limitOne;   // write-only on 1 thread
  std::vector<LimitTimes> limitFour;  // write-only on 4 threads
  std::vector<std::vector<RunTimes>> extraRuns;  // one list per extra worker count
  std::vector<double> loads;
};

template <typename Field>
std::vector<double> Values(const std::vector<RunTimes>& runs, Field field) {
  std::vector<double> values;
  for (const RunTimes& run : runs) {
    if (field(run) >= 0) values.push_back(field(run));
  }
  return values;
}

// The median of one field over the runs in which it was seen.
template <typename Field>
double MedianOf(const std::vector<RunTimes>& runs, Field field) {
  return Median(Values(runs, field));
}

// Runs write_limit.exe (beside this program) on threads over archives into
// a fresh folder under the system's temporary folder, where the elevated
// launcher unpacks too, and removes what it wrote.
LimitTimes RunWriteLimit(int threads, const std::vector<std::string>& archives,
                         const std::string& resultPath) {
  LimitTimes times;
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string program = self;
  program = program.substr(0, program.find_last_of('\\') + 1) + "write_limit.exe";
  char windows[MAX_PATH] = "";
  GetSystemWindowsDirectoryA(windows, MAX_PATH);
  const std::string target =
      std::string(windows) + "\\Temp\\vdlimit" + std::to_string(GetCurrentProcessId());
  std::string commandLine = "\"" + program + "\" " + std::to_string(threads) + " \"" + target +
                            "\" \"" + resultPath + "\"";
  for (const std::string& archive : archives) commandLine += " \"" + archive + "\"";
  DeleteFileA(resultPath.c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &process)) {
    const ScopedHandle thread(process.hThread);
    const ScopedHandle running(process.hProcess);
    WaitForSingleObject(running.Get(), 600000);
    if (std::FILE* in = std::fopen(resultPath.c_str(), "r")) {
      double folders = 0, files = 0, total = 0;
      if (std::fscanf(in, "%lf %lf %lf", &folders, &files, &total) == 3) {
        times = LimitTimes{folders / 1000, files / 1000, total / 1000};
      }
      std::fclose(in);
    }
  }
  if (times.total < 0) std::fprintf(stderr, "write_limit did not run: %s\n", commandLine.c_str());
  RemovePaths({target});
  return times;
}

// arguments: groups of four, one per payload: its name, the launcher that
// carries it, the archive it carries as VDIMAGE ("-": the one in
// LAUNCHER_BENCHMARK_ARCHIVES) and the NSIS installer (silent, or
// "SILENT|SPLASH": also the one that shows the splash).
int Compare(int runs, const std::vector<std::string>& arguments) {
  const std::string folder = BenchmarkScratchFolder();  // ends in a backslash
  const std::string temporary = folder + "temp\\";
  CreateDirectoryA(temporary.c_str(), nullptr);
  const std::string report = folder + "report.txt";
  const std::string limitResult = folder + "limit.txt";
  // The first work folder's name ("VDKSetup0"), in the run's home.
  char first[32];
  std::snprintf(first, sizeof first, WorkFolderNamePattern, 0);
  const std::string work = std::string(first) + "\\";
  const std::string lastFile = work + "version.txt";
  // The launcher's own archives (NAME.vdarc), for the write-only limit.
  const char* archiveSetting = std::getenv("LAUNCHER_BENCHMARK_ARCHIVES");
  std::string archiveFolder = archiveSetting ? archiveSetting : "";
  if (!archiveFolder.empty() && archiveFolder.back() != '\\') archiveFolder += '\\';
  static const char* const archiveNames[] = {"FUNDA",   "SETUPFUNDA", "SETUPQUILLET",
                                             "QUILLET", "VDIMAGE",    "VDVERSION"};

  std::vector<Subject> subjects;
  for (std::size_t i = 0; i + 3 < arguments.size(); i += 4) {
    Subject subject;
    subject.name = arguments[i];
    subject.launcher = arguments[i + 1];
    subject.nsis = arguments[i + 3];
    const std::size_t bar = subject.nsis.find('|');
    if (bar != std::string::npos) {
      subject.splashNsis = subject.nsis.substr(bar + 1);
      subject.nsis.erase(bar);
    }
    if (!archiveFolder.empty()) {
      for (const char* name : archiveNames) {
        subject.archives.push_back(std::strcmp(name, "VDIMAGE") == 0 && arguments[i + 2] != "-"
                                       ? arguments[i + 2]
                                       : archiveFolder + name + ".vdarc");
      }
    }
    subjects.push_back(subject);
  }

  // Each round runs every subject once with each of these, the order
  // turning from round to round. LAUNCHER_BENCHMARK_PHASES=0 leaves out the
  // watched run, and no LAUNCHER_BENCHMARK_ARCHIVES the write-only limit.
  // LAUNCHER_BENCHMARK_WORKERS ("2 4", say) adds a launcher run with each
  // of these numbers of workers (0: the one-thread path).
  enum Step { LauncherN, LauncherOne, Nsis, Watched, SplashNsis, LimitOne, LimitFour, Extra };
  std::vector<Step> steps = {LauncherN, LauncherOne, Nsis};
  bool anySplashNsis = false;
  for (const Subject& subject : subjects) anySplashNsis |= !subject.splashNsis.empty();
  if (anySplashNsis) steps.push_back(SplashNsis);
  std::vector<int> extraWorkers;
  if (const char* setting = std::getenv("LAUNCHER_BENCHMARK_WORKERS")) {
    for (const char* c = setting; *c;) {
      char* end = nullptr;
      const long count = std::strtol(c, &end, 10);
      if (end == c) {
        ++c;
        continue;
      }
      if (count >= 0) extraWorkers.push_back(static_cast<int>(count));
      c = end;
    }
  }
  for (std::size_t i = 0; i < extraWorkers.size(); ++i) {
    steps.push_back(static_cast<Step>(Extra + i));
  }
  for (Subject& subject : subjects) subject.extraRuns.resize(extraWorkers.size());
  const char* phaseSetting = std::getenv("LAUNCHER_BENCHMARK_PHASES");
  if (!phaseSetting || std::atoi(phaseSetting) != 0) steps.push_back(Watched);
  if (!archiveFolder.empty()) {
    steps.push_back(LimitOne);
    steps.push_back(LimitFour);
  }

  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::vector<double> processStarts;
  const std::string oneWorker = "VARDECK_UNPACK_WORKERS=1";
  // One run of the first launcher and of its NSIS installer that is not
  // counted: the first window of a fresh Wine harness also starts Wine's
  // desktop process, which would fall on whichever run came first.
  if (!subjects.empty()) {
    TimeToFrontEnd(subjects[0].launcher, temporary, report, "", "");
    TimeToFrontEnd(subjects[0].nsis, temporary, report, "", "");
    for (const Subject& subject : subjects) {
      if (subject.splashNsis.empty()) continue;
      TimeToFrontEnd(subject.splashNsis, temporary, report, "", "");
      break;
    }
  }
  const double loadBefore = MachineLoad();
  for (int round = 0; round < runs; ++round) {
    processStarts.push_back(TimeProcessStart(self));
    for (Subject& subject : subjects) {
      for (std::size_t step = 0; step < steps.size(); ++step) {
        const Step which = steps[(step + round) % steps.size()];
        if (which == SplashNsis && subject.splashNsis.empty()) continue;
        subject.loads.push_back(MachineLoad());
        if (which == LimitOne || which == LimitFour) {
          std::vector<LimitTimes>& into = which == LimitOne ? subject.limitOne : subject.limitFour;
          into.push_back(RunWriteLimit(which == LimitOne ? 1 : 4, subject.archives, limitResult));
          std::fprintf(stderr, "round %d %s write-only on %d: %.3f s (folders %.3f s)\n",
                       round + 1, subject.name.c_str(), which == LimitOne ? 1 : 4,
                       into.back().total, into.back().folders);
          continue;
        }
        const int extra = which >= Extra ? which - Extra : -1;
        std::vector<RunTimes>& into = which == LauncherN     ? subject.launcherRuns
                                      : which == LauncherOne ? subject.oneWorkerRuns
                                      : which == Nsis        ? subject.nsisRuns
                                      : which == SplashNsis  ? subject.splashNsisRuns
                                      : which == Watched     ? subject.phaseRuns
                                                             : subject.extraRuns[extra];
        const std::string& installer = which == Nsis         ? subject.nsis
                                       : which == SplashNsis ? subject.splashNsis
                                                             : subject.launcher;
        const std::string workers =
            which == LauncherOne ? oneWorker
            : extra >= 0 ? "VARDECK_UNPACK_WORKERS=" + std::to_string(extraWorkers[extra])
                         : "";
        into.push_back(TimeToFrontEnd(installer, temporary, report,
                                      which == Watched ? work : "",
                                      which == Watched ? lastFile : "", workers));
        static const char* const labels[] = {"launcher N", "launcher 1", "NSIS",
                                             "launcher N watched", "splash NSIS"};
        const std::string label =
            extra >= 0 ? "launcher " + std::to_string(extraWorkers[extra]) : labels[which];
        std::fprintf(stderr, "round %d %s %s: %.3f s, peak %.0f KiB, load %.1f", round + 1,
                     subject.name.c_str(), label.c_str(), into.back().frontEnd,
                     into.back().peakPrivate / 1024, into.back().load);
        if (which == Watched) {
          const RunTimes& t = into.back();
          std::fprintf(stderr, "; splash shown %.3f, work folder %.3f, last file %.3f s",
                       t.window, t.workFolder, t.lastFile);
        }
        std::fprintf(stderr, "\n");
        if (into.back().frontEnd < 0) {
          std::fprintf(stderr, "%s: %s did not start the front end\n", subject.name.c_str(),
                       label.c_str());
          return 1;
        }
      }
    }
  }
  const double loadAfter = MachineLoad();

  std::printf("start to front end in seconds, median (lowest-highest) of %d interleaved"
              " rounds; the launcher with its own number of workers (none below 256 entries and"
              " 4 MiB, else N = %u here) and with 1;"
              " the machine's load %.1f before and %.1f after the rounds:\n\n",
              runs, ArchiveDefaultWorkers(), loadBefore, loadAfter);
  // The splash NSIS columns (the installer that shows the same picture for
  // the shortest time its plug-in allows) where a payload has one.
  std::printf("| payload | load | launcher N | launcher 1 | NSIS | N / NSIS | 1 / NSIS | N / 1 |"
              " peak private N | peak private 1 | peak private NSIS |%s\n"
              "|---|---|---|---|---|---|---|---|---|---|---|%s\n",
              anySplashNsis ? " splash NSIS | N / splash NSIS | 1 / splash NSIS |"
                              " peak private splash NSIS |"
                            : "",
              anySplashNsis ? "---|---|---|---|" : "");
  const auto frontEnd = [](const RunTimes& r) { return r.frontEnd; };
  const auto peak = [](const RunTimes& r) { return r.peakPrivate; };
  for (const Subject& subject : subjects) {
    const double launcher = MedianOf(subject.launcherRuns, frontEnd);
    const double one = MedianOf(subject.oneWorkerRuns, frontEnd);
    const double nsis = MedianOf(subject.nsisRuns, frontEnd);
    const auto peakKiB = [&](const std::vector<RunTimes>& r) {
      return MedianAndSpread(Values(r, peak), 1.0 / 1024, 0) + " KiB";
    };
    std::printf("| %s | %s | %s | %s | %s | %.2f | %.2f | %.2f | %s | %s | %s |",
                subject.name.c_str(), MedianAndSpread(subject.loads, 1, 1).c_str(),
                MedianAndSpread(Values(subject.launcherRuns, frontEnd)).c_str(),
                MedianAndSpread(Values(subject.oneWorkerRuns, frontEnd)).c_str(),
                MedianAndSpread(Values(subject.nsisRuns, frontEnd)).c_str(), launcher / nsis,
                one / nsis, launcher / one, peakKiB(subject.launcherRuns).c_str(),
                peakKiB(subject.oneWorkerRuns).c_str(), peakKiB(subject.nsisRuns).c_str());
    if (anySplashNsis) {
      if (subject.splashNsisRuns.empty()) {
        std::printf(" - | - | - | - |");
      } else {
        const double splash = MedianOf(subject.splashNsisRuns, frontEnd);
        std::printf(" %s | %.2f | %.2f | %s |",
                    MedianAndSpread(Values(subject.splashNsisRuns, frontEnd)).c_str(),
                    launcher / splash, one / splash, peakKiB(subject.splashNsisRuns).c_str());
      }
    }
    std::printf("\n");
  }
  if (!extraWorkers.empty()) {
    std::printf("\nother numbers of workers (VARDECK_UNPACK_WORKERS), start to front end in"
                " seconds and peak private memory, medians (lowest-highest), and against"
                " NSIS:\n\n| payload |");
    for (int count : extraWorkers) {
      std::printf(" launcher %d | / NSIS | peak private %d |", count, count);
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < extraWorkers.size(); ++i) std::printf("---|---|---|");
    std::printf("\n");
    for (const Subject& subject : subjects) {
      std::printf("| %s |", subject.name.c_str());
      const double nsis = MedianOf(subject.nsisRuns, frontEnd);
      for (const std::vector<RunTimes>& runs : subject.extraRuns) {
        std::printf(" %s | %.2f | %s KiB |", MedianAndSpread(Values(runs, frontEnd)).c_str(),
                    MedianOf(runs, frontEnd) / nsis,
                    MedianAndSpread(Values(runs, peak), 1.0 / 1024, 0).c_str());
      }
      std::printf("\n");
    }
  }
  const bool watched = !subjects.empty() && !subjects[0].phaseRuns.empty();
  if (watched) {
    std::printf("\nwhere the launcher's time goes (the watched runs with N workers; medians"
                " (lowest-highest), seconds; a process that returns at once takes %.3f s from"
                " start to end):\n\n", Median(processStarts));
    std::printf("| payload | start to splash shown | splash to work folder | unpacking |"
                " hand-off to front end |\n|---|---|---|---|---|\n");
    for (const Subject& subject : subjects) {
      std::vector<double> window, toWork, unpacking, handOff;
      for (const RunTimes& t : subject.phaseRuns) {
        if (t.window < 0 || t.workFolder < 0 || t.lastFile < 0 || t.frontEnd < 0) continue;
        window.push_back(t.window);
        toWork.push_back(t.workFolder - t.window);
        unpacking.push_back(t.lastFile - t.workFolder);
        handOff.push_back(t.frontEnd - t.lastFile);
      }
      std::printf("| %s | %s | %s | %s | %s |\n", subject.name.c_str(),
                  MedianAndSpread(window).c_str(), MedianAndSpread(toWork).c_str(),
                  MedianAndSpread(unpacking).c_str(), MedianAndSpread(handOff).c_str());
    }
  }
  if (!subjects.empty() && !subjects[0].limitOne.empty()) {
    std::printf("\nthe write-only limit: the same folders and files written with no inflate"
                " (write_limit.exe; the folders on one thread first, then the files on 1 or"
                " 4 threads), seconds, medians (lowest-highest), against the launcher's"
                " unpacking with N workers%s:\n\n",
                watched ? " (the watched runs' unpacking phase)" : "");
    std::printf("| payload | folders | write-only 1 | write-only 4 | unpacking N |"
                " unpacking N / write-only 4 |\n|---|---|---|---|---|---|\n");
    for (const Subject& subject : subjects) {
      std::vector<double> folders, one, four;
      for (const LimitTimes& t : subject.limitOne) {
        folders.push_back(t.folders);
        one.push_back(t.total);
      }
      for (const LimitTimes& t : subject.limitFour) four.push_back(t.total);
      std::vector<double> unpacking;
      for (const RunTimes& t : subject.phaseRuns) {
        if (t.workFolder >= 0 && t.lastFile >= 0) unpacking.push_back(t.lastFile - t.workFolder);
      }
      const double ratio = unpacking.empty() ? -1 : Median(unpacking) / Median(four);
      std::printf("| %s | %s | %s | %s | %s | %.2f |\n", subject.name.c_str(),
                  MedianAndSpread(folders).c_str(), MedianAndSpread(one).c_str(),
                  MedianAndSpread(four).c_str(), MedianAndSpread(unpacking).c_str(), ratio);
    }
  }

  DeleteFileA(report.c_str());
  DeleteFileA(limitResult.c_str());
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
               "       launcher_benchmark compare RUNS NAME LAUNCHER VDIMAGE|- NSIS[|SPLASH] [...]\n");
  return 2;
}
