// The system's temporary folder and the resource copy (Windows).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "launcher/run_folder.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

bool SystemTemporaryFolder(char (&folder)[260]) {
  static const char temp[] = "Temp\\";
  const UINT length = GetSystemWindowsDirectoryA(folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return false;
  std::size_t end = length;
  if (folder[end - 1] != '\\') folder[end++] = '\\';
  if (end + sizeof temp > sizeof folder) return false;
  std::memcpy(folder + end, temp, sizeof temp);
  return true;
}

namespace {

// What the running image says each byte of its file must be. The image in
// memory is the file as the loader mapped it: the headers, then every
// section's raw data at its address. The loader changes only two kinds of
// bytes: the places that the base relocations name (by the difference
// between the address it chose and the file's ImageBase), and the import
// address table, which it fills; the program itself changes its writable
// data sections. So every byte of the file is checked against the image:
//   - the headers, byte for byte (the ImageBase field is taken from the
//     file, and so checked through every relocated place);
//   - each section's raw data as mapped, with the relocations taken back
//     out of the image's bytes; the import address table and the writable
//     sections that hold neither the resource directory nor the import
//     address table (the program's own data, which it changes as it runs)
//     only as far as their place and size go, which the headers fix;
//   - bytes between the headers and the sections' raw data that belong to
//     none of them (alignment padding) must be zero; a section's raw data
//     past its size in memory is not read back (see CheckFrom);
//   - nothing may follow the last section's raw data but the certificate
//     that the headers name (a signed setup), at its place and of its size.
// A file with other code, other relocations, other resources or bytes
// appended is so refused, whatever its name, also when the running image
// was renamed away and another file put under its name.
class ImageMatch {
 public:
  explicit ImageMatch(HMODULE module) : base(reinterpret_cast<const BYTE*>(module)) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    headersSize = nt->OptionalHeader.SizeOfHeaders;
    imageBaseOffset = static_cast<std::uint64_t>(dos->e_lfanew) +
                      offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                      offsetof(IMAGE_OPTIONAL_HEADER, ImageBase);
    const IMAGE_DATA_DIRECTORY* directories = nt->OptionalHeader.DataDirectory;
    const IMAGE_DATA_DIRECTORY& resources = directories[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    const IMAGE_DATA_DIRECTORY& iat = directories[IMAGE_DIRECTORY_ENTRY_IAT];
    const auto* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      Region region;
      region.fileStart = section->PointerToRawData;
      region.rawSize = section->SizeOfRawData;
      region.mappedSize = section->Misc.VirtualSize < section->SizeOfRawData
                              ? section->Misc.VirtualSize
                              : section->SizeOfRawData;
      region.rva = section->VirtualAddress;
      const bool holdsResources = resources.Size != 0 && Inside(resources.VirtualAddress, *section);
      const bool holdsIat = iat.Size != 0 && Inside(iat.VirtualAddress, *section);
      if (holdsResources) resourceSectionFound = true;
      region.compared = (section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0 || holdsResources ||
                        holdsIat;
      if (region.rawSize != 0) {
        regions.push_back(region);
        const std::uint64_t end = region.fileStart + region.rawSize;
        if (end > sectionsEnd) sectionsEnd = end;
      }
    }
    iatStart = iat.VirtualAddress;
    iatEnd = iat.VirtualAddress + static_cast<std::uint64_t>(iat.Size);
    expectedSize = sectionsEnd < headersSize ? headersSize : sectionsEnd;
    symbolsStart = nt->FileHeader.PointerToSymbolTable;
    if (symbolsStart != 0) {
      if (symbolsStart < expectedSize) valid = false;
      stringTableAt = symbolsStart + 18ull * nt->FileHeader.NumberOfSymbols;
    }
    certificate = directories[IMAGE_DIRECTORY_ENTRY_SECURITY];
    if (symbolsStart == 0) PlaceCertificate();
    CollectRelocations();
  }

  // The file offset of the 4 bytes that give the size of the COFF string
  // table (which follows the symbol table of a build that was not
  // stripped), or 0 when the image has no symbol table. The caller reads
  // them from the file and hands them to SetStringTableSize before the
  // first piece.
  std::uint64_t StringTableSizeAt() const { return stringTableAt; }
  void SetStringTableSize(std::uint32_t size) {
    if (size < 4) valid = false;
    symbolsEnd = stringTableAt + size;
    expectedSize = symbolsEnd;
    PlaceCertificate();
  }

  // Checks the file's bytes [offset, offset + size), read in order from the
  // start. False at the first byte that is not the image's.
  bool CheckPiece(std::uint64_t offset, const BYTE* bytes, std::size_t size) {
    if (!valid || !resourceSectionFound) return false;
    if (stringTableAt != 0 && symbolsEnd == 0) return false;  // size not given
    if (offset + size > expectedSize) return false;  // bytes appended
    if (offset == 0 && !ReadFileImageBase(bytes, size)) return false;
    for (std::size_t i = 0; i < size;) {
      const std::uint64_t at = offset + i;
      std::size_t run = 0;
      if (!CheckFrom(at, bytes + i, size - i, run)) return false;
      i += run;
    }
    checked = offset + size;
    return true;
  }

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

  // The certificate of a signed file follows everything else.
  void PlaceCertificate() {
    if (certificate.VirtualAddress != 0 && certificate.Size != 0) {
      certificateStart = certificate.VirtualAddress;  // a file offset
      if (certificateStart >= expectedSize) {
        expectedSize = certificateStart + certificate.Size;
      } else {
        valid = false;
      }
    } else {
      certificateStart = expectedSize;
    }
  }

  static bool Inside(DWORD rva, const IMAGE_SECTION_HEADER& section) {
    const DWORD size = section.Misc.VirtualSize > section.SizeOfRawData ? section.Misc.VirtualSize
                                                                         : section.SizeOfRawData;
    return rva >= section.VirtualAddress && rva - section.VirtualAddress < size;
  }

  void CollectRelocations() {
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    std::uint64_t at = 0;
    while (directory.Size != 0 && at + sizeof(IMAGE_BASE_RELOCATION) <= directory.Size) {
      const auto* block =
          reinterpret_cast<const IMAGE_BASE_RELOCATION*>(base + directory.VirtualAddress + at);
      if (block->SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION) ||
          at + block->SizeOfBlock > directory.Size) {
        break;
      }
      const auto* entries = reinterpret_cast<const WORD*>(block + 1);
      const std::size_t count = (block->SizeOfBlock - sizeof(IMAGE_BASE_RELOCATION)) / sizeof(WORD);
      for (std::size_t k = 0; k < count; ++k) {
        const unsigned type = entries[k] >> 12;
        const std::uint64_t rva = block->VirtualAddress + (entries[k] & 0x0FFFu);
        if (type == IMAGE_REL_BASED_HIGHLOW) relocations.push_back({rva, 4});
        if (type == IMAGE_REL_BASED_DIR64) relocations.push_back({rva, 8});
      }
      at += block->SizeOfBlock;
    }
    std::sort(relocations.begin(), relocations.end(),
              [](const Relocation& a, const Relocation& b) { return a.rva < b.rva; });
  }

  bool ReadFileImageBase(const BYTE* bytes, std::size_t size) {
    const std::size_t width = sizeof(nt->OptionalHeader.ImageBase);
    if (imageBaseOffset + width > size) return false;
    std::uint64_t value = 0;
    std::memcpy(&value, bytes + imageBaseOffset, width);
    const auto actual = reinterpret_cast<std::uintptr_t>(base);
    delta = static_cast<std::uint64_t>(actual) - value;
    return true;
  }

  // The byte of the image at rva as the file holds it: the relocation
  // taken back out where one applies.
  BYTE FileByteOfImage(std::uint64_t rva, std::size_t& relocationIndex) const {
    while (relocationIndex < relocations.size() &&
           relocations[relocationIndex].rva + relocations[relocationIndex].size <= rva) {
      ++relocationIndex;
    }
    if (delta != 0 && relocationIndex < relocations.size() &&
        relocations[relocationIndex].rva <= rva) {
      const Relocation& r = relocations[relocationIndex];
      std::uint64_t value = 0;
      std::memcpy(&value, base + r.rva, r.size);
      value -= delta;
      BYTE unrelocated[8];
      std::memcpy(unrelocated, &value, sizeof unrelocated);
      return unrelocated[rva - r.rva];
    }
    return base[rva];
  }

  // Checks bytes from file offset at on, as many as belong to one kind of
  // place (at most size); run tells how many were checked.
  bool CheckFrom(std::uint64_t at, const BYTE* bytes, std::size_t size, std::size_t& run) {
    if (at < headersSize) {
      run = static_cast<std::size_t>(std::min<std::uint64_t>(size, headersSize - at));
      for (std::size_t k = 0; k < run; ++k) {
        const std::uint64_t o = at + k;
        const bool imageBaseField =
            o >= imageBaseOffset && o < imageBaseOffset + sizeof(nt->OptionalHeader.ImageBase);
        if (!imageBaseField && bytes[k] != base[o]) return false;
      }
      return true;
    }
    if (at >= certificateStart) {  // the certificate: not mapped
      run = size;
      return true;
    }
    if (symbolsStart != 0 && at >= symbolsStart && at < symbolsEnd) {  // not mapped either
      run = static_cast<std::size_t>(std::min<std::uint64_t>(size, symbolsEnd - at));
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
      run = static_cast<std::size_t>(std::min<std::uint64_t>(size, next - at));
      for (std::size_t k = 0; k < run; ++k) {
        if (bytes[k] != 0) return false;
      }
      return true;
    }
    const std::uint64_t inSection = at - holder->fileStart;
    if (inSection >= holder->mappedSize) {
      // Raw data past the section's size in memory is not the section's:
      // the loader maps no content from there. Tools that rewrite
      // resources (Windows' and Wine's EndUpdateResource) leave old bytes
      // there, so it is not read back; its place and size are the headers'.
      run = static_cast<std::size_t>(std::min<std::uint64_t>(size, holder->rawSize - inSection));
      return true;
    }
    run = static_cast<std::size_t>(std::min<std::uint64_t>(size, holder->mappedSize - inSection));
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
    if (noRelocation && noIat) return std::memcmp(bytes, base + rva, run) == 0;
    for (std::size_t k = 0; k < run; ++k) {
      const std::uint64_t r = rva + k;
      if (r >= iatStart && r < iatEnd) continue;
      if (bytes[k] != FileByteOfImage(r, index)) return false;
    }
    return true;
  }

  const BYTE* base;
  const IMAGE_NT_HEADERS* nt = nullptr;
  std::uint64_t headersSize = 0;
  std::uint64_t imageBaseOffset = 0;
  std::vector<Region> regions;
  std::vector<Relocation> relocations;
  std::uint64_t iatStart = 0;
  std::uint64_t iatEnd = 0;
  std::uint64_t sectionsEnd = 0;
  IMAGE_DATA_DIRECTORY certificate = {};
  std::uint64_t certificateStart = 0;
  std::uint64_t symbolsStart = 0;
  std::uint64_t symbolsEnd = 0;
  std::uint64_t stringTableAt = 0;
  std::uint64_t expectedSize = 0;
  std::uint64_t delta = 0;
  std::uint64_t checked = 0;
  bool resourceSectionFound = false;
  bool valid = true;
};

}  // namespace

bool CopyLauncherFile(HMODULE module, const char* executablePath, const char* copyPath,
                      DWORD& error) {
  ScopedHandle copy;
  return CopyLauncherFile(module, executablePath, copyPath, copy, nullptr, nullptr, error);
}

bool CopyLauncherFile(HMODULE module, const char* executablePath, const char* copyPath,
                      ScopedHandle& copy, void (*betweenPieces)(void* context), void* context,
                      DWORD& error) {
  error = ERROR_SUCCESS;
  // Reading is shared; writing and deletion (which renaming needs) are not:
  // a file that someone holds open for writing is refused (the open fails),
  // and nobody can change or rename it during the copy.
  const ScopedHandle source(CreateFileA(executablePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source.IsValid()) {
    error = GetLastError();
    return false;
  }
  copy = ScopedHandle(CreateFileA(copyPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!copy.IsValid()) {
    error = GetLastError();
    return false;
  }
  bool copied = false;
  {
    ImageMatch match(module);
    if (match.StringTableSizeAt() != 0) {
      // Read ahead, then back to the start.
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(match.StringTableSizeAt());
      std::uint32_t size = 0;
      DWORD got = 0;
      LARGE_INTEGER start = {};
      if (SetFilePointerEx(source.Get(), at, nullptr, FILE_BEGIN) &&
          ReadFile(source.Get(), &size, sizeof size, &got, nullptr) && got == sizeof size) {
        match.SetStringTableSize(size);
      }
      if (!SetFilePointerEx(source.Get(), start, nullptr, FILE_BEGIN)) {
        error = GetLastError();
        copy.Close();
        DeleteFileA(copyPath);
        return false;
      }
    }
    std::vector<BYTE> piece(CopyPieceSize);
    std::uint64_t offset = 0;
    bool ok = true;
    for (;;) {
      // Raises what betweenPieces raises (the run is abandoned): the caller
      // holds the copy's handle and undoes it.
      if (betweenPieces) betweenPieces(context);
      DWORD got = 0;
      if (!ReadFile(source.Get(), piece.data(), CopyPieceSize, &got, nullptr)) {
        error = GetLastError();
        ok = false;
        break;
      }
      if (got == 0) break;
      if (!match.CheckPiece(offset, piece.data(), got)) {
        error = ERROR_FILE_INVALID;
        ok = false;
        break;
      }
      DWORD written = 0;
      if (!copy.IsValid() || !WriteFile(copy.Get(), piece.data(), got, &written, nullptr)) {
        error = copy.IsValid() ? GetLastError() : ERROR_INVALID_HANDLE;
        ok = false;
        break;
      }
      if (written != got) {  // a short write: the drive is full
        error = ERROR_DISK_FULL;
        ok = false;
        break;
      }
      offset += got;
    }
    if (ok && !match.Complete()) {
      error = ERROR_FILE_INVALID;  // ends before the image does
      ok = false;
    }
    copied = ok;
  }
  const bool wasOpen = copy.IsValid();
  if (wasOpen && !copy.Close() && copied) {
    error = GetLastError();
    copied = false;
  }
  if (!copied && wasOpen) DeleteFileA(copyPath);
  return copied;
}
