// The generated payload of the benchmarks: an archive of about a given
// size, a mix of text-like (compressible about 3:1) and random
// (incompressible) files, the same on every run and platform; and the two
// ways of unpacking it that the benchmarks compare.
#ifndef VARDECK_BENCHMARKS_BENCHMARK_PAYLOAD_H
#define VARDECK_BENCHMARKS_BENCHMARK_PAYLOAD_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "folders/folders.h"
#include "string/rv_string.h"

constexpr std::uint32_t MiB = 1024 * 1024;

struct Payload {
  std::string archivePath;
  std::uint64_t uncompressedBytes = 0;
  std::uint32_t entries = 0;
};

// What a generated payload is made of.
enum class PayloadKind {
  Mixed,  // two text-like files, then a random (incompressible) one, and so on
  Text,   // text-like files only, words and numbers, which zlib packs about 5:1
  // Many small text-like files in many folders (totalBytes is not used):
  SmallFolders,  // 4,000 files of 600 bytes, 4 a folder (1,000 folders)
  ManySmall,     // 20,000 files of 1 to 4 KiB in 200 folders
};

// Writes an archive of about totalBytes uncompressed bytes to path,
// streaming (64 KiB pieces), so that making it needs little memory.
Payload MakePayload(const std::string& path, std::uint64_t totalBytes,
                    PayloadKind kind = PayloadKind::Mixed);

// The whole file at path (exits the program when it cannot be read).
std::vector<std::uint8_t> Load(const std::string& path);

// What one unpacking left on disk, to remove it again (files, then the
// folders newest first, as the cleanup script does).
struct Unpacked {
  std::vector<std::string> files;
  CreatedFolderList folders;
  void Remove();
};

double Seconds(std::chrono::steady_clock::duration d);

// Unpacks archive below work through the launcher's pipeline
// (ExtractArchiveData); returns the seconds it took.
double RunPipeline(const std::vector<std::uint8_t>& archive, const RvString& work, Unpacked& out,
                   unsigned workers = 0);
// The same, as the launcher's run unpacks (its folders made once through
// KnownFolders, which knows work), on workers, with where the threads'
// time went added to profile.
double RunProfiled(const std::vector<std::uint8_t>& archive, const RvString& work, Unpacked& out,
                   unsigned workers, struct ArchiveProfile& profile);
// The same pipeline (RvMemoryInputStream -> RvInflateCopier -> RvFile, one
// write call per piece) with the copier's pieces of the caller's choice, for
// comparing piece sizes (113 and 100 bytes are the copier's defaults).
double RunPipelineWithPieces(const std::vector<std::uint8_t>& archive, const RvString& work,
                             Unpacked& out, std::uint32_t inBufferSize, std::uint32_t pieceSize);
// The same entries through inflate with 64 KiB buffers and stdio.
double RunPlainZlib(const std::vector<std::uint8_t>& archive, const RvString& work, Unpacked& out);

#endif
