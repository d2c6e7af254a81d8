// What a setup shows of the product besides its archives: the version
// information in its Properties, the icon (icon group 101: the file's icon
// in Explorer and the splash window's class icon) and the splash picture
// (bitmap 134). make-setup takes them from its options:
//
//   --file-version A.B.C.D  --product-version A.B.C.D  --product-name TEXT
//   --company TEXT  --description TEXT  --copyright TEXT
//   --icon FILE.ico  --splash FILE.bmp
//
// Without version options the launcher's own version information stands;
// with any of them the setup's is made from them alone (vdarc/
// version_resource.h): at least one of the two versions must be given and
// the other takes its value. Without --icon or --splash the launcher's
// icon and picture stand.
#ifndef VARDECK_VDARC_SETUP_FACE_H
#define VARDECK_VDARC_SETUP_FACE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vdarc/icon_file.h"
#include "vdarc/pe_image.h"
#include "vdarc/vdarc_options.h"
#include "vdarc/version_resource.h"

const std::uint16_t SetupIconGroup = 101;
const std::uint16_t SetupSplashBitmap = 134;
const std::uint16_t SetupVersionName = 1;

// The options as given, and what LoadSetupFace made of them.
struct SetupFace {
  // Version options: (option, value as UTF-8); empty values are not given.
  std::string fileVersion, productVersion, productName, company, description, copyright;
  std::string iconPath, splashPath;  // host paths; empty: not given

  bool hasVersion = false;
  VersionInfo version;
  std::vector<IconImage> icon;
  std::vector<std::uint8_t> splash;  // the bitmap resource: the file without its file header

  bool Given() const { return hasVersion || !iconPath.empty() || !splashPath.empty(); }
};

// The options above, for make-setup's command line (vdarc_options.h), each
// kept in face. Each raises make-setup's usage error when its value is
// missing or empty, or when it is given a second time.
std::vector<CommandOption> SetupFaceOptions(SetupFace& face);

// Checks the values and reads the files, before anything is packed or
// written. Raises a usage error (VdarcError) for a version that is not
// a.b.c.d with parts up to 65535, a text Windows cannot show (empty, a control character, a
// character outside Windows-1252, more than VersionTextLimit characters),
// or texts without a version; a failure for an icon file that is not a
// standard .ico (vdarc/icon_file.h) or a picture that the splash would not
// show (not a .bmp file, pixel data elsewhere than the header puts them,
// or what DibSplashProblem of ui/dib.h refuses), each naming the file and
// saying why.
void LoadSetupFace(SetupFace& face);

// Pure logic over resources (setup_face_resources.cpp), as the PE fuzz
// target runs it:
// Puts the loaded face into resources, the launcher's: every version
// resource is replaced by the new one (name 1, language VersionLanguage),
// icon group 101 by the icon's images (ReplaceIconGroup), bitmap 134 (in
// every language) by the picture, at the language of the old one.
void ApplySetupFace(const SetupFace& face, std::vector<PeResource>& resources);

// The lines that vdarc list prints about the version information of a
// setup image (FindPeResources), or an empty string when it has none:
//   version information (language 0409, code page 1252)
//     FileVersion (fixed)     1.2.3.4
//     ProductVersion (fixed)  1.2.3.4
//     CompanyName             ...
// A version resource that does not read gives one line saying why.
std::string DescribeSetupVersion(const std::vector<std::uint8_t>& image);

// Checks that text (UTF-8) can be shown in the version information's
// string table: not empty, at most VersionTextLimit characters, no control
// characters, every character one that Windows-1252 holds. Returns false
// with the reason in error.
bool CheckVersionText(const std::string& text, std::string& error);

// make-setup's usage lines of these options.
extern const char SetupFaceUsage[];

#endif
