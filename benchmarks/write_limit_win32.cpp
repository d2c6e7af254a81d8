// Write-only limit (Windows, runs under Wine): writes the files that the
// launcher would unpack from the given archives, with the same names, sizes
// and folders, but without inflating anything: each file gets its
// uncompressedSize of a fixed pattern, in 64 KiB writes. What is left is the
// platform's cost of the folders and of creating, writing and closing the
// files, the bound that no unpacking can beat. launcher_benchmark compare
// runs it beside the launcher (benchmarks/launcher_vs_nsis.sh).
//
//   write_limit THREADS TARGET_FOLDER RESULT_FILE ARCHIVE...
//
// The archives are host files (Windows paths) read in the launcher's order;
// their entries go below TARGET_FOLDER (created, must not exist) as the
// launcher's go below its work folder. The folders are made first, one
// CreateDirectoryA each in the entries' order on this thread (as the
// launcher's thread makes them); then THREADS threads create and write the
// files, taking entries in order. RESULT_FILE gets one line: the
// milliseconds of the folders, of the files and of both, and the counts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/rv_archive_format.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FileToWrite {
  std::string path;
  std::uint32_t size;
};

// The directory of the archive file at path (only its directory is read).
bool ReadDirectory(const std::string& path, std::vector<std::uint8_t>& directory,
                   std::uint32_t& offset) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  std::uint8_t head[4];
  bool ok = std::fread(head, 1, 4, in) == 4;
  offset = ok ? ReadArchiveUInt32(head) : 0;
  ok = ok && std::fseek(in, 0, SEEK_END) == 0;
  const long end = ok ? std::ftell(in) : -1;
  ok = ok && end >= 0 && offset <= static_cast<std::uint32_t>(end) &&
       std::fseek(in, static_cast<long>(offset), SEEK_SET) == 0;
  if (ok) {
    directory.resize(static_cast<std::size_t>(end) - offset);
    ok = std::fread(directory.data(), 1, directory.size(), in) == directory.size();
  }
  std::fclose(in);
  return ok;
}

// Appends the files of one archive below target (ends in a backslash) and
// the folders they need, in the entries' order.
bool AddArchive(const std::string& path, const std::string& target,
                std::vector<FileToWrite>& files, std::vector<std::string>& folders,
                std::set<std::string>& known) {
  std::vector<std::uint8_t> directory;
  std::uint32_t offset = 0;
  if (!ReadDirectory(path, directory, offset)) return false;
  if (directory.size() < 4) return false;
  const std::uint32_t count = ReadArchiveUInt32(directory.data());
  std::size_t at = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + ArchiveEntryFixedSize > directory.size()) return false;
    const std::uint32_t nameLength = directory[at];
    if (at + ArchiveEntryFixedSize + nameLength > directory.size()) return false;
    const std::string name(reinterpret_cast<const char*>(&directory[at + 1]), nameLength);
    const std::uint32_t size = ReadArchiveUInt32(&directory[at + 1 + nameLength + 8]);
    at += ArchiveEntryFixedSize + nameLength;
    const std::string full = target + name;
    // Every folder on the way that is not known yet, outermost first.
    for (std::size_t slash = target.size(); (slash = full.find('\\', slash)) != std::string::npos;
         ++slash) {
      const std::string folder = full.substr(0, slash);
      if (known.insert(folder).second) folders.push_back(folder);
    }
    files.push_back(FileToWrite{full, size});
  }
  return true;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: write_limit THREADS TARGET_FOLDER RESULT_FILE ARCHIVE...\n");
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  std::string target = argv[2];
  if (target.empty() || target.back() != '\\') target += '\\';
  const char* resultPath = argv[3];
  if (threads < 1) return 2;

  std::vector<FileToWrite> files;
  std::vector<std::string> folders;
  std::set<std::string> known;
  // The target folder itself is made like the launcher's work folder.
  known.insert(target.substr(0, target.size() - 1));
  folders.push_back(target.substr(0, target.size() - 1));
  for (int i = 4; i < argc; ++i) {
    if (!AddArchive(argv[i], target, files, folders, known)) {
      std::fprintf(stderr, "write_limit: cannot read the archive %s\n", argv[i]);
      return 1;
    }
  }

  const auto start = Clock::now();
  for (const std::string& folder : folders) {
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
      std::fprintf(stderr, "write_limit: cannot create %s (%lu)\n", folder.c_str(),
                   GetLastError());
      return 1;
    }
  }
  const auto foldersDone = Clock::now();

  std::vector<char> pattern(64 * 1024);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + i % 26);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
      const ScopedHandle file(CreateFileA(files[i].path.c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.IsValid()) {
        failed = true;
        continue;
      }
      for (std::uint32_t left = files[i].size; left > 0;) {
        const DWORD piece = left < pattern.size() ? left : static_cast<DWORD>(pattern.size());
        DWORD written = 0;
        if (!WriteFile(file.Get(), pattern.data(), piece, &written, nullptr) || written != piece) {
          failed = true;
          break;
        }
        left -= piece;
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  const auto end = Clock::now();
  if (failed) {
    std::fprintf(stderr, "write_limit: a file could not be written\n");
    return 1;
  }

  std::FILE* result = std::fopen(resultPath, "w");
  if (!result) return 1;
  std::fprintf(result, "%.1f %.1f %.1f %zu %zu\n", Milliseconds(foldersDone - start),
               Milliseconds(end - foldersDone), Milliseconds(end - start), folders.size(),
               files.size());
  std::fclose(result);
  return 0;
}
