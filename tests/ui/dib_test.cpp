#include "ui/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fields without a parameter stay 0. The defaults of 0 for sizeImage and clrUsed matter: these are
// the values that RepairDibHeader replaces, so a test that wants its own value kept has to pass a
// non-zero one.
DibHeader MakeHeader(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                     std::uint32_t compression = DibRgb, std::uint32_t sizeImage = 0,
                     std::uint32_t clrUsed = 0) {
  DibHeader h{};
  h.biSize = DibInfoHeaderSize;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biCompression = compression;
  h.biSizeImage = sizeImage;
  h.biClrUsed = clrUsed;
  return h;
}

DibHeader WithSize(DibHeader header, std::uint32_t size) {
  header.biSize = size;
  return header;
}

// A packed bitmap: header, then `rest` (colour table or masks, pixel data).
Bytes Pack(const DibHeader& header, const Bytes& rest) {
  // Nothing checks that rest fits the header, so tests can pack blocks that are too short on
  // purpose. The header goes through WriteDibHeader so that the bytes have the stored layout
  // whatever the layout of the struct.
  Bytes bytes(DibInfoHeaderSize);
  WriteDibHeader(bytes.data(), header);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// A block from MakePackedDib has to go back through ReleaseDib, not delete. With the deleter this
// also happens when a failed ASSERT leaves the test early.
struct DibDeleter {
  void operator()(PackedDib* dib) const { ReleaseDib(dib); }
};
using DibPtr = std::unique_ptr<PackedDib, DibDeleter>;

// A refused block gives an empty pointer, so tests assert the result before they dereference it.
DibPtr Make(const Bytes& bytes) { return DibPtr(MakePackedDib(bytes.data(), bytes.size())); }

// Returns the bytes from the pixel offset to the end of the block, including any behind the last
// row. The offset must not lie beyond dib.size, or the two iterators would be in the wrong order;
// blocks with an oversized colour table must not be passed here.
Bytes PixelsOf(const PackedDib& dib) {
  const DibHeader h = ReadDibHeader(dib.bytes);
  const std::size_t offset = std::size_t(DibPixelDataOffset(h));
  return Bytes(dib.bytes + offset, dib.bytes + dib.size);
}

TEST(DibHeader, RoundTripsEveryFieldLittleEndian) {
  // The multi-byte values differ in each of their bytes, and two fields are negative, so a swapped
  // byte order or a lost sign shows up.
  DibHeader h{40, -7, 0x01020304, 1, 24, 3, 0xA1B2C3D4u, 11808, -5, 0x10002u, 9};
  std::uint8_t bytes[40];
  WriteDibHeader(bytes, h);
  // biHeight starts at offset 8 and biSizeImage at offset 20. The lowest byte comes first:
  // 0x01020304 puts 0x04 at 8 and 0x01 at 11, and 0xA1B2C3D4 puts 0xD4 at 20 and 0xA1 at 23.
  EXPECT_EQ(bytes[8], 0x04);
  EXPECT_EQ(bytes[11], 0x01);
  EXPECT_EQ(bytes[20], 0xD4);
  EXPECT_EQ(bytes[23], 0xA1);
  const DibHeader back = ReadDibHeader(bytes);
  EXPECT_EQ(back.biWidth, -7);
  EXPECT_EQ(back.biHeight, 0x01020304);
  EXPECT_EQ(back.biBitCount, 24);
  EXPECT_EQ(back.biCompression, 3u);
  EXPECT_EQ(back.biSizeImage, 0xA1B2C3D4u);
  EXPECT_EQ(back.biXPelsPerMeter, 11808);
  EXPECT_EQ(back.biYPelsPerMeter, -5);
  EXPECT_EQ(back.biClrUsed, 0x10002u);
  EXPECT_EQ(back.biClrImportant, 9u);
}

TEST(DibRowStride, PadsRowsToFourBytes) {
  struct Case {
    std::int32_t width;
    std::uint16_t bits;
    std::uint64_t stride;
  };
  // The bits of a row are rounded up to whole groups of 32. 33 pixels of 1 bit need two groups, so
  // 8 bytes; 7 pixels of 4 bits are 28 bits and need one, so 4 bytes; 480 pixels of 24 bits are
  // 11520 bits, exactly 360 groups, so 1440 bytes.
  const Case cases[] = {
      {5, 8, 8},    {1, 1, 4},     {33, 1, 8},   {3, 24, 12}, {480, 24, 1440},
      {4, 8, 4},    {0, 24, 0},    {1, 32, 4},   {7, 4, 4},   {9, 4, 8},
      {2, 16, 4},   {3, 16, 8},
      // Products beyond 32 bits do not wrap: in 32 bits the first two would
      // give 0, the third 0x7FFFFFFC.
      {0x08000000, 32, 0x20000000},
      {0x7FFFFFFF, 8, 0x80000000},
      {0x7FFFFFFF, 32, 0x1FFFFFFFCull},
      {0x40000000, 32, 0x100000000ull},
      // A negative width counts as its unsigned 32-bit value.
      {-1, 1, 0x20000000},
      {-1, 0xFFFF, 0x1FFFDFFFE004ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DibRowStride(c.width, c.bits), c.stride) << c.width << " x " << c.bits;
  }
}

TEST(DibRepair, FillsOnlyZeroFields) {
  struct Case {
    DibHeader header;
    std::uint32_t sizeImage;
    std::uint32_t clrUsed;
  };
  // The size is the row stride times the rows: 8 pixels of 1 bit take 4 bytes, two rows 8. The
  // colour count is 2 to the power of the depth up to 8 bits, so depth 0 gives 1, and stays 0 for
  // the depths of 16 and more. 0x10000000 x 0x100 at 8 bits would be 2^36 bytes, hence the 0 that
  // is left.
  const Case cases[] = {
      {MakeHeader(480, 350, 24), 504000, 0},
      {MakeHeader(480, 350, 24, DibRgb, 504002), 504002, 0},  // stored value stays
      {MakeHeader(480, -350, 24), 504000, 0},                 // top-down rows count too
      {MakeHeader(8, 2, 1), 8, 2},
      {MakeHeader(8, 2, 4), 8, 16},
      {MakeHeader(8, 2, 8), 16, 256},
      {MakeHeader(8, 2, 16), 32, 0},
      {MakeHeader(8, 2, 24), 48, 0},
      {MakeHeader(8, 2, 32), 64, 0},
      {MakeHeader(8, 2, 0), 0, 1},
      {MakeHeader(8, 2, 8, DibRgb, 0, 7), 16, 7},    // a colour count is never changed
      {MakeHeader(8, 2, 24, DibRgb, 0, 3), 48, 3},
      // A size that does not fit 32 bits is left as stored.
      {MakeHeader(0x10000000, 0x100, 8), 0, 256},
      {MakeHeader(0x40000000, 1, 32), 0, 0},
      // A row of 512 MiB: the size it gets is that, not a wrapped 0.
      {MakeHeader(0x08000000, 1, 32), 0x20000000u, 0},
  };
  for (const Case& c : cases) {
    // RepairDibHeader works in place; the copy keeps the original values for the failure message.
    DibHeader h = c.header;
    RepairDibHeader(h);
    EXPECT_EQ(h.biSizeImage, c.sizeImage) << c.header.biWidth << "x" << c.header.biHeight
                                          << "x" << c.header.biBitCount;
    EXPECT_EQ(h.biClrUsed, c.clrUsed) << c.header.biBitCount;
  }
}

TEST(DibPixelDataOffset, FollowsColourCountAndMasks) {
  struct Case {
    DibHeader header;
    std::uint64_t offset;
  };
  DibHeader repaired8 = MakeHeader(4, 4, 8);
  RepairDibHeader(repaired8);
  const Case cases[] = {
      {MakeHeader(480, 350, 24, DibRgb, 504002), 40},
      {repaired8, 40 + 1024},
      {MakeHeader(4, 4, 4, DibRgb, 0, 16), 40 + 64},
      {MakeHeader(4, 4, 16, DibBitfields), 52},
      // A 16- or 32-bit picture's colour table follows its masks.
      {MakeHeader(4, 4, 16, DibBitfields, 0, 5), 52 + 20},
      // V4 and V5 headers hold their masks: the pixels follow the header.
      {WithSize(MakeHeader(4, 4, 32, DibBitfields), DibV4HeaderSize), 108},
      {WithSize(MakeHeader(4, 4, 32, DibBitfields), DibV5HeaderSize), 124},
      {WithSize(MakeHeader(4, 4, 16, DibBitfields, 0, 2), DibV5HeaderSize), 124 + 8},
      {WithSize(MakeHeader(4, 4, 8, DibRgb, 0, 2), DibV5HeaderSize), 124 + 8},
      // No 32-bit wrap back into the block.
      {MakeHeader(4, 4, 8, DibRgb, 0, 0x40000000u), 40 + 0x100000000ull},
  };
  for (const Case& c : cases) EXPECT_EQ(DibPixelDataOffset(c.header), c.offset);
}

TEST(DibPlainSize, StrideTimesRowsWithoutWrapping) {
  struct Case {
    DibHeader header;
    std::uint64_t size;
  };
  // The height -0x7FFFFFFF - 1 is the lowest 32-bit value, whose 2^31 rows do not fit a signed
  // 32-bit number, so the sign must be dropped in a wider or unsigned type. With 2^29 bytes a row
  // it gives 2^60. A product beyond 64 bits is reported as UINT64_MAX, so comparisons against a
  // block size still fail.
  const Case cases[] = {
      {MakeHeader(480, 350, 24), 504000},
      {MakeHeader(480, -350, 24), 504000},
      {MakeHeader(3, 0, 24), 0},
      {MakeHeader(0x08000000, 1, 32), 0x20000000},
      {MakeHeader(0x08000000, -0x7FFFFFFF - 1, 32), 0x20000000ull << 31},
      // 0x1FFFDFFFE004 bytes a row times 0x7FFFFFFF rows passes 64 bits.
      {MakeHeader(-1, 0x7FFFFFFF, 0xFFFF), UINT64_MAX},
      {MakeHeader(-1, -0x7FFFFFFF - 1, 0xFFFF), UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DibPlainSize(c.header), c.size) << c.header.biWidth << "x" << c.header.biHeight
                                              << "x" << c.header.biBitCount;
  }
}

TEST(ExpandRle8, FollowsTheCodes) {
  struct Case {
    const char* what;
    Bytes codes;
    std::uint32_t expandedSize;
    Bytes expected;
  };
  // In "end of line after 5 bytes moves to 8" the run 05 01 fills positions 0 to 4, 00 00 moves on
  // to 8, 01 02 writes one 2 there and 00 01 stops. Positions that no code reached are expected to
  // be 0. Codes that run out or overrun the area end the expansion and keep what was written
  // before.
  const Case cases[] = {
      {"run", {0x03, 0x07, 0x00, 0x01}, 4, {7, 7, 7, 0}},
      {"runs back to back", {0x02, 0x01, 0x01, 0x02, 0x00, 0x01}, 4, {1, 1, 2, 0}},
      {"odd literal run consumes its pad byte",
       {0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x02, 0x09, 0x00, 0x01}, 6, {1, 2, 3, 9, 9, 0}},
      {"even literal run has no pad byte",
       {0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x01, 0x09, 0x00, 0x01}, 6, {1, 2, 3, 4, 9, 0}},
      {"end of line after 5 bytes moves to 8",
       {0x05, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01}, 12, {1, 1, 1, 1, 1, 0, 0, 0, 2, 0, 0, 0}},
      {"end of line after 8 bytes stays at 8",
       {0x08, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01}, 12, {1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0}},
      {"end of line at the start stays", {0x00, 0x00, 0x01, 0x05, 0x00, 0x01}, 4, {5, 0, 0, 0}},
      {"short rows make the next start early (multiple of 4, not the row stride)",
       {0x01, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01}, 16,
       {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"delta writes nothing and moves nothing",
       {0x01, 0x0A, 0x00, 0x02, 0x05, 0x01, 0x01, 0x0B, 0x00, 0x01}, 4, {0x0A, 0x0B, 0, 0}},
      {"end of bitmap stops", {0x01, 0x0A, 0x00, 0x01, 0x01, 0x0B}, 4, {0x0A, 0, 0, 0}},
      {"missing end code", {0x02, 0x0C, 0x01, 0x0D}, 4, {0x0C, 0x0C, 0x0D, 0}},
      {"half a code at the end", {0x02, 0x0C, 0x05}, 4, {0x0C, 0x0C, 0, 0}},
      {"delta cut short", {0x01, 0x0C, 0x00, 0x02, 0x05}, 4, {0x0C, 0, 0, 0}},
      {"literal run cut short by the input is not copied",
       {0x01, 0x0E, 0x00, 0x05, 0x01, 0x02}, 8, {0x0E, 0, 0, 0, 0, 0, 0, 0}},
      {"odd literal run whose pad byte is missing", {0x00, 0x03, 0x01, 0x02, 0x03}, 4, {1, 2, 3, 0}},
      {"run past the scratch area is cut and ends it", {0x06, 0x0F, 0x01, 0x0A}, 4,
       {0x0F, 0x0F, 0x0F, 0x0F}},
      {"literal run past the scratch area is cut", {0x00, 0x04, 0x01, 0x02, 0x03, 0x04}, 3,
       {1, 2, 3}},
      {"end of line past the end, then a run", {0x05, 0x01, 0x00, 0x00, 0x02, 0x09}, 6,
       {1, 1, 1, 1, 1, 0}},
      {"no codes at all", {}, 4, {0, 0, 0, 0}},
      {"no scratch area", {0x03, 0x07, 0x00, 0x03, 1, 2, 3, 0}, 0, {}},
      {"a full run of 255", {0xFF, 0x01, 0x00, 0x01}, 256, [] {
         // The run fills positions 0 to 254, so only the last byte stays 0.
         Bytes b(256, 1);
         b[255] = 0;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    // Exactly as large as the contract asks, so that the sanitizer sees any
    // read or write beyond it.
    const std::size_t room = std::max<std::size_t>(c.codes.size(), c.expandedSize);
    // The codes and the result share one buffer: ExpandRle8 reads the codes from its start and
    // leaves the expanded bytes there.
    Bytes buffer(c.codes);
    // The filler is not 0, so a position behind the codes that the function fails to clear shows
    // up in the comparison.
    buffer.resize(room, 0xEE);
    buffer.shrink_to_fit();
    ExpandRle8(buffer.data(), std::uint32_t(c.codes.size()), c.expandedSize);
    // Only the first expandedSize bytes are the result; when the codes are longer, what lies
    // behind them is not compared.
    const Bytes got(buffer.begin(), buffer.begin() + c.expandedSize);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(MakePackedDib, RepairsAnUncompressedPicture) {
  // Two pixels of 3 bytes make 6, padded to 8 a row, so two rows take the 16 bytes expected in
  // biSizeImage. No expansion is needed, so size and storedSize agree.
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  DibPtr dib = Make(Pack(MakeHeader(2, 2, 24), pixels));
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->size, 40u + 16u);
  EXPECT_EQ(dib->storedSize, 40u + 16u);
  const DibHeader h = ReadDibHeader(dib->bytes);
  EXPECT_EQ(h.biSizeImage, 16u);
  EXPECT_EQ(h.biClrUsed, 0u);
  EXPECT_EQ(h.biCompression, DibRgb);
  EXPECT_EQ(DibPixelDataOffset(h), 40u);
  EXPECT_EQ(PixelsOf(*dib), pixels);
  EXPECT_TRUE(DibPixelsFit(*dib));
}

TEST(MakePackedDib, ExpandsRunLengthRowsAfterTheColourTable) {
  // 6 x 2 at 8 bits: stride 8, two colours in the table.
  const Bytes rest = {
      0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00,             // colour table
      0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 1, 0, 1, 0,  // row 0, then
      0x03, 0x00, 0x00, 0x01,                                      // row 1 from 8
  };
  // The claimed size of 20 matches neither the 16 bytes of codes nor the 16 of the plain rows;
  // that makes a kept value distinguishable from a computed one.
  DibPtr dib = Make(Pack(MakeHeader(6, 2, 8, DibRle8, 20, 2), rest));
  ASSERT_TRUE(dib);
  const DibHeader h = ReadDibHeader(dib->bytes);
  EXPECT_EQ(h.biCompression, DibRgb);
  EXPECT_EQ(h.biSizeImage, 20u);  // non-zero, so kept
  EXPECT_EQ(DibPixelDataOffset(h), 48u);
  ASSERT_GE(dib->size, 48u + 16u);
  const Bytes plain(dib->bytes + 48, dib->bytes + 48 + 16);
  // The run of 6 and the end of line lead to position 8, where the second end of line changes
  // nothing. The literal 1, 0, 1 and its pad byte lead to 11, the run of three zeros to 14, and
  // the last two bytes are cleared.
  EXPECT_EQ(plain, (Bytes{1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(DibPixelsFit(*dib));
  // The colour table is untouched.
  EXPECT_EQ(Bytes(dib->bytes + 40, dib->bytes + 48), Bytes(rest.begin(), rest.begin() + 8));
}

TEST(MakePackedDib, RunLengthWithoutColourCountReadsAfterAFullTable) {
  // Colour count 0 at 8 bits becomes 256, so the codes follow 1024 bytes.
  Bytes rest(1024, 0x33);
  // The run of 4 ends on a multiple of 4, so the end of line moves nothing and the run of 8s
  // starts the second row. The codes and the two rows both take 8 bytes, so PixelsOf returns
  // exactly the rows.
  const Bytes codes = {0x04, 0x09, 0x00, 0x00, 0x02, 0x08, 0x00, 0x01};
  rest.insert(rest.end(), codes.begin(), codes.end());
  DibPtr dib = Make(Pack(MakeHeader(4, 2, 8, DibRle8), rest));
  ASSERT_TRUE(dib);
  const DibHeader h = ReadDibHeader(dib->bytes);
  EXPECT_EQ(h.biClrUsed, 256u);
  EXPECT_EQ(h.biSizeImage, 8u);
  EXPECT_EQ(h.biCompression, DibRgb);
  EXPECT_EQ(PixelsOf(*dib), (Bytes{9, 9, 9, 9, 8, 8, 0, 0}));
}

TEST(MakePackedDib, RunLengthDataLongerThanTheRows) {
  // The codes take more room than the two plain rows: the block keeps the
  // stored size and the rows come first.
  const Bytes codes = {0x01, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                       0x00, 0x02, 0x00, 0x00, 0x01, 0x06, 0x00, 0x01};
  Bytes rest = {1, 2, 3, 0};
  rest.insert(rest.end(), codes.begin(), codes.end());
  DibPtr dib = Make(Pack(MakeHeader(2, 1, 8, DibRle8, 0, 1), rest));
  ASSERT_TRUE(dib);
  // The single row needs 4 bytes, the codes 18, so the block stays at 62. The three deltas neither
  // write nor move, which is why 5 and 6 end up side by side.
  EXPECT_EQ(dib->size, 40u + 4u + codes.size());
  EXPECT_EQ(Bytes(dib->bytes + 44, dib->bytes + 48), (Bytes{5, 6, 0, 0}));
}

TEST(MakePackedDib, OtherCompressions) {
  const Bytes data = {0x11, 0x22, 0x33, 0x44};
  {  // 4-bit run-length: marked plain, bytes as stored
    // The one colour takes the 4 zero bytes. The data behind it must come out unchanged, because
    // only 8-bit run-length rows are expanded; the compression field alone is rewritten.
    DibPtr dib = Make(Pack(MakeHeader(8, 1, 4, DibRle4, 4, 1), Bytes{0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}));
    ASSERT_TRUE(dib);
    const DibHeader h = ReadDibHeader(dib->bytes);
    EXPECT_EQ(h.biCompression, DibRgb);
    EXPECT_EQ(PixelsOf(*dib), data);
  }
  {  // bit-field masks stay, and the pixels follow them
    // The masks 0xF800, 0x07E0 and 0x001F, each as 4 bytes with the lowest first.
    Bytes rest = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    rest.insert(rest.end(), data.begin(), data.end());
    DibPtr dib = Make(Pack(MakeHeader(2, 1, 16, DibBitfields), rest));
    ASSERT_TRUE(dib);
    const DibHeader h = ReadDibHeader(dib->bytes);
    EXPECT_EQ(h.biCompression, DibBitfields);
    EXPECT_EQ(DibPixelDataOffset(h), 52u);
    EXPECT_EQ(PixelsOf(*dib), data);
    EXPECT_TRUE(DibPixelsFit(*dib));
  }
}

TEST(MakePackedDib, RunLengthRowsTooLargeStayAsStored) {
  // 8192 x 8192 at 8 bits would need 64 MiB plus the table: no room is made,
  // nothing is expanded, and the record cannot be drawn.
  const Bytes codes = {0x04, 0x09, 0x00, 0x01};
  Bytes rest = {0, 0, 0, 0};
  rest.insert(rest.end(), codes.begin(), codes.end());
  DibPtr dib = Make(Pack(MakeHeader(8192, 8192, 8, DibRle8, 0, 1), rest));
  ASSERT_TRUE(dib);
  // 40 bytes of header, 4 of colour table and 4 of codes. As the compression field reads DibRgb
  // even here, DibPixelsFit is what tells a caller that the rows are missing.
  EXPECT_EQ(dib->size, 40u + 8u);
  EXPECT_EQ(ReadDibHeader(dib->bytes).biCompression, DibRgb);
  EXPECT_EQ(PixelsOf(*dib), codes);
  EXPECT_FALSE(DibPixelsFit(*dib));

  // Rows beyond 64 bits behind a colour table of 1 MiB: offset plus plain
  // size must not wrap into a block size below the limit.
  DibPtr huge = Make(Pack(MakeHeader(-1, 0x7FFFFFFF, 0xFFFF, DibRle8, 0, 0x40000u), rest));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->size, 40u + 8u);
  EXPECT_FALSE(DibPixelsFit(*huge));
}

TEST(MakePackedDib, RefusesWhatIsNotABitmap) {
  // 44 bytes: the header and one padded row. Byte 0 is the lowest byte of biSize, 40 here, so the
  // cases below change the header size by writing that one byte.
  Bytes good = Pack(MakeHeader(1, 1, 24), Bytes{1, 2, 3, 0});
  EXPECT_FALSE(MakePackedDib(nullptr, 44));
  EXPECT_FALSE(MakePackedDib(good.data(), 39));  // shorter than a header
  Bytes small = good;
  small[0] = 39;  // header size below 40
  EXPECT_FALSE(Make(small));
  Bytes beyond = good;
  beyond[0] = 45;  // header larger than the bytes
  EXPECT_FALSE(Make(beyond));
  Bytes exact = good;
  exact[0] = 44;  // a header as large as the bytes is taken
  EXPECT_TRUE(Make(exact));
}

TEST(DibPixelsFit, NeedsTheWholePlainRows) {
  struct Case {
    DibHeader header;
    std::size_t pixelBytes;
    bool fits;
  };
  // 3 pixels of 24 bits take 12 bytes a row, so two rows need 24 and 23 are one too few. Most
  // headers carry a non-zero biSizeImage that repair keeps; in the cases that claim 16, this value
  // would fit the block, so the answer has to come from width, height and depth.
  const Case cases[] = {
      {MakeHeader(3, 2, 24, DibRgb, 24), 24, true},
      {MakeHeader(3, 2, 24, DibRgb, 24), 23, false},
      {MakeHeader(3, -2, 24, DibRgb, 24), 24, true},
      {MakeHeader(3, 2, 8, DibRgb, 0, 0x4000000u), 8, false},  // table beyond the block
      // 56 bytes that claim one row of 512 MiB (a 32-bit stride wraps to 0).
      {MakeHeader(0x08000000, 1, 32, DibRgb, 16), 16, false},
      {MakeHeader(0x08000000, -1, 32, DibRgb, 16), 16, false},
      {MakeHeader(0x7FFFFFFF, 1, 8, DibRgb, 16), 16, false},
      {MakeHeader(-1, 0x7FFFFFFF, 0xFFFF, DibRgb, 16), 16, false},
  };
  for (const Case& c : cases) {
    DibPtr dib = Make(Pack(c.header, Bytes(c.pixelBytes, 0)));
    // Making the block succeeds even where the rows do not fit; only DibPixelsFit tells the cases
    // apart.
    ASSERT_TRUE(dib);
    EXPECT_EQ(DibPixelsFit(*dib), c.fits) << c.pixelBytes;
  }
}

TEST(DibPalette, ReversesColourTableEntries) {
  const Bytes table = {0x10, 0x20, 0x30, 0xFF, 0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xCC, 0x00};
  Bytes rest = table;
  // The one padded row of the 1 x 1 picture, so that the block is complete behind its table.
  rest.insert(rest.end(), 4, 0);
  DibPtr dib = Make(Pack(MakeHeader(1, 1, 8, DibRgb, 0, 3), rest));
  ASSERT_TRUE(dib);
  ASSERT_EQ(DibPaletteCount(*dib), 3u);
  DibPaletteEntry entries[3];
  // With a table in the block no stock entries are needed, hence the null pointer and the count 0.
  FillDibPalette(*dib, entries, nullptr, 0);
  // The table stores blue first, and its fourth byte is not carried over: 10 20 30 FF becomes red
  // 0x30, green 0x20, blue 0x10 and flags 0.
  const DibPaletteEntry expected[] = {{0x30, 0x20, 0x10, 0}, {0x03, 0x02, 0x01, 0}, {0xCC, 0xBB, 0xAA, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].red, expected[i].red) << i;
    EXPECT_EQ(entries[i].green, expected[i].green) << i;
    EXPECT_EQ(entries[i].blue, expected[i].blue) << i;
    EXPECT_EQ(entries[i].flags, 0) << i;
  }
}

TEST(DibPalette, CountsTheLow16BitsAndNeedsTheTable) {
  struct Case {
    std::uint32_t clrUsed;
    std::size_t tableBytes;
    std::uint32_t count;
  };
  // The check against the block uses the reduced count too: 0x10002 counts as 2 entries, and 8
  // bytes are enough. 0x10000 gives 0 and not 256, because only a stored count of exactly 0 means
  // that there is no table. Three entries would need 12 bytes where 8 exist.
  const Case cases[] = {
      {2, 8, 2},
      {0x10002u, 8, 2},     // low 16 bits
      {0x10000u, 0, 0},     // low 16 bits are 0
      {3, 8, 0},            // the table runs past the block
      {0, 0, 256},          // no table: 256 entries from the stock palette
  };
  for (const Case& c : cases) {
    DibPtr dib = Make(Pack(MakeHeader(1, 1, 24, DibRgb, 4, c.clrUsed), Bytes(c.tableBytes, 0)));
    ASSERT_TRUE(dib);
    EXPECT_EQ(DibPaletteCount(*dib), c.count) << std::hex << c.clrUsed;
  }
}

TEST(DibPalette, ColourTableOfAPictureWithMasksFollowsTheMasks) {
  // 40-byte header, three masks, then one colour-table entry, then a pixel.
  const Bytes rest = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0,  // masks
                      0x10, 0x20, 0x30, 0,                              // colour table
                      0xFF, 0xFF, 0, 0};                                // one row
  DibPtr dib = Make(Pack(MakeHeader(1, 1, 16, DibBitfields, 4, 1), rest));
  ASSERT_TRUE(dib);
  ASSERT_EQ(DibPaletteCount(*dib), 1u);
  DibPaletteEntry entry{};
  FillDibPalette(*dib, &entry, nullptr, 0);
  EXPECT_EQ(entry.red, 0x30);
  EXPECT_EQ(entry.green, 0x20);
  EXPECT_EQ(entry.blue, 0x10);
  EXPECT_EQ(PixelsOf(*dib), (Bytes{0xFF, 0xFF, 0, 0}));
}

TEST(DibPalette, WithoutTableStartsWithTheStockEntries) {
  DibPtr dib = Make(Pack(MakeHeader(1, 1, 24, DibRgb, 4), Bytes(4, 0)));
  ASSERT_TRUE(dib);
  ASSERT_EQ(DibPaletteCount(*dib), 256u);
  std::vector<DibPaletteEntry> stock(20);
  // The three colours follow different rules, so swapped channels or shifted entries are noticed:
  // entry 5 is 6, 10, 250.
  for (std::uint8_t i = 0; i < 20; ++i) stock[i] = {std::uint8_t(i + 1), std::uint8_t(2 * i), std::uint8_t(255 - i), 0};
  // Prefilled with 9 so that entries 20 to 255 pass only if FillDibPalette really writes zeros
  // there.
  std::vector<DibPaletteEntry> entries(256, DibPaletteEntry{9, 9, 9, 9});
  FillDibPalette(*dib, entries.data(), stock.data(), 20);
  for (int i = 0; i < 256; ++i) {
    const DibPaletteEntry want = i < 20 ? stock[i] : DibPaletteEntry{0, 0, 0, 0};
    EXPECT_EQ(entries[i].red, want.red) << i;
    EXPECT_EQ(entries[i].green, want.green) << i;
    EXPECT_EQ(entries[i].blue, want.blue) << i;
    EXPECT_EQ(entries[i].flags, want.flags) << i;
  }
}

// The splash picture as it is shipped: the file's header stripped as the
// resource compiler does, then loaded like the resource.
TEST(SplashPicture, IsTheShippedBitmap) {
  const std::string path = std::string(VARDECK_SOURCE_DIR) + "/resources/splash.bmp";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(file) << path;
  Bytes bytes;
  std::uint8_t chunk[65536];
  // fread returns 0 at the end of the file; the last piece is shorter than the chunk, so just the
  // n bytes read are appended.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  // 14 bytes of file header, then 40 of bitmap header and 504002 of data.
  ASSERT_EQ(bytes.size(), 14u + 504042u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  const Bytes resource(bytes.begin() + 14, bytes.end());
  DibPtr dib = Make(resource);
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->size, 504042u);
  const DibHeader h = ReadDibHeader(dib->bytes);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 480);
  EXPECT_EQ(h.biHeight, 350);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, DibRgb);
  // Two more than the 1440 * 350 = 504000 bytes of the rows. Being non-zero the stored value is
  // kept, and DibPixelsFit below needs only the 504000.
  EXPECT_EQ(h.biSizeImage, 504002u);
  EXPECT_EQ(h.biXPelsPerMeter, 11808);
  EXPECT_EQ(h.biYPelsPerMeter, 11808);
  EXPECT_EQ(h.biClrUsed, 0u);
  EXPECT_EQ(DibPixelDataOffset(h), 40u);
  EXPECT_TRUE(DibPixelsFit(*dib));
  EXPECT_EQ(DibPaletteCount(*dib), 256u);
  // The picture is not one flat colour.
  const Bytes pixels = PixelsOf(*dib);
  // The counts would be equal only if each byte had the value of the first.
  EXPECT_NE(std::count(pixels.begin(), pixels.end(), pixels[0]), std::ptrdiff_t(pixels.size()));
}

// --- which pictures the splash shows ---------------------------------------

// A packed bitmap of any header size: the 40 common bytes, then (for V4/V5)
// the red, green, blue and alpha masks at offset 40 and zeros up to the
// header's end, then `after` (masks of a 40-byte header, colour table), then
// the rows, each pixel of `pixel` (its bytes repeated, little-endian).
struct Picture {
  std::uint32_t headerSize = DibInfoHeaderSize;
  std::int32_t width = 3;
  std::int32_t height = 2;
  std::uint16_t bits = 24;
  std::uint32_t compression = DibRgb;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::uint16_t planes = 1;
  Bytes after;
  std::uint32_t pixel = 0x00FFFFFFu;
  std::int64_t cut = 0;  // bytes taken off the end

  Bytes Build() const {
    DibHeader h = MakeHeader(width, height, bits, compression);
    h.biSize = headerSize;
    h.biPlanes = planes;
    Bytes bytes(headerSize, 0);
    WriteDibHeader(bytes.data(), h);
    if (headerSize >= DibV4HeaderSize) {
      for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) bytes[40 + 4 * i + b] = std::uint8_t(masks[i] >> (8 * b));
      }
    }
    bytes.insert(bytes.end(), after.begin(), after.end());
    const std::uint64_t stride = DibRowStride(width, bits);
    const std::uint32_t rows = DibRowCount(h);
    const unsigned pixelBytes = bits / 8;
    for (std::uint32_t y = 0; y < rows; ++y) {
      Bytes row;
      for (std::int32_t x = 0; x < width; ++x) {
        for (unsigned b = 0; b < pixelBytes; ++b) row.push_back(std::uint8_t(pixel >> (8 * b)));
      }
      row.resize(std::size_t(stride), 0);
      bytes.insert(bytes.end(), row.begin(), row.end());
    }
    bytes.resize(std::size_t(std::int64_t(bytes.size()) - cut));
    return bytes;
  }
};

Bytes MasksOf(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  Bytes bytes;
  for (std::uint32_t mask : {red, green, blue}) {
    for (int b = 0; b < 4; ++b) bytes.push_back(std::uint8_t(mask >> (8 * b)));
  }
  return bytes;
}

// A picture whose colours are bit fields (BI_BITFIELDS): the red, green and
// blue masks, and the alpha mask, in the header from V4 on; right after a
// 40-byte header, which has no alpha mask, the three colour masks.
Picture Masked(std::uint32_t headerSize, std::uint16_t bits, std::uint32_t red,
               std::uint32_t green, std::uint32_t blue, std::uint32_t alpha = 0) {
  Picture p;
  p.headerSize = headerSize;
  p.bits = bits;
  p.compression = DibBitfields;
  if (headerSize >= DibV4HeaderSize) {
    p.masks[0] = red, p.masks[1] = green, p.masks[2] = blue, p.masks[3] = alpha;
  } else {
    p.after = MasksOf(red, green, blue);
  }
  return p;
}

// picture with change made to it.
template <typename Change>
Picture Changed(Picture picture, Change change) {
  change(picture);
  return picture;
}

// The masks of 32-bit pixels with 8 bits a channel, as ImageMagick writes
// them.
const std::uint32_t Red8 = 0x00FF0000u, Green8 = 0x0000FF00u, Blue8 = 0x000000FFu,
                    Alpha8 = 0xFF000000u;

TEST(DibSplashProblem, ShowsExactlyOrSaysWhyNot) {
  struct Case {
    const char* what;
    Picture picture;
    const char* why;  // nullptr: shown; else a fragment of the reason
  };
  const std::uint32_t V4 = DibV4HeaderSize, V5 = DibV5HeaderSize;
  const Case cases[] = {
      {"24 bits, bottom-up", Picture{}, nullptr},
      {"24 bits, top-down", Changed(Picture{}, [](Picture& p) { p.height = -2; }), nullptr},
      // ImageMagick's default 32-bit output: a V5 header with 8-8-8 masks
      // and an alpha mask, every pixel opaque.
      {"V5, 32 bits, masks and opaque alpha",
       Changed(Masked(V5, 32, Red8, Green8, Blue8, Alpha8),
               [](Picture& p) { p.pixel = 0xFF123456u; }),
       nullptr},
      {"V5, 32 bits, masks, top-down",
       Changed(Masked(V5, 32, Red8, Green8, Blue8), [](Picture& p) { p.height = -2; }), nullptr},
      {"V4, 16 bits, 5-6-5", Masked(V4, 16, 0xF800u, 0x07E0u, 0x001Fu), nullptr},
      {"40-byte header, 16 bits, 5-5-5 masks after it",
       Masked(DibInfoHeaderSize, 16, 0x7C00u, 0x03E0u, 0x001Fu), nullptr},
      {"V5, 32 bits plain, alpha mask, opaque", Changed(Picture{}, [](Picture& p) {
         p.headerSize = DibV5HeaderSize;
         p.bits = 32;
         p.masks[3] = 0xFF000000u;
         p.pixel = 0xFF000000u;
       }), nullptr},
      {"V5, 8 bits with a colour table", Changed(Picture{}, [](Picture& p) {
         p.headerSize = DibV5HeaderSize;
         p.bits = 8;
         p.pixel = 0;
         p.after = Bytes(1024, 0x40);
       }), nullptr},
      {"V5 with a pixel half transparent",
       Changed(Masked(V5, 32, Red8, Green8, Blue8, Alpha8),
               [](Picture& p) { p.pixel = 0x80FFFFFFu; }),
       "not fully opaque"},
      {"V4, 16 bits, 1-5-5-5 with a transparent pixel",
       Changed(Masked(V4, 16, 0x7C00u, 0x03E0u, 0x001Fu, 0x8000u),
               [](Picture& p) { p.pixel = 0x7FFFu; }),
       "not fully opaque"},
      {"an alpha mask over the colours", Masked(V5, 32, Red8, Green8, Blue8, 0x000000FFu),
       "alpha mask overlaps"},
      {"32 bits, blue and red swapped", Masked(V5, 32, Blue8, Green8, Red8), "not 8-8-8"},
      {"16 bits, 4-4-4 masks", Masked(DibInfoHeaderSize, 16, 0x0F00u, 0x00F0u, 0x000Fu),
       "not 5-5-5 or 5-6-5"},
      {"V5 masks, pixels cut short",
       Changed(Masked(V5, 32, Red8, Green8, Blue8), [](Picture& p) { p.cut = 1; }),
       "pixel data are shorter"},
      {"a 52-byte header", Changed(Picture{}, [](Picture& p) { p.headerSize = 52; }),
       "40, 108 or 124"},
      {"two planes", Changed(Picture{}, [](Picture& p) { p.planes = 2; }), "plane count"},
      {"JPEG data", Changed(Picture{}, [](Picture& p) {
         p.bits = 0;
         p.compression = DibJpeg;
       }), "JPEG"},
      {"PNG data", Changed(Picture{}, [](Picture& p) {
         p.bits = 0;
         p.compression = DibPng;
       }), "PNG"},
      {"compression 6", Changed(Picture{}, [](Picture& p) { p.compression = 6; }),
       "compression is none"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = c.picture.Build();
    const char* why = DibSplashProblem(bytes.data(), bytes.size());
    if (!c.why) {
      EXPECT_EQ(why, nullptr) << c.what << ": " << why;
      DibPtr dib = Make(bytes);
      ASSERT_TRUE(dib) << c.what;
      EXPECT_TRUE(DibDrawable(*dib)) << c.what;
      // The pixels lie where the file's own layout puts them: right after
      // the header, its masks (40-byte header) and its colour table.
      const DibHeader h = ReadDibHeader(dib->bytes);
      EXPECT_EQ(DibPixelDataOffset(h), c.picture.headerSize + c.picture.after.size()) << c.what;
      continue;
    }
    ASSERT_NE(why, nullptr) << c.what;
    EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.what << ": " << why;
  }
}

TEST(DibRowCount, IsTheMagnitudeOfTheHeight) {
  EXPECT_EQ(DibRowCount(MakeHeader(1, 350, 24)), 350u);
  EXPECT_EQ(DibRowCount(MakeHeader(1, -350, 24)), 350u);
  EXPECT_EQ(DibRowCount(MakeHeader(1, -0x7FFFFFFF - 1, 24)), 0x80000000u);
}

}  // namespace
