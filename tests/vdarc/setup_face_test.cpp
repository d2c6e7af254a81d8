// The setup's face as pure logic: version numbers and texts, the
// VERSIONINFO bytes read back, .ico files and the icon group's
// renumbering, and the splash loader's own checks of a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ui/dib.h"
#include "vdarc/icon_file.h"
#include "vdarc/setup_face.h"
#include "vdarc/version_resource.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends v low byte first, whatever the byte order of the machine that runs the test: 0x1234
// becomes 0x34, 0x12. The cast keeps the low eight bits, so no masking is needed.
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so the whole value is little-endian too: 40 becomes 28 00 00 00 in hex.
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, static_cast<std::uint16_t>(v));
  Put16(b, static_cast<std::uint16_t>(v >> 16));
}

TEST(VersionNumber, FourPartsUpTo65535AndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    const char* why;  // part of the reason
  };
  const Case cases[] = {
      {"1.2.3.4", true, ""},
      {"0.0.0.0", true, ""},
      {"65535.65535.65535.65535", true, ""},
      {"1.65536.0.0", false, "part 2 of '1.65536.0.0' is above 65535"},
      {"1.2.3.99999999999999999999", false, "part 4"},
      {"1.2.3", false, "has 3 parts, not 4"},
      {"1", false, "has 1 part, not 4"},
      {"1.2.3.4.5", false, "more than 4 parts"},
      {"1.2..4", false, "part 3"},
      {"1.2.3.", false, "part 4"},
      {"1.-2.3.4", false, "not a decimal number"},
      {"1.2.3.4 ", false, "not a decimal number"},
      {"v1.2.3.4", false, "part 1"},
      {"", false, "part 1"},
  };
  for (const Case& c : cases) {
    VersionNumber v{};
    std::string error;
    EXPECT_EQ(ParseVersionNumber(c.text, v, error), c.ok) << c.text;
    // An accepted text must come back character for character, so a row marked ok has to be
    // written exactly as FormatVersionNumber writes it.
    if (c.ok) {
      EXPECT_EQ(FormatVersionNumber(v), c.text);
    } else {
      // The reason is searched for, not compared whole, so a row can name just the words that
      // matter to it.
      EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
    }
  }
}

TEST(VersionText, WindowsShowsEveryWindows1252CharacterAndNoControls) {
  struct Case {
    // A std::string and not a pointer, because the two length rows are built at run time from
    // VersionTextLimit. The number 1024 in the last row's reason is written out and has to follow
    // if that limit changes.
    std::string text;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {"Vardeck GmbH", true, ""},
      {"\xC2\xA9 2026 M\xC3\xBCller & S\xC3\xB6hne \xE2\x82\xAC", true, ""},  // © ü ö €
      {"", false, "empty"},
      {"Caf\xD0\x96", false, "no Windows-1252 form"},  // Ж
      {"emoji \xF0\x9F\x98\x80", false, "no Windows-1252 form"},
      {"tab\there", false, "control character"},
      {"line\nbreak", false, "control character"},
      {"\xC2\x81", false, "no Windows-1252 form"},  // a C1 control
      {"bad \xFF utf-8", false, "UTF-8"},
      {std::string(VersionTextLimit, 'x'), true, ""},
      {std::string(VersionTextLimit + 1, 'x'), false, "more than 1024"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(CheckVersionText(c.text, error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
    }
  }
}

TEST(VersionResource, ReadsBackWhatIsBuilt) {
  VersionInfo info;
  info.fileVersion = {1, 2, 3, 4};
  // 65535 and 0 are the ends of a part's range. A build that swapped the 16-bit halves or lost the
  // high bits of one would show here.
  info.productVersion = {5, 6, 65535, 0};
  info.strings = {{"CompanyName", "M\xC3\xBCller \xE2\x82\xAC"},  // odd and even lengths: padding
                  {"FileVersion", "1.2.3.4"},
                  {"ProductName", "P"},
                  {"ProductVersion", "5.6.65535.0"}};
  const Bytes bytes = BuildVersionResource(info);
  // The resource is padded to 32 bits as a whole, and its first 16-bit word is the length of the
  // outermost block, which here must cover everything.
  ASSERT_EQ(bytes.size() % 4, 0u);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(bytes.size()));
  VersionInfo back;
  std::string error;
  ASSERT_TRUE(ReadVersionResource(bytes, back, error)) << error;
  EXPECT_EQ(back.fileVersion, info.fileVersion);
  EXPECT_EQ(back.productVersion, info.productVersion);
  // info sets neither of these, so the test fixes the defaults: US English and the Windows-1252
  // code page.
  EXPECT_EQ(back.language, 0x0409);
  EXPECT_EQ(back.codePage, 1252);
  EXPECT_EQ(back.strings, info.strings);
  // The fixed part: signature, then file version MS/LS, 40 bytes after the
  // key "VS_VERSION_INFO" (6 + 32 bytes, padded to 40).
  const std::uint32_t signature = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | std::uint32_t(bytes[43]) << 24;
  EXPECT_EQ(signature, 0xFEEF04BDu);
  // The signature at 40 is followed by the structure's own version at 44, so the file version
  // starts at 48. Its first 32 bits hold 1.2 as 0x00010002, stored as 02 00 01 00: part 2 comes
  // before part 1 in the bytes.
  EXPECT_EQ(bytes[48] | bytes[49] << 8, 2);  // file version MS: 1.2, low word 2
  EXPECT_EQ(bytes[50] | bytes[51] << 8, 1);
}

TEST(VersionResource, EveryCutOrWrongKeyIsRefusedWithoutReadingPastTheEnd) {
  VersionInfo info;
  info.strings = {{"ProductName", "x"}};
  const Bytes whole = BuildVersionResource(info);
  // Runs from no bytes at all up to one byte short of the whole. Each prefix is a vector of its
  // own that ends at the cut, so a read beyond it leaves the vector's elements, where a memory
  // checker can report it.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    Bytes cut(whole.begin(), whole.begin() + size);
    VersionInfo back;
    std::string error;
    EXPECT_FALSE(ReadVersionResource(cut, back, error)) << size;
  }
  Bytes wrong = whole;
  // Three 16-bit words come before the key, which puts its first UTF-16 character at byte 6. The
  // lengths stay correct, so the key alone is the reason to refuse.
  wrong[6] = 'X';  // the key's first character
  VersionInfo back;
  std::string error;
  EXPECT_FALSE(ReadVersionResource(wrong, back, error));
  EXPECT_NE(error.find("not version information"), std::string::npos) << error;
}

// An .ico file of the given images (each: width, height, bits), with real
// bitmaps; pngWidth > 0 adds a PNG image of that size.
Bytes IconFile(const std::vector<std::array<int, 3>>& images) {
  // The images are built before the directory, because the directory entries need their sizes and
  // offsets.
  std::vector<Bytes> data;
  for (const auto& i : images) {
    const int w = i[0], h = i[1], bits = i[2];
    Bytes d;
    Put32(d, 40);
    Put32(d, static_cast<std::uint32_t>(w));
    // An icon's bitmap header counts the colour rows and the rows of the 1-bit mask together, so a
    // 16-pixel icon states 32.
    Put32(d, static_cast<std::uint32_t>(2 * h));
    Put16(d, 1);
    Put16(d, static_cast<std::uint16_t>(bits));
    // The last six fields of the 40-byte header, compression first, at offset 16. Zero there means
    // plain rows, and zero colours used means a full colour table.
    for (int k = 0; k < 6; ++k) Put32(d, 0);
    const std::size_t colours = bits <= 8 ? (1u << bits) : 0;
    // Both kinds of row are padded to 32 bits. For 16 x 16 at 32 bits a colour row has 64 bytes
    // and a mask row 4, so the image has 40 + 68 * 16 = 1128 bytes.
    const std::size_t row = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4, mask = (w + 31) / 32 * 4;
    d.resize(d.size() + 4 * colours + (row + mask) * h, 0x33);
    data.push_back(d);
  }
  Bytes file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, static_cast<std::uint16_t>(images.size()));
  // The first image follows the 6-byte header and the 16-byte entries: with two images it starts
  // at 38.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t k = 0; k < images.size(); ++k) {
    // A side has one byte in the directory, and 256 is stored there as 0.
    file.push_back(static_cast<std::uint8_t>(images[k][0] & 0xFF));
    file.push_back(static_cast<std::uint8_t>(images[k][1] & 0xFF));
    file.push_back(0);
    file.push_back(0);
    Put16(file, 1);
    Put16(file, static_cast<std::uint16_t>(images[k][2]));
    Put32(file, static_cast<std::uint32_t>(data[k].size()));
    Put32(file, offset);
    // The images lie end to end in directory order, without gaps. The overlap cases below rely on
    // this: moving an offset back by one already touches the image before.
    offset += static_cast<std::uint32_t>(data[k].size());
  }
  for (const Bytes& d : data) file.insert(file.end(), d.begin(), d.end());
  return file;
}

TEST(IconFile, RefusesWhatIsNoStandardIconSayingWhy) {
  // The edits below use this layout: entries at 6 and 22, image 1 at 38 with 1128 bytes, image 2
  // at 1166 with 2216 bytes, 3382 bytes in all.
  const Bytes good = IconFile({{16, 16, 32}, {32, 32, 8}});
  struct Case {
    const char* what;
    Bytes file;
    const char* why;
  };
  std::vector<Case> cases;
  cases.push_back({"a good icon", good, nullptr});
  cases.push_back({"empty", {}, "shorter than an icon directory"});
  Bytes cursor = good;
  // The low byte of the type word: 1 is an icon, 2 a cursor.
  cursor[2] = 2;
  cases.push_back({"a cursor", cursor, "a cursor file"});
  Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0};
  cases.push_back({"a bitmap file", bmp, "does not start with an icon directory"});
  Bytes none = good;
  none[4] = 0;
  cases.push_back({"no images", none, "without images"});
  Bytes many = good;
  // 250 entries would need 6 + 16 * 250 = 4006 bytes, more than the 3382 the file has.
  many[4] = 250;
  cases.push_back({"a directory beyond the end", many, "reaches beyond its end"});
  Bytes cut(good.begin(), good.end() - 1);
  cases.push_back({"the last image cut short", cut, "lies beyond its end"});
  Bytes wrongSize = good;
  wrongSize[6] = 24;  // the first entry says 24 pixels wide
  cases.push_back({"an entry of another size", wrongSize, "where the directory says 24 x 16"});
  Bytes rle = good;
  rle[6 + 32 + 16] = 1;  // the first bitmap's compression
  cases.push_back({"a compressed bitmap", rle, "compressed bitmap"});
  Bytes png = good;
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Overwrites the start of the first bitmap header. What follows the signature is still the rest
  // of that header, so no IHDR chunk is found.
  std::memcpy(&png[6 + 32], signature, 8);
  cases.push_back({"a PNG without its header", png, "PNG picture without its IHDR"});
  // Entries whose images share or overlap bytes: the second entry of good
  // at the first one's bytes, or one byte into them.
  Bytes shared = good;
  // The second entry keeps its 32 x 32, though the bitmap it now points to is 16 x 16. The
  // expected reason therefore also fixes that sharing is reported ahead of the differing size.
  std::memcpy(&shared[6 + 16 + 8], &good[6 + 8], 8);  // its size and offset
  cases.push_back({"two entries of one image", shared, "image 2 (32 x 32) shares its bytes with image 1"});
  Bytes overlapping = IconFile({{16, 16, 32}, {16, 16, 32}});
  // Image 2 moves from 1166 to 1165, the last byte of image 1. The low byte of 1166 is 142, so
  // taking one from it needs no borrow from the next byte.
  overlapping[6 + 16 + 12] = static_cast<std::uint8_t>(overlapping[6 + 16 + 12] - 1);
  cases.push_back({"an image that reaches into the next", overlapping, "image 2 (16 x 16) overlaps image 1"});
  Bytes inside = IconFile({{32, 32, 32}, {16, 16, 32}});
  // Copies the offset but not the size. The same start with another size counts as an overlap, not
  // as sharing.
  std::memcpy(&inside[6 + 16 + 12], &inside[6 + 12], 4);  // image 2 at image 1's start
  cases.push_back({"a smaller image inside a larger one", inside, "image 2 (16 x 16) overlaps image 1"});
  // 65,535 entries of one 1 MiB image: refused before anything is copied
  // (copied for each, it took 64 GiB).
  Bytes one = IconFile({{256, 256, 32}});
  Bytes huge;
  Put16(huge, 0);
  Put16(huge, 1);
  Put16(huge, 65535);
  const std::uint32_t at = 6 + 16 * 65535;
  for (std::size_t k = 0; k < 65535; ++k) {
    // The offset is left out of the copy and written anew, because in the one-image file it is 22,
    // while here the image follows a directory of 65,535 entries.
    huge.insert(huge.end(), one.begin() + 6, one.begin() + 6 + 12);  // the fields up to its size
    Put32(huge, at);
  }
  huge.insert(huge.end(), one.begin() + 6 + 16, one.end());
  cases.push_back({"65,535 entries of one image", huge, "image 2 (256 x 256) shares its bytes with image 1"});
  for (const Case& c : cases) {
    std::vector<IconImage> images;
    std::string error;
    EXPECT_EQ(ReadIconFile(c.file, images, error), c.why == nullptr) << c.what;
    if (c.why) {
      EXPECT_NE(error.find(c.why), std::string::npos) << c.what << ": " << error;
    }
  }
}

// The three default bytes match the size of 3 that Group writes into its entries, so the two
// helpers have to change together.
PeResource Icon(std::uint16_t type, std::uint16_t name, Bytes data = {1, 2, 3}) {
  PeResource r;
  r.type = PeResourceId::Number(type);
  r.name = PeResourceId::Number(name);
  r.language = PeResourceId::Number(1033);
  r.data = std::move(data);
  return r;
}

// A group directory naming the given RT_ICON numbers.
Bytes Group(const std::vector<std::uint16_t>& ids) {
  Bytes g;
  Put16(g, 0);
  Put16(g, 1);
  Put16(g, static_cast<std::uint16_t>(ids.size()));
  for (const std::uint16_t id : ids) {
    // Width, height, colour count and the reserved byte, all set to 16.
    for (int k = 0; k < 4; ++k) g.push_back(16);
    Put16(g, 1);
    Put16(g, 32);
    Put32(g, 3);
    // A group entry ends in a 16-bit icon number where a file's entry has a 32-bit offset, so it
    // takes 14 bytes and not 16.
    Put16(g, id);
  }
  return g;
}

TEST(IconGroup, ReplacedImagesTakeFreeNumbersAndSharedOnesStay) {
  // Group 101 has icons 1, 2 and 3; group 102 shares icon 3; icon 4 is
  // another group's. Three new images: 1 and 2 are free again, 3 and 4 are
  // taken, so they become 1, 2 and 5.
  std::vector<PeResource> resources = {Icon(PeTypeIcon, 1), Icon(PeTypeIcon, 2), Icon(PeTypeIcon, 3),
                                       Icon(PeTypeIcon, 4), Icon(PeTypeGroupIcon, 101, Group({1, 2, 3})),
                                       Icon(PeTypeGroupIcon, 102, Group({3, 4}))};
  std::vector<IconImage> images;
  std::string error;
  ASSERT_TRUE(ReadIconFile(IconFile({{48, 48, 32}, {32, 32, 8}, {16, 16, 4}}), images, error)) << error;
  ReplaceIconGroup(resources, 101, images);

  std::vector<IconImage> back;
  ASSERT_TRUE(ReadIconGroup(resources, 101, back, error)) << error;
  ASSERT_EQ(back.size(), 3u);
  // Order counts: image k of the group must be image k of the file, whatever number it was given.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(back[k].data, images[k].data) << k;
    EXPECT_EQ(back[k].width, images[k].width) << k;
    EXPECT_EQ(back[k].bitCount, images[k].bitCount) << k;
  }
  std::vector<std::uint16_t> icons;
  for (const PeResource& r : resources) {
    if (r.type == PeResourceId::Number(PeTypeIcon)) icons.push_back(r.name.number);
  }
  // Sorted because the order of the resources is not part of the rule. Duplicates stay in the
  // list, so an old icon 1 left beside the new one would fail the comparison.
  std::sort(icons.begin(), icons.end());
  EXPECT_EQ(icons, (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
  ASSERT_TRUE(ReadIconGroup(resources, 102, back, error)) << error;  // still whole
  EXPECT_EQ(back.size(), 2u);
}

// A packed bitmap (no file header) with the given header fields and
// pixelBytes bytes of pixels after a colour table of `colours` entries.
Bytes Dib(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
          std::size_t colours, std::size_t pixelBytes) {
  Bytes d;
  Put32(d, 40);
  Put32(d, static_cast<std::uint32_t>(width));
  // A negative height, which means top-down rows, keeps its bit pattern through the cast: -4 is
  // stored as 0xFFFFFFFC.
  Put32(d, static_cast<std::uint32_t>(height));
  Put16(d, 1);
  Put16(d, bits);
  Put32(d, compression);
  Put32(d, 0);
  Put32(d, 0);
  Put32(d, 0);
  // With 0 here, a picture of up to 8 bits is taken to have a full table. The last row of the
  // splash test uses that: 256 entries need 1024 bytes, and it has 16 after the header.
  Put32(d, static_cast<std::uint32_t>(colours));
  Put32(d, 0);
  d.resize(d.size() + 4 * colours + pixelBytes, 0);
  return d;
}

TEST(SplashPicture, TheLoadersOwnChecksSayWhyAPictureWouldNotShow) {
  struct Case {
    const char* what;
    Bytes dib;
    const char* why;  // nullptr: shown
  };
  Bytes smallHeader = Dib(4, 4, 24, 0, 0, 48);
  smallHeader[0] = 12;  // an OS/2 core header
  Bytes rle = Dib(4, 2, 8, DibRle8, 2, 0);
  // The codes in pairs: four pixels of value 1, end of line, four pixels of value 1, end of
  // bitmap. That fills both rows of the 4 x 2 picture.
  for (const std::uint8_t code : {4, 1, 0, 0, 4, 1, 0, 1}) rle.push_back(code);
  // Three masks after the 40-byte header: red, green, blue of 8 bits each.
  Bytes masks32 = Dib(2, 2, 32, DibBitfields, 0, 12 + 16);
  // Sets bytes 42, 45 and 48, which read as little-endian masks are 0x00FF0000, 0x0000FF00 and
  // 0x000000FF.
  for (int i = 0; i < 3; ++i) masks32[40 + 4 * i + 2 - i] = 0xFF;
  const Case cases[] = {
      {"the launcher's own kind: 24 bits, bottom-up", Dib(480, 350, 24, 0, 0, 1440 * 350), nullptr},
      {"top-down rows", Dib(4, -4, 24, 0, 0, 48), nullptr},
      {"8 bits with a palette", Dib(5, 3, 8, 0, 16, 24), nullptr},
      {"8-bit run-length codes", rle, nullptr},
      {"32 bits with masks", masks32, nullptr},
      {"a header alone", Bytes(20, 0), "shorter than a bitmap information header"},
      {"a core header", smallHeader, "header size is below 40"},
      {"pixels cut short", Dib(480, 350, 24, 0, 0, 1440 * 350 - 1), "pixel data are shorter than its rows"},
      {"width 0", Dib(0, 4, 24, 0, 0, 0), "width is not positive"},
      {"negative width", Dib(-4, 4, 24, 0, 0, 48), "width is not positive"},
      {"height 0", Dib(4, 0, 24, 0, 0, 0), "height is 0"},
      {"4-bit run-length codes", Dib(4, 4, 4, DibRle4, 16, 16), "4-bit run-length"},
      {"JPEG data", Dib(4, 4, 24, 4, 0, 48), "JPEG"},
      {"run-length codes at 4 bits", Dib(4, 4, 4, DibRle8, 16, 16), "at another bit count"},
      {"run-length codes top-down", Dib(4, -2, 8, DibRle8, 2, 4), "top-down"},
      {"masks at 24 bits", Dib(4, 4, 24, DibBitfields, 3, 48), "colour masks"},
      {"2 bits per pixel", Dib(4, 4, 2, 0, 4, 16), "bit count"},
      {"a colour table beyond the bytes", Dib(4, 4, 8, 0, 0, 16), "pixel data are shorter"},
  };
  for (const Case& c : cases) {
    const char* why = DibSplashProblem(c.dib.data(), c.dib.size());
    if (!c.why) {
      // The message is streamed only when the expectation fails, and then why is not null.
      EXPECT_EQ(why, nullptr) << c.what << ": " << why;
      continue;
    }
    // ASSERT and not EXPECT, because the next line makes a std::string of why, which must not be
    // null.
    ASSERT_NE(why, nullptr) << c.what;
    EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.what << ": " << why;
  }
}

}  // namespace
