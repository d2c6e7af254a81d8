// libFuzzer target over the bitmap byte logic: the input is taken as a
// bitmap resource (header repair, run-length expansion, palette entries, the
// splash's check of a picture: masks and every pixel's alpha) and,
// from its first two bytes on, as run-length codes for a scratch area of a
// size chosen by those bytes. The sanitizers report any read or write
// outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A picture the check accepts is one the loader makes and can draw.
  if (DibSplashProblem(data, size) == nullptr) {
    PackedDib* accepted = MakePackedDib(data, size);
    if (accepted == nullptr || !DibDrawable(*accepted)) __builtin_trap();
    ReleaseDib(accepted);
  }
  if (PackedDib* dib = MakePackedDib(data, size)) {
    const DibHeader h = ReadDibHeader(dib->bytes);
    if (h.biCompression == DibRle8 || h.biCompression == DibRle4) __builtin_trap();
    if (DibPixelsFit(*dib)) {
      // Touch the first and the last byte that drawing would read.
      const std::uint64_t offset = DibPixelDataOffset(h);
      const std::uint64_t plain = DibPlainSize(h);
      volatile std::uint8_t sink = 0;
      if (plain) sink = dib->bytes[offset] ^ dib->bytes[offset + plain - 1];
      (void)sink;
    }
    const std::uint32_t count = DibPaletteCount(*dib);
    std::vector<DibPaletteEntry> entries(count);
    const DibPaletteEntry stock[20] = {};
    if (count) FillDibPalette(*dib, entries.data(), stock, 20);
    ReleaseDib(dib);
  }

  if (size >= 2) {
    const std::uint32_t expanded = (std::uint32_t(data[0]) << 8 | data[1]) & 0x0FFF;
    const std::uint32_t compressed = std::uint32_t(size - 2);
    std::vector<std::uint8_t> buffer(data + 2, data + size);
    buffer.resize(compressed > expanded ? compressed : expanded);
    buffer.shrink_to_fit();
    ExpandRle8(buffer.data(), compressed, expanded);
  }
  return 0;
}
