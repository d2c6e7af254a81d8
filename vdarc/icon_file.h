// Icons: a standard .ico file read into its images, and an icon group of a
// program's resources replaced by them.
//
// An .ico file is a directory (reserved 0, type 1, the image count, then
// 16 bytes per image: width, height, colour count, reserved, planes, bit
// count, size, file offset) followed by the images, each a BITMAPINFOHEADER
// bitmap of twice the icon's height (the colours, then the 1-bit mask) or
// a PNG picture. In a program the images are resources of type RT_ICON
// (3), each under a number of its own, and the group (RT_GROUP_ICON, 14)
// is the same directory with 14-byte entries that end in the image's
// resource number instead of its file offset.
#ifndef VARDECK_VDARC_ICON_FILE_H
#define VARDECK_VDARC_ICON_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "vdarc/pe_image.h"

const std::uint16_t PeTypeIcon = 3;

// One image of an icon, with its directory entry's fields.
struct IconImage {
  std::uint8_t width = 0;   // 0: 256 pixels
  std::uint8_t height = 0;  // 0: 256 pixels
  std::uint8_t colorCount = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::vector<std::uint8_t> data;  // the image's bytes
};

// Reads the images of an .ico file. Returns false with the reason in
// error when file is not a standard icon file: shorter than its directory,
// a reserved field that is not 0, type 2 (a cursor) or another type, no
// images, an image outside the file, images that share or overlap their
// bytes (each is copied, and nothing is copied before this is checked), or
// an image that is neither a PNG
// picture nor a bitmap the platform draws as an icon (header size 40, the
// entry's width, twice its height, 1 plane, 1, 4, 8, 24 or 32 bits per
// pixel, uncompressed, bytes for the colour table, the colours and the
// mask). A PNG picture must have the entry's size. An entry's planes and
// bit count of 0 are filled from the bitmap (a PNG counts as 32 bits).
bool ReadIconFile(const std::vector<std::uint8_t>& file, std::vector<IconImage>& images, std::string& error);

// Replaces icon group `group` in resources with one that holds images: the
// RT_ICON images of the old group go (unless another group names them too)
// and the new ones take the lowest numbers that no remaining RT_ICON image
// has, in the file's order. The group and its images get the old group's
// language (of its first entry in resources, when it has several; all of
// them go). resources must hold the group.
void ReplaceIconGroup(std::vector<PeResource>& resources, std::uint16_t group, const std::vector<IconImage>& images);

// The images that icon group `group` of resources names, in its order, as
// ReadIconFile would read them from an .ico file of them; false with the
// reason in error when the group or one of its images is missing or the
// group is damaged.
bool ReadIconGroup(const std::vector<PeResource>& resources, std::uint16_t group, std::vector<IconImage>& images,
                   std::string& error);

#endif
