// Differential fuzz target for the inflate layer. The first byte chooses the
// mode and the buffer sizes; the rest is either taken as a zlib stream as it
// stands (damaged most of the time) or compressed first (always sound). The
// result of RvInflater with tiny buffers must match zlib's own inflate run
// over the whole input at once: the same bytes, and a clean end exactly when
// zlib reports Z_STREAM_END. The copier and the input stream must agree too.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream/rv_inflate.h"
#include "stream/rv_memory_input_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kOutputCap = 1 << 14;  // bound the work per input

void Check(bool condition) {
  if (!condition) std::abort();
}

// zlib over the whole input with one large output buffer.
Bytes ReferenceInflate(const Bytes& packed, bool* streamEnd) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  Check(inflateInit(&zs) == Z_OK);
  Bytes out;
  zs.next_in = const_cast<Bytef*>(packed.data());
  zs.avail_in = static_cast<uInt>(packed.size());
  int result;
  do {
    // Grow the output as needed, up to the cap.
    const std::size_t used = out.size();
    out.resize(used + 4096);
    zs.next_out = out.data() + used;
    zs.avail_out = 4096;
    result = inflate(&zs, Z_NO_FLUSH);
    out.resize(out.size() - zs.avail_out);
  } while (result == Z_OK && out.size() < kOutputCap);
  *streamEnd = result == Z_STREAM_END;
  inflateEnd(&zs);
  return out;
}

class SteppedInput : public RvInputStream {
 public:
  SteppedInput(const Bytes& data, std::uint32_t step) : data(data), step(step) {}
  std::uint32_t Read(void* buffer, std::uint32_t size) override {
    std::uint32_t n = size < step ? size : step;
    const std::size_t left = data.size() - position;
    if (n > left) n = static_cast<std::uint32_t>(left);
    if (n != 0) std::memcpy(buffer, data.data() + position, n);
    position += n;
    return n;
  }
  const Bytes& data;
  std::uint32_t step;
  std::size_t position = 0;
};

class Collector : public RvOutputStream {
 public:
  std::uint32_t Write(const void* data, std::uint32_t size) override {
    Check(size >= 1 && size <= 100);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
    return size;
  }
  Bytes out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t config = data[0];
  const Bytes rest(data + 1, data + size);
  Bytes packed;
  if (config & 1) {
    uLongf packedSize = compressBound(static_cast<uLong>(rest.size()));
    packed.resize(packedSize);
    Check(compress2(packed.data(), &packedSize, rest.data(), static_cast<uLong>(rest.size()),
                    (config >> 1) % 10) == Z_OK);
    packed.resize(packedSize);
  } else {
    packed = rest;
  }
  const std::uint32_t inBuffer = 1 + ((config >> 1) & 7);   // 1..8 bytes
  const std::uint32_t outPiece = 1 + ((config >> 4) & 15);  // 1..16 bytes
  const std::uint32_t sourceStep = 1 + ((config >> 5) & 3);

  bool referenceEnd = false;
  const Bytes reference = ReferenceInflate(packed, &referenceEnd);
  if (reference.size() >= kOutputCap) return 0;  // too big to compare whole
  if (config & 1) {
    Check(referenceEnd && reference == rest);
  }

  // The inflater with tiny buffers.
  {
    SteppedInput source(packed, sourceStep);
    RvInflater inflater(inBuffer);
    inflater.Begin();
    Bytes out;
    std::uint8_t piece[16];
    for (;;) {
      const std::uint32_t n = inflater.Read(piece, outPiece, source);
      Check(n <= outPiece);
      if (n == 0) break;
      out.insert(out.end(), piece, piece + n);
      Check(out.size() <= reference.size());
    }
    Check(inflater.GetState() == RvInflater::StateEnded);
    Check(out == reference);
    Check(inflater.ReachedStreamEnd() == referenceEnd);
    Check(inflater.Read(piece, outPiece, source) == 0);
    inflater.End(source);
    Check(inflater.ReachedStreamEnd() == referenceEnd);
  }

  // The copier, unlimited: the same bytes, in pieces of at most 100.
  {
    RvMemoryInputStream input(packed.data(), static_cast<std::uint32_t>(packed.size()));
    Collector output;
    RvInflateCopier copier;
    Check(copier.Copy(output, input, 0) == reference.size());
    Check(output.out == reference);
    Check(copier.ReachedStreamEnd() == referenceEnd);
  }

  // The input stream, read in odd sizes.
  {
    RvMemoryInputStream source(packed.data(), static_cast<std::uint32_t>(packed.size()));
    RvInflateInputStream stream(source);
    Bytes out;
    std::uint8_t piece[37];
    for (;;) {
      const std::uint32_t n = stream.Read(piece, 1 + (out.size() % sizeof piece));
      if (n == 0) break;
      out.insert(out.end(), piece, piece + n);
      Check(out.size() <= reference.size());
    }
    Check(out == reference);
  }
  return 0;
}
