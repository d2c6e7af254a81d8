// The copy check's rule over bytes: a PE file against its image as a loader
// maps it, at the preferred base and at shifted ones (relocations applied,
// the import address table filled, the program's data changed). The file
// that was mapped matches at every base; every other file (another byte of
// code, of a relocated place, of the relocations, of the resources, of the
// headers, padding, bytes appended, a string table grown) is refused at
// every base. The images are small fixtures built here, 32-bit (HIGHLOW
// relocations) and 64-bit (DIR64), and on Windows this test program's own
// file and, where the build names it, the shipped launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "launcher/image_match.h"

#if defined(_WIN32)
#include "launcher/run_folder.h"
#include "platform/rv_windows.h"
#include "tests/support/scoped_temp_folder.h"
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t Get(const Bytes& b, std::size_t at, unsigned width) {
  std::uint64_t v = 0;
  for (unsigned i = width; i-- > 0;) v = (v << 8) | b.at(at + i);
  return v;
}
void Put(Bytes& b, std::size_t at, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// --- reading a PE file the way a loader does ---------------------------------

struct Section {
  std::string name;
  std::uint32_t virtualSize, rva, rawSize, rawAt, flags;
  std::uint32_t Mapped() const { return std::min(virtualSize, rawSize); }
};
struct Relocation {
  std::uint32_t rva;
  unsigned width;
};
struct Layout {
  bool wide = false;
  std::size_t nt = 0, imageBaseAt = 0;
  std::uint64_t imageBase = 0;
  std::uint32_t sizeOfImage = 0, sizeOfHeaders = 0;
  std::uint32_t symbols = 0, symbolCount = 0;
  std::uint32_t directory[16][2] = {};
  std::vector<Section> sections;
  std::vector<Relocation> relocations;
  // Relocation entries of other kinds than HIGHLOW, DIR64 and padding: the
  // loader would change bytes that the check does not take back out.
  std::size_t otherRelocations = 0;

  // The file offset of rva in a section's mapped raw data; 0 when none.
  std::size_t FileOffset(std::uint32_t rva) const {
    for (const Section& s : sections) {
      if (rva >= s.rva && rva - s.rva < s.Mapped()) return s.rawAt + (rva - s.rva);
    }
    return 0;
  }
  const Section* Named(const std::string& name) const {
    for (const Section& s : sections) {
      if (s.name == name) return &s;
    }
    return nullptr;
  }
};

Layout Read(const Bytes& file) {
  Layout l;
  l.nt = static_cast<std::size_t>(Get(file, 0x3C, 4));
  const std::size_t optional = l.nt + 24;
  l.wide = Get(file, optional, 2) == 0x20B;
  l.imageBaseAt = optional + (l.wide ? 24 : 28);
  l.imageBase = Get(file, l.imageBaseAt, l.wide ? 8 : 4);
  l.sizeOfImage = static_cast<std::uint32_t>(Get(file, optional + 56, 4));
  l.sizeOfHeaders = static_cast<std::uint32_t>(Get(file, optional + 60, 4));
  l.symbols = static_cast<std::uint32_t>(Get(file, l.nt + 12, 4));
  l.symbolCount = static_cast<std::uint32_t>(Get(file, l.nt + 16, 4));
  const std::size_t directories = optional + (l.wide ? 112 : 96);
  for (unsigned i = 0; i < 16; ++i) {
    l.directory[i][0] = static_cast<std::uint32_t>(Get(file, directories + 8 * i, 4));
    l.directory[i][1] = static_cast<std::uint32_t>(Get(file, directories + 8 * i + 4, 4));
  }
  const std::size_t count = static_cast<std::size_t>(Get(file, l.nt + 6, 2));
  const std::size_t table = optional + static_cast<std::size_t>(Get(file, l.nt + 20, 2));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = table + 40 * i;
    Section s;
    s.name.assign(reinterpret_cast<const char*>(&file[at]), 8);
    s.name.resize(std::strlen(s.name.c_str()));
    s.virtualSize = static_cast<std::uint32_t>(Get(file, at + 8, 4));
    s.rva = static_cast<std::uint32_t>(Get(file, at + 12, 4));
    s.rawSize = static_cast<std::uint32_t>(Get(file, at + 16, 4));
    s.rawAt = static_cast<std::uint32_t>(Get(file, at + 20, 4));
    s.flags = static_cast<std::uint32_t>(Get(file, at + 36, 4));
    l.sections.push_back(s);
  }
  const std::size_t relocations = l.FileOffset(l.directory[5][0]);
  for (std::size_t at = 0; relocations != 0 && at + 8 <= l.directory[5][1];) {
    const auto page = static_cast<std::uint32_t>(Get(file, relocations + at, 4));
    const auto size = static_cast<std::size_t>(Get(file, relocations + at + 4, 4));
    if (size < 8) break;
    for (std::size_t k = 8; k + 2 <= size; k += 2) {
      const auto entry = static_cast<std::uint32_t>(Get(file, relocations + at + k, 2));
      if (entry >> 12 == 3) l.relocations.push_back({page + (entry & 0xFFF), 4});
      if (entry >> 12 == 10) l.relocations.push_back({page + (entry & 0xFFF), 8});
      if (entry >> 12 != 0 && entry >> 12 != 3 && entry >> 12 != 10) ++l.otherRelocations;
    }
    at += size;
  }
  return l;
}

struct Base {
  const char* what;
  std::uint64_t address;
  bool headerRebased;  // the loader writes the base it chose into the headers
};

// The image of file as a loader maps it at base: headers and sections at
// their addresses, every relocation moved by the difference, the import
// address table filled, and the program's own writable data changed.
Bytes Map(const Bytes& file, const Base& base) {
  const Layout l = Read(file);
  Bytes image(l.sizeOfImage, 0);
  std::copy(file.begin(), file.begin() + l.sizeOfHeaders, image.begin());
  for (const Section& s : l.sections) {
    std::copy(file.begin() + s.rawAt, file.begin() + s.rawAt + s.Mapped(), image.begin() + s.rva);
  }
  const std::uint64_t delta = base.address - l.imageBase;
  for (const Relocation& r : l.relocations) {
    Put(image, r.rva, Get(image, r.rva, r.width) + delta, r.width);
  }
  const std::uint32_t iat = l.directory[12][0], iatSize = l.directory[12][1];
  for (std::uint32_t k = 0; k < iatSize; ++k) image[iat + k] = static_cast<std::uint8_t>(0xA5 ^ k);
  auto holds = [](const Section& s, std::uint32_t rva) {
    return rva >= s.rva && rva - s.rva < std::max(s.virtualSize, s.rawSize);
  };
  for (const Section& s : l.sections) {
    const bool writable = (s.flags & 0x80000000u) != 0;
    if (writable && !holds(s, iat) && !holds(s, l.directory[2][0])) {
      for (std::uint32_t k = 0; k < s.Mapped(); k += 7) image[s.rva + k] ^= 0x5A;
    }
  }
  if (base.headerRebased) Put(image, l.imageBaseAt, base.address, l.wide ? 8 : 4);
  return image;
}

// Whether ImageMatch takes file for image (mapped at loadedAt), the file
// handed over in pieces of pieceSize as the copy reads it.
bool Matches(const Bytes& image, std::uint64_t loadedAt, const Bytes& file, std::size_t pieceSize) {
  ImageMatch match(image.data(), image.size(), loadedAt);
  if (match.StringTableSizeAt() != 0) {
    if (match.StringTableSizeAt() + 4 > file.size()) return false;
    const auto at = static_cast<std::size_t>(match.StringTableSizeAt());
    match.SetStringTableSize(static_cast<std::uint32_t>(Get(file, at, 4)));
  }
  for (std::size_t at = 0; at < file.size(); at += pieceSize) {
    const std::size_t size = std::min(pieceSize, file.size() - at);
    if (!match.CheckPiece(at, file.data() + at, size)) return false;
  }
  return match.Complete();
}

// --- small images built here -------------------------------------------------

struct FixtureKind {
  const char* what;
  bool wide;              // PE32+ with DIR64 relocations, or PE32 with HIGHLOW
  bool stringTable;       // a stripped build's string table (0 symbols, long names)
  bool certificate;       // a signed file's certificate at the end
};

constexpr std::uint32_t FileAlignment = 0x200;

// An image with code and read-only data holding absolute addresses (some
// whose low 16 bits are near their top, so that a shift carries into the
// high half, one past the image, which wraps at the top of the address
// space, one at the very end of the code), writable data, an import
// address table, resources, padding between two sections' raw data, and
// the relocations of all of it.
Bytes BuildFixture(const FixtureKind& kind) {
  const unsigned width = kind.wide ? 8 : 4;
  const std::uint64_t imageBase = kind.wide ? 0x140000000ull : 0x00400000ull;
  struct Plan {
    const char* name;
    std::uint32_t rva, rawAt, rawSize, virtualSize, flags;
  };
  const std::uint32_t code = 0x60000020u, readOnly = 0x40000040u, writable = 0xC0000040u;
  std::vector<Plan> plans = {
      {".text", 0x1000, 0x400, 0x600, 0x5F0, code},
      {kind.stringTable ? "/4" : ".rdata", 0x2000, 0xA00, 0x200, 0x200, readOnly},
      {".data", 0x3000, 0xC00, 0x200, 0x180, writable},
      {".idata", 0x4000, 0xE00, 0x200, 0x200, writable},
      // 0x1000 to 0x1200: padding
      {kind.stringTable ? "/14" : ".rsrc", 0x5000, 0x1200, 0x400, 0x400, writable},
      {".reloc", 0x6000, 0x1600, 0x200, 0x200, 0x42000040u},
      {".bss", 0x7000, 0, 0, 0x100, 0xC0000080u},
  };
  const std::uint32_t fileEnd = 0x1800, sizeOfImage = 0x8000;
  Bytes file(fileEnd, 0);
  // Content: reproducible bytes that are never zero in the code.
  std::uint32_t seed = kind.wide ? 77u : 13u;
  for (const Plan& p : plans) {
    for (std::uint32_t k = 0; k < std::min(p.rawSize, p.virtualSize); ++k) {
      seed = seed * 1103515245u + 12345u;
      file[p.rawAt + k] = static_cast<std::uint8_t>((seed >> 16) | 1);
    }
  }
  // The absolute addresses, and their relocations.
  std::vector<std::uint32_t> places = {0x1010, 0x1100, 0x1101 + width, 0x1200, 0x15F0 - width,
                                       0x2000, 0x2008 + width, 0x3010};
  const std::uint64_t targets[] = {0x1000, 0xFFF0, 0xFFFC, 0x1FFF0, 0x2004, 0x5000, 0xFFFE, 0x3000};
  for (std::size_t i = 0; i < places.size(); ++i) {
    std::uint64_t value = imageBase + targets[i];
    if (kind.wide && i == 1) value = imageBase + 0xFFFFFFF0ull;  // across 4 GiB
    const std::uint32_t rva = places[i];
    for (const Plan& p : plans) {
      if (rva >= p.rva && rva < p.rva + p.virtualSize) {
        for (unsigned b = 0; b < width; ++b) {
          file[p.rawAt + (rva - p.rva) + b] = static_cast<std::uint8_t>(value >> (8 * b));
        }
      }
    }
  }
  // One block per page, an absolute (padding) entry at the end of each.
  const std::uint32_t relocAt = 0x1600;
  std::uint32_t relocSize = 0;
  const unsigned type = kind.wide ? 10 : 3;
  for (std::uint32_t page : {0x1000u, 0x2000u, 0x3000u}) {
    std::vector<std::uint16_t> entries;
    for (std::uint32_t rva : places) {
      if ((rva & ~0xFFFu) == page) {
        entries.push_back(static_cast<std::uint16_t>(type << 12 | (rva & 0xFFF)));
      }
    }
    if (entries.size() % 2 != 0) entries.push_back(0);
    const std::uint32_t size = 8 + 2 * static_cast<std::uint32_t>(entries.size());
    Put(file, relocAt + relocSize, page, 4);
    Put(file, relocAt + relocSize + 4, size, 4);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      Put(file, relocAt + relocSize + 8 + 2 * k, entries[k], 2);
    }
    relocSize += size;
  }
  for (std::uint32_t k = relocSize; k < 0x200; ++k) file[relocAt + k] = 0;
  // Headers.
  file[0] = 'M';
  file[1] = 'Z';
  const std::uint32_t nt = 0x80;
  Put(file, 0x3C, nt, 4);
  std::memcpy(&file[nt], "PE\0\0", 4);
  Put(file, nt + 4, kind.wide ? 0x8664 : 0x14C, 2);
  Put(file, nt + 6, plans.size(), 2);
  Put(file, nt + 8, 0x5F3759DF, 4);  // time stamp
  const std::uint32_t optionalSize = kind.wide ? 240 : 224;
  Put(file, nt + 20, optionalSize, 2);
  Put(file, nt + 22, kind.wide ? 0x22 : 0x102, 2);
  const std::uint32_t optional = nt + 24;
  Put(file, optional, kind.wide ? 0x20B : 0x10B, 2);
  Put(file, optional + 16, 0x1010, 4);  // entry point
  Put(file, optional + (kind.wide ? 24 : 28), imageBase, width);
  Put(file, optional + 32, 0x1000, 4);
  Put(file, optional + 36, FileAlignment, 4);
  Put(file, optional + 56, sizeOfImage, 4);
  Put(file, optional + 60, 0x400, 4);
  Put(file, optional + 68, 2, 2);      // GUI
  Put(file, optional + 70, 0x140, 2);  // DYNAMIC_BASE, NX_COMPAT
  const std::uint32_t directories = optional + (kind.wide ? 112 : 96);
  Put(file, directories - 4, 16, 4);
  Put(file, directories + 8 * 2, 0x5000, 4);  // resources
  Put(file, directories + 8 * 2 + 4, 0x400, 4);
  Put(file, directories + 8 * 5, 0x6000, 4);  // base relocations
  Put(file, directories + 8 * 5 + 4, relocSize, 4);
  Put(file, directories + 8 * 12, 0x4000, 4);  // import address table
  Put(file, directories + 8 * 12 + 4, 0x20, 4);
  const std::uint32_t table = optional + optionalSize;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const std::uint32_t at = table + 40 * static_cast<std::uint32_t>(i);
    std::memcpy(&file[at], plans[i].name, std::strlen(plans[i].name));
    Put(file, at + 8, plans[i].virtualSize, 4);
    Put(file, at + 12, plans[i].rva, 4);
    Put(file, at + 16, plans[i].rawSize, 4);
    Put(file, at + 20, plans[i].rawAt, 4);
    Put(file, at + 36, plans[i].flags, 4);
  }
  if (kind.stringTable) {
    // The two long names at 4 and 14, as a stripped build keeps them.
    static const char names[] = ".eh_frame\0.rsrc_long";
    Put(file, nt + 12, fileEnd, 4);
    const std::uint32_t size = 4 + sizeof names;
    file.resize(fileEnd + size);
    Put(file, fileEnd, size, 4);
    std::memcpy(&file[fileEnd + 4], names, sizeof names);
  }
  if (kind.certificate) {
    const std::uint32_t at = static_cast<std::uint32_t>((file.size() + 7) & ~std::size_t{7});
    const std::uint32_t size = 0x48;
    file.resize(at, 0);  // the certificate starts 8-byte aligned
    file.resize(at + size, 0x3C);
    Put(file, directories + 8 * 4, at, 4);
    Put(file, directories + 8 * 4 + 4, size, 4);
  }
  return file;
}

// --- the differences that must be refused ------------------------------------

struct Difference {
  const char* what;
  // Makes the other file from the mapped one; false when the image has no
  // such place (the case does not apply).
  std::function<bool(const Layout&, Bytes&)> make;
};

bool Flip(Bytes& file, std::size_t at) {
  if (at == 0 || at >= file.size()) return false;
  file[at] ^= 0x40;
  return true;
}

bool Relocated(const Layout& l, std::uint32_t rva) {
  return std::any_of(l.relocations.begin(), l.relocations.end(), [rva](const Relocation& r) {
    return rva >= r.rva && rva < r.rva + r.width;
  });
}

// A relocated place in a section that the check compares (read-only).
const Relocation* ComparedRelocation(const Layout& l) {
  for (const Relocation& r : l.relocations) {
    for (const Section& s : l.sections) {
      if (r.rva >= s.rva && r.rva + r.width <= s.rva + s.Mapped() && (s.flags & 0x80000000u) == 0) {
        return &r;
      }
    }
  }
  return nullptr;
}

std::vector<Difference> Differences() {
  return {
      {"a byte of the code",
       [](const Layout& l, Bytes& f) {
         const Section* text = l.Named(".text");
         if (text == nullptr) return false;
         std::uint32_t rva = text->rva + text->Mapped() / 2;
         while (Relocated(l, rva)) ++rva;
         return Flip(f, l.FileOffset(rva));
       }},
      {"the low byte of a relocated address",
       [](const Layout& l, Bytes& f) {
         const Relocation* r = ComparedRelocation(l);
         return r != nullptr && Flip(f, l.FileOffset(r->rva));
       }},
      {"the high byte of a relocated address",
       [](const Layout& l, Bytes& f) {
         const Relocation* r = ComparedRelocation(l);
         return r != nullptr && Flip(f, l.FileOffset(r->rva + r->width - 1));
       }},
      {"a relocation entry",
       [](const Layout& l, Bytes& f) { return Flip(f, l.FileOffset(l.directory[5][0] + 8)); }},
      {"a byte of the resources",
       [](const Layout& l, Bytes& f) {
         return Flip(f, l.FileOffset(l.directory[2][0] + l.directory[2][1] / 2));
       }},
      {"a byte of the headers (the time stamp)",
       [](const Layout& l, Bytes& f) { return Flip(f, l.nt + 8); }},
      {"the file's ImageBase one 64 KiB step up",
       [](const Layout& l, Bytes& f) {
         Put(f, l.imageBaseAt, l.imageBase + 0x10000, l.wide ? 8 : 4);
         return true;
       }},
      {"padding between the sections not zero",
       [](const Layout& l, Bytes& f) {
         // The first byte after the headers or a section's raw data that no
         // section's raw data holds, before the last raw data's end.
         std::uint64_t end = l.sizeOfHeaders;
         std::vector<std::uint64_t> starts = {l.sizeOfHeaders};
         for (const Section& s : l.sections) {
           if (s.rawSize == 0) continue;
           end = std::max<std::uint64_t>(end, s.rawAt + s.rawSize);
           starts.push_back(s.rawAt + s.rawSize);
         }
         auto held = [&l](std::uint64_t at) {
           return std::any_of(l.sections.begin(), l.sections.end(), [at](const Section& s) {
             return s.rawSize != 0 && at >= s.rawAt && at < s.rawAt + s.rawSize;
           });
         };
         for (std::uint64_t at : starts) {
           if (at < end && !held(at)) return Flip(f, static_cast<std::size_t>(at));
         }
         return false;
       }},
      {"one byte appended", [](const Layout&, Bytes& f) { f.push_back('x'); return true; }},
      {"1 KiB of zeros appended",
       [](const Layout&, Bytes& f) { f.insert(f.end(), 1024, 0); return true; }},
      // (A build with symbols, never shipped, is taken at the size its
      // string table gives: its symbols are not mapped, so nothing tells
      // which of their names are the build's own.)
      {"1021 bytes appended, the string table's size raised to match",
       [](const Layout& l, Bytes& f) {
         if (l.symbols == 0 || l.symbolCount != 0) return false;
         const std::size_t at = l.symbols + 18u * l.symbolCount;
         Put(f, at, Get(f, at, 4) + 1021, 4);
         f.insert(f.end(), 1021, 'A');
         return true;
       }},
      {"a symbol table with no symbols added to a file without one",
       [](const Layout& l, Bytes& f) {
         if (l.symbols != 0 || l.directory[4][1] != 0) return false;
         Put(f, l.nt + 12, f.size(), 4);
         f.insert(f.end(), {4, 0, 0, 0});
         return true;
       }},
      {"the last byte missing", [](const Layout&, Bytes& f) { f.pop_back(); return true; }},
      {"not a program", [](const Layout&, Bytes& f) { f.assign(8192, 'x'); return true; }},
      {"empty", [](const Layout&, Bytes& f) { f.clear(); return true; }},
      {"cut short inside the resources",
       [](const Layout& l, Bytes& f) {
         f.resize(l.FileOffset(l.directory[2][0]) + 5);
         return true;
       }},
  };
}

std::vector<Base> BasesFor(const Layout& l) {
  if (l.wide) {
    return {
        {"the preferred base", l.imageBase, false},
        {"a lower base", 0x10000, true},
        {"a higher base", 0x00007FF712340000ull, true},
        {"a base whose shift carries across the 16-bit halves", l.imageBase + 0x12345, false},
        {"a base below 4 GiB (a shift across the 32-bit halves)", 0xFFFF0000ull, true},
    };
  }
  return {
      {"the preferred base", l.imageBase, false},
      {"a lower base", 0x10000, true},
      {"a higher base", 0x7FF00000ull - (l.sizeOfImage & ~0xFFFFu) - 0x10000, true},
      {"a base whose shift carries across the 16-bit halves", l.imageBase + 0x12345, false},
      // An address past the image's end wraps round.
      {"a base at the top of the address space", 0xFFFF0000ull - (l.sizeOfImage & ~0xFFFFu), true},
  };
}

// The file matches its image at every base, in pieces of every size; each
// difference is refused at every base.
void CheckAtEveryBase(const Bytes& file, const char* what) {
  SCOPED_TRACE(what);
  const Layout layout = Read(file);
  ASSERT_FALSE(layout.relocations.empty()) << "an image without relocations shows nothing";
  // Only the kinds the check takes back out, the one for the image's width.
  EXPECT_EQ(layout.otherRelocations, 0u);
  const unsigned width = layout.wide ? 8 : 4;
  EXPECT_TRUE(std::all_of(layout.relocations.begin(), layout.relocations.end(),
                          [width](const Relocation& r) { return r.width == width; }));
  const std::size_t pieces[] = {file.size(), 509, 4093};
  for (const Base& base : BasesFor(layout)) {
    SCOPED_TRACE(base.what);
    const Bytes image = Map(file, base);
    for (std::size_t piece : pieces) {
      EXPECT_TRUE(Matches(image, base.address, file, piece)) << "pieces of " << piece;
    }
    for (const Difference& d : Differences()) {
      Bytes other = file;
      if (!d.make(layout, other)) continue;
      EXPECT_FALSE(Matches(image, base.address, other, 4093)) << d.what;
      EXPECT_FALSE(Matches(image, base.address, other, other.size() + 1)) << d.what;
    }
  }
}

TEST(ImageMatchAtShiftedBases, FixturesMatchOnlyThemselves) {
  const FixtureKind kinds[] = {
      {"32-bit, HIGHLOW relocations", false, false, false},
      {"64-bit, DIR64 relocations", true, false, false},
      {"32-bit, a stripped build's string table", false, true, false},
      {"64-bit, a stripped build's string table", true, true, false},
      {"32-bit, signed", false, false, true},
      {"32-bit, a string table and signed", false, true, true},
  };
  for (const FixtureKind& kind : kinds) CheckAtEveryBase(BuildFixture(kind), kind.what);
}

// The rule reads the mapped image's headers, so a loader's image that does
// not read as one matches nothing (and is never read outside its bytes).
TEST(ImageMatchAtShiftedBases, ImageThatIsNoPeImageMatchesNothing) {
  const Bytes file = BuildFixture({"32-bit", false, false, false});
  const Layout l = Read(file);
  const Base base{"a lower base", 0x10000, true};
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  } cases[] = {
      {"the new header's offset beyond the image", [](Bytes& i) { Put(i, 0x3C, 0x7FFFFFF0, 4); }},
      {"no PE signature", [&l](Bytes& i) { i[l.nt] = 'X'; }},
      {"an unknown optional header", [&l](Bytes& i) { Put(i, l.nt + 24, 0x107, 2); }},
      {"SizeOfImage beyond the image", [&l](Bytes& i) { Put(i, l.nt + 24 + 56, 0x10000, 4); }},
      {"a section beyond the image",
       [&l](Bytes& i) { Put(i, l.nt + 24 + 224 + 12, 0x7FFFF000, 4); }},
      {"the relocations beyond the image",
       [&l](Bytes& i) { Put(i, l.nt + 24 + 96 + 8 * 5 + 4, 0x10000, 4); }},
      {"a relocation beyond the image",
       [&l](Bytes& i) { Put(i, l.directory[5][0], 0x7FFFF000, 4); }},
      {"no resources", [&l](Bytes& i) { Put(i, l.nt + 24 + 96 + 8 * 2 + 4, 0, 4); }},
      {"too many sections for the headers", [&l](Bytes& i) { Put(i, l.nt + 6, 0xFFFF, 2); }},
  };
  for (const Case& c : cases) {
    Bytes image = Map(file, base);
    c.spoil(image);
    EXPECT_FALSE(Matches(image, base.address, file, file.size())) << c.what;
  }
  EXPECT_FALSE(Matches(Bytes(0x40, 0), base.address, file, file.size()))
      << "too small for a header";
}

#if defined(_WIN32)

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string OwnPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// Real linked images: this program's own file (a build with symbols), and
// the shipped launcher (stripped) when the build names it.
TEST(ImageMatchAtShiftedBases, RealImagesMatchOnlyThemselves) {
  CheckAtEveryBase(ReadFileBytes(OwnPath()), "this test program");
  const char* value = std::getenv("VARDECK_SETUP_EXE");
  if (value != nullptr && *value != '\0') {
    std::string launcher = value;
    if (launcher[0] == '/') {  // a host path: Wine's drive Z:
      launcher = "Z:" + launcher;
      std::replace(launcher.begin(), launcher.end(), '/', '\\');
    }
    const Bytes file = ReadFileBytes(launcher);
    ASSERT_FALSE(file.empty()) << launcher;
    CheckAtEveryBase(file, "the shipped launcher");
  }
}

// The copy check itself (CopyLauncherFile) on a module that Wine's loader
// really relocated: its copy is the file byte for byte, and every
// difference is refused.
TEST(ImageMatchAtShiftedBases, ModuleTheLoaderRelocatedIsCopiedAndItsFakesRefused) {
  std::string dll = OwnPath();
  dll = dll.substr(0, dll.find_last_of('\\') + 1) + "image_match_relocated.dll";
  HMODULE module = LoadLibraryA(dll.c_str());
  ASSERT_NE(module, nullptr) << dll << ": " << GetLastError();
  const Bytes file = ReadFileBytes(dll);
  const Layout layout = Read(file);
  ASSERT_FALSE(layout.relocations.empty());
  ASSERT_NE(reinterpret_cast<std::uintptr_t>(module), layout.imageBase)
      << "the loader gave the module its preferred base: nothing was relocated";
  ASSERT_NE(ComparedRelocation(layout), nullptr);

  ScopedTempFolder folder("vdk-image-match-");
  const std::string copy = folder.Child("copy.dll"), other = folder.Child("other.dll");
  DWORD error = 0;
  ASSERT_TRUE(CopyLauncherFile(module, dll.c_str(), copy.c_str(), error)) << error;
  EXPECT_EQ(ReadFileBytes(copy), file);
  for (const Difference& d : Differences()) {
    Bytes bytes = file;
    if (!d.make(layout, bytes)) continue;
    SCOPED_TRACE(d.what);
    DeleteFileA(copy.c_str());
    std::ofstream(other, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    EXPECT_FALSE(CopyLauncherFile(module, other.c_str(), copy.c_str(), error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_INVALID));
    EXPECT_EQ(GetFileAttributesA(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "the copy stays";
  }
  FreeLibrary(module);
}

#endif

}  // namespace
