// Fuzz target: the PE reader, the reading of a finished setup's resources,
// the front end's header check and the resource rewriting of make-setup.
// Whatever the bytes, reading and rewriting must stay inside them and
// either refuse with PeFormatError or succeed. A rewritten image must read
// back with the same reader and carry exactly the resources put in, its
// checksum must be right, and it may grow by no more than the new resource
// section and one file alignment (at most 64 KiB).
//
// Each input is rewritten twice, with two fixed sets of resources: one
// smaller than the seeds' resources and one larger than a section alignment
// of 4 KiB, so that what follows the resources moves towards the start of
// the file and away from it. An input whose resources read is also given
// make-setup's face (version information, icon group 101, bitmap 134) over
// its own resources, and the rewritten image must carry exactly that face.
// The input's bytes are also read as a version resource and an .ico file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vdarc/icon_file.h"
#include "vdarc/pe_image.h"
#include "vdarc/setup_face.h"
#include "vdarc/version_resource.h"

namespace {

PeResource Resource(PeResourceId type, PeResourceId name, std::uint16_t language,
                    std::vector<std::uint8_t> data) {
  PeResource r;
  r.type = type;
  r.name = name;
  r.language = PeResourceId::Number(language);
  r.codePage = 1252;
  r.data = std::move(data);
  return r;
}

// A set as make-setup writes it, in directory order: two archives (an empty
// one and one of archiveSize bytes) and two resources kept from the launcher.
std::vector<PeResource> Resources(std::size_t archiveSize) {
  return {Resource(PeResourceId::Text("VDARC"), PeResourceId::Text("FUNDA"), 1031, {4, 0, 0, 0, 0, 0, 0, 0}),
          Resource(PeResourceId::Text("VDARC"), PeResourceId::Text("SETUPFUNDA"), 1031,
                   std::vector<std::uint8_t>(archiveSize, 0x5A)),
          Resource(PeResourceId::Number(PeTypeBitmap), PeResourceId::Number(134), 1033,
                   std::vector<std::uint8_t>(70, 0x11)),
          Resource(PeResourceId::Number(PeTypeDialog), PeResourceId::Number(103), 1033,
                   std::vector<std::uint8_t>(30, 0x22))};
}

// Stops the run with what went wrong (libFuzzer keeps the input).
[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "pe_image_fuzzer: %s\n", what);
  std::abort();
}

// Rewrites image with resources (in directory order; handed over in
// another) and checks the result.
void CheckRewrite(const std::vector<std::uint8_t>& image, const std::vector<PeResource>& resources) {
  const std::vector<PeResource> given = {resources[3], resources[1], resources[2], resources[0]};
  std::vector<std::uint8_t> setup;
  try {
    setup = ReplacePeResources(image, given);
  } catch (const PeFormatError&) {
    return;
  }

  const std::size_t sectionSize = BuildPeResourceSection(resources, 0).size();
  if (setup.size() > image.size() + sectionSize + 0x10000) Fault("the setup grew too much");

  std::vector<PeResource> back;
  try {
    back = ReadPeResources(setup);
  } catch (const PeFormatError& e) {
    std::fprintf(stderr, "pe_image_fuzzer: %s\n", e.what());
    Fault("the setup does not read back");
  }
  if (back.size() != resources.size()) Fault("the setup reads back with other resources");
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (!(back[i].type == resources[i].type) || !(back[i].name == resources[i].name) ||
        !(back[i].language == resources[i].language) || back[i].codePage != resources[i].codePage ||
        back[i].data != resources[i].data) {
      Fault("the setup reads back with other resources");
    }
  }
  const std::size_t checkSum = PeCheckSumOffset(setup);
  const std::uint32_t stored = static_cast<std::uint32_t>(setup[checkSum]) |
                               (static_cast<std::uint32_t>(setup[checkSum + 1]) << 8) |
                               (static_cast<std::uint32_t>(setup[checkSum + 2]) << 16) |
                               (static_cast<std::uint32_t>(setup[checkSum + 3]) << 24);
  if (stored != ComputePeCheckSum(setup, checkSum)) Fault("the setup's checksum is wrong");
}

// The face of make-setup's options: a version, an icon of two images and a
// small picture (their checks are not the point here: the rewriting is).
const SetupFace& Face() {
  static const SetupFace face = [] {
    SetupFace f;
    f.hasVersion = true;
    f.version.fileVersion = {1, 2, 3, 4};
    f.version.productVersion = {1, 2, 0, 0};
    f.version.strings = {{"CompanyName", "Vardeck \xE2\x82\xAC"}, {"ProductName", "Vardeck"}};
    f.iconPath = "product.ico";
    for (const std::uint8_t size : {16, 32}) {
      IconImage image;
      image.width = image.height = size;
      image.planes = 1;
      image.bitCount = 32;
      image.data.assign(40 + 4u * size * size + 4u * size, size);
      f.icon.push_back(image);
    }
    f.splashPath = "splash.bmp";
    f.splash.assign(40 + 16, 0x44);
    return f;
  }();
  return face;
}

void CheckFace(const std::vector<std::uint8_t>& image) {
  std::vector<PeResource> resources;
  try {
    resources = ReadPeResources(image);
  } catch (const PeFormatError&) {
    return;
  }
  ApplySetupFace(Face(), resources);
  std::vector<std::uint8_t> setup;
  try {
    setup = ReplacePeResources(image, resources);
  } catch (const PeFormatError&) {
    return;
  }
  std::vector<PeResource> back;
  try {
    back = ReadPeResources(setup);
  } catch (const PeFormatError& e) {
    std::fprintf(stderr, "pe_image_fuzzer: %s\n", e.what());
    Fault("the setup with its face does not read back");
  }
  const PeResource* version = nullptr;
  const PeResource* splash = nullptr;
  std::size_t versions = 0;
  for (const PeResource& r : back) {
    if (r.type == PeResourceId::Number(PeTypeVersion)) ++versions, version = &r;
    if (r.type == PeResourceId::Number(PeTypeBitmap) && r.name == PeResourceId::Number(SetupSplashBitmap)) {
      if (splash) Fault("two splash pictures");
      splash = &r;
    }
  }
  if (versions != 1 || version->data != BuildVersionResource(Face().version)) Fault("the version resource differs");
  VersionInfo info;
  std::string error;
  if (!ReadVersionResource(version->data, info, error) || info.fileVersion != Face().version.fileVersion ||
      info.strings != Face().version.strings) {
    Fault("the version resource does not read back");
  }
  if (!splash || splash->data != Face().splash) Fault("the splash picture differs");
  std::vector<IconImage> icon;
  if (!ReadIconGroup(back, SetupIconGroup, icon, error) || icon.size() != Face().icon.size()) {
    Fault("icon group 101 does not read back");
  }
  for (std::size_t i = 0; i < icon.size(); ++i) {
    if (icon[i].data != Face().icon[i].data || icon[i].width != Face().icon[i].width) Fault("an icon image differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<PeResource> smaller = Resources(37);
  static const std::vector<PeResource> larger = Resources(0x1800);
  const std::vector<std::uint8_t> image(data, data + size);
  try {
    ReadPeResources(image);
  } catch (const PeFormatError&) {
  }
  // The reading of a finished setup: every place it gives lies inside the
  // file, and a signed image reads as an unsigned one would.
  try {
    for (const PeResourcePlace& place : FindPeResources(image)) {
      if (place.fileOffset > size || size - place.fileOffset < place.size) {
        Fault("a resource lies outside the file");
      }
    }
  } catch (const PeFormatError&) {
  }
  CheckWin32Program(image, "it must be 32-bit");
  CheckRewrite(image, smaller);
  CheckRewrite(image, larger);
  CheckFace(image);
  // The readers of make-setup's inputs and of list, on any bytes.
  VersionInfo info;
  std::vector<IconImage> icon;
  std::string error;
  ReadVersionResource(image, info, error);
  ReadIconFile(image, icon, error);
  return 0;
}
