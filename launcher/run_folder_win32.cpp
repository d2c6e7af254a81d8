// The system's temporary folder and the resource copy (Windows).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/image_match.h"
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

// The copy check's rule over the running image (image_match.h): the module
// as the loader mapped it, wherever that is.
ImageMatch MatchOfRunningImage(HMODULE module) {
  const auto* image = reinterpret_cast<const std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return ImageMatch(image, nt->OptionalHeader.SizeOfImage,
                    reinterpret_cast<std::uintptr_t>(module));
}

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
    ImageMatch match = MatchOfRunningImage(module);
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
    std::vector<std::uint8_t> piece(CopyPieceSize);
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
