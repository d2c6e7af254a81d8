// The chain that unpacks an archive entry: a memory stream over the
// compressed bytes, the inflate copier, and a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/rv_file.h"
#include "stream/rv_inflate.h"
#include "stream/rv_memory_input_stream.h"
#include "stream_test_support.h"

namespace {

using stream_test::Bytes;
using stream_test::Deflate;
using stream_test::ReadWholeFile;
using stream_test::SamplePayload;
using stream_test::TempFolder;

// A file that notes the size of every Write before passing it on.
class CountingFile : public RvFile {
 public:
  CountingFile(const char* name, std::uint32_t flags) : RvFile(name, flags) {}
  std::uint32_t Write(const void* data, std::uint32_t size) override {
    sizes.push_back(size);
    return RvFile::Write(data, size);
  }
  std::vector<std::uint32_t> sizes;
};

TEST(StreamPipeline, EntryBytesBecomeTheFile) {
  TempFolder folder;
  const std::size_t sizes[] = {0, 1, 99, 100, 4096, 65536 + 17};
  for (std::size_t size : sizes) {
    const Bytes payload = SamplePayload(size, static_cast<std::uint32_t>(size) + 1);
    const Bytes packed = Deflate(payload);
    const std::string name = folder.File("entry.bin");
    stream_test::WriteWholeFile(name, "previous contents of the file");
    {
      RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
      CountingFile file(name.c_str(), 0x1001);
      RvInflateCopier copier;
      EXPECT_EQ(copier.Copy(file, input, 0), payload.size());
      EXPECT_TRUE(copier.ReachedStreamEnd());
      std::size_t total = 0;
      for (std::uint32_t piece : file.sizes) {
        EXPECT_GE(piece, 1u);
        EXPECT_LE(piece, 100u);
        total += piece;
      }
      EXPECT_EQ(total, payload.size());
    }
    EXPECT_EQ(ReadWholeFile(name), std::string(payload.begin(), payload.end())) << size;
  }
}

TEST(StreamPipeline, FileFailureLeavesBothRaisingFormsApart) {
  // The file raises its pointer through the copier; the copier, left open,
  // then refuses by value.
  TempFolder folder;
  const std::string name = folder.File("read-only.bin");
  stream_test::WriteWholeFile(name, "x");
  const Bytes payload = SamplePayload(500, 3);
  const Bytes packed = Deflate(payload);
  RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
  RvFile file(name.c_str(), RvFile::AccessRead);
  RvInflateCopier copier;
  EXPECT_EQ(stream_test::PointerCode([&] { copier.Copy(file, input, 0); }), FileCodeWriteFailed);
  EXPECT_EQ(stream_test::ValueCode([&] { copier.Copy(file, input, 0); }), InflateCodeOutOfOrder);
  file.Close();  // held without sharing until then
  EXPECT_EQ(ReadWholeFile(name), "x");
}

}  // namespace
