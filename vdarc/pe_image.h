// Reading and rewriting the resources of a Windows executable, 32-bit x86
// (PE32) or x86-64 (PE32+), from its bytes alone. No platform resource API
// is used, so every build of vdarc gives the same bytes for the same input
// on every platform. The shipped launcher is 32-bit; a 64-bit build of it
// is read and rewritten the same way, so that its tests can have setups.
//
// The image format is the one Microsoft documents as "PE Format" (DOS stub,
// "PE\0\0", COFF file header, PE32 or PE32+ optional header, section
// table, and the three-level resource directory: type, name, language).
#ifndef VARDECK_VDARC_PE_IMAGE_H
#define VARDECK_VDARC_PE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vdarc/vdarc_command.h"

// A resource type, name or language: a 16-bit number, or a string (UTF-16
// code units as the image stores them, without a terminator).
struct PeResourceId {
  bool isString = false;
  std::uint16_t number = 0;
  std::u16string text;

  static PeResourceId Number(std::uint16_t number);
  // A string id from ASCII text (each byte one code unit).
  static PeResourceId Text(const std::string& ascii);
  // The id as text for messages: the number in decimal, or the string with
  // code units outside printable ASCII as "?".
  std::string Describe() const;
};

bool operator==(const PeResourceId& a, const PeResourceId& b);
// The order of a resource directory: strings before numbers, strings by
// their code units (a prefix first), numbers ascending. The loader searches
// the entries of a directory by halving, so they must be in this order.
bool operator<(const PeResourceId& a, const PeResourceId& b);
// Whether a is a string id equal to the ASCII text without regard to the
// case of ASCII letters.
bool IsTextIgnoringCase(const PeResourceId& a, const char* ascii);

// Well-known resource types.
const std::uint16_t PeTypeBitmap = 2;
const std::uint16_t PeTypeDialog = 5;
const std::uint16_t PeTypeGroupIcon = 14;
const std::uint16_t PeTypeVersion = 16;
const std::uint16_t PeTypeManifest = 24;

// One resource: where it sits in the tree and its bytes.
struct PeResource {
  PeResourceId type;
  PeResourceId name;
  PeResourceId language;
  std::uint32_t codePage = 0;
  std::vector<std::uint8_t> data;
  // A resource whose data are not held in memory (a packed archive, kept in
  // a file): data stays empty, and the image's writer supplies externalSize
  // bytes where PlanPeResourceReplacement puts a piece for them.
  bool external = false;
  std::uint32_t externalSize = 0;

  std::uint64_t DataSize() const { return external ? externalSize : data.size(); }
};

// Raised for an image that cannot be read or rewritten: vdarc's one error
// type, of kind Failure, its message (also what()) saying why in words
// meant for the user, without the file's name, which a caller that knows it
// adds in front.
struct PeFormatError : VdarcError {
  explicit PeFormatError(std::string why) : VdarcError{VdarcErrorKind::Failure, std::move(why)} {}
  const char* what() const noexcept { return message.c_str(); }
};

// Reads every resource of image, in the order of the resource tree.
// Raises PeFormatError when image is not a PE executable ("no MZ header",
// "no PE signature"), is neither an x86 image (machine i386, PE32) nor an
// x86-64 one (machine 0x8664, PE32+), is a DLL, is cut short
// (headers, a section's bytes or the symbol table reach beyond its end),
// has damaged headers (a file alignment that is not a power of two between
// 512 bytes and 64 KiB, a section alignment that is not a power of two or
// is below the file alignment, two sections whose bytes overlap in the file
// or whose address ranges, each rounded up to whole section alignments,
// overlap in memory), carries a signature (the certificate table is not
// empty: changing any byte would break it), has no resource directory, or
// its resource directory is damaged (entries outside the section, a tree
// that is not exactly type, name and language, data outside the image).
std::vector<PeResource> ReadPeResources(const std::vector<std::uint8_t>& image);

// Where one resource lies in an image's file: its place in the tree and
// its bytes' file range, which lies inside the file.
struct PeResourcePlace {
  PeResourceId type;
  PeResourceId name;
  PeResourceId language;
  std::uint32_t codePage = 0;
  std::size_t fileOffset = 0;
  std::uint32_t size = 0;
};

// As ReadPeResources, but gives where each resource lies instead of a copy
// of its bytes, and reads a signed image too (reading leaves the signature
// intact): what inspecting a finished setup needs.
std::vector<PeResourcePlace> FindPeResources(const std::vector<std::uint8_t>& image);

// Whether head (a file's first bytes, at least its headers) starts a
// program that 32-bit x86 Windows can start: a PE executable, machine
// i386, a PE32 optional header, an executable image and not a DLL. Returns
// an empty string when it does, otherwise the reason in words for the user
// ("not a Windows executable (no MZ header)", "a DLL, not an executable",
// ...); a 64-bit image's reason ends with why32, the sentence that says why
// it must be 32-bit. With x64 it checks for an x86-64 program (machine
// 0x8664, PE32+) instead, as the payload of a 64-bit build of the launcher
// needs, and why32 ends the refusal of any other machine.
std::string CheckWin32Program(const std::vector<std::uint8_t>& head, const std::string& why32,
                              bool x64 = false);

// Whether image (at least its headers) starts an x86-64 program (machine
// 0x8664, PE32+, an executable image and not a DLL): a 64-bit build of the
// launcher, whose payload's programs must be x86-64 too.
bool IsPe32PlusImage(const std::vector<std::uint8_t>& image);

// Returns image with its resource section rebuilt to hold exactly
// resources, every other byte of the image kept. The new section starts at
// the old one's file position and address; sections that follow it (in
// mingw output the base relocations and any debug sections, all of them
// discardable) move by whole alignment units, as does the COFF symbol table.
// Fixed up: the resource section's sizes, the moved sections' positions
// and addresses, the resource and base-relocation directory entries,
// SizeOfInitializedData, SizeOfImage and the CheckSum field.
// Raises PeFormatError for everything ReadPeResources refuses, when the
// resource section begins inside the headers (before the end of the section
// table, which is fixed up in place), when a section or the symbol table
// lies in the file between the resource section's start and its end
// rounded up to the file alignment, when a section that would have to move
// is not discardable, would be moved beyond 4 GiB in memory, or a data
// directory other than the base relocations points into one, when two
// resources share type, name and language, or when the image would reach
// 4 GiB. Every check comes before the new image is put together.
std::vector<std::uint8_t> ReplacePeResources(const std::vector<std::uint8_t>& image,
                                             const std::vector<PeResource>& resources);

// One piece of a rewritten image: bytes of its own, or the data of an
// external resource (resource: its index in the resources given).
struct PeImagePiece {
  static constexpr std::size_t NoResource = static_cast<std::size_t>(-1);
  std::vector<std::uint8_t> bytes;
  std::size_t resource = NoResource;
};

// A rewritten image as pieces to write one after the other, so that the
// data of external resources need not be in memory.
struct PeImagePlan {
  std::vector<PeImagePiece> pieces;
  std::uint64_t fileSize = 0;     // the length of the file: all pieces together
  std::uint32_t imageSize = 0;    // SizeOfImage: what the image takes in memory
  std::size_t checkSumOffset = 0; // the CheckSum field, in the first piece; zero there, and
                                  // ComputePeCheckSum's value over the whole file belongs in it
};

// What ReplacePeResources does, as a plan: the same checks, refusals and
// bytes (the CheckSum field left zero), with every external resource's data
// a piece of its own. Nothing is read from external resources but their
// sizes, so the plan can also be made, as a check, before their data exist.
PeImagePlan PlanPeResourceReplacement(const std::vector<std::uint8_t>& image,
                                      const std::vector<PeResource>& resources);

// The CheckSum of a file that comes in pieces (see ComputePeCheckSum):
// Add every byte of the file in order, then Value.
class PeCheckSum {
 public:
  explicit PeCheckSum(std::size_t fieldOffset) : field_(fieldOffset) {}
  void Add(const std::uint8_t* bytes, std::size_t size);
  std::uint32_t Value() const;

 private:
  std::size_t field_;
  std::uint64_t position_ = 0;
  std::uint64_t sum_ = 0;  // the 16-bit words, summed without folding
};

// Lays resources out as the bytes of a resource section that is loaded at
// sectionAddress (a relative virtual address): all directory tables, then
// the data entries, then the name strings, then the data, each resource's
// data starting on an 8-byte boundary. Entries are sorted in directory
// order. Raises PeFormatError for two resources with the same type, name
// and language, or a section that would reach 4 GiB. Every resource must
// hold its data (none external).
std::vector<std::uint8_t> BuildPeResourceSection(const std::vector<PeResource>& resources,
                                                 std::uint32_t sectionAddress);

// The value of the optional header's CheckSum field for image: the 16-bit
// ones'-complement-style sum of the file with carries folded back, the
// field at fieldOffset (4 bytes) taken as zero, plus the file's length.
std::uint32_t ComputePeCheckSum(const std::vector<std::uint8_t>& image, std::size_t fieldOffset);

// The file offset of the CheckSum field of image (which ReadPeResources
// accepts).
std::size_t PeCheckSumOffset(const std::vector<std::uint8_t>& image);

#endif
