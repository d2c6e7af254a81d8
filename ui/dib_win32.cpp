#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/rv_windows.h"
#include "ui/dib.h"

static_assert(sizeof(DibPaletteEntry) == sizeof(PALETTEENTRY), "palette entry layout");

PackedDib* LoadDib(LPCSTR name, HINSTANCE module) {
  HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(2) /* RT_BITMAP */);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return nullptr;
  const void* bytes = LockResource(loaded);
  if (!bytes) return nullptr;
  const DWORD size = SizeofResource(module, found);
  // A picture that would not be drawn as stored is not shown at all: the
  // splash keeps its template's size and paints nothing, as without one.
  if (DibSplashProblem(bytes, size) != nullptr) return nullptr;
  return MakePackedDib(bytes, size);
}

HPALETTE BuildDibPalette(const PackedDib* dib) {
  if (!dib) return nullptr;
  const std::uint32_t count = DibPaletteCount(*dib);
  if (count == 0) return nullptr;

  // The stock default palette fills the front of a 256-entry palette when
  // the picture has no colour table; it has fewer entries than that.
  PALETTEENTRY stock[256];
  std::memset(stock, 0, sizeof stock);
  if (ReadDibHeader(dib->bytes).biClrUsed == 0) {
    GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 256, stock);
  }

  const std::size_t bytes = offsetof(LOGPALETTE, palPalEntry) + count * sizeof(PALETTEENTRY);
  auto* description = static_cast<LOGPALETTE*>(std::malloc(bytes));
  if (!description) return nullptr;
  description->palVersion = 0x300;
  description->palNumEntries = static_cast<WORD>(count);
  FillDibPalette(*dib, reinterpret_cast<DibPaletteEntry*>(description->palPalEntry),
                 reinterpret_cast<const DibPaletteEntry*>(stock), 256);
  HPALETTE palette = CreatePalette(description);
  std::free(description);
  return palette;
}

int BlitDib(const PackedDib* dib, HDC dc, int x, int y) {
  if (!dib || !DibDrawable(*dib)) return 0;
  const DibHeader h = ReadDibHeader(dib->bytes);
  const int width = h.biWidth;
  // Top-down pictures are drawn with the magnitude of their height; the
  // sign in the header tells the platform the row order.
  const int height = static_cast<int>(DibRowCount(h));
  const std::uint8_t* pixels = dib->bytes + DibPixelDataOffset(h);
  return StretchDIBits(dc, x, y, width, height, 0, 0, width, height, pixels,
                       reinterpret_cast<const BITMAPINFO*>(dib->bytes), DIB_RGB_COLORS,
                       SRCCOPY);
}
