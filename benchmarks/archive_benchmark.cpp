// Unpacking benchmark: a generated payload (a mix of compressible and
// incompressible files) unpacked through the launcher's real pipeline
// (ExtractArchiveData: RvMemoryInputStream -> RvInflateCopier -> RvFile,
// 64 KiB input and output pieces), the same pipeline with the copier's
// classic 113-byte input and 100-byte output pieces, and, in the same run,
// the same entries through a plain zlib loop with 64 KiB buffers into files.
// Prints the throughputs and their ratios, and the extra memory that
// unpacking needs for a 1 MiB and a 64 MiB payload.
//
//   archive_benchmark [MiB]     payload size of the throughput run (64)
//   archive_benchmark --profile WORKERS ARCHIVE
//                               unpacks the archive file on WORKERS workers
//                               as the launcher does and prints each
//                               thread's time: inflating, in file calls
//                               (create, write, close: under Wine each
//                               create and close is a wineserver call),
//                               waiting for work and on the pool's lock
//
// Each memory measurement runs in a child process of its own (the program
// started again with --peak ARCHIVE WORK RESULT).
//
// Plain C++ with std::chrono, so that it runs natively and under Wine.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/rv_archive.h"
#include "archive/rv_archive_format.h"
#include "benchmarks/archive_benchmark_platform.h"
#include "benchmarks/benchmark_payload.h"
#include "stream/rv_inflate.h"

namespace {

// Extra memory of one unpacking: the peak during it minus what the process
// held with the archive loaded. Measured in a fresh process of its own, so
// that memory freed by earlier work cannot hide the pipeline's.
int PeakChild(const char* archivePath, const char* workPath, const char* resultPath,
              unsigned workers) {
  const std::vector<std::uint8_t> archive = Load(archivePath);
  const std::uint64_t before = BenchmarkCurrentMemory();
  Unpacked out;
  RunPipeline(archive, RvString(workPath), out, workers);
  const std::uint64_t peak = BenchmarkPeakMemory();
  out.Remove();
  std::FILE* result = std::fopen(resultPath, "w");
  if (!result) return 1;
  std::fprintf(result, "%llu\n", static_cast<unsigned long long>(peak > before ? peak - before : 0));
  std::fclose(result);
  return 0;
}

std::uint64_t MeasurePeak(const std::string& folder, std::uint64_t bytes, const RvString& work,
                          unsigned workers = 0, PayloadKind kind = PayloadKind::Mixed) {
  const Payload payload = MakePayload(folder + "peak.vdarc", bytes, kind);
  const std::string resultPath = folder + "peak.txt";
  if (RunBenchmarkSelf({"--peak", payload.archivePath, static_cast<const char*>(work), resultPath,
                        std::to_string(workers)}) != 0) {
    std::fprintf(stderr, "the memory measurement failed\n");
    std::exit(1);
  }
  unsigned long long extra = 0;
  std::FILE* result = std::fopen(resultPath.c_str(), "r");
  if (!result || std::fscanf(result, "%llu", &extra) != 1) std::exit(1);
  std::fclose(result);
  RemoveBenchmarkFile(resultPath);
  RemoveBenchmarkFile(payload.archivePath);
  return extra;
}

// Unpacks the archive file at archivePath below a fresh work folder on
// workers, as the launcher's run does, and prints where each thread's time
// went.
int Profile(unsigned workers, const char* archivePath) {
  const std::vector<std::uint8_t> archive = Load(archivePath);
  const std::string folder = BenchmarkScratchFolder();
  const RvString work = BenchmarkWorkPath(folder, "profile");
  ArchiveProfile profile;
  Unpacked out;
  const double seconds = RunProfiled(archive, work, out, workers, profile);
  const std::size_t files = out.files.size();
  out.Remove();
  RemoveBenchmarkFolder(folder.c_str());
  std::printf("%s: %zu files on %u workers in %.3f s\n", archivePath, files,
              profile.workerCount, seconds);
  std::printf("| thread | entries | inflating | file calls | waiting for work | waiting on the lock |\n"
              "|---|---|---|---|---|---|\n");
  for (unsigned i = 0; i < profile.workerCount; ++i) {
    const ArchiveWorkerTimes& t = profile.workers[i];
    std::printf("| worker %u | %u | %.3f | %.3f | %.3f | %.3f |\n", i + 1, t.entries, t.inflating,
                t.fileCalls, t.waitingForWork, t.waitingOnLock);
  }
  std::printf("| extracting thread | | folders %.3f | | waiting for the oldest %.3f | other work %.3f |\n",
              profile.mainFolders, profile.mainWaiting,
              profile.mainElapsed - profile.mainWaiting - profile.mainFolders);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--profile") == 0) {
    return Profile(static_cast<unsigned>(std::atoi(argv[2])), argv[3]);
  }
  if (argc > 1 && std::strcmp(argv[1], "--peak") == 0) {
    // Never falls through to the parent's work: a child that got its
    // arguments wrong must not start children of its own.
    return argc == 6 ? PeakChild(argv[2], argv[3], argv[4],
                                 static_cast<unsigned>(std::atoi(argv[5])))
                     : 2;
  }
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
  const std::string folder = BenchmarkScratchFolder();  // ends in the separator
  const RvString work = BenchmarkWorkPath(folder, "work");
  const RvString plainWork = BenchmarkWorkPath(folder, "plain");

  const std::uint64_t peakSmall = MeasurePeak(folder, 1 * MiB, work);
  const std::uint64_t peakLarge = MeasurePeak(folder, 64 * MiB, work);
  // On workers: the generated payloads and 20,000 small files in 200
  // folders, with 1 worker and with 8.
  struct WorkersPeak {
    const char* payload;
    std::uint64_t bytes;
    PayloadKind kind;
    std::uint64_t one, eight;
  } workersPeaks[] = {{"1 MiB", 1 * MiB, PayloadKind::Mixed, 0, 0},
                      {"64 MiB", 64 * MiB, PayloadKind::Mixed, 0, 0},
                      {"20,000 small files", 0, PayloadKind::ManySmall, 0, 0}};
  for (WorkersPeak& w : workersPeaks) {
    w.one = MeasurePeak(folder, w.bytes, work, 1, w.kind);
    w.eight = MeasurePeak(folder, w.bytes, work, 8, w.kind);
  }

  const Payload payload = MakePayload(folder + "payload.vdarc", mib * MiB);
  const std::vector<std::uint8_t> archive = Load(payload.archivePath);
  double pipeline = 1e30;
  double classic = 1e30;
  double plain = 1e30;
  for (int round = 0; round < 3; ++round) {
    Unpacked a;
    const double p = RunPipeline(archive, work, a);
    a.Remove();
    Unpacked c;
    const double r = RunPipelineWithPieces(archive, work, c, RvInflateCopier::DefaultInBufferSize,
                                           RvInflateCopier::DefaultPieceSize);
    c.Remove();
    Unpacked b;
    const double q = RunPlainZlib(archive, plainWork, b);
    b.Remove();
    if (p < pipeline) pipeline = p;
    if (r < classic) classic = r;
    if (q < plain) plain = q;
  }
  RemoveBenchmarkFile(payload.archivePath);

  const double mb = static_cast<double>(payload.uncompressedBytes) / MiB;
  std::printf("payload: %u entries, %.1f MiB unpacked, %.1f MiB packed\n", payload.entries, mb,
              static_cast<double>(archive.size()) / MiB);
  std::printf("pipeline (64 KiB input, 64 KiB writes):     %8.1f MiB/s  (best of 3: %.3f s)\n",
              mb / pipeline, pipeline);
  std::printf("pipeline (113-byte input, 100-byte writes): %8.1f MiB/s  (best of 3: %.3f s)\n",
              mb / classic, classic);
  std::printf("plain zlib loop (64 KiB buffers, stdio):    %8.1f MiB/s  (best of 3: %.3f s)\n",
              mb / plain, plain);
  std::printf("ratio pipeline / plain: %.3f (with 113/100-byte pieces: %.3f)\n", plain / pipeline,
              plain / classic);
  std::printf("extra peak memory while unpacking: %llu KiB for 1 MiB, %llu KiB for 64 MiB\n",
              static_cast<unsigned long long>(peakSmall / 1024),
              static_cast<unsigned long long>(peakLarge / 1024));
  for (const WorkersPeak& w : workersPeaks) {
    std::printf("extra memory on workers, %s: %llu KiB with 1 worker, %llu KiB with 8\n",
                w.payload, static_cast<unsigned long long>(w.one / 1024),
                static_cast<unsigned long long>(w.eight / 1024));
  }
  RemoveBenchmarkFolder(folder.c_str());
  return 0;
}
