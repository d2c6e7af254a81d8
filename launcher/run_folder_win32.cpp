// The system's temporary folder and the resource copy (Windows).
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

// What of the file must equal the running image: its section table and
// resource directory entry (found in the file's first piece), and the file
// range that holds the resource section, with the image address it is
// mapped to.
class ImageMatch {
 public:
  explicit ImageMatch(HMODULE module) : base(reinterpret_cast<const BYTE*>(module)) {}

  // Checks the file's headers in its first bytes against the image's. False
  // when they differ or do not fit in those bytes.
  bool CheckHeaders(const BYTE* file, std::size_t size) {
    const auto* imageDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* image = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + imageDos->e_lfanew);
    const std::size_t sections = image->FileHeader.NumberOfSections;
    const IMAGE_DATA_DIRECTORY resources =
        image->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    if (resources.Size == 0) return false;
    if (size < sizeof(IMAGE_DOS_HEADER)) return false;
    const auto* fileDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file);
    if (fileDos->e_magic != IMAGE_DOS_SIGNATURE || fileDos->e_lfanew != imageDos->e_lfanew) {
      return false;
    }
    const std::size_t ntOffset = static_cast<std::size_t>(imageDos->e_lfanew);
    const std::size_t tableOffset = ntOffset + offsetof(IMAGE_NT_HEADERS, OptionalHeader) +
                                    image->FileHeader.SizeOfOptionalHeader;
    const std::size_t tableSize = sections * sizeof(IMAGE_SECTION_HEADER);
    if (tableOffset + tableSize > size) return false;
    const auto* fileNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(file + ntOffset);
    if (fileNt->Signature != IMAGE_NT_SIGNATURE ||
        std::memcmp(&fileNt->FileHeader, &image->FileHeader, sizeof image->FileHeader) != 0) {
      return false;
    }
    const IMAGE_DATA_DIRECTORY& fileResources =
        fileNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    if (fileResources.VirtualAddress != resources.VirtualAddress ||
        fileResources.Size != resources.Size) {
      return false;
    }
    const auto* table = reinterpret_cast<const IMAGE_SECTION_HEADER*>(base + tableOffset);
    if (std::memcmp(file + tableOffset, table, tableSize) != 0) return false;
    for (std::size_t i = 0; i < sections; ++i) {
      const IMAGE_SECTION_HEADER& section = table[i];
      const DWORD mapped = section.Misc.VirtualSize < section.SizeOfRawData
                               ? section.Misc.VirtualSize
                               : section.SizeOfRawData;
      if (resources.VirtualAddress >= section.VirtualAddress &&
          resources.VirtualAddress - section.VirtualAddress < mapped) {
        fileStart = section.PointerToRawData;
        fileEnd = fileStart + mapped;
        imageStart = base + section.VirtualAddress;
        return fileEnd > fileStart;
      }
    }
    return false;
  }

  // Compares the file's bytes [offset, offset + size) with the image where
  // they overlap the resource section.
  bool CheckPiece(std::uint64_t offset, const BYTE* bytes, std::size_t size) {
    const std::uint64_t from = offset > fileStart ? offset : fileStart;
    const std::uint64_t end = offset + size;
    const std::uint64_t to = end < fileEnd ? end : fileEnd;
    if (from >= to) return true;
    const bool same = std::memcmp(bytes + (from - offset), imageStart + (from - fileStart),
                                  static_cast<std::size_t>(to - from)) == 0;
    if (same) compared += to - from;
    return same;
  }

  // True when the whole resource section was compared.
  bool Complete() const { return fileEnd > fileStart && compared == fileEnd - fileStart; }

 private:
  const BYTE* base;
  std::uint64_t fileStart = 0;
  std::uint64_t fileEnd = 0;
  const BYTE* imageStart = nullptr;
  std::uint64_t compared = 0;
};

}  // namespace

bool CopyLauncherFile(HMODULE module, const char* executablePath, const char* copyPath,
                      DWORD& error) {
  error = ERROR_SUCCESS;
  // Reading is shared; writing and deletion (which renaming needs) are not.
  const ScopedHandle source(CreateFileA(executablePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source.IsValid()) {
    error = GetLastError();
    return false;
  }
  ScopedHandle copy(CreateFileA(copyPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!copy.IsValid()) {
    error = GetLastError();
    return false;
  }
  bool copied = false;
  {
    ImageMatch match(module);
    std::vector<BYTE> piece(CopyPieceSize);
    std::uint64_t offset = 0;
    bool ok = true;
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(source.Get(), piece.data(), CopyPieceSize, &got, nullptr)) {
        error = GetLastError();
        ok = false;
        break;
      }
      if (got == 0) break;
      if ((offset == 0 && !match.CheckHeaders(piece.data(), got)) ||
          !match.CheckPiece(offset, piece.data(), got)) {
        error = ERROR_FILE_INVALID;
        ok = false;
        break;
      }
      DWORD written = 0;
      if (!WriteFile(copy.Get(), piece.data(), got, &written, nullptr)) {
        error = GetLastError();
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
      error = ERROR_FILE_INVALID;  // ends before the resource section does
      ok = false;
    }
    copied = ok;
  }
  if (!copy.Close() && copied) {
    error = GetLastError();
    copied = false;
  }
  if (!copied) DeleteFileA(copyPath);
  return copied;
}
