// The setup's face put into a launcher's resources, and read from a
// setup's; see setup_face.h.
#include <algorithm>
#include <cstdio>

#include "vdarc/setup_face.h"

namespace {

// Edits a launcher's resource list in memory to carry a loaded face, and in the other direction
// prints the version information found in a finished image. ApplySetupFace relies on LoadSetupFace
// having run; it removes the old version and bitmap entries and appends new ones at the end, since
// the section is sorted when it is laid out. DescribeSetupVersion works on the image's bytes alone
// and needs no SetupFace.
PeResource Resource(std::uint16_t type, std::uint16_t name, PeResourceId language, std::uint32_t codePage,
                    std::vector<std::uint8_t> data) {
  PeResource r;
  r.type = PeResourceId::Number(type);
  r.name = PeResourceId::Number(name);
  r.language = std::move(language);
  r.codePage = codePage;
  r.data = std::move(data);
  return r;
}

// The language is left out of the comparison, so a match covers the resource in every language.
bool Is(const PeResource& r, std::uint16_t type, std::uint16_t name) {
  return r.type == PeResourceId::Number(type) && r.name == PeResourceId::Number(name);
}

}  // namespace

void ApplySetupFace(const SetupFace& face, std::vector<PeResource>& resources) {
  if (face.hasVersion) {
    // Matches by type alone, so version resources under other names or languages go as well and
    // exactly one remains.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const PeResource& r) { return r.type == PeResourceId::Number(PeTypeVersion); }),
                    resources.end());
    resources.push_back(Resource(PeTypeVersion, SetupVersionName, PeResourceId::Number(VersionLanguage), 0,
                                 BuildVersionResource(face.version)));
  }
  if (!face.iconPath.empty()) ReplaceIconGroup(resources, SetupIconGroup, face.icon);
  if (!face.splashPath.empty()) {
    const auto old = std::find_if(resources.begin(), resources.end(),
                                  [](const PeResource& r) { return Is(r, PeTypeBitmap, SetupSplashBitmap); });
    // Language and code page are copied out before the erase below, which invalidates old. If the
    // bitmap exists in several languages, the first one found decides.
    PeResourceId language = old != resources.end() ? old->language : PeResourceId::Number(VersionLanguage);
    const std::uint32_t codePage = old != resources.end() ? old->codePage : 0;
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const PeResource& r) { return Is(r, PeTypeBitmap, SetupSplashBitmap); }),
                    resources.end());
    resources.push_back(Resource(PeTypeBitmap, SetupSplashBitmap, std::move(language), codePage, face.splash));
  }
}

std::string DescribeSetupVersion(const std::vector<std::uint8_t>& image) {
  std::vector<PeResourcePlace> places;
  try {
    places = FindPeResources(image);
  } catch (const PeFormatError&) {
    // An image that cannot be read as a PE file counts as having no version information, not as an
    // error.
    return std::string();
  }
  const auto found = std::find_if(places.begin(), places.end(), [](const PeResourcePlace& p) {
    return p.type == PeResourceId::Number(PeTypeVersion);
  });
  if (found == places.end()) return std::string();
  // FindPeResources gives only ranges that lie inside the file, so the iterators stay within
  // image.
  const std::vector<std::uint8_t> bytes(image.begin() + static_cast<std::ptrdiff_t>(found->fileOffset),
                                        image.begin() + static_cast<std::ptrdiff_t>(found->fileOffset + found->size));
  VersionInfo info;
  std::string error;
  if (!ReadVersionResource(bytes, info, error)) return "version information: damaged (" + error + ")\n";
  char key[40];
  std::snprintf(key, sizeof key, "language %04X, code page %u", info.language, info.codePage);
  std::string text = std::string("version information (") + key + ")\n";
  const auto line = [&text](const std::string& name, std::string value) {
    // A setup from elsewhere may hold anything: no control characters reach the terminal.
    for (char& c : value) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    // Pads names to 24 columns: CompanyName, 11 characters, gets 13 spaces. The comparison keeps
    // the unsigned subtraction from wrapping for longer names, which get a single space.
    text += "  " + name + std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') + value + "\n";
  };
  line("FileVersion (fixed)", FormatVersionNumber(info.fileVersion));
  line("ProductVersion (fixed)", FormatVersionNumber(info.productVersion));
  for (const auto& s : info.strings) line(s.first, s.second);
  return text;
}
