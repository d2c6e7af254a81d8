#include "archive/rv_archive_entry.h"

#include "stream/rv_memory_input_stream.h"

namespace {

// Releases the copier's zlib state when an exception leaves Copy (which then
// skips its own End), so that a failed entry leaks nothing.
void EndDecompression(RvInflateCopier& copier, RvInputStream& input) {
  if (copier.GetState() == RvInflater::StateClosed) return;
  try {
    copier.End(input);
  } catch (const RvStreamException&) {
    // The original failure is the one that matters.
  }
}

}  // namespace

bool InflateArchiveEntry(const void* data, std::uint32_t compressedSize,
                         std::uint32_t uncompressedSize, RvOutputStream& output,
                         RvInflateCopier& copier) {
  RvMemoryInputStream input(data, compressedSize);
  // One byte more than expected is enough to tell a stream that runs on.
  // 0xFFFFFFFF + 1 wraps to 0, the copier's "no limit", which is the same
  // bound.
  const std::uint32_t limit = uncompressedSize + 1u;
  std::uint32_t written = 0;
  try {
    written = copier.Copy(output, input, limit);
  } catch (...) {
    EndDecompression(copier, input);
    throw;
  }
  // Bytes after the stream's end but inside compressedSize are damage too.
  return copier.ReachedStreamEnd() && copier.GetConsumedInput() == compressedSize &&
         written == uncompressedSize;
}
