// PE resource rewriting over small images built here: the cases the real
// launcher does not show (resources as the last section, with and without
// padding at the end of the file, a section that may not move), the order
// of the resource directory, the refusals, and the checksum arithmetic; and
// the fuzz target's seed images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "vdarc/pe_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint32_t FileAlignment = 0x200, SectionAlignment = 0x1000;
const std::size_t Coff = 0x44, Optional = 0x58, SectionTable = 0x138;

std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Align(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

PeResource Resource(PeResourceId type, PeResourceId name, std::uint16_t language, std::size_t size,
                    std::uint8_t fill) {
  PeResource r;
  r.type = type;
  r.name = name;
  r.language = PeResourceId::Number(language);
  r.data.assign(size, fill);
  return r;
}

// What follows the resources in an image.
enum class After { Nothing, NothingUnpadded, Relocations, WritableData };

struct Section {
  std::uint32_t virtualSize, address, rawSize, rawPointer;
};
Section SectionAt(const Bytes& image, int index) {
  const std::size_t h = SectionTable + 40 * index;
  return {Get32(image, h + 8), Get32(image, h + 12), Get32(image, h + 16), Get32(image, h + 20)};
}

// A 32-bit executable: .text, .rsrc holding resources, then what after says.
Bytes MakeImage(const std::vector<PeResource>& resources, After after,
                std::uint32_t fileAlignment = FileAlignment, std::uint32_t sectionAlignment = SectionAlignment) {
  struct Part {
    const char* name;
    std::uint32_t characteristics;
    Bytes bytes;
  };
  // The resources' bytes depend on their address, known in the loop below.
  std::vector<Part> parts = {{".text", 0x60000020, Bytes(0x80, 0xC3)}, {".rsrc", 0x40000040, {}}};
  Bytes relocations = {0x00, 0x10, 0, 0, 0x0C, 0, 0, 0, 0x10, 0x30, 0x20, 0x30};
  if (after == After::Relocations) parts.push_back({".reloc", 0x42000040, relocations});
  if (after == After::WritableData) parts.push_back({".data", 0xC0000040, Bytes(0x40, 0x5A)});

  Bytes image(Align(0x200, fileAlignment), 0);  // the headers
  image[0] = 'M';
  image[1] = 'Z';
  Put32(image, 0x3C, 0x40);
  Put32(image, 0x40, 0x00004550);
  Put16(image, Coff, 0x14C);
  Put16(image, Coff + 2, static_cast<std::uint16_t>(parts.size()));
  Put16(image, Coff + 16, 224);
  Put16(image, Coff + 18, 0x0102);  // executable, 32-bit
  Put16(image, Optional, 0x10B);
  Put32(image, Optional + 32, sectionAlignment);
  Put32(image, Optional + 36, fileAlignment);
  Put32(image, Optional + 60, static_cast<std::uint32_t>(image.size()));
  Put32(image, Optional + 92, 16);
  std::uint32_t address = Align(0x200, sectionAlignment), initialized = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t h = SectionTable + 40 * i;
    const bool last = i + 1 == parts.size();
    if (std::string(parts[i].name) == ".rsrc") parts[i].bytes = BuildPeResourceSection(resources, address);
    const std::uint32_t size = static_cast<std::uint32_t>(parts[i].bytes.size());
    const std::uint32_t raw = last && after == After::NothingUnpadded ? size : Align(size, fileAlignment);
    std::copy(parts[i].name, parts[i].name + std::string(parts[i].name).size(), image.begin() + h);
    Put32(image, h + 8, size);
    Put32(image, h + 12, address);
    Put32(image, h + 16, raw);
    Put32(image, h + 20, static_cast<std::uint32_t>(image.size()));
    Put32(image, h + 36, parts[i].characteristics);
    if (parts[i].characteristics & 0x40) initialized += raw;
    image.insert(image.end(), parts[i].bytes.begin(), parts[i].bytes.end());
    image.resize(image.size() + raw - size, 0);
    if (std::string(parts[i].name) == ".rsrc") {
      Put32(image, Optional + 96 + 8 * 2, address);
      Put32(image, Optional + 96 + 8 * 2 + 4, size);
    }
    if (std::string(parts[i].name) == ".reloc") {
      Put32(image, Optional + 96 + 8 * 5, address);
      Put32(image, Optional + 96 + 8 * 5 + 4, size);
    }
    address = Align(address + size, sectionAlignment);
  }
  Put32(image, Optional + 8, initialized);
  Put32(image, Optional + 56, address);
  Put32(image, Optional + 64, ComputePeCheckSum(image, Optional + 64));
  return image;
}

// The same image as an x86-64 one (PE32+): machine and magic, an optional
// header 16 bytes longer, whose data directory and the section table after
// it lie 16 bytes further on (the fields in between, which this image
// leaves zero, are not read).
const std::size_t Directories64 = Optional + 112, SectionTable64 = SectionTable + 16;
Bytes ToPe32Plus(const Bytes& pe32) {
  Bytes image = pe32;
  Put16(image, Coff, 0x8664);
  Put16(image, Coff + 16, 240);
  Put16(image, Coff + 18, 0x0022);  // executable, large-address aware
  Put16(image, Optional, 0x20B);
  std::fill(image.begin() + Optional + 92, image.begin() + 0x200, 0);
  Put32(image, Optional + 108, 16);
  std::copy(pe32.begin() + Optional + 96, pe32.begin() + SectionTable, image.begin() + Directories64);
  const std::size_t sections = pe32[Coff + 2];
  std::copy(pe32.begin() + SectionTable, pe32.begin() + SectionTable + 40 * sections,
            image.begin() + SectionTable64);
  Put32(image, Optional + 64, ComputePeCheckSum(image, Optional + 64));
  return image;
}

std::vector<PeResource> Launcher() {
  return {Resource(PeResourceId::Number(PeTypeDialog), PeResourceId::Number(103), 1033, 54, 1),
          Resource(PeResourceId::Number(PeTypeBitmap), PeResourceId::Number(134), 1033, 0x300, 2),
          Resource(PeResourceId::Text("VDARC"), PeResourceId::Text("FUNDA"), 1031, 8, 3)};
}

void ExpectSameResources(const std::vector<PeResource>& a, const std::vector<PeResource>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].type == b[i].type && a[i].name == b[i].name && a[i].language == b[i].language)
        << i << ": " << a[i].type.Describe() << "/" << a[i].name.Describe();
    EXPECT_EQ(a[i].data, b[i].data) << i;
  }
}

// resources in the order of a resource directory.
std::vector<PeResource> Sorted(std::vector<PeResource> resources) {
  std::stable_sort(resources.begin(), resources.end(), [](const PeResource& a, const PeResource& b) {
    return a.type < b.type || (a.type == b.type && (a.name < b.name || (a.name == b.name && a.language < b.language)));
  });
  return resources;
}

TEST(PeImage, DirectoryOrderIsStringsByCodeUnitThenNumbers) {
  const PeResourceId vdarc = PeResourceId::Text("VDARC");
  const std::vector<PeResource> given = {
      Resource(PeResourceId::Number(5), PeResourceId::Number(103), 1033, 3, 1),
      Resource(vdarc, PeResourceId::Text("B"), 1031, 5, 2),
      Resource(PeResourceId::Number(2), PeResourceId::Number(134), 1033, 7, 3),
      Resource(vdarc, PeResourceId::Text("AB"), 1031, 1, 4),
      Resource(vdarc, PeResourceId::Text("A"), 1031, 2, 5),
      Resource(vdarc, PeResourceId::Text("A"), 1033, 2, 6),
  };
  const Bytes image = ReplacePeResources(MakeImage(Launcher(), After::Relocations), given);
  const std::vector<PeResource> expected = {given[4], given[5], given[3], given[1], given[2], given[0]};
  ExpectSameResources(ReadPeResources(image), expected);
  // The root: one named type, then two numbered ones.
  const std::size_t root = SectionAt(image, 1).rawPointer;
  EXPECT_EQ(image[root + 12] | (image[root + 13] << 8), 1);
  EXPECT_EQ(image[root + 14] | (image[root + 15] << 8), 2);
}

// Archive and mark names match whatever the case of their ASCII letters;
// every other code unit matches only itself (extract's names are the
// user's bytes, one unit each).
TEST(PeImage, TextIdsMatchIgnoringTheCaseOfAsciiLettersOnly) {
  PeResourceId above;
  above.isString = true;
  above.text = u"\u0141";  // its low byte is 'A'
  const struct {
    PeResourceId id;
    const char* text;
    bool same;
  } cases[] = {
      {PeResourceId::Text("VDArc"), "VDARC", true},
      {PeResourceId::Text("vdarc"), "VDARC", true},
      {PeResourceId::Text("VDARC"), "vdArC", true},
      {PeResourceId::Text("VDARC"), "VDARCS", false},
      {PeResourceId::Text("VDARCS"), "VDARC", false},
      {PeResourceId::Text(""), "", true},
      {PeResourceId::Text("@["), "`{", false},
      {PeResourceId::Text("\xC3\xA9"), "\xC3\xA9", true},
      {PeResourceId::Text("\xC9"), "\xE9", false},
      {above, "A", false},
      {above, "a", false},
      {PeResourceId::Number(65), "A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.Describe() + " vs " + c.text);
    EXPECT_EQ(IsTextIgnoringCase(c.id, c.text), c.same);
  }
}

TEST(PeImage, WhatFollowsTheResourcesMovesAndTheHeadersFollow) {
  struct Case {
    const char* what;
    After after;
    std::size_t newSize;  // bytes of the new archive
  };
  const Case cases[] = {
      {"last section, grows past a section alignment", After::Nothing, 0x2400},
      {"last section, file ends without padding", After::NothingUnpadded, 0x2400},
      {"relocations after, grows", After::Relocations, 0x2400},
      {"relocations after, shrinks", After::Relocations, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = MakeImage(Launcher(), c.after);
    std::vector<PeResource> resources = Launcher();
    resources[2].data.assign(c.newSize, 9);
    const Bytes after = ReplacePeResources(before, resources);
    ExpectSameResources(ReadPeResources(after), Sorted(resources));

    const Section rsrc = SectionAt(after, 1), old = SectionAt(before, 1);
    EXPECT_EQ(rsrc.address, old.address);
    EXPECT_EQ(rsrc.rawPointer, old.rawPointer);
    EXPECT_EQ(rsrc.rawSize % FileAlignment, 0u);
    EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
    EXPECT_EQ(Get32(after, Optional + 96 + 16), rsrc.address);
    EXPECT_EQ(Get32(after, Optional + 96 + 20), rsrc.virtualSize);
    EXPECT_EQ(Get32(after, Optional + 8), Get32(before, Optional + 8) - old.rawSize + rsrc.rawSize);
    EXPECT_EQ(Get32(after, Optional + 64), ComputePeCheckSum(after, Optional + 64));
    // The first section's bytes and the headers before the section table stay.
    EXPECT_TRUE(std::equal(before.begin() + 0x200, before.begin() + 0x400, after.begin() + 0x200));
    std::uint32_t end = Align(rsrc.address + rsrc.virtualSize, SectionAlignment);
    if (c.after == After::Relocations) {
      const Section reloc = SectionAt(after, 2), oldReloc = SectionAt(before, 2);
      EXPECT_EQ(reloc.address, Align(rsrc.address + rsrc.virtualSize, SectionAlignment));
      EXPECT_EQ(reloc.rawPointer, rsrc.rawPointer + rsrc.rawSize);
      EXPECT_EQ(Get32(after, Optional + 96 + 40), reloc.address);
      EXPECT_TRUE(std::equal(before.begin() + oldReloc.rawPointer,
                             before.begin() + oldReloc.rawPointer + oldReloc.rawSize,
                             after.begin() + reloc.rawPointer));
      EXPECT_EQ(after.size(), reloc.rawPointer + reloc.rawSize);
      end = Align(reloc.address + reloc.virtualSize, SectionAlignment);
    } else {
      EXPECT_EQ(after.size(), rsrc.rawPointer + rsrc.rawSize);
    }
    EXPECT_EQ(Get32(after, Optional + 56), end);
  }
}

TEST(PeImage, RefusedImages) {
  const Bytes good = MakeImage(Launcher(), After::Relocations);
  struct Case {
    const char* what;
    Bytes image;
    const char* reason;
  };
  std::vector<Case> cases;
  cases.push_back({"text", Bytes(200, 'x'), "no MZ header"});
  cases.push_back({"MZ and nothing", Bytes(good.begin(), good.begin() + 64), "no PE signature"});
  Bytes wide = good;
  Put16(wide, Optional, 0x20B);
  cases.push_back({"PE32+", wide, "64-bit"});
  Bytes amd64 = good;
  Put16(amd64, Coff, 0x8664);
  cases.push_back({"x86-64 machine with a PE32 header", amd64, "not a PE32+ executable"});
  Bytes arm64 = good;
  Put16(arm64, Coff, 0xAA64);
  cases.push_back({"ARM64 machine", arm64, "64-bit"});
  Bytes shortPlus = ToPe32Plus(good);
  Put16(shortPlus, Coff + 16, 104);
  cases.push_back({"PE32+ header without room for its data directory", shortPlus,
                   "an optional header of 104 bytes"});
  Bytes dll = good;
  Put16(dll, Coff + 18, 0x2102);
  cases.push_back({"DLL", dll, "a DLL"});
  cases.push_back({"cut in a section", Bytes(good.begin(), good.begin() + 0x500), "truncated"});
  Bytes signedImage = good;
  Put32(signedImage, Optional + 96 + 32, static_cast<std::uint32_t>(good.size()));
  Put32(signedImage, Optional + 96 + 36, 8);
  cases.push_back({"signed", signedImage, "sign the setup afterwards"});
  Bytes loop = good;
  const std::size_t root = SectionAt(good, 1).rawPointer;
  Put32(loop, root + 16 + 4, 0x80000000u);  // the first type's table is the root again
  cases.push_back({"the root reached again", loop, "directory table is shared"});
  Bytes deeper = good;
  const std::size_t firstType = root + (Get32(good, root + 16 + 4) & 0x7FFFFFFFu);
  const std::size_t firstName = root + (Get32(good, firstType + 16 + 4) & 0x7FFFFFFFu);
  Put32(deeper, firstName + 16 + 4, Get32(good, firstName + 16 + 4) | 0x80000000u);
  cases.push_back({"a language with a table below it", deeper, "not type, name and language"});
  Bytes flat = good;
  Put32(flat, root + 16 + 4, 0x10);  // a type entry that is a data entry
  cases.push_back({"tree of one level", flat, "not type, name and language"});
  Bytes outside = good;
  Put32(outside, root + 16 + 4, 0x80000000u | 0x7FFFFF00u);
  cases.push_back({"table outside the section", outside, "beyond its section"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReplacePeResources(c.image, Launcher());
      ADD_FAILURE() << "accepted";
    } catch (const VdarcError& e) {
      // vdarc's one error type: a failure that vdarc prints as it stands.
      EXPECT_EQ(e.kind, VdarcErrorKind::Failure);
      EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
    }
  }
}

// Layouts that the rewriting cannot keep consistent. Before they were
// refused, such images gave a write beyond the output's end, outputs that
// do not read back, and a 1 GiB output from this 2,560-byte image; each is
// now refused with its reason.
TEST(PeImage, MalformedLayoutsAreRefused) {
  const Bytes relocations = MakeImage(Launcher(), After::Relocations);  // .text .rsrc .reloc
  const Bytes last = MakeImage(Launcher(), After::Nothing);             // .text .rsrc
  ASSERT_EQ(last.size(), 2560u);
  const auto header = [](int section, std::size_t field) { return SectionTable + 40 * section + field; };
  const std::size_t virtualSize = 8, address = 12, rawSize = 16, rawPointer = 20;
  struct Case {
    const char* what;
    Bytes image;
    const char* reason;
  };
  std::vector<Case> cases;
  const auto add = [&cases](const char* what, Bytes image, std::size_t at, std::uint32_t value, const char* reason) {
    Put32(image, at, value);
    cases.push_back({what, image, reason});
  };

  // The resource section at byte 0: its root table is the MZ header's bytes
  // (no entries), and the new section would replace the headers.
  Bytes atZero = relocations;
  Put32(atZero, header(1, rawSize), 0x200);
  add("resources at byte 0", atZero, header(1, rawPointer), 0, "inside the headers (they end at byte 432)");
  // The PE header moved behind the resources: the file up to the end of the
  // section table is headers, and the new, smaller section would end before
  // the section table that is then fixed up.
  Bytes behind = last;
  behind.insert(behind.end(), last.begin() + 0x40, last.begin() + SectionTable + 80);
  add("resources before the PE header", behind, 0x3C, static_cast<std::uint32_t>(last.size()),
      "the resource section begins at byte 1024, inside the headers");

  add("the resources reach into the next section in memory", relocations, header(1, virtualSize), 0x1400,
      "sections 2 ('.rsrc') and 3 ('.reloc') overlap in memory");
  add("a section inside the resources' last section alignment", relocations, header(2, address), 0x2800,
      "sections 2 ('.rsrc') and 3 ('.reloc') overlap in memory");
  add("a section before the resources reaches into them in memory", relocations, header(0, virtualSize), 0x1001,
      "sections 1 ('.text') and 2 ('.rsrc') overlap in memory");
  add("a section before the resources reaches into them in the file", relocations, header(0, rawSize), 0x400,
      "sections 1 ('.text') and 2 ('.rsrc') overlap in the file");
  add("two sections at the same file position", relocations, header(2, rawPointer), 0x400,
      "sections 2 ('.rsrc') and 3 ('.reloc') overlap in the file");
  // Found by the fuzz target: a symbol table (no symbols, an empty string
  // table) in the padding of the resources, which the new section replaces.
  add("a symbol table inside the resources", relocations, Coff + 8, 0x840,
      "the symbol table overlaps the resources in the file");

  add("a file alignment of 1 GiB", last, Optional + 36, 0x40000000,
      "a file alignment of 0x40000000, not between 512 bytes and 64 KiB");
  add("a file alignment below 512", last, Optional + 36, 0x100, "a file alignment of 0x100");
  Bytes large = last;
  Put32(large, Optional + 32, 0x20000);
  add("a file alignment above 64 KiB", large, Optional + 36, 0x20000, "a file alignment of 0x20000");
  add("a section alignment below the file alignment", last, Optional + 32, 0x100,
      "a section alignment of 0x100, below the file alignment of 0x200");

  // The new set is smaller than the old one, so that what follows the old
  // section moves towards the start of the file.
  const std::vector<PeResource> smaller = {Launcher()[0]};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReplacePeResources(c.image, smaller);
      ADD_FAILURE() << "accepted";
    } catch (const PeFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// An x86-64 launcher (PE32+) is rewritten as a 32-bit one is, with the
// data directory and the section table where its wider header puts them;
// the optional header's other fields before its data directory stay as
// they were.
TEST(PeImage, Pe32PlusImagesAreRewrittenThroughTheirOwnDataDirectory) {
  struct Case {
    const char* what;
    After after;
    std::size_t newSize;
  };
  const Case cases[] = {
      {"last section, grows", After::Nothing, 0x2400},
      {"relocations after, grows", After::Relocations, 0x2400},
      {"relocations after, shrinks", After::Relocations, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = ToPe32Plus(MakeImage(Launcher(), c.after));
    EXPECT_TRUE(IsPe32PlusImage(before));
    ExpectSameResources(ReadPeResources(before), Sorted(Launcher()));
    std::vector<PeResource> resources = Launcher();
    resources[2].data.assign(c.newSize, 9);
    const Bytes after = ReplacePeResources(before, resources);
    ExpectSameResources(ReadPeResources(after), Sorted(resources));
    EXPECT_TRUE(IsPe32PlusImage(after));

    const auto section = [&after](int index, std::size_t field) {
      return Get32(after, SectionTable64 + 40 * index + field);
    };
    EXPECT_EQ(Get32(after, Directories64 + 16), section(1, 12)) << "the resources' address";
    EXPECT_EQ(Get32(after, Directories64 + 20), section(1, 8)) << "the resources' size";
    EXPECT_TRUE(std::equal(before.begin() + Optional, before.begin() + Optional + 8,
                           after.begin() + Optional));
    EXPECT_TRUE(std::equal(before.begin() + Optional + 12, before.begin() + Optional + 56,
                           after.begin() + Optional + 12));
    EXPECT_TRUE(std::equal(before.begin() + Optional + 68, before.begin() + Directories64,
                           after.begin() + Optional + 68));
    EXPECT_EQ(Get32(after, Optional + 64), ComputePeCheckSum(after, Optional + 64));
    std::uint32_t end = Align(section(1, 12) + section(1, 8), SectionAlignment);
    if (c.after == After::Relocations) {
      EXPECT_EQ(section(2, 12), end) << "the relocations follow the resources";
      EXPECT_EQ(Get32(after, Directories64 + 40), section(2, 12));
      EXPECT_EQ(section(2, 20), section(1, 20) + section(1, 16));
      end = Align(section(2, 12) + section(2, 8), SectionAlignment);
    }
    EXPECT_EQ(Get32(after, Optional + 56), end);
  }
  EXPECT_FALSE(IsPe32PlusImage(MakeImage(Launcher(), After::Nothing)));
}

TEST(PeImage, AlignmentsAtTheirBoundsAreAccepted) {
  struct Case {
    std::uint32_t fileAlignment, sectionAlignment;
  };
  const Case cases[] = {{0x200, 0x200}, {0x200, 0x10000}, {0x10000, 0x10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fileAlignment << " " << c.sectionAlignment);
    std::vector<PeResource> resources = Launcher();
    resources[2].data.assign(0x2400, 9);  // grows: the relocations move
    const Bytes after =
        ReplacePeResources(MakeImage(Launcher(), After::Relocations, c.fileAlignment, c.sectionAlignment), resources);
    ExpectSameResources(ReadPeResources(after), Sorted(resources));
    EXPECT_EQ(SectionAt(after, 1).rawSize % c.fileAlignment, 0u);
    EXPECT_EQ(SectionAt(after, 2).address % c.sectionAlignment, 0u);
  }
}

TEST(PeImage, SectionThatMayNotMoveIsRefusedOnlyWhenItWouldMove) {
  const Bytes image = MakeImage(Launcher(), After::WritableData);
  std::vector<PeResource> resources = Launcher();
  resources[2].data.assign(16, 1);  // still within the same section alignment
  EXPECT_NO_THROW(ReplacePeResources(image, resources));
  resources[2].data.assign(0x2400, 1);
  EXPECT_THROW(
      try { ReplacePeResources(image, resources); } catch (const PeFormatError& e) {
        EXPECT_NE(std::string(e.what()).find("'.data' follows the resources"), std::string::npos)
            << e.what();
        throw;
      },
      PeFormatError);
}

// Found by the fuzz target: a section at the top of the address space,
// moved up by resources that grow, wrapped around to the bottom.
TEST(PeImage, SectionMovedBeyond4GiBIsRefused) {
  Bytes image = MakeImage(Launcher(), After::Relocations);
  Put32(image, SectionTable + 80 + 12, 0xFFFFE000u);
  Put32(image, Optional + 96 + 40, 0xFFFFE000u);  // the base relocations' directory entry
  std::vector<PeResource> resources = Launcher();
  resources[2].data.assign(16, 1);  // within the same section alignment: nothing moves
  EXPECT_NO_THROW(ReplacePeResources(image, resources));
  resources[2].data.assign(0x2400, 1);
  try {
    ReplacePeResources(image, resources);
    ADD_FAILURE() << "accepted";
  } catch (const PeFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("'.reloc' follows the resources and would be moved beyond 4 GiB"),
              std::string::npos)
        << e.what();
  }
}

TEST(PeImage, TwoResourcesWithTheSameKeyAreRefused) {
  std::vector<PeResource> resources = Launcher();
  resources.push_back(resources[0]);
  EXPECT_THROW(BuildPeResourceSection(resources, 0x2000), PeFormatError);
}

TEST(PeImage, SymbolTablePointerAtTheEndWithoutSymbolsIsNothingMissing) {
  Bytes image = MakeImage(Launcher(), After::Relocations);
  Put32(image, Coff + 8, static_cast<std::uint32_t>(image.size()));  // no symbols, no strings
  const Bytes after = ReplacePeResources(image, Launcher());
  EXPECT_EQ(Get32(after, Coff + 8), after.size());
  Bytes cut = image;
  Put32(cut, Coff + 12, 1);  // one symbol that is not there
  EXPECT_THROW(ReadPeResources(cut), PeFormatError);
}

TEST(PeImage, ImageWithoutResourcesReadsAsEmpty) {
  Bytes image = MakeImage(Launcher(), After::Nothing);
  Put32(image, Optional + 96 + 16, 0);
  Put32(image, Optional + 96 + 20, 0);
  EXPECT_TRUE(ReadPeResources(image).empty());
  EXPECT_THROW(ReplacePeResources(image, Launcher()), PeFormatError);
}

TEST(PeImage, CheckSumFoldsCarriesSkipsItsFieldAndAddsTheLength) {
  // A sum of many words carries far beyond bit 16: every carry must be
  // folded back, and a fold may carry again. A checksum that adds all words
  // first and folds once at the end gives 0x10000 where 0x0001 is right
  // (0x1FFFF folds to 0x10000, which folds to 1), and 0x1FFFE where 0xFFFF
  // is right once the sum passes 32 bits.
  Bytes ones(0x40000, 0xFF);  // 0x20000 words of 0xFFFF, the field's 2 of them zero
  struct Case {
    const char* what;
    Bytes image;
    std::size_t fieldOffset;
    std::uint32_t expected;
  };
  const Case cases[] = {
      // 0xFFFF + 0x0001 carries and folds back to 1; the odd last byte
      // counts as a word of its own; the length is added at the end.
      {"one carry, odd length", {0xFF, 0xFF, 0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x02}, 4, 1u + 2u + 9u},
      // 0xFFFF + 0xFFFF + 0x0001 = 0x1FFFF: the fold carries again.
      {"a fold that carries again",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD}, 6, 0x0001u + 10u},
      // 0x1FFFE words of 0xFFFF: the sum stays 0xFFFF however long it runs.
      {"256 KiB of 0xFF, field first", ones, 0, 0xFFFFu + 0x40000u},
      // A field at an odd offset (found by the fuzz target: a PE header at
      // an odd offset) counts as zero too, although it shares a word with
      // the byte before it and one with the byte after it.
      {"field at an odd offset", {0x01, 0xAA, 0xBB, 0xCC, 0xDD, 0x02}, 1, 0x0001u + 0x0200u + 6u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputePeCheckSum(c.image, c.fieldOffset), c.expected) << c.what;
    // Summed in two pieces, cut anywhere (odd cuts split a word), and in
    // pieces of one byte: the same.
    for (std::size_t cut = 0; cut <= c.image.size(); cut += 1 + cut / 64) {
      PeCheckSum sum(c.fieldOffset);
      sum.Add(c.image.data(), cut);
      sum.Add(c.image.data() + cut, c.image.size() - cut);
      EXPECT_EQ(sum.Value(), c.expected) << c.what << ", cut at " << cut;
    }
    PeCheckSum bytes(c.fieldOffset);
    for (const std::uint8_t b : c.image) bytes.Add(&b, 1);
    EXPECT_EQ(bytes.Value(), c.expected) << c.what << ", byte by byte";
  }
}

// The plan of a rewrite with external resources, its pieces written one
// after the other with the external data in their places and the CheckSum
// summed over them, gives the bytes of the rewrite in memory.
TEST(PeImage, PlanWithExternalDataGivesTheBytesOfTheRewrite) {
  struct Case {
    const char* what;
    After after;
    std::vector<std::size_t> archiveSizes;  // VDARC resources, all external
  };
  const Case cases[] = {
      {"one archive, relocations after", After::Relocations, {70001}},
      {"archives side by side, odd sizes", After::Nothing, {3, 0, 4097, 1}},
      {"resources at the end, unpadded", After::NothingUnpadded, {0x2000}},
      {"no archive at all", After::Relocations, {}},
  };
  for (const Case& c : cases) {
    const Bytes image = MakeImage(Launcher(), c.after);
    std::vector<PeResource> inline_ = {Launcher()[0], Launcher()[1]};
    std::vector<PeResource> external = inline_;
    for (std::size_t i = 0; i < c.archiveSizes.size(); ++i) {
      const std::string name(1, static_cast<char>('A' + i));
      inline_.push_back(Resource(PeResourceId::Text("VDARC"), PeResourceId::Text(name), 1031, c.archiveSizes[i],
                                 static_cast<std::uint8_t>(0x11 * (i + 1))));
      PeResource r = inline_.back();
      r.data.clear();
      r.external = true;
      r.externalSize = static_cast<std::uint32_t>(c.archiveSizes[i]);
      external.push_back(r);
    }
    const Bytes expected = ReplacePeResources(image, inline_);
    const PeImagePlan plan = PlanPeResourceReplacement(image, external);
    Bytes written;
    PeCheckSum sum(plan.checkSumOffset);
    for (const PeImagePiece& piece : plan.pieces) {
      const Bytes& bytes =
          piece.resource == PeImagePiece::NoResource ? piece.bytes : inline_.at(piece.resource).data;
      written.insert(written.end(), bytes.begin(), bytes.end());
      sum.Add(bytes.data(), bytes.size());
    }
    EXPECT_EQ(Get32(written, plan.checkSumOffset), 0u) << c.what;
    Put32(written, plan.checkSumOffset, sum.Value());
    EXPECT_EQ(written, expected) << c.what;
    EXPECT_EQ(plan.fileSize, expected.size()) << c.what;
    EXPECT_EQ(plan.imageSize, Get32(expected, Optional + 56)) << c.what;
  }
  // In memory, an external resource has no bytes to give.
  PeResource r = Launcher()[2];
  r.external = true;
  EXPECT_THROW(ReplacePeResources(MakeImage(Launcher(), After::Nothing), {r}), PeFormatError);
}

}  // namespace

// The PE fuzz target's seeds (tests/vdarc/fuzz/seeds), so that every tree,
// not only the native fuzzer's, checks what they hold.
class PeImageSeeds : public testing::Test {
 protected:
  static Bytes Seed(const std::string& name) {
    std::string path = std::string(VARDECK_PE_SEEDS) + "/" + name;
#if defined(_WIN32)
    // A host path, which Wine reaches through drive Z:.
    if (path[0] == '/') path = "Z:" + path;
#endif
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The two launcher layouts (with base relocations after the resources, and
// the resources last): every resource's place lies inside the file and holds
// its data, and a rewrite with the same resources reads back as they were.
TEST_F(PeImageSeeds, LauncherLayoutsReadAndRewrite) {
  for (const char* name : {"launcher.exe", "resources-last.exe"}) {
    SCOPED_TRACE(name);
    const Bytes image = Seed(name);
    ASSERT_FALSE(image.empty());
    const std::vector<PeResource> resources = ReadPeResources(image);
    ASSERT_EQ(resources.size(), 6u) << "manifest, dialog, bitmap, icon, icon group, FUNDA";
    const std::vector<PeResourcePlace> places = FindPeResources(image);
    ASSERT_EQ(places.size(), resources.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      ASSERT_LE(places[i].fileOffset + places[i].size, image.size());
      EXPECT_EQ(Bytes(image.begin() + places[i].fileOffset,
                      image.begin() + places[i].fileOffset + places[i].size),
                resources[i].data);
    }
    ExpectSameResources(ReadPeResources(ReplacePeResources(image, resources)), resources);
  }
}

// A resource whose data entry points into a section that holds no bytes in
// the file (.data here, with a raw pointer far beyond the file's end): the
// empty range there is no range of the file either, so every reader refuses
// the image instead of reaching outside it.
TEST_F(PeImageSeeds, ResourceInASectionWithoutFileBytesIsRefused) {
  const Bytes image = Seed("resource-in-empty-section.exe");
  ASSERT_FALSE(image.empty());
  const char* const reason = "data at address 0x2000 (0 bytes) lie outside the file's sections";
  struct Case {
    const char* what;
    std::function<void()> read;
  } cases[] = {
      {"ReadPeResources", [&] { ReadPeResources(image); }},
      {"FindPeResources", [&] { FindPeResources(image); }},
      {"ReplacePeResources", [&] { ReplacePeResources(image, Launcher()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.read();
      ADD_FAILURE() << "accepted";
    } catch (const PeFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
}
