#include "tests/launcher/e2e_launchers_win32.h"

#include <gtest/gtest.h>

#include "harness/file_contents_win32.h"
#include "platform/rv_windows.h"
#include "tests/archive/archive_builder.h"
#include "vdarc/pe_image.h"

namespace e2e {

namespace {

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Whether a resource is the launcher's archive `archive` (type "VDArc" in
// any case, as the launcher finds it).
bool IsArchive(const PeResourceId& type, const PeResourceId& name, const char* archive) {
  return IsTextIgnoringCase(type, "VDARC") && name == PeResourceId::Text(archive);
}

}  // namespace

std::string SetupPath(const char* name) {
  const std::string folder = ProgramPathFrom("VARDECK_E2E_SETUPS");
  if (folder.empty()) {
    ADD_FAILURE() << "VARDECK_E2E_SETUPS is not set";
    return std::string();
  }
  const std::string path = folder + "\\" + name + "\\VardeckSetup.exe";
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ADD_FAILURE() << "no setup " << path;
    return std::string();
  }
  return path;
}

// The folder must end in a separator, since the file name is simply appended. DamagedLauncher uses
// the same name, so two launchers made in one folder share a path.
std::string LauncherWithArchive(const std::string& folder, const char* archive,
                                const std::vector<std::uint8_t>& bytes, const std::string& launcher) {
  const std::string copy = folder + "VardeckSetup.exe";
  try {
    const std::vector<std::uint8_t> image = FileBytes(launcher);
    std::vector<PeResource> resources = ReadPeResources(image);
    bool replaced = false;
    // The loop goes on after a match, so entries with the same type and name all get the new
    // bytes. The others stay in the list with their data as read.
    for (PeResource& resource : resources) {
      if (IsArchive(resource.type, resource.name, archive)) {
        resource.data = bytes;
        replaced = true;
      }
    }
    // Without this check an unchanged copy would be written and the test would run against the
    // original archive.
    if (!replaced) {
      ADD_FAILURE() << launcher << " has no archive " << archive;
      return std::string();
    }
    if (!WriteBytes(copy, ReplacePeResources(image, resources))) {
      ADD_FAILURE() << "cannot write " << copy;
      return std::string();
    }
  } catch (const PeFormatError& e) {
    ADD_FAILURE() << launcher << ": " << e.what();
    return std::string();
  }
  return copy;
}

namespace {

// Where the data of archive `archive` lie in image, found by vdarc's PE
// reader. False, with the reason added to the test's failures, when there
// is none.
bool FindArchive(const std::vector<std::uint8_t>& image, const std::string& launcher,
                 const char* archive, std::size_t& at, std::size_t& size) {
  try {
    for (const PeResourcePlace& place : FindPeResources(image)) {
      if (!IsArchive(place.type, place.name, archive)) continue;
      at = place.fileOffset;
      size = place.size;
      return true;
    }
  } catch (const PeFormatError& e) {
    ADD_FAILURE() << launcher << ": " << e.what();
    return false;
  }
  ADD_FAILURE() << launcher << " has no archive " << archive;
  return false;
}

}  // namespace

std::string DamagedLauncher(const std::string& folder, const char* archive, std::size_t offset,
                            const std::string& launcher) {
  const std::string copy = folder + "VardeckSetup.exe";
  std::vector<std::uint8_t> image = FileBytes(launcher);
  std::size_t at = 0, size = 0;
  if (!FindArchive(image, launcher, archive, at, size)) return std::string();
  // For an archive of 10 bytes, offset 9 is the last accepted; 10 would change a byte beyond the
  // archive's data.
  if (offset >= size) {
    ADD_FAILURE() << "archive " << archive << " has only " << size << " bytes";
    return std::string();
  }
  // Xor with a nonzero value changes any byte, such as 0x00 to 0x55 or 0x55 to 0x00.
  image[at + offset] ^= 0x55;
  if (!WriteBytes(copy, image)) {
    ADD_FAILURE() << "cannot write " << copy;
    return std::string();
  }
  return copy;
}

std::vector<std::uint8_t> ArchiveOfLauncher(const char* archive, const std::string& launcher) {
  std::vector<std::uint8_t> bytes;
  // Loading as a data file runs none of the launcher's code. A failed load gives the same empty
  // result as a missing archive, with no test failure added here.
  HMODULE image = LoadLibraryExA(launcher.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) return bytes;
  HRSRC resource = FindResourceA(image, archive, "VDARC");
  if (resource != nullptr) {
    const std::uint8_t* data =
        static_cast<const std::uint8_t*>(LockResource(LoadResource(image, resource)));
    // The bytes are copied out before FreeLibrary, because the pointer refers to the mapped image.
    if (data) bytes.assign(data, data + SizeofResource(image, resource));
  }
  FreeLibrary(image);
  return bytes;
}

std::vector<std::uint8_t> ArchiveOfEmptyFiles(const std::vector<std::string>& names) {
  ArchiveBuilder builder;
  for (const std::string& name : names) builder.Add(name, "");
  return builder.Build();
}

}  // namespace e2e
