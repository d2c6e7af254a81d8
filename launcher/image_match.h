// The check of the launcher's copy against the image the process runs,
// over bytes: the mapped image (wherever the loader put it) on one side,
// the file read piece by piece on the other. Portable: the Windows side
// (run_folder_win32.cpp) only hands it the module and the file's pieces.
//
// The image in memory is the file as the loader mapped it: the headers,
// then every section's raw data at its address. The loader changes only
// two kinds of bytes: the places that the base relocations name (by the
// difference between the address it chose and the file's ImageBase; on
// Windows, which loads the image at a random base, every run), and the
// import address table, which it fills; the program itself changes its
// writable data sections. So every byte of the file is checked against the
// image:
//   - the headers, byte for byte (the ImageBase field is taken from the
//     file, and so checked through every relocated place; the loader may
//     write the base it chose there in memory);
//   - each section's raw data as mapped, with the relocations (HIGHLOW in a
//     32-bit image, DIR64 in a 64-bit one) taken back out of the image's
//     bytes; the import address table and the writable sections that hold
//     neither the resource directory nor the import address table (the
//     program's own data, which it changes as it runs) only as far as their
//     place and size go, which the headers fix;
//   - bytes between the headers and the sections' raw data that belong to
//     none of them (alignment padding) must be zero; a section's raw data
//     past its size in memory is not read back (the loader maps nothing of
//     it; resource editors leave old bytes there);
//   - nothing may follow the last section's raw data but the certificate
//     that the headers name (a signed setup), at its place and of its size,
//     and the COFF symbol table that the headers name. The shipped launcher
//     has none. One with no symbols (what a plain strip leaves) holds only
//     the string table of the long section names: exactly the names that
//     the section headers refer to ("/4"), back to back, nothing after the
//     last name's end. One with symbols (an unstripped build, never
//     shipped) is taken at the size its string table gives.
// A file with other code, other relocations, other resources or bytes
// appended is so refused, at whatever base the image runs.
#ifndef VARDECK_LAUNCHER_IMAGE_MATCH_H
#define VARDECK_LAUNCHER_IMAGE_MATCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

class ImageMatch {
 public:
  // image: the mapped image, imageSize bytes from its first header byte
  // (at least the SizeOfImage its headers give); loadedAt: the address the
  // loader put it at, the one its relocations were applied for. An image
  // whose headers do not read as a PE image within imageSize, or that holds
  // no resource section, matches no file.
  ImageMatch(const std::uint8_t* image, std::size_t imageSize, std::uint64_t loadedAt);

  // The file offset of the 4 bytes that give the size of the COFF string
  // table (which follows the symbol table), or 0 when the image names no
  // symbol table. The caller reads them from the file and hands them to
  // SetStringTableSize before the first piece.
  std::uint64_t StringTableSizeAt() const { return stringTableAt; }
  void SetStringTableSize(std::uint32_t size);

  // Checks the file's bytes [offset, offset + size), read in order from the
  // start; the first piece holds at least the headers' ImageBase field.
  // False at the first byte that is not the image's.
  bool CheckPiece(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);

  // True when the whole file was read and checked.
  bool Complete() const { return valid && checked == expectedSize; }

 private:
  struct Region {
    std::uint64_t fileStart = 0;
    std::uint64_t rawSize = 0;
    std::uint64_t mappedSize = 0;
    std::uint64_t rva = 0;
    bool compared = true;
  };
  struct Relocation {
    std::uint64_t rva;
    unsigned size;  // 4 or 8
  };

  bool ReadHeaders();
  void CollectRelocations(std::uint64_t directoryRva, std::uint64_t directorySize);
  void PlaceCertificate();
  bool ReadFileImageBase(const std::uint8_t* bytes, std::size_t size);
  std::uint8_t FileByteOfImage(std::uint64_t rva, std::size_t& relocationIndex) const;
  bool CheckFrom(std::uint64_t at, const std::uint8_t* bytes, std::size_t size, std::size_t& run);
  bool CheckStringTable(std::uint64_t at, const std::uint8_t* bytes, std::size_t run) const;

  const std::uint8_t* image;
  std::uint64_t imageSize;
  std::uint64_t loadedAt;
  std::uint64_t headersSize = 0;
  std::uint64_t imageBaseOffset = 0;
  unsigned imageBaseWidth = 0;  // 4 or 8
  std::vector<Region> regions;
  std::vector<Relocation> relocations;
  std::uint64_t iatStart = 0;
  std::uint64_t iatEnd = 0;
  std::uint64_t sectionsEnd = 0;
  std::uint64_t certificateAt = 0;  // a file offset, as the headers give it
  std::uint64_t certificateSize = 0;
  std::uint64_t certificateStart = 0;
  std::uint64_t symbolsStart = 0;
  std::uint64_t symbolCount = 0;
  std::uint64_t symbolsEnd = 0;
  std::uint64_t stringTableAt = 0;
  std::uint32_t stringTableSize = 0;
  // The string table's offsets that the section headers' long names
  // ("/<decimal>") refer to, ascending and distinct.
  std::vector<std::uint64_t> longNames;
  std::uint64_t expectedSize = 0;
  std::uint64_t delta = 0;
  std::uint64_t checked = 0;
  bool resourceSectionFound = false;
  bool valid = true;
};

#endif
