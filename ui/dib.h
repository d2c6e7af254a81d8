// Device-independent bitmaps for the splash window: a bitmap resource becomes
// a PackedDib (information header, colour table or masks, pixel rows in one
// writable block) with the header fields that resources leave at zero
// repaired and 8-bit run-length data expanded into plain rows; a logical
// palette can be built for it and it can be drawn 1:1 at a point.
//
// The byte logic (row stride, pixel data offset, repair, expansion, palette
// entries) is portable and declared first. Finding the resource, creating
// the palette and drawing are Windows calls, declared at the end.
//
// Layout of a packed bitmap (all integers little-endian):
//   offset  0 u32 biSize         header size (40); table or masks follow it
//   offset  4 i32 biWidth        pixels per row
//   offset  8 i32 biHeight       rows; positive: the last row is stored first
//   offset 12 u16 biPlanes
//   offset 14 u16 biBitCount     bits per pixel
//   offset 16 u32 biCompression  DibRgb, DibRle8, DibRle4, DibBitfields
//   offset 20 u32 biSizeImage    bytes of pixel data
//   offset 24 i32 biXPelsPerMeter, 28 i32 biYPelsPerMeter
//   offset 32 u32 biClrUsed      colour-table entries (blue, green, red, 0)
//   offset 36 u32 biClrImportant
// A BITMAPV4HEADER (108 bytes) or BITMAPV5HEADER (124 bytes) begins with the
// same 40 bytes and goes on with the red, green, blue and alpha masks at
// offsets 40, 44, 48 and 52 (then colour space, gamma and, in V5, intent and
// profile fields, which the splash does not read). After the header: the
// three 32-bit masks when the compression is DibBitfields and the header is
// too short to hold them (a 40-byte BITMAPINFOHEADER), then biClrUsed 4-byte
// colour-table entries (blue, green, red, 0), then the pixel data. So the
// masks always lie at offset 40, inside the header or right after it.
#ifndef VARDECK_UI_DIB_H
#define VARDECK_UI_DIB_H

#include <cstddef>
#include <cstdint>

enum : std::uint32_t {
  DibInfoHeaderSize = 40,  // the smallest header the routines accept
  DibV4HeaderSize = 108,   // BITMAPV4HEADER
  DibV5HeaderSize = 124,   // BITMAPV5HEADER
  DibMasksOffset = 40,     // red, green, blue (and in V4/V5 alpha) masks
  // The largest block MakePackedDib makes: a resource (or resource plus
  // expanded rows) beyond it is refused (or left unexpanded). 64 MiB is far
  // above any splash picture and keeps a broken header from asking for
  // gigabytes.
  DibMaxBlockSize = 64u << 20,
  DibRgb = 0,              // plain rows
  DibRle8 = 1,             // 8-bit run-length codes
  DibRle4 = 2,             // 4-bit run-length codes
  DibBitfields = 3,        // plain rows with three colour masks
  DibJpeg = 4,             // a JPEG image (printers only)
  DibPng = 5,              // a PNG image (printers only)
};

// The fields of the information header, read from and written to the block
// in little-endian order (the block itself may have any alignment).
struct DibHeader {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};

// Reads the 40 header bytes at bytes[0..39] / writes them back.
DibHeader ReadDibHeader(const std::uint8_t* bytes);
void WriteDibHeader(std::uint8_t* bytes, const DibHeader& header);

// A packed bitmap in one block that ReleaseDib frees. `bytes` points into the
// same allocation, right after this record, and holds `size` bytes; the
// routines never touch a byte outside it. Owned by whoever made it.
struct PackedDib {
  std::uint8_t* bytes;
  std::uint32_t size;        // bytes of the block
  std::uint32_t storedSize;  // of them, the bytes copied from the resource
};

// Bytes per row: ((width * bitCount + 31) with the low 5 bits cleared) / 8.
// Each row is padded to a multiple of 4 bytes. 64-bit, so that a hostile
// width cannot wrap the stride to a small value (0x08000000 pixels of 32
// bits are 512 MiB a row, not 0); the width is taken as its unsigned 32-bit
// value, so a negative width gives a huge stride that no block holds.
std::uint64_t DibRowStride(std::int32_t width, std::uint16_t bitCount);

// Offset of the colour table from the start of the block: biSize, plus 12
// for the three masks of DibBitfields when the header does not hold them
// itself (biSize below 52, as a 40-byte BITMAPINFOHEADER; a V4 or V5 header
// carries its masks inside).
std::uint64_t DibColourTableOffset(const DibHeader& header);

// Offset of the pixel data from the start of the block, computed from the
// given header: the colour table's offset plus 4 * biClrUsed (with masks,
// the colour table of a 16- or 32-bit picture follows them). 64-bit, so
// that a hostile header cannot wrap it back into the block.
std::uint64_t DibPixelDataOffset(const DibHeader& header);

// The number of rows: the magnitude of biHeight (a negative height means
// the first row is stored first, top-down). INT32_MIN gives 2^31.
std::uint32_t DibRowCount(const DibHeader& header);

// Bytes of plain rows the header describes: row stride times the number of
// rows (the magnitude of biHeight, so top-down images count too). 64-bit;
// a product beyond 64 bits gives UINT64_MAX rather than wrapping.
std::uint64_t DibPlainSize(const DibHeader& header);

// Fills in what a resource leaves at zero: biSizeImage 0 becomes the plain
// size (when that fits 32 bits); biClrUsed 0 becomes 1 << biBitCount for
// bit counts up to 8 (2, 16, 256; 1 for a bit count of 0) and stays 0
// above. Non-zero fields are never changed.
void RepairDibHeader(DibHeader& header);

// Expands 8-bit run-length codes in place. `pixels` holds `compressedSize`
// code bytes and has room for max(compressedSize, expandedSize) bytes; on
// return its first `expandedSize` bytes are the expanded rows (the bytes no
// code wrote are 0). Codes, two bytes each:
//   n v (n > 0)   n times the value v
//   00 00         end of line: the write position moves up to the next
//                 multiple of 4 (rows that the codes left short make the
//                 following rows start early)
//   00 01         end of bitmap
//   00 02 dx dy   delta: the two offsets are skipped; nothing moves
//   00 n ...      (n >= 3) n literal bytes, plus one pad byte when n is odd
// Never reads past the code bytes and never writes past `expandedSize`:
// when the codes run out (also in the middle of a code) the expansion ends
// after the last complete code; a run or literal run that would write past
// the end is cut at the end, and the expansion ends there. When no scratch
// memory can be had, the pixels stay as they are.
void ExpandRle8(std::uint8_t* pixels, std::uint32_t compressedSize, std::uint32_t expandedSize);

// Makes a PackedDib from the bytes of a bitmap resource (a packed bitmap
// without file header): copies them into a new block (for DibRle8 with room
// after the colour table for the expanded rows, unless that would pass
// DibMaxBlockSize), repairs the header and unpacks it (UnpackDib). Returns
// null, with nothing left allocated, when the bytes are fewer than a header
// or more than DibMaxBlockSize, biSize is below 40 or beyond the bytes, or
// no memory can be had. The caller owns the result (ReleaseDib).
PackedDib* MakePackedDib(const void* resource, std::size_t size);

// Turns the record into plain rows: DibRle8 codes are expanded (when the
// expanded rows fit the block; otherwise the bytes stay as stored) and the
// compression becomes DibRgb. DibRle4 also becomes DibRgb, its bytes
// unconverted; DibBitfields stays, so that drawing applies the masks.
// Called by MakePackedDib alone.
void UnpackDib(PackedDib* dib);

// True when the block holds the whole plain pixel data that the header
// describes (from the pixel data offset on), so that it can be drawn without
// reading past the block.
bool DibPixelsFit(const PackedDib& dib);

// True when BlitDib draws the record: its plain pixel data fit the block
// (DibPixelsFit), the width is positive and the height is neither 0 nor
// INT32_MIN (whose magnitude an int cannot hold).
bool DibDrawable(const PackedDib& dib);

// Why the splash would not show the bytes of a bitmap resource as the
// picture they hold, or null when it would. The launcher's own rules, run
// on the bytes as the splash's loader and BlitDib take them: MakePackedDib
// must accept them and its result be DibDrawable. Beyond that, what the
// loader passes to the drawing untouched must be a picture the platform
// draws exactly as stored:
//   - a header of 40 (BITMAPINFOHEADER), 108 (BITMAPV4HEADER) or 124
//     (BITMAPV5HEADER) bytes, one plane;
//   - a bit count of 1, 4, 8, 16, 24 or 32;
//   - compression DibRgb; DibRle8 at 8 bits with bottom-up rows (run-length
//     codes have no top-down form); or DibBitfields at 16 bits with the
//     5-5-5 or 5-6-5 masks or at 32 bits with the 8-8-8 masks (red
//     0x00FF0000, green 0x0000FF00, blue 0x000000FF), the only masks that
//     Windows documents as drawn. DibRle4 is left unexpanded and would be
//     drawn as plain rows; JPEG and PNG data are drawn by printers only;
//   - when a V4 or V5 header gives an alpha mask (16 or 32 bits), it
//     overlaps no colour mask and every pixel is fully opaque (all of the
//     mask's bits set): the splash draws no transparency.
// Rows may be stored top-down (a negative height) except with run-length
// codes; they are drawn the right way up and counted by their magnitude.
// The texts are fixed phrases ("its width is not positive") for a message
// about the file. For tools that check a picture before it is built in,
// and for LoadDib, which shows no picture that this refuses.
const char* DibSplashProblem(const void* resource, std::size_t size);

// Frees a block made by MakePackedDib / LoadDib; does nothing for null.
void ReleaseDib(PackedDib* dib);

// One entry of a logical palette, in the platform's PALETTEENTRY order.
struct DibPaletteEntry {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  std::uint8_t flags;
};

// Number of entries of the record's palette: the low 16 bits of biClrUsed,
// or 256 when biClrUsed is 0. 0 when the colour table (at
// DibColourTableOffset) does not lie wholly inside the block (no palette
// can be built then).
std::uint32_t DibPaletteCount(const PackedDib& dib);

// Fills entries[0 .. DibPaletteCount(dib)): from the colour table (at
// DibColourTableOffset; blue, green, red, reserved reversed to red, green,
// blue, flags 0)
// when biClrUsed is not 0; otherwise the `stockCount` stock entries first,
// in their order, and black entries with flags 0 after them.
void FillDibPalette(const PackedDib& dib, DibPaletteEntry* entries,
                    const DibPaletteEntry* stock, std::uint32_t stockCount);

#if defined(_WIN32)
#include "platform/rv_windows_types.h"

// Finds the RT_BITMAP resource `name` (a name or MAKEINTRESOURCE id) in
// `module` and makes a PackedDib of it (MakePackedDib). Null when there is
// no such bitmap, it can't be loaded, it is a picture that the splash would
// not show as stored (DibSplashProblem: the same rule as make-setup's) or
// no memory can be had.
PackedDib* LoadDib(LPCSTR name, HINSTANCE module);

// A logical palette for the record: its colour table, or 256 entries that
// begin with the stock default palette's when it has none. Null for a null
// record, when no palette can be built or CreatePalette fails; nothing is
// left allocated then. The caller owns the palette (DeleteObject).
HPALETTE BuildDibPalette(const PackedDib* dib);

// Draws the record 1:1 with its top-left corner at (x, y) with
// StretchDIBits (DIB_RGB_COLORS, SRCCOPY) and returns its result, the rows
// drawn; 0 for a null record or one whose pixel data does not fit its block.
int BlitDib(const PackedDib* dib, HDC dc, int x, int y);
#endif

#endif
