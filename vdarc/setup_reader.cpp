// The archives of a finished setup; see setup_reader.h.
#include "vdarc/setup_reader.h"

#include "archive/payload_layout.h"
#include "vdarc/pe_image.h"

// Tells a Windows executable by its first two bytes, and lists a setup's archives by filtering its
// PE resources by type.
bool LooksLikeWindowsExecutable(const std::vector<std::uint8_t>& file) {
  return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
}

std::vector<SetupArchive> ReadSetupArchives(const std::vector<std::uint8_t>& image) {
  std::vector<SetupArchive> archives;
  for (const PeResourcePlace& place : FindPeResources(image)) {
    if (!IsTextIgnoringCase(place.type, ArchiveResourceType)) continue;
    // Only the offset and size are recorded, so callers still need image to reach the bytes.
    archives.push_back(SetupArchive{place.name.Describe(), place.type.Describe(),
                                    place.language.Describe(), place.fileOffset, place.size});
  }
  return archives;
}
