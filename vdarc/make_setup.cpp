// vdarc make-setup: see make_setup.h.
#include "vdarc/make_setup.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "archive/payload_layout.h"
#include "vdarc/archive_writer.h"
#include "vdarc/payload.h"
#include "vdarc/pe_image.h"
#include "vdarc/setup_limits.h"
#include "vdarc/vdarc_command.h"
#include "vdarc/vdarc_host.h"

const char MakeSetupUsage[] =
    "usage: vdarc make-setup LAUNCHER PAYLOAD_DIR -o SETUP [--allow-missing-front-end]\n";

namespace {

[[noreturn]] void Fail(const std::string& message) { throw VdarcError{message}; }

[[noreturn]] void Usage(const std::string& message) {
  throw VdarcUsage{message, "make-setup", MakeSetupUsage};
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadHostFile(path, bytes, error)) Fail(error);
  return bytes;
}

void CheckLauncherResources(const std::vector<PeResource>& resources, const std::string& path) {
  struct Needed {
    std::uint16_t type;
    int name;  // -1: any name
    const char* what;
  };
  const Needed needed[] = {{PeTypeDialog, 103, "splash dialog 103"},
                           {PeTypeBitmap, 134, "splash bitmap 134"},
                           {PeTypeGroupIcon, 101, "icon group 101"},
                           {PeTypeManifest, -1, "manifest"}};
  for (const Needed& n : needed) {
    const bool found = std::any_of(resources.begin(), resources.end(), [&](const PeResource& r) {
      return r.type == PeResourceId::Number(n.type) &&
             (n.name < 0 || r.name == PeResourceId::Number(static_cast<std::uint16_t>(n.name)));
    });
    if (!found) {
      Fail("'" + path + "' is not a Vardeck setup launcher: it has no " + n.what);
    }
  }
}

// The payload's archives, after the payload rules.
std::vector<PayloadArchive> ReadArchives(const std::string& folder, const PayloadOptions& options) {
  if (!HostFolderExists(folder)) Fail("payload folder '" + folder + "' does not exist");
  const Payload payload = ReadPayload(folder, options);
  if (payload.archives.empty()) Fail("payload folder '" + folder + "' has no archive folders");
  if (!ReportPayloadProblems(payload, "vdarc make-setup")) {
    Fail("payload '" + folder + "' refused: " + std::to_string(payload.errors.size()) +
         " problem(s), listed above");
  }
  return payload.archives;
}

}  // namespace

int MakeSetup(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string output;
  PayloadOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(MakeSetupUsage, stdout);
      return VdarcSuccess;
    }
    if (arg == "-o" && i + 1 < args.size() && output.empty()) {
      output = args[++i];
    } else if (arg == "--allow-missing-front-end") {
      options.allowMissingFrontEnd = true;
    } else if (!arg.empty() && arg[0] != '-' && positional.size() < 2) {
      positional.push_back(arg);
    } else {
      Usage("unexpected argument '" + arg + "'");
    }
  }
  if (positional.size() != 2 || output.empty()) {
    Usage("needs LAUNCHER, PAYLOAD_DIR and -o SETUP");
  }
  const std::string& launcherPath = positional[0];
  std::string error;
  if (HostFolderExists(output)) Fail("'" + output + "' is a folder; -o names the setup file to write");
  if (!CheckHostFolderWritable(HostParentFolder(output), error)) Fail(error);

  const std::vector<std::uint8_t> launcher = ReadFileBytes(launcherPath);
  std::vector<PeResource> resources;
  try {
    resources = ReadPeResources(launcher);
  } catch (const PeFormatError& e) {
    Fail("'" + launcherPath + "' cannot be made into a setup: " + e.what());
  }
  CheckLauncherResources(resources, launcherPath);
  const std::vector<PayloadArchive> archives = ReadArchives(positional[1], options);

  // Every archive of the launcher goes; the payload's take their place.
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [](const PeResource& r) { return IsTextIgnoringCase(r.type, ArchiveResourceType); }),
                  resources.end());
  for (const PayloadArchive& archive : archives) {
    PeResource resource;
    resource.type = PeResourceId::Text(ArchiveResourceTypeStored);
    resource.name = PeResourceId::Text(archive.name);
    resource.language = PeResourceId::Number(ArchiveResourceLanguage);
    std::string error;
    if (!PackArchive(archive.entries, resource.data, error)) Fail(error);
    std::printf("%-14s %6lu files %12lu bytes\n", archive.name.c_str(),
                static_cast<unsigned long>(archive.entries.size()),
                static_cast<unsigned long>(resource.data.size()));
    resources.push_back(std::move(resource));
  }
  std::vector<std::uint8_t> setup;
  try {
    setup = ReplacePeResources(launcher, resources);
  } catch (const PeFormatError& e) {
    Fail("'" + launcherPath + "' cannot be made into a setup: " + e.what());
  }
  if (!CheckSetupImageSize(ReadPeImageSize(setup), error)) Fail("'" + output + "' not written: " + error);
  if (!WriteHostFile(output, setup.data(), setup.size(), true, error)) Fail(error);
  if (!MarkHostFileExecutable(output, error)) {
    RemoveHostFile(output);
    Fail(error);
  }
  std::printf("%s: %lu archives, %lu bytes\n", output.c_str(),
              static_cast<unsigned long>(archives.size()), static_cast<unsigned long>(setup.size()));
  return VdarcSuccess;
}
