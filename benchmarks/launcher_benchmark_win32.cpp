// Launcher benchmark (Windows, runs under Wine): the time from the start of
// VardeckSetup.exe to the start of the setup front end, for the demo payload
// and for a copy of the launcher that carries a generated payload of about
// 64 MiB as its VDIMAGE archive; in the same run, the same generated archive
// unpacked by a plain zlib loop with 64 KiB buffers, the baseline of the
// unpacking benchmark. Prints the times and the ratio.
//
//   launcher_benchmark LAUNCHER.exe [MiB]
//
// The front end (the demo's Zelstart.exe) writes its report file as soon as
// it runs; the moment that file appears counts as the start of the front
// end. After each run the front end is closed and its cleanup script
// empties the run's temporary folder again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/archive_benchmark_platform.h"
#include "benchmarks/benchmark_payload.h"
#include "platform/rv_windows.h"

namespace {

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsEmptyFolder(const std::string& folder) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) {
      empty = false;
    }
  } while (empty && FindNextFileA(find, &data));
  FindClose(find);
  return empty;
}

// Starts launcher with TMP and TEMP set to temporaryFolder and the front
// end's report going to report; returns the seconds until the report
// exists, or a negative value when the front end did not start within 120 s.
// Closes the front end afterwards and waits for its cleanup.
double TimeToFrontEnd(const std::string& launcher, const std::string& temporaryFolder,
                      const std::string& report) {
  std::vector<char> environment;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry; entry += std::strlen(entry) + 1) {
    if (_strnicmp(entry, "TMP=", 4) == 0 || _strnicmp(entry, "TEMP=", 5) == 0 ||
        _strnicmp(entry, "VARDECK_DEMO_REPORT=", 20) == 0) {
      continue;
    }
    environment.insert(environment.end(), entry, entry + std::strlen(entry) + 1);
  }
  FreeEnvironmentStringsA(strings);
  for (const std::string& entry : {"TMP=" + temporaryFolder, "TEMP=" + temporaryFolder,
                                   "VARDECK_DEMO_REPORT=" + report}) {
    environment.insert(environment.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  environment.push_back('\0');

  DeleteFileA(report.c_str());
  std::string commandLine = "\"" + launcher + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  const auto start = std::chrono::steady_clock::now();
  if (!CreateProcessA(launcher.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                      environment.data(), nullptr, &startup, &process)) {
    return -1;
  }
  double seconds = -1;
  while (Seconds(std::chrono::steady_clock::now() - start) < 120) {
    if (Exists(report)) {
      seconds = Seconds(std::chrono::steady_clock::now() - start);
      break;
    }
    Sleep(1);
  }
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  HWND front = nullptr;
  for (int i = 0; i < 500 && front == nullptr; ++i, Sleep(10)) {
    front = FindWindowA("AfxFrameOrView42", "Vardeck Setup");
  }
  if (front != nullptr) PostMessageA(front, WM_CLOSE, 0, 0);
  for (int i = 0; i < 3000 && !IsEmptyFolder(temporaryFolder); ++i) Sleep(10);
  return seconds;
}

// A copy of launcher in folder whose VDIMAGE archive is the file archivePath.
std::string LauncherWithPayload(const std::string& launcher, const std::string& folder,
                                const std::string& archivePath) {
  const std::string copy = folder + "VardeckSetupBig.exe";
  if (!CopyFileA(launcher.c_str(), copy.c_str(), FALSE)) return std::string();
  std::vector<std::uint8_t> archive = Load(archivePath);
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  if (update == nullptr) return std::string();
  const BOOL changed = UpdateResourceA(update, "VDARC", "VDIMAGE", 1031, archive.data(),
                                       static_cast<DWORD>(archive.size()));
  if (!EndUpdateResourceA(update, !changed) || !changed) return std::string();
  return copy;
}

// The best of rounds runs.
template <typename Run>
double Best(int rounds, Run run) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const double t = run();
    if (t < 0) return t;
    if (t < best) best = t;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: launcher_benchmark LAUNCHER.exe [MiB]\n");
    return 2;
  }
  const std::string launcher = argv[1];
  const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64;
  const std::string folder = BenchmarkScratchFolder();  // ends in a backslash
  const std::string temporary = folder + "temp\\";
  CreateDirectoryA(temporary.c_str(), nullptr);
  const std::string report = folder + "report.txt";

  const double demo = Best(3, [&] { return TimeToFrontEnd(launcher, temporary, report); });

  const Payload payload = MakePayload(folder + "payload.vdarc", mib * MiB);
  const std::string big = LauncherWithPayload(launcher, folder, payload.archivePath);
  if (big.empty()) {
    std::fprintf(stderr, "cannot build the launcher with the generated payload\n");
    return 1;
  }
  const double large = Best(3, [&] { return TimeToFrontEnd(big, temporary, report); });
  const std::vector<std::uint8_t> archive = Load(payload.archivePath);
  const RvString plainWork = BenchmarkWorkPath(folder, "plain");
  const double plain = Best(3, [&] {
    Unpacked out;
    const double t = RunPlainZlib(archive, plainWork, out);
    out.Remove();
    return t;
  });

  DeleteFileA(big.c_str());
  DeleteFileA(payload.archivePath.c_str());
  DeleteFileA(report.c_str());
  RemoveDirectoryA(temporary.c_str());
  RemoveBenchmarkFolder(folder.c_str());

  if (demo < 0 || large < 0) {
    std::fprintf(stderr, "the front end did not start\n");
    return 1;
  }
  const double mb = static_cast<double>(payload.uncompressedBytes) / MiB;
  std::printf("start to front end, demo payload:              %7.3f s (best of 3)\n", demo);
  std::printf("start to front end, generated %5.1f MiB payload: %7.3f s (best of 3)\n", mb, large);
  std::printf("plain zlib loop over the same %5.1f MiB:        %7.3f s (best of 3)\n", mb, plain);
  std::printf("ratio (launcher with generated payload / plain zlib): %.2f\n", large / plain);
  return 0;
}
