// The copy check's rule over bytes (see image_match.h).
#include "launcher/image_match.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets in the PE headers (the platform's documented layout).
constexpr std::uint64_t DosNewHeader = 0x3C;        // e_lfanew
constexpr std::uint64_t CoffSymbolTable = 4 + 8;    // from the signature
constexpr std::uint64_t CoffSymbolCount = 4 + 12;
constexpr std::uint64_t CoffSectionCount = 4 + 2;
constexpr std::uint64_t CoffOptionalSize = 4 + 16;
constexpr std::uint64_t OptionalHeader = 4 + 20;
constexpr std::uint16_t MagicPe32 = 0x10B, MagicPe32Plus = 0x20B;
constexpr std::uint64_t SectionHeaderSize = 40;
constexpr std::uint64_t SymbolSize = 18;
constexpr unsigned DirectoryResource = 2, DirectorySecurity = 4, DirectoryBaseRelocation = 5,
                   DirectoryIat = 12;
constexpr std::uint32_t SectionWritable = 0x80000000u;
constexpr unsigned RelocationHighLow = 3, RelocationDir64 = 10;

std::uint64_t Get(const std::uint8_t* bytes, unsigned width) {
  std::uint64_t value = 0;
  for (unsigned i = width; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

ImageMatch::ImageMatch(const std::uint8_t* image, std::size_t imageSize, std::uint64_t loadedAt)
    : image(image), imageSize(imageSize), loadedAt(loadedAt) {
  valid = image != nullptr && ReadHeaders();
}

bool ImageMatch::ReadHeaders() {
  // Every read below stays inside the image; a header that points outside
  // it makes the image match nothing.
  auto inside = [this](std::uint64_t at, std::uint64_t size) {
    return at <= imageSize && size <= imageSize - at;
  };
  auto read = [this](std::uint64_t at, unsigned width) { return Get(image + at, width); };
  if (!inside(0, DosNewHeader + 4)) return false;
  const std::uint64_t nt = read(DosNewHeader, 4);
  if (!inside(nt, OptionalHeader + 2) || std::memcmp(image + nt, "PE\0\0", 4) != 0) return false;
  const std::uint64_t optional = nt + OptionalHeader;
  const auto magic = static_cast<std::uint16_t>(read(optional, 2));
  if (magic != MagicPe32 && magic != MagicPe32Plus) return false;
  const bool wide = magic == MagicPe32Plus;
  imageBaseWidth = wide ? 8 : 4;
  imageBaseOffset = optional + (wide ? 24 : 28);
  const std::uint64_t directoriesAt = optional + (wide ? 112 : 96);
  const std::uint64_t directoryCountAt = optional + (wide ? 108 : 92);
  const std::uint64_t optionalSize = read(nt + CoffOptionalSize, 2);
  if (!inside(optional, optionalSize) || directoriesAt > optional + optionalSize) return false;
  headersSize = read(optional + 60, 4);          // SizeOfHeaders
  const std::uint64_t sizeOfImage = read(optional + 56, 4);
  if (sizeOfImage > imageSize || headersSize > sizeOfImage) return false;
  const std::uint64_t directoryCount = std::min<std::uint64_t>(
      read(directoryCountAt, 4), (optional + optionalSize - directoriesAt) / 8);
  auto directory = [&](unsigned index, std::uint64_t& rva, std::uint64_t& size) {
    rva = size = 0;
    if (index >= directoryCount) return;
    rva = read(directoriesAt + 8 * index, 4);
    size = read(directoriesAt + 8 * index + 4, 4);
  };
  std::uint64_t resources = 0, resourcesSize = 0, iat = 0, iatSize = 0;
  directory(DirectoryResource, resources, resourcesSize);
  directory(DirectoryIat, iat, iatSize);
  directory(DirectorySecurity, certificateAt, certificateSize);

  const std::uint64_t sectionCount = read(nt + CoffSectionCount, 2);
  const std::uint64_t sectionsAt = optional + optionalSize;
  if (sectionsAt + sectionCount * SectionHeaderSize > headersSize) return false;
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = sectionsAt + i * SectionHeaderSize;
    const std::uint64_t virtualSize = read(at + 8, 4);
    Region region;
    region.rva = read(at + 12, 4);
    region.rawSize = read(at + 16, 4);
    region.fileStart = read(at + 20, 4);
    region.mappedSize = std::min(virtualSize, region.rawSize);
    const auto characteristics = static_cast<std::uint32_t>(read(at + 36, 4));
    if (!inside(region.rva, region.mappedSize)) return false;
    const std::uint64_t span = std::max(virtualSize, region.rawSize);
    auto holds = [&](std::uint64_t rva, std::uint64_t size) {
      return size != 0 && rva >= region.rva && rva - region.rva < span;
    };
    const bool holdsResources = holds(resources, resourcesSize);
    if (holdsResources) resourceSectionFound = true;
    region.compared =
        (characteristics & SectionWritable) == 0 || holdsResources || holds(iat, iatSize);
    if (region.rawSize != 0) {
      regions.push_back(region);
      sectionsEnd = std::max(sectionsEnd, region.fileStart + region.rawSize);
    }
    // A long name, "/" and the decimal offset of the name in the string
    // table.
    if (image[at] == '/') {
      std::uint64_t offset = 0;
      unsigned digits = 0;
      for (unsigned k = 1; k < 8 && image[at + k] != 0; ++k, ++digits) {
        if (image[at + k] < '0' || image[at + k] > '9') return false;
        offset = offset * 10 + (image[at + k] - '0');
      }
      if (digits == 0 || offset < 4) return false;
      longNames.push_back(offset);
    }
  }
  std::sort(longNames.begin(), longNames.end());
  longNames.erase(std::unique(longNames.begin(), longNames.end()), longNames.end());
  iatStart = iat;
  iatEnd = iat + iatSize;
  expectedSize = std::max(sectionsEnd, headersSize);
  symbolsStart = read(nt + CoffSymbolTable, 4);
  symbolCount = read(nt + CoffSymbolCount, 4);
  if (symbolsStart != 0) {
    if (symbolsStart < expectedSize) return false;
    stringTableAt = symbolsStart + SymbolSize * symbolCount;
  } else if (!longNames.empty()) {
    return false;  // names in a string table that is not there
  }
  if (symbolsStart == 0) PlaceCertificate();
  std::uint64_t relocationsAt = 0, relocationsSize = 0;
  directory(DirectoryBaseRelocation, relocationsAt, relocationsSize);
  if (relocationsSize != 0 && !inside(relocationsAt, relocationsSize)) return false;
  CollectRelocations(relocationsAt, relocationsSize);
  for (const Relocation& r : relocations) {
    if (!inside(r.rva, r.size)) return false;
  }
  return true;
}

void ImageMatch::SetStringTableSize(std::uint32_t size) {
  if (stringTableAt == 0) return;
  if (size < 4) valid = false;
  stringTableSize = size;
  symbolsEnd = stringTableAt + size;
  if (symbolCount == 0) {
    // Only the long section names: the table ends with the last one's end
    // (exactly 4 bytes, its size alone, when no section has a long name).
    if (longNames.empty() ? size != 4 : longNames.back() >= size) valid = false;
  }
  expectedSize = symbolsEnd;
  PlaceCertificate();
}

// The certificate of a signed file follows everything else.
void ImageMatch::PlaceCertificate() {
  if (certificateAt != 0 && certificateSize != 0) {
    certificateStart = certificateAt;  // a file offset
    if (certificateStart >= expectedSize) {
      expectedSize = certificateStart + certificateSize;
    } else {
      valid = false;
    }
  } else {
    certificateStart = expectedSize;
  }
}

void ImageMatch::CollectRelocations(std::uint64_t directoryRva, std::uint64_t directorySize) {
  std::uint64_t at = 0;
  while (at + 8 <= directorySize) {
    const std::uint8_t* block = image + directoryRva + at;
    const std::uint64_t page = Get(block, 4);
    const std::uint64_t blockSize = Get(block + 4, 4);
    if (blockSize < 8 || blockSize > directorySize - at) break;
    const std::uint64_t count = (blockSize - 8) / 2;
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t entry = Get(block + 8 + 2 * k, 2);
      const unsigned type = static_cast<unsigned>(entry >> 12);
      const std::uint64_t rva = page + (entry & 0x0FFFu);
      if (type == RelocationHighLow) relocations.push_back({rva, 4});
      if (type == RelocationDir64) relocations.push_back({rva, 8});
    }
    at += blockSize;
  }
  std::sort(relocations.begin(), relocations.end(),
            [](const Relocation& a, const Relocation& b) { return a.rva < b.rva; });
}

bool ImageMatch::ReadFileImageBase(const std::uint8_t* bytes, std::size_t size) {
  if (imageBaseOffset + imageBaseWidth > size) return false;
  const std::uint64_t value = Get(bytes + imageBaseOffset, imageBaseWidth);
  delta = loadedAt - value;
  return true;
}

// The byte of the image at rva as the file holds it: the relocation taken
// back out where one applies (relocationIndex: the first relocation that
// may cover rva; it only moves forward).
std::uint8_t ImageMatch::FileByteOfImage(std::uint64_t rva, std::size_t& relocationIndex) const {
  while (relocationIndex < relocations.size() &&
         relocations[relocationIndex].rva + relocations[relocationIndex].size <= rva) {
    ++relocationIndex;
  }
  if (delta != 0 && relocationIndex < relocations.size() &&
      relocations[relocationIndex].rva <= rva) {
    const Relocation& r = relocations[relocationIndex];
    const std::uint64_t value = Get(image + r.rva, r.size) - delta;
    return static_cast<std::uint8_t>(value >> (8 * (rva - r.rva)));
  }
  return image[rva];
}

// The string table of a symbol table without symbols, bytes [at, at + run)
// of the file: its size field as given, then the long names back to back,
// each ending in its one zero byte right before the next name (or the
// table's end).
bool ImageMatch::CheckStringTable(std::uint64_t at, const std::uint8_t* bytes,
                                  std::size_t run) const {
  for (std::size_t k = 0; k < run; ++k) {
    const std::uint64_t p = at + k - stringTableAt;  // in the table
    if (p < 4) {
      if (bytes[k] != static_cast<std::uint8_t>(stringTableSize >> (8 * p))) return false;
      continue;
    }
    const bool nameEnd = p + 1 == stringTableSize ||
                         std::binary_search(longNames.begin(), longNames.end(), p + 1);
    if ((bytes[k] == 0) != nameEnd) return false;
  }
  return true;
}

bool ImageMatch::CheckPiece(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  if (!valid || !resourceSectionFound) return false;
  if (stringTableAt != 0 && symbolsEnd == 0) return false;  // size not given
  if (offset != checked) return false;                      // not in order
  if (size > expectedSize || offset > expectedSize - size) return false;  // bytes appended
  if (offset == 0 && !ReadFileImageBase(bytes, size)) return false;
  for (std::size_t i = 0; i < size;) {
    std::size_t run = 0;
    if (!CheckFrom(offset + i, bytes + i, size - i, run)) return false;
    i += run;
  }
  checked = offset + size;
  return true;
}

// Checks bytes from file offset at on, as many as belong to one kind of
// place (at most size); run tells how many were checked.
bool ImageMatch::CheckFrom(std::uint64_t at, const std::uint8_t* bytes, std::size_t size,
                           std::size_t& run) {
  auto upTo = [&](std::uint64_t end) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, end - at));
  };
  if (at < headersSize) {
    run = upTo(headersSize);
    for (std::size_t k = 0; k < run; ++k) {
      const std::uint64_t o = at + k;
      const bool imageBaseField = o >= imageBaseOffset && o < imageBaseOffset + imageBaseWidth;
      if (!imageBaseField && bytes[k] != image[o]) return false;
    }
    return true;
  }
  if (at >= certificateStart) {  // the certificate: not mapped
    run = size;
    return true;
  }
  if (symbolsStart != 0 && at >= symbolsStart && at < symbolsEnd) {  // not mapped either
    run = upTo(symbolsEnd);
    if (symbolCount == 0) return CheckStringTable(at, bytes, run);
    return true;
  }
  // The section whose raw data holds at, or the next one.
  const Region* holder = nullptr;
  std::uint64_t next = certificateStart;
  if (symbolsStart > at && symbolsStart < next) next = symbolsStart;
  for (const Region& region : regions) {
    if (at >= region.fileStart && at < region.fileStart + region.rawSize) holder = &region;
    if (region.fileStart > at && region.fileStart < next) next = region.fileStart;
  }
  if (holder == nullptr) {  // padding between the raw data: zero
    run = upTo(next);
    for (std::size_t k = 0; k < run; ++k) {
      if (bytes[k] != 0) return false;
    }
    return true;
  }
  const std::uint64_t inSection = at - holder->fileStart;
  if (inSection >= holder->mappedSize) {
    // Raw data past the section's size in memory is not the section's: the
    // loader maps no content from there. Tools that rewrite resources
    // (Windows' and Wine's EndUpdateResource) leave old bytes there, so it
    // is not read back; its place and size are the headers'.
    run = upTo(holder->fileStart + holder->rawSize);
    return true;
  }
  run = upTo(holder->fileStart + holder->mappedSize);
  if (!holder->compared) return true;
  const std::uint64_t rva = holder->rva + inSection;
  // Where no relocation falls, a plain comparison does.
  std::size_t index = static_cast<std::size_t>(
      std::lower_bound(relocations.begin(), relocations.end(), rva,
                       [](const Relocation& r, std::uint64_t v) { return r.rva + r.size <= v; }) -
      relocations.begin());
  const bool noRelocation =
      delta == 0 || index == relocations.size() || relocations[index].rva >= rva + run;
  const bool noIat = iatEnd <= rva || iatStart >= rva + run;
  if (noRelocation && noIat) return std::memcmp(bytes, image + rva, run) == 0;
  for (std::size_t k = 0; k < run; ++k) {
    const std::uint64_t r = rva + k;
    if (r >= iatStart && r < iatEnd) continue;
    if (bytes[k] != FileByteOfImage(r, index)) return false;
  }
  return true;
}
