// PE32 and PE32+ resource reading and rewriting over the file's bytes; see
// pe_image.h.
#include "vdarc/pe_image.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "string/ascii_case.h"
#include "string/little_endian.h"

namespace {

// Field positions, from the start of the structure they belong to.
const std::size_t DosNewHeaderField = 0x3C;
const std::size_t CoffHeaderSize = 20;
const std::size_t CoffMachine = 0, CoffSectionCount = 2, CoffSymbolTable = 8,
                  CoffSymbolCount = 12, CoffOptionalSize = 16, CoffCharacteristics = 18;
// The optional header's fields that vdarc reads or writes lie at the same
// places in PE32 and PE32+ but for the data directory, which follows the
// PE32+ header's wider stack and heap sizes 16 bytes later.
const std::size_t OptMagic = 0, OptInitializedSize = 8, OptSectionAlignment = 32,
                  OptFileAlignment = 36, OptImageSize = 56, OptCheckSum = 64;
const std::size_t OptDirectoryCount32 = 92, OptDirectories32 = 96;
const std::size_t OptDirectoryCount64 = 108, OptDirectories64 = 112;
const std::size_t SectionHeaderSize = 40;
const std::size_t SecVirtualSize = 8, SecAddress = 12, SecRawSize = 16, SecRawPointer = 20,
                  SecCharacteristics = 36;
const std::size_t SymbolSize = 18;

const std::uint16_t MachineI386 = 0x14C, MachineAmd64 = 0x8664;
const std::uint16_t MagicPe32 = 0x10B, MagicPe32Plus = 0x20B;
const std::uint16_t FileExecutable = 0x0002, FileDll = 0x2000;
const std::uint32_t MinFileAlignment = 0x200, MaxFileAlignment = 0x10000;
const std::uint32_t SectionInitializedData = 0x00000040, SectionDiscardable = 0x02000000;
const std::uint32_t DirResource = 2, DirSecurity = 4, DirBaseRelocation = 5;

const std::uint32_t SubdirectoryBit = 0x80000000u;
const std::size_t TableHeaderSize = 16, TableEntrySize = 8, DataEntrySize = 16;
const std::uint32_t ResourceDataAlignment = 8;

std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

std::string Hex(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value);
  return "0x" + text;
}

[[noreturn]] void Refuse(const std::string& why) { throw PeFormatError(why); }

struct Section {
  std::size_t header;  // file offset of its section header
  std::string name;
  std::uint32_t virtualSize;
  std::uint32_t address;
  std::uint32_t rawSize;
  std::uint32_t rawPointer;
  std::uint32_t characteristics;
  // Bytes of the section that the file holds, and the address range it
  // takes in memory (virtualSize, or rawSize where that is 0).
  std::uint32_t MemorySize() const { return virtualSize ? virtualSize : rawSize; }
};

// The headers of an accepted image.
struct Layout {
  std::size_t coff;
  std::size_t optional;
  std::size_t directories = OptDirectories32;  // the data directory's place in the optional header
  std::uint32_t fileAlignment;
  std::uint32_t sectionAlignment;
  std::uint32_t directoryCount;
  std::vector<Section> sections;
  std::size_t resourceSection;  // index into sections
  // The file range of the symbol table and its string table (empty when
  // the image has none).
  std::uint64_t symbols = 0;
  std::uint64_t symbolsEnd = 0;

  std::size_t Directory(std::uint32_t index) const { return optional + directories + 8 * index; }
};

// Refuses two sections whose bytes overlap in the file (where they have
// any) or whose address ranges overlap in memory, where each section takes
// whole section alignments. Rewriting moves what follows the resources as
// a block; with an overlap, an address or file position would afterwards
// belong to two sections, or to the wrong one.
enum Extent { InFile, InMemory };
void RefuseOverlaps(const Layout& layout, Extent extent) {
  struct Range {
    std::uint64_t begin, end;
    std::size_t index;
  };
  std::vector<Range> ranges;
  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    const Section& s = layout.sections[i];
    const Range range =
        extent == InFile
            ? Range{s.rawPointer, static_cast<std::uint64_t>(s.rawPointer) + s.rawSize, i}
            : Range{s.address, AlignUp(static_cast<std::uint64_t>(s.address) + s.MemorySize(),
                                       layout.sectionAlignment), i};
    if (range.end > range.begin) ranges.push_back(range);
  }
  // Sorted by their start (a sort, not a comparison of every pair: the
  // table may hold 65535 sections), ranges that do not overlap follow one
  // another, so the first overlap is one with the range just before.
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return std::tie(a.begin, a.index) < std::tie(b.begin, b.index);
  });
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].begin >= ranges[i - 1].end) continue;
    const std::size_t a = std::min(ranges[i - 1].index, ranges[i].index);
    const std::size_t b = std::max(ranges[i - 1].index, ranges[i].index);
    Refuse("damaged headers: sections " + std::to_string(a + 1) + " ('" + layout.sections[a].name +
           "') and " + std::to_string(b + 1) + " ('" + layout.sections[b].name + "') overlap " +
           (extent == InFile ? "in the file" : "in memory"));
  }
}

// Checks that image starts with the headers of a 32-bit x86 executable
// (not a DLL) and fills layout.coff and layout.optional; the optional
// header lies wholly inside image. why32 ends the refusal of a 64-bit
// image ("the launcher is a 32-bit x86 program"). With x64, an x86-64
// executable (PE32+) is checked for instead, and why32 ends the refusal
// of any other.
void ReadProgramHeaders(const std::vector<std::uint8_t>& image, Layout& layout, const std::string& why32,
                        bool x64 = false) {
  const std::size_t size = image.size();
  if (size < 64 || image[0] != 'M' || image[1] != 'Z') {
    Refuse("not a Windows executable (no MZ header)");
  }
  const std::uint32_t peHeader = ReadLe32(image, DosNewHeaderField);
  if (peHeader > size || size - peHeader < 4 + CoffHeaderSize ||
      ReadLe32(image, peHeader) != 0x00004550u) {
    Refuse("not a PE executable (no PE signature where the MZ header points)");
  }
  layout.coff = peHeader + 4;
  const std::uint16_t machine = ReadLe16(image, layout.coff + CoffMachine);
  if (x64 && machine != MachineAmd64) {
    Refuse(std::string(machine == MachineI386 ? "a 32-bit" : "not an x86-64") + " executable (machine " +
           Hex(machine) + "); " + why32);
  }
  if (!x64 && (machine == 0x8664 || machine == 0xAA64 || machine == 0x200)) {
    Refuse("a 64-bit executable (machine " + Hex(machine) + "); " + why32);
  }
  if (!x64 && machine != MachineI386) Refuse("not an x86 executable (machine " + Hex(machine) + ")");
  const std::uint16_t optionalSize = ReadLe16(image, layout.coff + CoffOptionalSize);
  layout.optional = layout.coff + CoffHeaderSize;
  if (optionalSize < 2 || layout.optional + optionalSize > size) {
    Refuse("truncated: the optional header reaches beyond the end of the file");
  }
  const std::uint16_t magic = ReadLe16(image, layout.optional + OptMagic);
  if (x64) {
    if (magic != MagicPe32Plus) Refuse("not a PE32+ executable (optional header magic " + Hex(magic) + ")");
  } else if (magic == MagicPe32Plus) {
    Refuse("a 64-bit executable (PE32+); " + why32);
  }
  if (!x64 && (magic != MagicPe32 || optionalSize < OptDirectories32)) {
    Refuse("not a PE32 executable (optional header magic " + Hex(magic) + ")");
  }
  const std::uint16_t characteristics = ReadLe16(image, layout.coff + CoffCharacteristics);
  if (!(characteristics & FileExecutable)) Refuse("not an executable image (an object file?)");
  if (characteristics & FileDll) Refuse("a DLL, not an executable");
}

// Which images ReadLayout accepts beyond those ReplacePeResources may
// rewrite: reading alone leaves a signature intact.
enum Signature { RefuseSigned, AcceptSigned };

// True when image's COFF header names the x86-64 machine; false for any
// other machine and for bytes that are no PE image.
bool NamesAmd64(const std::vector<std::uint8_t>& image) {
  if (image.size() < 64) return false;
  const std::uint32_t peHeader = ReadLe32(image, DosNewHeaderField);
  return peHeader <= image.size() && image.size() - peHeader >= 4 + CoffHeaderSize &&
         ReadLe16(image, peHeader + 4 + CoffMachine) == MachineAmd64;
}

// Parses and checks the headers of a 32-bit x86 (PE32) or an x86-64
// (PE32+) launcher; see ReadPeResources for what is refused.
Layout ReadLayout(const std::vector<std::uint8_t>& image, Signature signature = RefuseSigned) {
  const std::size_t size = image.size();
  Layout layout;
  const bool x64 = NamesAmd64(image);
  ReadProgramHeaders(image, layout, "the launcher is an x86 or x86-64 program", x64);
  const std::uint16_t optionalSize = ReadLe16(image, layout.coff + CoffOptionalSize);
  layout.directories = x64 ? OptDirectories64 : OptDirectories32;
  if (optionalSize < layout.directories) {
    Refuse("damaged headers: an optional header of " + std::to_string(optionalSize) +
           " bytes, without its data directory");
  }
  layout.fileAlignment = ReadLe32(image, layout.optional + OptFileAlignment);
  layout.sectionAlignment = ReadLe32(image, layout.optional + OptSectionAlignment);
  const auto powerOfTwo = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if (!powerOfTwo(layout.fileAlignment) || !powerOfTwo(layout.sectionAlignment)) {
    Refuse("damaged headers: alignments that are not powers of two");
  }
  // Sections are padded in the file to whole file alignments: a huge one
  // would blow a small image up to gigabytes. An executable's lies between
  // 512 bytes and 64 KiB, and its sections take at least as much room in
  // memory as in the file.
  if (layout.fileAlignment < MinFileAlignment || layout.fileAlignment > MaxFileAlignment) {
    Refuse("damaged headers: a file alignment of " + Hex(layout.fileAlignment) +
           ", not between 512 bytes and 64 KiB");
  }
  if (layout.sectionAlignment < layout.fileAlignment) {
    Refuse("damaged headers: a section alignment of " + Hex(layout.sectionAlignment) +
           ", below the file alignment of " + Hex(layout.fileAlignment));
  }
  layout.directoryCount = ReadLe32(image, layout.optional + (x64 ? OptDirectoryCount64 : OptDirectoryCount32));
  if (layout.directoryCount > 16 || layout.directories + 8ull * layout.directoryCount > optionalSize) {
    Refuse("damaged headers: the data directory does not fit the optional header");
  }
  if (signature == RefuseSigned && layout.directoryCount > DirSecurity) {
    const std::size_t security = layout.Directory(DirSecurity);
    if (ReadLe32(image, security) != 0 || ReadLe32(image, security + 4) != 0) {
      Refuse("it carries a digital signature, which changing its resources would break; "
             "make the setup from the unsigned launcher and sign the setup afterwards");
    }
  }

  const std::uint16_t sectionCount = ReadLe16(image, layout.coff + CoffSectionCount);
  const std::size_t table = layout.optional + optionalSize;
  if (table + SectionHeaderSize * sectionCount > size) {
    Refuse("truncated: the section table reaches beyond the end of the file");
  }
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    Section s;
    s.header = table + SectionHeaderSize * i;
    s.name.assign(reinterpret_cast<const char*>(&image[s.header]), 8);
    s.name = s.name.substr(0, s.name.find('\0'));
    for (char& c : s.name) {
      if (c < 0x20 || c > 0x7E) c = '?';  // messages stay plain text
    }
    s.virtualSize = ReadLe32(image, s.header + SecVirtualSize);
    s.address = ReadLe32(image, s.header + SecAddress);
    s.rawSize = ReadLe32(image, s.header + SecRawSize);
    s.rawPointer = ReadLe32(image, s.header + SecRawPointer);
    s.characteristics = ReadLe32(image, s.header + SecCharacteristics);
    if (s.rawSize != 0 && static_cast<std::uint64_t>(s.rawPointer) + s.rawSize > size) {
      Refuse("truncated: section " + std::to_string(i + 1) + " ('" + s.name + "') ends at byte " +
             std::to_string(static_cast<std::uint64_t>(s.rawPointer) + s.rawSize) +
             ", the file has " + std::to_string(size));
    }
    layout.sections.push_back(s);
  }
  RefuseOverlaps(layout, InFile);
  RefuseOverlaps(layout, InMemory);
  const std::uint32_t symbols = ReadLe32(image, layout.coff + CoffSymbolTable);
  layout.symbols = layout.symbolsEnd = symbols;
  if (symbols != 0) {
    // The symbol table, then the string table that begins with its own
    // length. A stripped image may keep the pointer with no symbols and no
    // strings, at the very end of the file.
    const std::uint32_t count = ReadLe32(image, layout.coff + CoffSymbolCount);
    const std::uint64_t strings = symbols + SymbolSize * static_cast<std::uint64_t>(count);
    const bool nothing = count == 0 && strings == size;
    if (!nothing && (strings + 4 > size || strings + ReadLe32(image, static_cast<std::size_t>(strings)) > size)) {
      Refuse("truncated: the symbol table reaches beyond the end of the file");
    }
    // The string table's length counts its own four bytes.
    layout.symbolsEnd =
        nothing ? strings : strings + std::max<std::uint32_t>(4, ReadLe32(image, static_cast<std::size_t>(strings)));
  }

  layout.resourceSection = layout.sections.size();
  const std::uint32_t resources =
      layout.directoryCount > DirResource ? ReadLe32(image, layout.Directory(DirResource)) : 0;
  if (resources == 0) return layout;  // no resources at all
  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    if (layout.sections[i].address == resources) layout.resourceSection = i;
  }
  if (layout.resourceSection == layout.sections.size()) {
    Refuse("its resources do not fill a section of their own");
  }
  return layout;
}

// The file offset of the size bytes at the relative virtual address rva,
// which must lie within the bytes that some section holds in the file, and
// so inside the file of fileSize bytes (a section that holds no bytes in
// the file, whatever its raw pointer says, holds none of them, not even an
// empty range).
std::size_t FileOffset(const Layout& layout, std::uint32_t rva, std::uint32_t size,
                       std::size_t fileSize) {
  for (const Section& s : layout.sections) {
    if (s.rawSize == 0) continue;
    if (rva >= s.address && static_cast<std::uint64_t>(rva) + size <=
                                static_cast<std::uint64_t>(s.address) + s.rawSize) {
      const std::uint64_t offset = static_cast<std::uint64_t>(s.rawPointer) + (rva - s.address);
      if (offset + size > fileSize) break;
      return static_cast<std::size_t>(offset);
    }
  }
  Refuse("damaged resources: data at address " + Hex(rva) + " (" + std::to_string(size) +
         " bytes) lie outside the file's sections");
}

// Walks the resource tree of an accepted image.
class TreeReader {
 public:
  TreeReader(const std::vector<std::uint8_t>& image, const Layout& layout)
      : image_(image),
        layout_(layout),
        section_(layout.resourceSection < layout.sections.size()
                     ? &layout.sections[layout.resourceSection]
                     : nullptr) {}

  std::vector<PeResourcePlace> Read() {
    std::vector<PeResourcePlace> out;
    if (!section_) return out;  // an image without resources
    PeResourcePlace path;
    Walk(0, 0, path, out);
    return out;
  }

 private:
  void Need(std::uint64_t offset, std::uint64_t length) const {
    if (offset + length > section_->rawSize) {
      Refuse("damaged resources: the resource directory points beyond its section");
    }
  }

  PeResourceId ReadId(std::uint32_t field) const {
    if (!(field & SubdirectoryBit)) {
      if (field > 0xFFFF) Refuse("damaged resources: an entry id above 65535");
      return PeResourceId::Number(static_cast<std::uint16_t>(field));
    }
    const std::uint32_t at = field & ~SubdirectoryBit;
    Need(at, 2);
    const std::uint16_t length = ReadLe16(image_, section_->rawPointer + at);
    Need(at, 2 + 2ull * length);
    PeResourceId id;
    id.isString = true;
    for (std::uint16_t i = 0; i < length; ++i) {
      id.text.push_back(static_cast<char16_t>(ReadLe16(image_, section_->rawPointer + at + 2 + 2 * i)));
    }
    return id;
  }

  // level 0: types, 1: names, 2: languages (whose entries are data entries).
  void Walk(std::uint32_t table, int level, PeResourcePlace& path, std::vector<PeResourcePlace>& out) {
    Need(table, TableHeaderSize);
    // A table reached twice would multiply the resources (and the work).
    if (!visited_.insert(table).second) Refuse("damaged resources: a directory table is shared");
    const std::size_t base = section_->rawPointer + table;
    const std::uint32_t count =
        static_cast<std::uint32_t>(ReadLe16(image_, base + 12)) + ReadLe16(image_, base + 14);
    Need(table + TableHeaderSize, static_cast<std::uint64_t>(TableEntrySize) * count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t entry = base + TableHeaderSize + TableEntrySize * i;
      const PeResourceId id = ReadId(ReadLe32(image_, entry));
      const std::uint32_t target = ReadLe32(image_, entry + 4);
      (level == 0 ? path.type : level == 1 ? path.name : path.language) = id;
      const bool subdirectory = (target & SubdirectoryBit) != 0;
      if (subdirectory != (level < 2)) {
        Refuse("damaged resources: the tree is not type, name and language");
      }
      if (level < 2) {
        Walk(target & ~SubdirectoryBit, level + 1, path, out);
        continue;
      }
      Need(target, DataEntrySize);
      const std::size_t data = section_->rawPointer + target;
      const std::uint32_t rva = ReadLe32(image_, data);
      const std::uint32_t size = ReadLe32(image_, data + 4);
      path.codePage = ReadLe32(image_, data + 8);
      path.fileOffset = FileOffset(layout_, rva, size, image_.size());
      path.size = size;
      out.push_back(path);
    }
  }

  const std::vector<std::uint8_t>& image_;
  const Layout& layout_;
  const Section* section_;
  std::set<std::uint32_t> visited_;
};

// Bytes of the new section under construction, with the offsets of its parts.
struct SectionWriter {
  std::vector<std::uint8_t> bytes;
  std::size_t Reserve(std::size_t length, std::uint32_t alignment) {
    const std::uint64_t at = AlignUp(bytes.size(), alignment);
    if (at + static_cast<std::uint64_t>(length) > 0xFFFFFFFFull) {
      Refuse("the resources would reach 4 GiB");
    }
    bytes.resize(static_cast<std::size_t>(at + length), 0);
    return static_cast<std::size_t>(at);
  }
};

struct NameNode {
  PeResourceId name;
  std::vector<const PeResource*> languages;
};
struct TypeNode {
  PeResourceId type;
  std::vector<NameNode> names;
};

void WriteTable(SectionWriter& w, std::size_t at, std::uint16_t named, std::uint16_t numbered) {
  WriteLe16(w.bytes, at + 12, named);
  WriteLe16(w.bytes, at + 14, numbered);
}

std::size_t TableSize(std::size_t entries) { return TableHeaderSize + TableEntrySize * entries; }

template <typename Node, typename Id>
void CountIds(const std::vector<Node>& nodes, Id id, std::uint16_t* named, std::uint16_t* numbered) {
  *named = *numbered = 0;
  for (const Node& node : nodes) ++(id(node).isString ? *named : *numbered);
}

}  // namespace

PeResourceId PeResourceId::Number(std::uint16_t number) {
  PeResourceId id;
  id.number = number;
  return id;
}

PeResourceId PeResourceId::Text(const std::string& ascii) {
  PeResourceId id;
  id.isString = true;
  for (unsigned char c : ascii) id.text.push_back(static_cast<char16_t>(c));
  return id;
}

std::string PeResourceId::Describe() const {
  if (!isString) return std::to_string(number);
  std::string out;
  for (char16_t c : text) out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  return out;
}

bool operator==(const PeResourceId& a, const PeResourceId& b) {
  return a.isString == b.isString && (a.isString ? a.text == b.text : a.number == b.number);
}

bool operator<(const PeResourceId& a, const PeResourceId& b) {
  if (a.isString != b.isString) return a.isString;
  return a.isString ? a.text < b.text : a.number < b.number;
}

bool IsTextIgnoringCase(const PeResourceId& a, const char* ascii) {
  if (!a.isString) return false;
  std::size_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    if (i >= a.text.size()) return false;
    // Units above 0x7F only match themselves.
    const char16_t c = a.text[i];
    if (c > 0x7F ? c != static_cast<unsigned char>(ascii[i])
                 : AsciiUpper(static_cast<char>(c)) != AsciiUpper(ascii[i])) {
      return false;
    }
  }
  return i == a.text.size();
}

std::vector<PeResource> ReadPeResources(const std::vector<std::uint8_t>& image) {
  const Layout layout = ReadLayout(image);
  std::vector<PeResource> out;
  for (const PeResourcePlace& place : TreeReader(image, layout).Read()) {
    PeResource r;
    r.type = place.type;
    r.name = place.name;
    r.language = place.language;
    r.codePage = place.codePage;
    r.data.assign(image.begin() + static_cast<std::ptrdiff_t>(place.fileOffset),
                  image.begin() + static_cast<std::ptrdiff_t>(place.fileOffset + place.size));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<PeResourcePlace> FindPeResources(const std::vector<std::uint8_t>& image) {
  const Layout layout = ReadLayout(image, AcceptSigned);
  return TreeReader(image, layout).Read();
}

bool IsPe32PlusImage(const std::vector<std::uint8_t>& image) {
  try {
    Layout layout;
    ReadProgramHeaders(image, layout, std::string(), true);
  } catch (const PeFormatError&) {
    return false;
  }
  return true;
}

std::string CheckWin32Program(const std::vector<std::uint8_t>& head, const std::string& why32, bool x64) {
  try {
    Layout layout;
    ReadProgramHeaders(head, layout, why32, x64);
  } catch (const PeFormatError& e) {
    return e.what();
  }
  return std::string();
}

namespace {

// The resource section as pieces (see PeImagePiece) and its length.
struct SectionPieces {
  std::vector<PeImagePiece> pieces;
  std::uint64_t size = 0;
};

SectionPieces LayOutResourceSection(const std::vector<PeResource>& resources, std::uint32_t sectionAddress) {
  std::vector<const PeResource*> sorted;
  for (const PeResource& r : resources) sorted.push_back(&r);
  const auto key = [](const PeResource* r) { return std::tie(r->type, r->name, r->language); };
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const PeResource* a, const PeResource* b) { return key(a) < key(b); });
  std::vector<TypeNode> types;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const PeResource* r = sorted[i];
    if (i > 0 && key(sorted[i - 1]) == key(r)) {
      Refuse("two resources of type " + r->type.Describe() + ", name " + r->name.Describe() +
             " and language " + r->language.Describe());
    }
    if (types.empty() || !(types.back().type == r->type)) types.push_back(TypeNode{r->type, {}});
    std::vector<NameNode>& names = types.back().names;
    if (names.empty() || !(names.back().name == r->name)) names.push_back(NameNode{r->name, {}});
    names.back().languages.push_back(r);
  }

  SectionWriter w;
  // The tables: the root, one per type, one per type and name.
  const std::size_t root = w.Reserve(TableSize(types.size()), 4);
  std::vector<std::size_t> typeTables, nameTables;
  for (const TypeNode& t : types) typeTables.push_back(w.Reserve(TableSize(t.names.size()), 4));
  for (const TypeNode& t : types) {
    for (const NameNode& n : t.names) nameTables.push_back(w.Reserve(TableSize(n.languages.size()), 4));
  }
  std::vector<std::size_t> dataEntries;
  for (std::size_t i = 0; i < sorted.size(); ++i) dataEntries.push_back(w.Reserve(DataEntrySize, 4));
  // A string id: its length in code units, then the code units.
  const auto writeString = [&w](const PeResourceId& id) {
    const std::size_t at = w.Reserve(2 + 2 * id.text.size(), 2);
    WriteLe16(w.bytes, at, static_cast<std::uint16_t>(id.text.size()));
    for (std::size_t i = 0; i < id.text.size(); ++i) WriteLe16(w.bytes, at + 2 + 2 * i, id.text[i]);
    return static_cast<std::uint32_t>(at) | SubdirectoryBit;
  };
  const auto idField = [&](const PeResourceId& id) {
    if (id.isString && id.text.size() > 0xFFFF) Refuse("a resource name longer than 65535 units");
    return id.isString ? writeString(id) : static_cast<std::uint32_t>(id.number);
  };
  const auto entry = [&w](std::size_t table, std::size_t index, std::uint32_t id, std::uint32_t target) {
    const std::size_t at = table + TableHeaderSize + TableEntrySize * index;
    WriteLe32(w.bytes, at, id);
    WriteLe32(w.bytes, at + 4, target);
  };

  std::uint16_t named, numbered;
  CountIds(types, [](const TypeNode& t) -> const PeResourceId& { return t.type; }, &named, &numbered);
  WriteTable(w, root, named, numbered);
  std::size_t nameIndex = 0, leafIndex = 0;
  for (std::size_t t = 0; t < types.size(); ++t) {
    entry(root, t, idField(types[t].type), static_cast<std::uint32_t>(typeTables[t]) | SubdirectoryBit);
    const std::vector<NameNode>& names = types[t].names;
    CountIds(names, [](const NameNode& n) -> const PeResourceId& { return n.name; }, &named, &numbered);
    WriteTable(w, typeTables[t], named, numbered);
    for (std::size_t n = 0; n < names.size(); ++n, ++nameIndex) {
      const std::size_t nameTable = nameTables[nameIndex];
      entry(typeTables[t], n, idField(names[n].name), static_cast<std::uint32_t>(nameTable) | SubdirectoryBit);
      const std::vector<const PeResource*>& languages = names[n].languages;
      CountIds(languages, [](const PeResource* r) -> const PeResourceId& { return r->language; },
               &named, &numbered);
      WriteTable(w, nameTable, named, numbered);
      for (std::size_t l = 0; l < languages.size(); ++l, ++leafIndex) {
        entry(nameTable, l, idField(languages[l]->language),
              static_cast<std::uint32_t>(dataEntries[leafIndex]));
      }
    }
  }
  // The data, each on its boundary: in the bytes of the current piece, or
  // (external data) a piece of their own, after which a new piece begins.
  SectionPieces out;
  std::vector<std::uint8_t> tables = std::move(w.bytes);
  std::uint64_t size = tables.size();
  std::vector<std::uint8_t>* current = &tables;
  std::vector<PeImagePiece> tail;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const PeResource* r = sorted[i];
    const std::uint64_t at = AlignUp(size, ResourceDataAlignment);
    if (at + r->DataSize() > 0xFFFFFFFFull || sectionAddress + at > 0xFFFFFFFFull) {
      Refuse("the resources would reach 4 GiB");
    }
    current->resize(current->size() + static_cast<std::size_t>(at - size), 0);
    if (r->external) {
      tail.emplace_back();
      tail.back().resource = static_cast<std::size_t>(r - resources.data());
      tail.emplace_back();
      current = &tail.back().bytes;
    } else {
      current->insert(current->end(), r->data.begin(), r->data.end());
    }
    size = at + r->DataSize();
    WriteLe32(tables, dataEntries[i], sectionAddress + static_cast<std::uint32_t>(at));
    WriteLe32(tables, dataEntries[i] + 4, static_cast<std::uint32_t>(r->DataSize()));
    WriteLe32(tables, dataEntries[i] + 8, r->codePage);
  }
  out.pieces.emplace_back();
  out.pieces.back().bytes = std::move(tables);
  for (PeImagePiece& piece : tail) out.pieces.push_back(std::move(piece));
  out.size = size;
  return out;
}

}  // namespace

std::vector<std::uint8_t> BuildPeResourceSection(const std::vector<PeResource>& resources,
                                                 std::uint32_t sectionAddress) {
  SectionPieces section = LayOutResourceSection(resources, sectionAddress);
  std::vector<std::uint8_t> bytes;
  for (const PeImagePiece& piece : section.pieces) {
    if (piece.resource != PeImagePiece::NoResource) Refuse("an external resource cannot be laid out in memory");
    bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
  }
  return bytes;
}

void PeCheckSum::Add(const std::uint8_t* bytes, std::size_t size) {
  // The field's bytes count as zero byte by byte: the PE header, and with
  // it the field, may lie at an odd offset, where the field shares a word
  // with the byte before it and another with the byte after it.
  for (std::size_t i = 0; i < size; ++i, ++position_) {
    const std::uint64_t value = position_ - field_ < 4 ? 0 : bytes[i];
    sum_ += (position_ & 1) ? value << 8 : value;
  }
}

std::uint32_t PeCheckSum::Value() const {
  // Folding the carries back after every word, as the sum is defined,
  // gives 0 for a sum of 0 and otherwise the value from 1 to 0xFFFF that is
  // congruent to the sum modulo 0xFFFF.
  const std::uint64_t folded = sum_ == 0 ? 0 : (sum_ - 1) % 0xFFFF + 1;
  return static_cast<std::uint32_t>(folded + position_);
}

std::uint32_t ComputePeCheckSum(const std::vector<std::uint8_t>& image, std::size_t fieldOffset) {
  PeCheckSum sum(fieldOffset);
  sum.Add(image.data(), image.size());
  return sum.Value();
}

std::size_t PeCheckSumOffset(const std::vector<std::uint8_t>& image) {
  return ReadLayout(image).optional + OptCheckSum;
}

PeImagePlan PlanPeResourceReplacement(const std::vector<std::uint8_t>& image,
                                      const std::vector<PeResource>& resources) {
  const Layout layout = ReadLayout(image);
  if (layout.resourceSection == layout.sections.size()) Refuse("it has no resource section");
  TreeReader(image, layout).Read();  // the old tree must be sound too
  const Section& rsrc = layout.sections[layout.resourceSection];
  // The new section replaces the file from the old one's position on, and
  // the headers up to the end of the section table are then fixed up in
  // place: they must lie wholly before it.
  const std::size_t headersEnd = layout.sections.back().header + SectionHeaderSize;
  if (rsrc.rawPointer < headersEnd) {
    Refuse("damaged headers: the resource section begins at byte " + std::to_string(rsrc.rawPointer) +
           ", inside the headers (they end at byte " + std::to_string(headersEnd) + ")");
  }
  SectionPieces section = LayOutResourceSection(resources, rsrc.address);

  // What follows the old section in memory moves by whole section
  // alignments, what follows it in the file by whole file alignments.
  const std::uint64_t oldMemoryEnd = AlignUp(static_cast<std::uint64_t>(rsrc.address) + rsrc.MemorySize(),
                                             layout.sectionAlignment);
  const std::uint64_t newMemoryEnd = AlignUp(static_cast<std::uint64_t>(rsrc.address) + section.size,
                                             layout.sectionAlignment);
  const std::uint64_t oldFileEnd = std::min<std::uint64_t>(
      AlignUp(static_cast<std::uint64_t>(rsrc.rawPointer) + rsrc.rawSize, layout.fileAlignment),
      image.size());
  const std::uint64_t newRawSize = AlignUp(section.size, layout.fileAlignment);
  const std::uint64_t newFileEnd = rsrc.rawPointer + newRawSize;
  const std::uint64_t newFileSize = image.size() - oldFileEnd + newFileEnd;
  if (newFileSize > 0xFFFFFFFFull || newMemoryEnd > 0xFFFFFFFFull) {
    Refuse("the setup would reach 4 GiB");
  }
  const std::int64_t memoryShift = static_cast<std::int64_t>(newMemoryEnd) - static_cast<std::int64_t>(oldMemoryEnd);
  const std::int64_t fileShift = static_cast<std::int64_t>(newFileEnd) - static_cast<std::int64_t>(oldFileEnd);

  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    const Section& s = layout.sections[i];
    if (i == layout.resourceSection) continue;
    if (s.address > rsrc.address && memoryShift != 0 && !(s.characteristics & SectionDiscardable)) {
      Refuse("section '" + s.name + "' follows the resources and is not discardable, so it "
             "cannot be moved to make room");
    }
    if (s.rawSize != 0 && s.rawPointer > rsrc.rawPointer && s.rawPointer < oldFileEnd) {
      Refuse("section '" + s.name + "' overlaps the resources in the file");
    }
    // A section high in the address space, moved up, would wrap around to
    // the bottom, onto the sections there.
    const std::uint64_t memoryEnd = AlignUp(static_cast<std::uint64_t>(s.address) + s.MemorySize(),
                                            layout.sectionAlignment);
    if (s.address > rsrc.address && memoryShift > 0 &&
        memoryEnd + static_cast<std::uint64_t>(memoryShift) > 0xFFFFFFFFull) {
      Refuse("section '" + s.name + "' follows the resources and would be moved beyond 4 GiB in memory");
    }
  }
  // The symbol table is kept byte for byte and moves with what follows
  // the resources; inside them, the new section would overwrite it.
  if (layout.symbols < oldFileEnd && layout.symbolsEnd > rsrc.rawPointer) {
    Refuse("the symbol table overlaps the resources in the file");
  }
  for (std::uint32_t d = 0; d < layout.directoryCount; ++d) {
    if (d == DirResource || d == DirSecurity || d == DirBaseRelocation) continue;
    const std::uint32_t address = ReadLe32(image, layout.Directory(d));
    if (address != 0 && address >= oldMemoryEnd && memoryShift != 0) {
      Refuse("data directory " + std::to_string(d) + " points behind the resources, which would move it");
    }
  }

  // The headers and what precedes the resources, the section, the padding
  // to whole file alignments and what follows the old section.
  std::vector<std::uint8_t> out(image.begin(), image.begin() + rsrc.rawPointer);
  PeImagePlan plan;
  plan.pieces = std::move(section.pieces);
  std::vector<std::uint8_t>& last = plan.pieces.back().bytes;
  last.resize(last.size() + static_cast<std::size_t>(newRawSize - section.size), 0);
  last.insert(last.end(), image.begin() + static_cast<std::ptrdiff_t>(oldFileEnd), image.end());

  std::uint64_t imageEnd = 0;
  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    const Section& s = layout.sections[i];
    std::uint32_t address = s.address;
    if (i == layout.resourceSection) {
      WriteLe32(out, s.header + SecVirtualSize, static_cast<std::uint32_t>(section.size));
      WriteLe32(out, s.header + SecRawSize, static_cast<std::uint32_t>(newRawSize));
      imageEnd = std::max<std::uint64_t>(imageEnd, address + section.size);
      continue;
    }
    if (address > rsrc.address) {
      address = static_cast<std::uint32_t>(address + memoryShift);
      WriteLe32(out, s.header + SecAddress, address);
    }
    if (s.rawSize != 0 && s.rawPointer >= oldFileEnd) {
      WriteLe32(out, s.header + SecRawPointer, static_cast<std::uint32_t>(s.rawPointer + fileShift));
    }
    imageEnd = std::max<std::uint64_t>(imageEnd, static_cast<std::uint64_t>(address) + s.MemorySize());
  }
  const std::uint32_t symbols = ReadLe32(image, layout.coff + CoffSymbolTable);
  if (symbols != 0 && symbols >= oldFileEnd) {
    WriteLe32(out, layout.coff + CoffSymbolTable, static_cast<std::uint32_t>(symbols + fileShift));
  }
  WriteLe32(out, layout.Directory(DirResource) + 4, static_cast<std::uint32_t>(section.size));
  if (layout.directoryCount > DirBaseRelocation) {
    const std::uint32_t relocations = ReadLe32(image, layout.Directory(DirBaseRelocation));
    if (relocations > rsrc.address) {
      WriteLe32(out, layout.Directory(DirBaseRelocation), static_cast<std::uint32_t>(relocations + memoryShift));
    }
  }
  if (rsrc.characteristics & SectionInitializedData) {
    const std::uint32_t initialized = ReadLe32(image, layout.optional + OptInitializedSize);
    WriteLe32(out, layout.optional + OptInitializedSize,
          static_cast<std::uint32_t>(initialized - rsrc.rawSize + newRawSize));
  }
  WriteLe32(out, layout.optional + OptImageSize,
        static_cast<std::uint32_t>(AlignUp(imageEnd, layout.sectionAlignment)));
  plan.checkSumOffset = layout.optional + OptCheckSum;
  WriteLe32(out, plan.checkSumOffset, 0);
  plan.imageSize = static_cast<std::uint32_t>(AlignUp(imageEnd, layout.sectionAlignment));
  // The headers join the section's first piece.
  out.insert(out.end(), plan.pieces.front().bytes.begin(), plan.pieces.front().bytes.end());
  plan.pieces.front().bytes = std::move(out);
  plan.fileSize = newFileSize;
  return plan;
}

std::vector<std::uint8_t> ReplacePeResources(const std::vector<std::uint8_t>& image,
                                             const std::vector<PeResource>& resources) {
  PeImagePlan plan = PlanPeResourceReplacement(image, resources);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(plan.fileSize));
  for (const PeImagePiece& piece : plan.pieces) {
    if (piece.resource != PeImagePiece::NoResource) Refuse("an external resource cannot be put into memory");
    out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
  }
  WriteLe32(out, plan.checkSumOffset, ComputePeCheckSum(out, plan.checkSumOffset));
  return out;
}
