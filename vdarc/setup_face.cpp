// The setup's version information, icon and splash picture; see
// setup_face.h.
#include "vdarc/setup_face.h"

#include <algorithm>
#include <cstdio>

#include "ui/dib.h"
#include "vdarc/make_setup.h"
#include "vdarc/vdarc_command.h"
#include "vdarc/vdarc_host.h"

const char SetupFaceUsage[] =
    "  --file-version A.B.C.D     the setup's version information (its Properties):\n"
    "  --product-version A.B.C.D  versions of four numbers up to 65535 (one of them\n"
    "  --product-name TEXT        is needed; the other takes its value) and texts in\n"
    "  --company TEXT             Windows-1252; without them the launcher's own\n"
    "  --description TEXT         version information stands\n"
    "  --copyright TEXT\n"
    "  --icon FILE.ico            the setup's icon (Explorer's, and the splash's)\n"
    "  --splash FILE.bmp          the splash picture, checked as the launcher shows it\n";

namespace {

// The largest files read: a splash picture the launcher loads (64 MiB and
// its file header), an icon of at most 65535 images of 256 x 256 pixels is
// far below 256 MiB.
const std::size_t SplashFileLimit = DibMaxBlockSize + 14;
const std::size_t IconFileLimit = 256u << 20;
const std::size_t BitmapFileHeader = 14;

[[noreturn]] void Usage(const std::string& message) {
  throw VdarcUsage{message, "make-setup", MakeSetupUsage};
}
[[noreturn]] void Fail(const std::string& message) { throw VdarcError{message}; }

struct Option {
  const char* name;
  std::string SetupFace::*value;
};
const Option options[] = {
    {"--file-version", &SetupFace::fileVersion}, {"--product-version", &SetupFace::productVersion},
    {"--product-name", &SetupFace::productName}, {"--company", &SetupFace::company},
    {"--description", &SetupFace::description},   {"--copyright", &SetupFace::copyright},
    {"--icon", &SetupFace::iconPath},             {"--splash", &SetupFace::splashPath},
};

std::vector<std::uint8_t> ReadLimited(const std::string& path, std::size_t limit, const char* what) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadHostFileHead(path, limit + 1, bytes, error)) Fail(error);
  if (bytes.size() > limit) {
    Fail("'" + path + "' is not " + what + ": it is larger than " + std::to_string(limit >> 20) + " MiB");
  }
  return bytes;
}

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The bitmap resource of a .bmp file: the bytes after its file header,
// which must hold the pixel data where the launcher looks for them.
std::vector<std::uint8_t> ReadSplash(const std::string& path) {
  const std::vector<std::uint8_t> file = ReadLimited(path, SplashFileLimit, "a picture the splash shows");
  const std::string refused = "'" + path + "' cannot be the splash picture: ";
  if (file.size() < BitmapFileHeader || file[0] != 'B' || file[1] != 'M') {
    Fail(refused + "not a .bmp file (no \"BM\" file header)");
  }
  std::vector<std::uint8_t> resource(file.begin() + BitmapFileHeader, file.end());
  if (const char* why = DibSplashProblem(resource.data(), resource.size())) Fail(refused + why);
  // The launcher finds the pixels right after the header and its colour
  // table or masks; a file may put them elsewhere.
  DibHeader header = ReadDibHeader(resource.data());
  RepairDibHeader(header);
  const std::uint64_t expected = BitmapFileHeader + DibPixelDataOffset(header);
  const std::uint32_t stored = Get32(file, 10);
  if (stored != expected) {
    Fail(refused + "its pixel data begin at byte " + std::to_string(stored) + ", the launcher reads them from byte " +
         std::to_string(expected) + " (right after the header and colour table)");
  }
  return resource;
}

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

bool Is(const PeResource& r, std::uint16_t type, std::uint16_t name) {
  return r.type == PeResourceId::Number(type) && r.name == PeResourceId::Number(name);
}

}  // namespace

bool TakeSetupFaceOption(const std::vector<std::string>& args, std::size_t* i, SetupFace& face) {
  for (const Option& option : options) {
    if (args[*i] != option.name) continue;
    if (*i + 1 >= args.size()) Usage(std::string(option.name) + " needs a value");
    std::string& value = face.*option.value;
    if (!value.empty()) Usage(std::string(option.name) + " is given twice");
    value = args[*i + 1];
    if (value.empty()) Usage(std::string(option.name) + " needs a value that is not empty");
    *i += 2;
    return true;
  }
  return false;
}

void LoadSetupFace(SetupFace& face) {
  const std::string* texts[] = {&face.productName, &face.company, &face.description, &face.copyright};
  const bool anyText = std::any_of(std::begin(texts), std::end(texts), [](const std::string* t) { return !t->empty(); });
  face.hasVersion = anyText || !face.fileVersion.empty() || !face.productVersion.empty();
  if (face.hasVersion) {
    if (face.fileVersion.empty() && face.productVersion.empty()) {
      Usage("the version texts need --file-version or --product-version");
    }
    std::string error;
    VersionInfo& v = face.version;
    v = VersionInfo();
    if (!face.fileVersion.empty() && !ParseVersionNumber(face.fileVersion, v.fileVersion, error)) {
      Usage("--file-version: " + error);
    }
    if (!face.productVersion.empty() && !ParseVersionNumber(face.productVersion, v.productVersion, error)) {
      Usage("--product-version: " + error);
    }
    if (face.fileVersion.empty()) v.fileVersion = v.productVersion;
    if (face.productVersion.empty()) v.productVersion = v.fileVersion;
    // The keys in the order Windows' own tools write them.
    const struct {
      const char* key;
      const char* option;
      const std::string* value;
      std::string formatted;
    } strings[] = {
        {"CompanyName", "--company", &face.company, ""},
        {"FileDescription", "--description", &face.description, ""},
        {"FileVersion", nullptr, nullptr, FormatVersionNumber(v.fileVersion)},
        {"LegalCopyright", "--copyright", &face.copyright, ""},
        {"ProductName", "--product-name", &face.productName, ""},
        {"ProductVersion", nullptr, nullptr, FormatVersionNumber(v.productVersion)},
    };
    for (const auto& s : strings) {
      if (!s.value) {
        v.strings.emplace_back(s.key, s.formatted);
        continue;
      }
      if (s.value->empty()) continue;
      const std::string text = Utf8FromHost(*s.value);
      if (!CheckVersionText(text, error)) Usage(std::string(s.option) + " '" + text + "': " + error);
      v.strings.emplace_back(s.key, text);
    }
  }
  if (!face.iconPath.empty()) {
    const std::vector<std::uint8_t> file = ReadLimited(face.iconPath, IconFileLimit, "an icon file");
    std::string error;
    if (!ReadIconFile(file, face.icon, error)) Fail("'" + face.iconPath + "' cannot be the setup's icon: " + error);
  }
  if (!face.splashPath.empty()) face.splash = ReadSplash(face.splashPath);
}

void ApplySetupFace(const SetupFace& face, std::vector<PeResource>& resources) {
  if (face.hasVersion) {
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
    return std::string();
  }
  const auto found = std::find_if(places.begin(), places.end(), [](const PeResourcePlace& p) {
    return p.type == PeResourceId::Number(PeTypeVersion);
  });
  if (found == places.end()) return std::string();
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
    text += "  " + name + std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') + value + "\n";
  };
  line("FileVersion (fixed)", FormatVersionNumber(info.fileVersion));
  line("ProductVersion (fixed)", FormatVersionNumber(info.productVersion));
  for (const auto& s : info.strings) line(s.first, s.second);
  return text;
}
