// .ico files and icon groups; see icon_file.h.
#include "vdarc/icon_file.h"

#include <algorithm>
#include <set>

#include "string/little_endian.h"

namespace {

// Turns the bytes of an .ico file into checked images, and stores such images in, or reads them
// back from, a PE resource list, where a group directory names its icons by number. Reading a file
// settles the header, the directory's length and the images' places before any image is copied and
// checked. Replacing a group takes out the old directory and the icons that it alone names, then
// adds the new ones under free numbers. File and group entries agree in their first 12 bytes; a
// file entry then holds a 4-byte offset, a group entry a 2-byte icon number, hence 16 and 14
// bytes.
const std::size_t DirectoryHeader = 6, FileEntry = 16, GroupEntry = 14;
const std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The caller makes sure that four bytes exist from at on. The casts come before the shifts, so
// that a high first byte is not shifted into the sign of an int.
std::uint32_t GetBig32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A directory entry has one byte for each side, so 256 is written as 0.
std::uint32_t Pixels(std::uint8_t size) { return size == 0 ? 256 : size; }

// Checks one image's bytes against its entry; fills the entry's planes and
// bit count where they are 0. Returns the reason, or an empty string.
std::string CheckImage(IconImage& image) {
  const std::vector<std::uint8_t>& d = image.data;
  const std::uint32_t width = Pixels(image.width), height = Pixels(image.height);
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  // The length is tested first, since std::equal would otherwise read past the end of a short
  // image.
  if (d.size() >= 8 && std::equal(PngSignature, PngSignature + 8, d.begin())) {
    // The first chunk of a PNG picture is IHDR: width and height, big-endian.
    if (d.size() < 24 || d[12] != 'I' || d[13] != 'H' || d[14] != 'D' || d[15] != 'R') {
      return "a PNG picture without its IHDR header";
    }
    // The 24 bytes tested above are the signature (8), the chunk's length (4), its type (4), the
    // width at 16 and the height at 20. An entry with 0 for both sides thus needs a picture of 256
    // x 256.
    if (GetBig32(d, 16) != width || GetBig32(d, 20) != height) {
      return "a PNG picture of " + std::to_string(GetBig32(d, 16)) + " x " + std::to_string(GetBig32(d, 20)) +
             " pixels where the directory says " + size;
    }
    // Values that the directory does give are kept as they are; the picture's own bit depth is not
    // consulted.
    if (image.planes == 0) image.planes = 1;
    if (image.bitCount == 0) image.bitCount = 32;
    return std::string();
  }
  // This also refuses an image without bytes, and makes the fixed header offsets read below lie
  // inside the data.
  if (d.size() < 40 || ReadLe32(d, 0) != 40) return "neither a PNG picture nor a bitmap with a 40-byte header";
  const std::int32_t w = static_cast<std::int32_t>(ReadLe32(d, 4));
  const std::int32_t h = static_cast<std::int32_t>(ReadLe32(d, 8));
  const std::uint16_t planes = ReadLe16(d, 12), bits = ReadLe16(d, 14);
  const std::uint32_t compression = ReadLe32(d, 16), used = ReadLe32(d, 32);
  // The signs are tested before the casts, so a negative height (rows stored from the top down) is
  // refused instead of wrapping to a large number. An entry of 32 x 32 needs w = 32 and h = 64.
  if (w < 0 || static_cast<std::uint32_t>(w) != width || h < 0 || static_cast<std::uint32_t>(h) != 2 * height) {
    return "a bitmap of " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels where the directory says " + size + " (the bitmap is twice as high: colours and mask)";
  }
  if (planes != 1) return "a bitmap with " + std::to_string(planes) + " planes, not 1";
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return "a bitmap at " + std::to_string(bits) + " bits per pixel, not 1, 4, 8, 24 or 32";
  }
  if (compression != 0) return "a compressed bitmap (compression " + std::to_string(compression) + ")";
  // At 4 bits per pixel at most 16 colours pass; at 24 and 32 bits a table is optional and only
  // counted into the size below.
  if (bits <= 8 && used > (1u << bits)) return "a colour table larger than its bit count allows";
  // A count of 0 means the full table up to 8 bits per pixel (256 colours at 8 bits), and no table
  // above that.
  const std::uint64_t colours = used != 0 ? used : bits <= 8 ? (1u << bits) : 0;
  // Rows are padded to whole 4-byte units: 32 pixels at 4 bits are 128 bits, so 16 bytes; the
  // 1-bit mask row of the same width takes 4.
  const std::uint64_t colourRow = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t maskRow = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
  // For 32 x 32 at 4 bits: 40 + 4 * 16 + (16 + 4) * 32 = 744 bytes. The sum has 64 bits because
  // the colour count comes from the file, and four times a large one would not fit in 32. Bytes
  // beyond the sum are accepted.
  const std::uint64_t needed = 40 + 4 * colours + (colourRow + maskRow) * height;
  if (d.size() < needed) {
    return "a bitmap of " + std::to_string(d.size()) + " bytes where its colours and mask take " +
           std::to_string(needed);
  }
  if (image.planes == 0) image.planes = 1;
  if (image.bitCount == 0) image.bitCount = bits;
  return std::string();
}

// The language is not compared, so the same group number in several languages matches each time.
bool IsGroup(const PeResource& r, std::uint16_t group) {
  return r.type == PeResourceId::Number(PeTypeGroupIcon) && r.name == PeResourceId::Number(group);
}

// The RT_ICON numbers that a group's bytes name (as far as they are whole).
std::vector<std::uint16_t> GroupMembers(const std::vector<std::uint8_t>& g) {
  std::vector<std::uint16_t> ids;
  if (g.size() < DirectoryHeader) return ids;
  const std::uint16_t count = ReadLe16(g, 4);
  // Stops at the last whole entry, whatever the count says: with a count of 3 and 40 bytes, two
  // entries end at 34 and the third would end at 48, so two numbers are returned.
  for (std::size_t i = 0; i < count && DirectoryHeader + GroupEntry * (i + 1) <= g.size(); ++i) {
    ids.push_back(ReadLe16(g, DirectoryHeader + GroupEntry * i + 12));
  }
  return ids;
}

// The fields that an icon file's directory entry and an icon group's entry
// share, from the entry at e: size, colours, planes and bits per pixel.
IconImage EntryFields(const std::vector<std::uint8_t>& b, std::size_t e) {
  // The caller makes sure that the entry's first 8 bytes exist. The byte at e + 3 is passed over,
  // and data stays empty for the caller to fill.
  IconImage image;
  image.width = b[e];
  image.height = b[e + 1];
  image.colorCount = b[e + 2];
  image.planes = ReadLe16(b, e + 4);
  image.bitCount = ReadLe16(b, e + 6);
  return image;
}

// Where an image of an icon file lies: offset and size, by its directory
// entry (image, from 0).
struct Extent {
  std::uint32_t offset, size;
  // Keeps the directory position, which sorting by offset would otherwise lose and which messages
  // need.
  std::size_t image;
};

// How messages name image i of an icon file: "image 2 (32 x 32)".
std::string Which(const std::vector<std::uint8_t>& file, std::size_t i) {
  // Reads the size from the directory itself, so entry i must lie whole within the file; i counts
  // from 0, the message from 1.
  const std::size_t e = DirectoryHeader + FileEntry * i;
  return "image " + std::to_string(i + 1) + " (" + std::to_string(Pixels(file[e])) + " x " +
         std::to_string(Pixels(file[e + 1])) + ")";
}

// The extents of the count images of file's directory, in its order. False
// with a message in error for one beyond the file's end or inside its
// directory.
bool ReadExtents(const std::vector<std::uint8_t>& file, std::size_t count, std::vector<Extent>& extents,
                 std::string& error) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = DirectoryHeader + FileEntry * i;
    const std::uint32_t size = ReadLe32(file, e + 8), offset = ReadLe32(file, e + 12);
    // Subtracting after the offset is known to be inside avoids a sum that could overflow: in a
    // file of 120 bytes, offset 100 leaves 20, so a size of 50 is refused.
    if (offset > file.size() || size > file.size() - offset) {
      error = "not an icon file: " + Which(file, i) + " lies beyond its end";
      return false;
    }
    // With one image the directory ends at 6 + 16 = 22, the lowest offset accepted.
    if (offset < DirectoryHeader + FileEntry * count) {
      error = "not an icon file: " + Which(file, i) + " lies inside its directory";
      return false;
    }
    extents.push_back(Extent{offset, size, i});
  }
  return true;
}

// Refuses images that share or overlap their bytes, checked before any is
// copied: an .ico file never has them, and copying one shared image for
// each of 65,535 entries would take far more memory than the file has
// bytes.
bool RefuseSharedBytes(const std::vector<std::uint8_t>& file, std::vector<Extent> extents, std::string& error) {
  // Sorts its own copy, so the caller still reads the images in directory order. Equal offsets
  // fall back to the directory position, which keeps the message the same from run to run.
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.image < b.image;
  });
  const Extent* reach = nullptr;  // of the images so far, the one that ends last
  for (const Extent& x : extents) {
    if (x.size == 0) continue;  // no bytes to share; refused below as no image
    // Sorted by offset, an image collides with an earlier one exactly when it starts before the
    // furthest end so far: after 100 to 150, a start at 140 is refused and one at 150 passes. The
    // sum is widened so that it cannot wrap.
    if (reach && x.offset < static_cast<std::uint64_t>(reach->offset) + reach->size) {
      const bool same = x.offset == reach->offset && x.size == reach->size;
      // The message names the later directory entry first, whichever of the two starts earlier in
      // the file.
      const std::size_t first = std::min(x.image, reach->image), second = std::max(x.image, reach->image);
      error = "not an icon file: " + Which(file, second) + (same ? " shares its bytes with " : " overlaps ") +
              Which(file, first) + "; each image of an icon file has bytes of its own";
      return false;
    }
    if (!reach || static_cast<std::uint64_t>(x.offset) + x.size > static_cast<std::uint64_t>(reach->offset) + reach->size) {
      reach = &x;
    }
  }
  return true;
}

}  // namespace

// The images are to be used only after true: a failure at a later image leaves the earlier ones in
// the vector.
bool ReadIconFile(const std::vector<std::uint8_t>& file, std::vector<IconImage>& images, std::string& error) {
  images.clear();
  if (file.size() < DirectoryHeader) {
    error = "not an icon file: " + std::to_string(file.size()) + " bytes, shorter than an icon directory";
    return false;
  }
  const std::uint16_t reserved = ReadLe16(file, 0), type = ReadLe16(file, 2), count = ReadLe16(file, 4);
  // Type 2 passes here so that a cursor gets a message of its own below.
  if (reserved != 0 || (type != 1 && type != 2)) {
    error = "not an icon file: it does not start with an icon directory (0, 1)";
    return false;
  }
  if (type == 2) {
    error = "a cursor file, not an icon file";
    return false;
  }
  if (count == 0) {
    error = "an icon file without images";
    return false;
  }
  // Has to come before ReadExtents and Which, which read the entries without a length check. Two
  // images need at least 6 + 32 = 38 bytes.
  if (DirectoryHeader + FileEntry * static_cast<std::size_t>(count) > file.size()) {
    error = "not an icon file: its directory of " + std::to_string(count) + " images reaches beyond its end";
    return false;
  }
  std::vector<Extent> extents;
  if (!ReadExtents(file, count, extents, error) || !RefuseSharedBytes(file, extents, error)) return false;
  for (const Extent& x : extents) {
    IconImage image = EntryFields(file, DirectoryHeader + FileEntry * x.image);
    // The range was checked by ReadExtents. An image of size 0 gives empty data, which CheckImage
    // refuses.
    image.data.assign(file.begin() + x.offset, file.begin() + x.offset + x.size);
    const std::string why = CheckImage(image);
    if (!why.empty()) {
      error = "not an icon file Windows shows: " + Which(file, x.image) + " is " + why;
      return false;
    }
    images.push_back(std::move(image));
  }
  return true;
}

void ReplaceIconGroup(std::vector<PeResource>& resources, std::uint16_t group, const std::vector<IconImage>& images) {
  const auto first = std::find_if(resources.begin(), resources.end(),
                                  [&](const PeResource& r) { return IsGroup(r, group); });
  // Copied now, because the erase below invalidates first. The new directory and its icons take
  // over the language and code page of the first match, or 0 for both when the group is new.
  const PeResourceId language = first != resources.end() ? first->language : PeResourceId::Number(0);
  const std::uint32_t codePage = first != resources.end() ? first->codePage : 0;

  // The old group's images, unless another group names them as well.
  std::set<std::uint16_t> old, kept;
  for (const PeResource& r : resources) {
    if (!(r.type == PeResourceId::Number(PeTypeGroupIcon))) continue;
    // Whole entries of a damaged group still count here, so icons that another group names are
    // kept even if that group is cut short.
    for (const std::uint16_t id : GroupMembers(r.data)) (IsGroup(r, group) ? old : kept).insert(id);
  }
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [&](const PeResource& r) {
                                   // Drops the group in each of its languages. If it names icons
                                   // 1, 2 and 3 and another group names 3, then 1 and 2 go and 3
                                   // stays; icons that no group names stay too.
                                   if (IsGroup(r, group)) return true;
                                   return r.type == PeResourceId::Number(PeTypeIcon) && !r.name.isString &&
                                          old.count(r.name.number) && !kept.count(r.name.number);
                                 }),
                  resources.end());
  // Collected after the erase, so that the numbers just freed can be given out again.
  std::set<std::uint16_t> used;
  for (const PeResource& r : resources) {
    if (r.type == PeResourceId::Number(PeTypeIcon) && !r.name.isString) used.insert(r.name.number);
  }

  PeResource directory;
  directory.type = PeResourceId::Number(PeTypeGroupIcon);
  directory.name = PeResourceId::Number(group);
  directory.language = language;
  directory.codePage = codePage;
  AppendLe16(directory.data, 0);
  AppendLe16(directory.data, 1);
  // The count field has 16 bits, so the caller must pass no more than 65,535 images; a list from
  // ReadIconFile keeps to that.
  AppendLe16(directory.data, static_cast<std::uint16_t>(images.size()));
  std::uint16_t next = 1;
  for (const IconImage& image : images) {
    while (used.count(next)) ++next;
    // Marking the number as used makes the loop above move on for the next image: with 3 taken,
    // three images get 1, 2 and 4.
    used.insert(next);
    PeResource icon;
    icon.type = PeResourceId::Number(PeTypeIcon);
    icon.name = PeResourceId::Number(next);
    icon.language = language;
    icon.codePage = codePage;
    icon.data = image.data;
    resources.push_back(std::move(icon));
    directory.data.push_back(image.width);
    directory.data.push_back(image.height);
    directory.data.push_back(image.colorCount);
    directory.data.push_back(0);
    AppendLe16(directory.data, image.planes);
    AppendLe16(directory.data, image.bitCount);
    // The length comes from the bytes really stored, and the icon's number follows where a file
    // entry would have its offset.
    AppendLe32(directory.data, static_cast<std::uint32_t>(image.data.size()));
    AppendLe16(directory.data, next);
  }
  resources.push_back(std::move(directory));
}

bool ReadIconGroup(const std::vector<PeResource>& resources, std::uint16_t group, std::vector<IconImage>& images,
                   std::string& error) {
  images.clear();
  const auto found = std::find_if(resources.begin(), resources.end(),
                                  [&](const PeResource& r) { return IsGroup(r, group); });
  if (found == resources.end()) {
    error = "no icon group " + std::to_string(group);
    return false;
  }
  const std::vector<std::uint8_t>& g = found->data;
  // Stricter than GroupMembers: a directory shorter than its count is refused whole, so the loop
  // below can read its entries unchecked. A count of 0 is accepted and gives no images.
  if (g.size() < DirectoryHeader || ReadLe16(g, 0) != 0 || ReadLe16(g, 2) != 1 ||
      g.size() < DirectoryHeader + GroupEntry * static_cast<std::size_t>(ReadLe16(g, 4))) {
    error = "icon group " + std::to_string(group) + " is damaged";
    return false;
  }
  for (std::size_t i = 0; i < ReadLe16(g, 4); ++i) {
    const std::size_t e = DirectoryHeader + GroupEntry * i;
    IconImage image = EntryFields(g, e);
    const std::uint16_t id = ReadLe16(g, e + 12);
    // Searches by number alone and takes the first match, whatever its language.
    const auto icon = std::find_if(resources.begin(), resources.end(), [&](const PeResource& r) {
      return r.type == PeResourceId::Number(PeTypeIcon) && r.name == PeResourceId::Number(id);
    });
    if (icon == resources.end()) {
      error = "icon group " + std::to_string(group) + " names icon " + std::to_string(id) + ", which is missing";
      return false;
    }
    // The bytes are copied as the resource holds them, without CheckImage and without comparing
    // the length that the group's entry states.
    image.data = icon->data;
    images.push_back(std::move(image));
  }
  return true;
}
