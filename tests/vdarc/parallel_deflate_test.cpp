// Compressing on threads: a thread that cannot start stops the run cleanly
// (the threads that did start are joined, the failure is reported), and no
// more than DeflateMaxThreads threads are ever started, whatever is asked.
#include "vdarc/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/scoped_temp_folder.h"
#include "vdarc/vdarc_host.h"

namespace {

// Every stream as the sink received it, and whether it ended.
class Collect : public DeflateSink {
 public:
  explicit Collect(std::size_t files) : streams(files), ended(files, false) {}
  bool Write(std::size_t index, const std::uint8_t* bytes, std::size_t size, std::string&) override {
    streams[index].insert(streams[index].end(), bytes, bytes + size);
    return true;
  }
  bool EndFile(std::size_t index, std::uint64_t, std::uint64_t, std::string&) override {
    ended[index] = true;
    return true;
  }
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<bool> ended;
};

// Files of several 1 MiB pieces each, listed as packing lists them.
struct Files {
  explicit Files(std::size_t count, std::size_t size) {
    for (std::size_t f = 0; f < count; ++f) {
      std::vector<std::uint8_t> bytes(size);
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + f) ^ (i >> 11));
      const std::string path = folder.Child("file" + std::to_string(f) + ".bin");
      std::string error;
      EXPECT_TRUE(WriteHostFile(path, bytes.data(), bytes.size(), false, error)) << error;
      auto file = std::make_unique<HostFile>();
      file->path = path;
      EXPECT_TRUE(ReadHostFileInfo(path, *file, error)) << error;
      contents.push_back(std::move(bytes));
      listed.push_back(std::move(file));
    }
    for (const auto& file : listed) pointers.push_back(file.get());
  }
  ScopedTempFolder folder{"vdk-deflate-"};
  std::vector<std::vector<std::uint8_t>> contents;
  std::vector<std::unique_ptr<HostFile>> listed;
  std::vector<const HostFile*> pointers;
};

std::atomic<unsigned> helpersAsked{0};
unsigned failAt = 0;  // the helper whose start fails; 0: none

void CountAndMaybeFail(unsigned helper) {
  ++helpersAsked;
  if (helper == failAt) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

struct Seam {
  explicit Seam(unsigned fail) {
    helpersAsked = 0;
    failAt = fail;
    DeflateBeforeThreadStart = CountAndMaybeFail;
  }
  ~Seam() { DeflateBeforeThreadStart = nullptr; }
};

std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& stream, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  out.resize(length);
  return out;
}

TEST(ParallelDeflate, AThreadThatCannotStartStopsTheRunCleanly) {
  // Each start in turn fails: the first helper (nothing started yet), one
  // in the middle, the last one.
  for (const unsigned fail : {1u, 3u, 7u}) {
    Files files(3, 3u << 20);
    Collect sink(3);
    Seam seam(fail);
    std::string error;
    EXPECT_FALSE(DeflateFilesInOrder(files.pointers, 8, sink, nullptr, error)) << "fail at " << fail;
    EXPECT_NE(error.find("cannot start compression thread " + std::to_string(fail + 1) + " of 8"),
              std::string::npos)
        << error;
    EXPECT_EQ(helpersAsked.load(), fail);  // none after the failed one
  }
}

TEST(ParallelDeflate, NoMoreThreadsThanTheBoundWhateverIsAsked) {
  Files files(2, 20u << 20);  // 40 pieces: enough for more than the bound
  for (const unsigned threads : {4u, DeflateMaxThreads, 64u, 256u}) {
    Collect sink(2);
    Seam seam(0);
    std::string error;
    ASSERT_TRUE(DeflateFilesInOrder(files.pointers, threads, sink, nullptr, error)) << error;
    EXPECT_EQ(helpersAsked.load(), std::min(threads, DeflateMaxThreads) - 1) << threads << " threads asked";
    for (std::size_t f = 0; f < 2; ++f) {
      EXPECT_TRUE(sink.ended[f]);
      EXPECT_EQ(Inflate(sink.streams[f], files.contents[f].size()), files.contents[f]) << "file " << f;
    }
  }
}

}  // namespace
