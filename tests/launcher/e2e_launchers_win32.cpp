#include "tests/launcher/e2e_launchers_win32.h"

#include <cstring>

#include "harness/file_contents_win32.h"
#include "platform/rv_windows.h"
#include "tests/archive/archive_builder.h"

namespace e2e {

namespace {

// Wine's EndUpdateResourceA moves the sections that follow the resources
// and what follows them (the COFF string table that holds the long section
// names, which strip keeps), but leaves the header's pointer to that table
// where it was, inside a section or past the table: the launcher would
// refuse such a file as not its image. The pointer is set to where the
// table now is.
bool RepairedSymbolPointer(const std::string& path) {
  std::string image = ReadWholeFile(path);
  if (image.size() < sizeof(IMAGE_DOS_HEADER)) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  if (static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > image.size()) {
    return false;
  }
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(&image[dos->e_lfanew]);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  DWORD end = 0;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (section->SizeOfRawData != 0 && section->PointerToRawData + section->SizeOfRawData > end) {
      end = section->PointerToRawData + section->SizeOfRawData;
    }
  }
  // The table follows the last section's raw data, whether the sections
  // grew (the pointer now lies inside one) or shrank (it lies past it).
  if (nt->FileHeader.PointerToSymbolTable == 0 || nt->FileHeader.PointerToSymbolTable == end ||
      image.size() <= end) {
    return true;
  }
  nt->FileHeader.PointerToSymbolTable = end;
  return WriteWholeFile(path, image);
}

}  // namespace

std::string PatchedLauncher(const std::string& folder, const char* archive,
                            const std::vector<std::uint8_t>& bytes, const std::string& launcher) {
  const std::string copy = folder + "VardeckSetup.exe";
  if (!CopyFileA(launcher.c_str(), copy.c_str(), FALSE)) return std::string();
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  if (update == nullptr) return std::string();
  std::vector<std::uint8_t> data = bytes;
  const BOOL changed = UpdateResourceA(update, "VDARC", archive, 1031, data.data(),
                                       static_cast<DWORD>(data.size()));
  if (!EndUpdateResourceA(update, !changed) || !changed) return std::string();
  return RepairedSymbolPointer(copy) ? copy : std::string();
}

std::vector<std::uint8_t> ArchiveOfLauncher(const char* archive, const std::string& launcher) {
  std::vector<std::uint8_t> bytes;
  HMODULE image = LoadLibraryExA(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) return bytes;
  HRSRC resource = FindResourceA(image, archive, "VDARC");
  if (resource != nullptr) {
    const std::uint8_t* data =
        static_cast<const std::uint8_t*>(LockResource(LoadResource(image, resource)));
    if (data) bytes.assign(data, data + SizeofResource(image, resource));
  }
  FreeLibrary(image);
  return bytes;
}

std::string LauncherWithoutArchive(const std::string& folder, const char* archive,
                                   const char* other) {
  std::string image = ReadWholeFile(LauncherPath());
  std::string name(1, static_cast<char>(std::strlen(archive)));
  name += '\0';
  for (const char* p = archive; *p; ++p) {
    name += *p;
    name += '\0';
  }
  const std::size_t at = image.find(name);
  if (at == std::string::npos || std::strlen(other) != std::strlen(archive)) return std::string();
  for (std::size_t i = 0; other[i]; ++i) image[at + 2 + 2 * i] = other[i];
  const std::string copy = folder + "VardeckSetup.exe";
  HANDLE file = CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  DWORD written = 0;
  WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr);
  CloseHandle(file);
  return written == image.size() ? copy : std::string();
}

std::vector<std::uint8_t> ArchiveOfEmptyFiles(const std::vector<std::string>& names) {
  ArchiveBuilder builder;
  for (const std::string& name : names) builder.Add(name, "");
  return builder.Build();
}

std::vector<std::uint8_t> ArchiveOfZeroFiles(int count, std::uint32_t size) {
  const std::vector<std::uint8_t> packed = DeflateZeros(size);
  ArchiveBuilder builder;
  for (int i = 0; i < count; ++i) {
    builder.AddRaw("Zeros\\zeros " + std::to_string(i) + ".bin", packed, size);
  }
  return builder.Build();
}

}  // namespace e2e
