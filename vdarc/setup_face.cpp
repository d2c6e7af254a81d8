// The setup's version information, icon and splash picture; see
// setup_face.h.
#include "vdarc/setup_face.h"

#include <algorithm>
#include <cstdio>

#include "string/little_endian.h"
#include "ui/dib.h"
#include "vdarc/make_setup.h"
#include "vdarc/payload.h"
#include "vdarc/vdarc_command.h"
#include "vdarc/vdarc_host.h"

// Turns make-setup's options for the setup's appearance into checked data in a SetupFace.
// TakeSetupFaceOption is called while the arguments are walked and only stores the raw strings;
// LoadSetupFace must follow once all options are taken, because it judges them together, and it
// fills the fields that ApplySetupFace later reads. A wrong option or version text raises
// VdarcUsage, while a file that cannot be read or used raises VdarcError.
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

struct Option {
  const char* name;
  std::string SetupFace::*value;
};
// Each option is tied to the SetupFace string it fills through a member pointer, so one loop in
// TakeSetupFaceOption serves them all. A new text option needs a row here and its own handling in
// LoadSetupFace.
const Option options[] = {
    {"--file-version", &SetupFace::fileVersion}, {"--product-version", &SetupFace::productVersion},
    {"--product-name", &SetupFace::productName}, {"--company", &SetupFace::company},
    {"--description", &SetupFace::description},   {"--copyright", &SetupFace::copyright},
    {"--icon", &SetupFace::iconPath},             {"--splash", &SetupFace::splashPath},
};

// Asks for one byte more than the limit: a file of exactly limit bytes passes, while a longer one
// shows itself by that extra byte without being read whole. The shift in the message rounds down
// to whole MiB, so the 14 bytes added to the splash limit do not show.
std::vector<std::uint8_t> ReadLimited(const std::string& path, std::size_t limit, const char* what) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadHostFileHead(path, limit + 1, bytes, error)) Fail(error);
  if (bytes.size() > limit) {
    Fail("'" + path + "' is not " + what + ": it is larger than " + std::to_string(limit >> 20) + " MiB");
  }
  return bytes;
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
  // The launcher finds the pixels right after the header, the masks that
  // follow a 40-byte header and the colour table; a file may put them
  // elsewhere.
  DibHeader header = ReadDibHeader(resource.data());
  RepairDibHeader(header);
  const std::uint64_t expected = BitmapFileHeader + DibPixelDataOffset(header);
  const std::uint32_t stored = ReadLe32(file, 10);
  if (stored != expected) {
    Fail(refused + "its pixel data begin at byte " + std::to_string(stored) + ", the launcher reads them from byte " +
         std::to_string(expected) + " (right after the header, its masks and its colour table)");
  }
  return resource;
}

}  // namespace

std::vector<CommandOption> SetupFaceOptions(SetupFace& face) {
  std::vector<CommandOption> table;
  for (const Option& option : options) {
    std::string& value = face.*option.value;
    table.push_back({{option.name}, 1,
                     [&value](const std::string& name, const std::string* values) {
                       if (!value.empty()) FailMakeSetupUsage(name + " is given twice");
                       value = values[0];
                       if (value.empty()) FailMakeSetupUsage(name + " needs a value that is not empty");
                     },
                     [](const std::string& name) { FailMakeSetupUsage(name + " needs a value"); }});
  }
  return table;
}

void LoadSetupFace(SetupFace& face) {
  const std::string* texts[] = {&face.productName, &face.company, &face.description, &face.copyright};
  const bool anyText = std::any_of(std::begin(texts), std::end(texts), [](const std::string* t) { return !t->empty(); });
  face.hasVersion = anyText || !face.fileVersion.empty() || !face.productVersion.empty();
  if (face.hasVersion) {
    if (face.fileVersion.empty() && face.productVersion.empty()) {
      FailMakeSetupUsage("the version texts need --file-version or --product-version");
    }
    std::string error;
    VersionInfo& v = face.version;
    v = VersionInfo();
    if (!face.fileVersion.empty() && !ParseVersionNumber(face.fileVersion, v.fileVersion, error)) {
      FailMakeSetupUsage("--file-version: " + error);
    }
    if (!face.productVersion.empty() && !ParseVersionNumber(face.productVersion, v.productVersion, error)) {
      FailMakeSetupUsage("--product-version: " + error);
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
      if (!CheckVersionText(text, error)) FailMakeSetupUsage(std::string(s.option) + " '" + text + "': " + error);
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

bool CheckVersionText(const std::string& text, std::string& error) {
  if (text.empty()) {
    error = "it is empty";
    return false;
  }
  std::string cp1252;
  std::string why;
  if (!Utf8ToWindows1252(text, cp1252, why)) {
    error = why + " (the version texts are Windows-1252)";
    return false;
  }
  // The checks run on the converted text, where each character is one byte, so size() counts
  // characters: an e with an acute accent is two bytes in UTF-8 but counts once here.
  for (const char c : cp1252) {
    // Without the cast, a platform with signed char would see accented letters such as 0xE9 as
    // negative and refuse them as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      error = "it holds a control character";
      return false;
    }
  }
  if (cp1252.size() > VersionTextLimit) {
    error = "it has " + std::to_string(cp1252.size()) + " characters, more than " +
            std::to_string(VersionTextLimit);
    return false;
  }
  return true;
}
