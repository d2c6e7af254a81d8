#include "ui/dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "string/little_endian.h"

namespace {

// The block follows the record in the same allocation, at an offset that
// keeps it aligned for the platform's BITMAPINFO.
constexpr std::size_t BlockOffset = (sizeof(PackedDib) + 15) & ~std::size_t(15);

}  // namespace

DibHeader ReadDibHeader(const std::uint8_t* bytes) {
  DibHeader h;
  h.biSize = ReadLe32(bytes + 0);
  h.biWidth = std::int32_t(ReadLe32(bytes + 4));
  h.biHeight = std::int32_t(ReadLe32(bytes + 8));
  h.biPlanes = ReadLe16(bytes + 12);
  h.biBitCount = ReadLe16(bytes + 14);
  h.biCompression = ReadLe32(bytes + 16);
  h.biSizeImage = ReadLe32(bytes + 20);
  h.biXPelsPerMeter = std::int32_t(ReadLe32(bytes + 24));
  h.biYPelsPerMeter = std::int32_t(ReadLe32(bytes + 28));
  h.biClrUsed = ReadLe32(bytes + 32);
  h.biClrImportant = ReadLe32(bytes + 36);
  return h;
}

void WriteDibHeader(std::uint8_t* bytes, const DibHeader& h) {
  WriteLe32(bytes + 0, h.biSize);
  WriteLe32(bytes + 4, std::uint32_t(h.biWidth));
  WriteLe32(bytes + 8, std::uint32_t(h.biHeight));
  WriteLe16(bytes + 12, h.biPlanes);
  WriteLe16(bytes + 14, h.biBitCount);
  WriteLe32(bytes + 16, h.biCompression);
  WriteLe32(bytes + 20, h.biSizeImage);
  WriteLe32(bytes + 24, std::uint32_t(h.biXPelsPerMeter));
  WriteLe32(bytes + 28, std::uint32_t(h.biYPelsPerMeter));
  WriteLe32(bytes + 32, h.biClrUsed);
  WriteLe32(bytes + 36, h.biClrImportant);
}

std::uint64_t DibRowStride(std::int32_t width, std::uint16_t bitCount) {
  // At most (2^32 - 1) * (2^16 - 1) + 31 bits: far inside 64 bits.
  const std::uint64_t bits = std::uint64_t(std::uint32_t(width)) * bitCount + 31u;
  // For 3 pixels of 24 bits: 72 bits plus 31 is 103, clearing the low 5 bits leaves 96, and the
  // shift gives 12 bytes for 9 bytes of pixels.
  return (bits & ~std::uint64_t(31)) >> 3;
}

std::uint64_t DibColourTableOffset(const DibHeader& h) {
  // The masks lie at offset 40 either way: after a 40-byte header, or as
  // the header's own fields from V2 (52 bytes) on.
  const bool masksAfterHeader = h.biCompression == DibBitfields && h.biSize < DibMasksOffset + 12u;
  return std::uint64_t(h.biSize) + (masksAfterHeader ? 12u : 0u);
}

std::uint64_t DibPixelDataOffset(const DibHeader& h) {
  return DibColourTableOffset(h) + 4u * std::uint64_t(h.biClrUsed);
}

std::uint32_t DibRowCount(const DibHeader& h) {
  return h.biHeight < 0 ? std::uint32_t(-std::int64_t(h.biHeight)) : std::uint32_t(h.biHeight);
}

std::uint64_t DibPlainSize(const DibHeader& h) {
  const std::uint64_t rows = DibRowCount(h);
  const std::uint64_t stride = DibRowStride(h.biWidth, h.biBitCount);
  // A stride of up to 2^45 bytes times up to 2^31 rows can pass 64 bits.
  if (rows != 0 && stride > UINT64_MAX / rows) return UINT64_MAX;
  return stride * rows;
}

void RepairDibHeader(DibHeader& h) {
  if (h.biSizeImage == 0) {
    const std::uint64_t plain = DibPlainSize(h);
    if (plain <= 0xFFFFFFFFu) h.biSizeImage = std::uint32_t(plain);
  }
  if (h.biClrUsed == 0 && h.biBitCount <= 8) h.biClrUsed = 1u << h.biBitCount;
}

void ExpandRle8(std::uint8_t* pixels, std::uint32_t compressedSize, std::uint32_t expandedSize) {
  // Zeroed, so that bytes no code writes have a defined value.
  auto* scratch = static_cast<std::uint8_t*>(std::calloc(std::max<std::uint32_t>(expandedSize, 1), 1));
  // The rows are built in scratch because a 2-byte code can produce 255 bytes; written straight
  // into pixels, they would overwrite codes not yet read.
  if (!scratch) return;

  // At the top of the loop in <= compressedSize and out <= expandedSize hold. The unsigned
  // subtractions below depend on that; otherwise they would wrap to huge counts.
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  for (;;) {
    if (compressedSize - in < 2) break;  // no complete code left
    const std::uint8_t count = pixels[in];
    const std::uint8_t value = pixels[in + 1];
    in += 2;

    if (count > 0) {  // run of one value
      const std::uint32_t n = std::min<std::uint32_t>(count, expandedSize - out);
      std::memset(scratch + out, value, n);
      out += n;
      if (n < count) break;  // cut at the end of the rows
      continue;
    }
    if (value == 0) {  // end of line: up to the next multiple of 4
      // An end of line moves position 5 to 8 but leaves 8 at 8, so one that follows a full row
      // adds no empty row.
      out = std::min<std::uint32_t>((out + 3u) & ~3u, expandedSize);
      continue;
    }
    if (value == 1) break;  // end of bitmap
    if (value == 2) {       // delta: offsets skipped, position unchanged
      if (compressedSize - in < 2) break;
      in += 2;
      continue;
    }
    // Literal run of `value` bytes, padded to 16 bits.
    if (compressedSize - in < value) break;
    const std::uint32_t n = std::min<std::uint32_t>(value, expandedSize - out);
    std::memcpy(scratch + out, pixels + in, n);
    out += n;
    in += value;
    if (n < value) break;
    // The pad byte may be missing after the last run; the test then keeps in from passing
    // compressedSize.
    if ((value & 1u) && in < compressedSize) ++in;
  }

  if (expandedSize) std::memcpy(pixels, scratch, expandedSize);
  std::free(scratch);
}

PackedDib* MakePackedDib(const void* resource, std::size_t size) {
  if (!resource || size < DibInfoHeaderSize || size > DibMaxBlockSize) return nullptr;
  const auto* source = static_cast<const std::uint8_t*>(resource);
  const DibHeader stored = ReadDibHeader(source);
  if (stored.biSize < DibInfoHeaderSize || stored.biSize > size) return nullptr;

  std::uint64_t blockSize = size;
  if (stored.biCompression == DibRle8) {
    // Room for the expanded rows after the colour table as the repair
    // will size it.
    DibHeader repaired = stored;
    // The block's header gets the same repair further down, so the offset reserved here is the one
    // UnpackDib computes. With biClrUsed left at 0, the pixels of an 8-bit picture would be placed
    // 1024 bytes too early.
    RepairDibHeader(repaired);
    // Compared before they are added, so that a huge plain size cannot wrap
    // the sum back below the limit.
    const std::uint64_t offset = DibPixelDataOffset(repaired);
    const std::uint64_t plain = DibPlainSize(repaired);
    if (offset <= DibMaxBlockSize && plain <= DibMaxBlockSize - offset) {
      const std::uint64_t needed = offset + plain;
      if (needed > blockSize) blockSize = needed;
    }
  }

  void* memory = std::malloc(BlockOffset + std::size_t(blockSize));
  if (!memory) return nullptr;
  auto* dib = new (memory) PackedDib;
  dib->bytes = static_cast<std::uint8_t*>(memory) + BlockOffset;
  dib->size = std::uint32_t(blockSize);
  dib->storedSize = std::uint32_t(size);
  std::memcpy(dib->bytes, source, size);
  std::memset(dib->bytes + size, 0, std::size_t(blockSize - size));

  DibHeader header = stored;
  RepairDibHeader(header);
  WriteDibHeader(dib->bytes, header);
  // Comes last because UnpackDib reads the compression and the table size back from the block,
  // where the repaired header must already stand.
  UnpackDib(dib);
  return dib;
}

void UnpackDib(PackedDib* dib) {
  if (!dib) return;
  DibHeader h = ReadDibHeader(dib->bytes);
  if (h.biCompression == DibRle8) {
    const std::uint64_t offset = DibPixelDataOffset(h);
    const std::uint64_t plain = DibPlainSize(h);
    // storedSize is at most size, so the first test also keeps the subtraction from wrapping. The
    // codes end at storedSize; the zeroed tail behind it is room for rows and is not read as
    // codes.
    if (offset <= dib->storedSize && plain <= dib->size - offset) {
      ExpandRle8(dib->bytes + offset, std::uint32_t(dib->storedSize - offset), std::uint32_t(plain));
    }
    h.biCompression = DibRgb;
  } else if (h.biCompression == DibRle4) {
    h.biCompression = DibRgb;
  }
  WriteDibHeader(dib->bytes, h);
}

bool DibPixelsFit(const PackedDib& dib) {
  if (dib.size < DibInfoHeaderSize) return false;
  const DibHeader h = ReadDibHeader(dib.bytes);
  const std::uint64_t offset = DibPixelDataOffset(h);
  return offset <= dib.size && DibPlainSize(h) <= dib.size - offset;
}

bool DibDrawable(const PackedDib& dib) {
  if (!DibPixelsFit(dib)) return false;
  const DibHeader h = ReadDibHeader(dib.bytes);
  return h.biWidth > 0 && h.biHeight != 0 && h.biHeight != INT32_MIN;
}

namespace {

// The masks that Windows documents as drawn: 16 bits 5-5-5 and 5-6-5,
// 32 bits 8-8-8 (red, green, blue).
bool DocumentedMasks(std::uint16_t bits, std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  if (bits == 16) {
    return blue == 0x001Fu && ((red == 0x7C00u && green == 0x03E0u) || (red == 0xF800u && green == 0x07E0u));
  }
  return bits == 32 && red == 0x00FF0000u && green == 0x0000FF00u && blue == 0x000000FFu;
}

// True when every pixel of the plain 16- or 32-bit rows at `pixels` has
// all the bits of `alpha` set. The rows are known to lie inside the bytes.
bool EveryPixelOpaque(const std::uint8_t* pixels, const DibHeader& h, std::uint32_t alpha) {
  const std::uint64_t stride = DibRowStride(h.biWidth, h.biBitCount);
  const std::uint32_t rows = DibRowCount(h);
  const std::uint32_t width = std::uint32_t(h.biWidth);
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = pixels + stride * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t value = h.biBitCount == 16 ? ReadLe16(row + 2 * x) : ReadLe32(row + 4 * x);
      if ((value & alpha) != alpha) return false;
    }
  }
  return true;
}

}  // namespace

const char* DibSplashProblem(const void* resource, std::size_t size) {
  if (!resource || size < DibInfoHeaderSize) return "it is shorter than a bitmap information header (40 bytes)";
  if (size > DibMaxBlockSize) return "it is larger than the 64 MiB the splash loads";
  const auto* bytes = static_cast<const std::uint8_t*>(resource);
  const DibHeader h = ReadDibHeader(bytes);
  if (h.biSize < DibInfoHeaderSize) return "its header size is below 40 bytes";
  if (h.biSize > size) return "its header size reaches beyond its bytes";
  if (h.biSize != DibInfoHeaderSize && h.biSize != DibV4HeaderSize && h.biSize != DibV5HeaderSize) {
    return "its header is none that Windows draws (40, 108 or 124 bytes)";
  }
  if (h.biPlanes != 1) return "its plane count is not 1";
  if (h.biCompression == DibJpeg) return "it holds JPEG data, which Windows draws only on printers";
  if (h.biCompression == DibPng) return "it holds PNG data, which Windows draws only on printers";
  if (h.biCompression > DibBitfields) return "its compression is none that Windows draws";
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return "its bit count is not 1, 4, 8, 16, 24 or 32";
  }
  if (h.biCompression == DibRle4) return "it is 4-bit run-length encoded, which the splash draws as plain rows";
  if (h.biCompression == DibRle8 && h.biBitCount != 8) return "it is 8-bit run-length encoded at another bit count";
  if (h.biCompression == DibRle8 && h.biHeight < 0) return "it is run-length encoded with its rows top-down";
  if (h.biCompression == DibBitfields && h.biBitCount != 16 && h.biBitCount != 32) {
    return "it has colour masks at a bit count other than 16 or 32";
  }
  if (h.biWidth <= 0) return "its width is not positive";
  if (h.biHeight == 0 || h.biHeight == INT32_MIN) return "its height is 0 or out of range";
  PackedDib* dib = MakePackedDib(resource, size);
  if (!dib) return "the splash cannot load it (no memory for its block)";
  const bool drawable = DibDrawable(*dib);
  ReleaseDib(dib);
  if (!drawable) {
    return h.biCompression == DibRle8 ? "its expanded rows do not fit the 64 MiB the splash loads"
                                      : "its pixel data are shorter than its rows";
  }
  // From here the masks (at offset 40, inside the header or right after
  // it) and the plain rows lie inside the bytes: DibDrawable checked the
  // rows from the pixel data offset, which lies beyond the masks.
  std::uint32_t colourMasks = 0;
  if (h.biCompression == DibBitfields) {
    const std::uint32_t red = ReadLe32(bytes + DibMasksOffset);
    const std::uint32_t green = ReadLe32(bytes + DibMasksOffset + 4);
    const std::uint32_t blue = ReadLe32(bytes + DibMasksOffset + 8);
    if (!DocumentedMasks(h.biBitCount, red, green, blue)) {
      return h.biBitCount == 16
                 ? "its colour masks are not 5-5-5 or 5-6-5, the only 16-bit masks Windows draws"
                 : "its colour masks are not 8-8-8 red, green, blue, the only 32-bit masks Windows draws";
    }
    colourMasks = red | green | blue;
  } else if (h.biCompression == DibRgb && h.biBitCount == 16) {
    colourMasks = 0x7FFFu;
  } else if (h.biCompression == DibRgb && h.biBitCount == 32) {
    colourMasks = 0x00FFFFFFu;
  }
  // The alpha mask of a V4 or V5 header: the splash shows the colours as
  // stored, so a picture that asks for transparency would look otherwise.
  if (h.biSize >= DibV4HeaderSize && (h.biBitCount == 16 || h.biBitCount == 32)) {
    std::uint32_t alpha = ReadLe32(bytes + DibMasksOffset + 12);
    if (h.biBitCount == 16) alpha &= 0xFFFFu;
    if (alpha & colourMasks) return "its alpha mask overlaps its colour masks";
    if (alpha != 0 && !EveryPixelOpaque(bytes + DibPixelDataOffset(h), h, alpha)) {
      return "it has pixels that are not fully opaque, and the splash draws no transparency";
    }
  }
  return nullptr;
}

void ReleaseDib(PackedDib* dib) {
  if (!dib) return;
  // The record was made by placement new in malloc memory, so it is destroyed explicitly and then
  // freed. The bitmap bytes lie in the same allocation and go with it.
  dib->~PackedDib();
  std::free(dib);
}

std::uint32_t DibPaletteCount(const PackedDib& dib) {
  const DibHeader h = ReadDibHeader(dib.bytes);
  if (h.biClrUsed == 0) return 256;
  const std::uint32_t n = h.biClrUsed & 0xFFFFu;
  if (DibColourTableOffset(h) + 4u * std::uint64_t(n) > dib.size) return 0;
  return n;
}

void FillDibPalette(const PackedDib& dib, DibPaletteEntry* entries,
                    const DibPaletteEntry* stock, std::uint32_t stockCount) {
  const std::uint32_t count = DibPaletteCount(dib);
  const DibHeader h = ReadDibHeader(dib.bytes);
  if (h.biClrUsed != 0) {
    const std::uint8_t* table = dib.bytes + DibColourTableOffset(h);
    for (std::uint32_t i = 0; i < count; ++i) {
      entries[i].red = table[4 * i + 2];
      entries[i].green = table[4 * i + 1];
      entries[i].blue = table[4 * i + 0];
      entries[i].flags = 0;
    }
    return;
  }
  const std::uint32_t fromStock = std::min(stockCount, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    entries[i] = i < fromStock ? stock[i] : DibPaletteEntry{0, 0, 0, 0};
  }
}
