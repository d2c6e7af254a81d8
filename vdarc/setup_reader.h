// A finished setup read as a container of archives: the "VDArc" resources
// of a launcher image, found through its PE resource directory
// (vdarc/pe_image.h) without loading it. vdarc list, verify and extract
// read setups through it.
#ifndef VARDECK_VDARC_SETUP_READER_H
#define VARDECK_VDARC_SETUP_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One archive of a setup: the resource that holds it and where its bytes
// lie in the file.
struct SetupArchive {
  std::string name;      // the resource name as stored, e.g. "FUNDA"
  std::string type;      // the resource type as stored, e.g. "VDARC"
  std::string language;  // the language id, e.g. "1031"
  std::size_t offset;    // file offset of the archive's first byte
  std::uint32_t size;    // the resource's size: the archive's
};

// Whether file starts as a Windows executable does ("MZ"). An archive
// starts with its directory offset, so one could too, in theory; the
// caller decides by whether it then reads as a setup.
bool LooksLikeWindowsExecutable(const std::vector<std::uint8_t>& file);

// The archives of the setup image (resources whose type is "VDArc" without
// regard to case), in the order of its resource directory. Signed setups
// are read too. Raises PeFormatError (vdarc/pe_image.h) when image is not
// an x86 or x86-64 executable or its resource directory is damaged; the
// ranges returned always lie inside image.
std::vector<SetupArchive> ReadSetupArchives(const std::vector<std::uint8_t>& image);

#endif
