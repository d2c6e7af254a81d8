#include "benchmarks/benchmark_payload.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/rv_archive.h"
#include "archive/rv_archive_format.h"
#include "benchmarks/archive_benchmark_platform.h"
#include "stream/rv_file.h"
#include "stream/rv_inflate.h"
#include "stream/rv_memory_input_stream.h"

namespace {


// xorshift64*: the same payload on every run and every platform.
struct Random {
  // Must start nonzero: shifts and xors turn zero into zero again, and every number would be 0.
  std::uint64_t state;
  std::uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
  }
};

// Fills buffer with text-like bytes (words of a small vocabulary, and with
// numbers a less predictable text that zlib packs about 5:1) or with random
// bytes (incompressible).
void Generate(Random& random, bool compressible, std::vector<std::uint8_t>& buffer,
              bool numbers = false) {
  static const char* const words[] = {"Vardeck ", "setup ", "archive ", "entry ", "folder ",
                                      "stream ", "launcher ", "\r\n", "0x1001 ", "RvFile "};
  std::size_t i = 0;
  if (compressible) {
    char number[8];
    while (i < buffer.size()) {
      const char* word = words[random.Next() % 10];
      // A word that does not fit is cut at the buffer's end, so the buffer is filled exactly.
      for (; *word && i < buffer.size(); ++word) buffer[i++] = static_cast<std::uint8_t>(*word);
      // About three words in ten get a number from 0 to 999 after them; the longest, "999 ", takes
      // 5 bytes with its terminator.
      if (numbers && random.Next() % 10 < 3) {
        std::snprintf(number, sizeof number, "%u ", static_cast<unsigned>(random.Next() % 1000));
        for (const char* c = number; *c && i < buffer.size(); ++c) {
          buffer[i++] = static_cast<std::uint8_t>(*c);
        }
      }
    }
  } else {
    for (; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(random.Next() >> 56);
  }
}


void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  WriteArchiveUInt32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

Payload MakePayload(const std::string& path, std::uint64_t totalBytes, PayloadKind kind) {
  Payload payload;
  payload.archivePath = path;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    std::exit(1);
  }
  // Holds the place of the directory's offset, which is known only after the last entry; entry
  // data therefore starts at 4.
  std::uint8_t head[4] = {0, 0, 0, 0};
  std::fwrite(head, 1, 4, out);
  std::uint32_t position = 4;
  std::vector<std::uint8_t> directory;
  std::vector<std::uint8_t> piece(64 * 1024);
  std::vector<std::uint8_t> packed(compressBound(64 * 1024) + 64);
  Random random{0x9E3779B97F4A7C15ULL};
  // The small-file kinds: a fixed number of files, folder after folder.
  const bool smallFiles = kind == PayloadKind::SmallFolders || kind == PayloadKind::ManySmall;
  const std::uint32_t fileCount = kind == PayloadKind::SmallFolders ? 4000 : 20000;
  const std::uint32_t perFolder = kind == PayloadKind::SmallFolders ? 4 : 100;
  // The small-file kinds stop at a file count and ignore totalBytes; the others stop once exactly
  // totalBytes have been generated.
  while (smallFiles ? payload.entries < fileCount : payload.uncompressedBytes < totalBytes) {
    const std::uint32_t index = payload.entries++;
    // Mixed: two text-like files, then a random one.
    const bool compressible = kind != PayloadKind::Mixed || index % 3 != 2;
    std::uint64_t size = 4096 + random.Next() % (1536 * 1024);
    char name[64];
    if (smallFiles) {
      size = kind == PayloadKind::SmallFolders ? 600 : 1024 + random.Next() % (3 * 1024 + 1);
      // With 100 files per folder, index 4005 becomes Folder0040\file04005.txt.
      std::snprintf(name, sizeof name, "Folder%04u\\file%05u.txt", index / perFolder, index);
    } else {
      // Cuts the last entry to the remainder: for 1 MiB with 1,000,000 bytes done, it gets at most
      // 48,576. The subtraction cannot wrap, because the loop runs only while bytes are missing.
      if (size > totalBytes - payload.uncompressedBytes) {
        size = totalBytes - payload.uncompressedBytes;
      }
      std::snprintf(name, sizeof name, "Part%u\\%s%04u.%s", index % 4,
                    compressible ? "text" : "data", index, compressible ? "txt" : "bin");
    }
    z_stream z;
    std::memset(&z, 0, sizeof z);
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    const std::uint32_t dataOffset = position;
    std::uint64_t left = size;
    int flush = Z_NO_FLUSH;
    do {
      const std::size_t n = left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
      // Generate fills the whole vector, so it is shrunk to this piece and then restored, as the
      // next n is taken from its size. An entry of 100,000 bytes goes through as 65,536 and
      // 34,464.
      piece.resize(n);
      Generate(random, compressible, piece, kind != PayloadKind::Mixed);
      piece.resize(64 * 1024);
      left -= n;
      flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
      z.next_in = piece.data();
      z.avail_in = static_cast<uInt>(n);
      // A full output buffer may mean that deflate holds more, so it is called again until it
      // leaves room. By then the input is used up and, with Z_FINISH, the stream is complete.
      do {
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, flush);
        const std::size_t produced = packed.size() - z.avail_out;
        std::fwrite(packed.data(), 1, produced, out);
        position += static_cast<std::uint32_t>(produced);
      } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    const std::size_t nameLength = std::strlen(name);
    // The length must fit one byte, which the 64-byte name buffer ensures. A record is this byte,
    // the name without terminator and six 32-bit values: 1 + 24 + 24 = 49 bytes for a 24-character
    // name.
    directory.push_back(static_cast<std::uint8_t>(nameLength));
    directory.insert(directory.end(), name, name + nameLength);
    Put32(directory, dataOffset);
    Put32(directory, position - dataOffset);
    Put32(directory, static_cast<std::uint32_t>(size));
    Put32(directory, 0);
    Put32(directory, 0);
    Put32(directory, 0);
    payload.uncompressedBytes += size;
  }
  std::vector<std::uint8_t> count;
  Put32(count, payload.entries);
  std::fwrite(count.data(), 1, 4, out);
  std::fwrite(directory.data(), 1, directory.size(), out);
  std::fseek(out, 0, SEEK_SET);
  // position was not advanced for the count and the directory, so it still points at the count,
  // right behind the last entry's data.
  WriteArchiveUInt32(head, position);
  std::fwrite(head, 1, 4, out);
  std::fclose(out);
  return payload;
}

std::vector<std::uint8_t> Load(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // A short read ends the program, so a cut archive is never timed.
  if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) std::exit(1);
  std::fclose(in);
  return bytes;
}

void Unpacked::Remove() {
  // Files go first, because a folder can be removed only when it is empty.
  for (const std::string& file : files) RemoveBenchmarkFile(file);
  for (const RvString& folder : folders) RemoveBenchmarkFolder(static_cast<const char*>(folder));
  files.clear();
  folders.Clear();
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double RunPipeline(const std::vector<std::uint8_t>& archive, const RvString& work, Unpacked& out,
                   unsigned workers) {
  // The clock starts before the extractor is built, so its setup counts towards the time.
  const auto start = std::chrono::steady_clock::now();
  ArchiveExtractorOptions options;
  options.workers = workers;
  ArchiveExtractor extractor(options);
  extractor.ExtractArchiveData(
      archive.data(), static_cast<std::uint32_t>(archive.size()), "BENCH", work, out.folders,
      [&out](const RvString& path) { out.files.push_back(static_cast<const char*>(path)); });
  return Seconds(std::chrono::steady_clock::now() - start);
}

double RunProfiled(const std::vector<std::uint8_t>& archive, const RvString& work, Unpacked& out,
                   unsigned workers, ArchiveProfile& profile) {
  KnownFolders known;
  const RvString folder(static_cast<const char*>(work), work.GetLength() - 1);
  known.Add(folder);
  const auto start = std::chrono::steady_clock::now();
  ArchiveExtractorOptions options;
  options.workers = workers;
  options.knownFolders = &known;
  options.profile = &profile;
  ArchiveExtractor extractor(options);
  extractor.ExtractArchiveData(
      archive.data(), static_cast<std::uint32_t>(archive.size()), "BENCH", work, out.folders,
      [&out](const RvString& path) { out.files.push_back(static_cast<const char*>(path)); });
  extractor.EndWorkers();
  return Seconds(std::chrono::steady_clock::now() - start);
}

double RunPipelineWithPieces(const std::vector<std::uint8_t>& archive, const RvString& work,
                             Unpacked& out, std::uint32_t inBufferSize, std::uint32_t pieceSize) {
  const auto start = std::chrono::steady_clock::now();
  RvArchiveDirectory directory(archive.data(), static_cast<std::uint32_t>(archive.size()));
  directory.Begin();
  ArchiveEntry entry;
  RvInflateCopier copier(inBufferSize, pieceSize);
  while (directory.Next(entry)) {
    const RvString target = work + RvString(entry.name, static_cast<int>(entry.nameLength));
    const char* text = target;
    // The folder is the text before the last backslash: work\Part1\text0001.txt gives work\Part1.
    // One is always found when work ends in a backslash, as BenchmarkWorkPath makes it.
    MakePath(RvString(text, static_cast<int>(std::strrchr(text, '\\') - text)), &out.folders);
    RvMemoryInputStream input(archive.data() + entry.dataOffset, entry.compressedSize);
    RvFile file(target, RvFile::AccessWrite | RvFile::OpenCreate);
    copier.Copy(file, input, 0);
    out.files.push_back(static_cast<const char*>(target));
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// The same entries through inflate with 64 KiB buffers and stdio.
double RunPlainZlib(const std::vector<std::uint8_t>& archive, const RvString& work, Unpacked& out) {
  // Allocated before the clock starts, so this buffer is not part of the measured time.
  std::vector<std::uint8_t> buffer(64 * 1024);
  const auto start = std::chrono::steady_clock::now();
  RvArchiveDirectory directory(archive.data(), static_cast<std::uint32_t>(archive.size()));
  directory.Begin();
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    const RvString target = work + RvString(entry.name, static_cast<int>(entry.nameLength));
    const char* text = target;
    const RvString folder(text, static_cast<int>(std::strrchr(text, '\\') - text));
    MakePath(folder, &out.folders);
    std::FILE* file = std::fopen(BenchmarkHostPath(target).c_str(), "wb");
    if (!file) {
      std::fprintf(stderr, "cannot create %s\n", static_cast<const char*>(target));
      std::exit(1);
    }
    z_stream z;
    // Zeroed allocator fields make zlib use its own allocator, and avail_in at 0 makes the first
    // round of the loop load input.
    std::memset(&z, 0, sizeof z);
    inflateInit(&z);
    const std::uint8_t* in = archive.data() + entry.dataOffset;
    std::uint32_t left = entry.compressedSize;
    int result = Z_OK;
    while (result == Z_OK) {
      // Refills only once inflate has used up the last piece: 150,000 packed bytes arrive as
      // 65,536, 65,536 and 18,928. If the stream is still incomplete when left is 0, inflate can
      // make no progress and returns Z_BUF_ERROR, which ends the loop.
      if (z.avail_in == 0) {
        const std::uint32_t n = left < 64 * 1024 ? left : 64 * 1024;
        z.next_in = const_cast<std::uint8_t*>(in);
        z.avail_in = n;
        in += n;
        left -= n;
      }
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      result = inflate(&z, Z_NO_FLUSH);
      std::fwrite(buffer.data(), 1, buffer.size() - z.avail_out, file);
    }
    inflateEnd(&z);
    std::fclose(file);
    // The loop also ends on errors; only Z_STREAM_END means that the whole entry was unpacked and
    // its checksum matched.
    if (result != Z_STREAM_END) {
      std::fprintf(stderr, "damaged entry in the generated payload\n");
      std::exit(1);
    }
    out.files.push_back(static_cast<const char*>(target));
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

