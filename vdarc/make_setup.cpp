// vdarc make-setup: see make_setup.h.
#include "vdarc/make_setup.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "archive/payload_layout.h"
#include "vdarc/archive_writer.h"
#include "vdarc/host_identity.h"
#include "vdarc/pack_level.h"
#include "vdarc/pack_progress.h"
#include "vdarc/payload.h"
#include "vdarc/pe_image.h"
#include "vdarc/setup_face.h"
#include "vdarc/setup_limits.h"
#include "vdarc/vdarc_command.h"
#include "vdarc/vdarc_host.h"
#include "vdarc/vdarc_options.h"

const char MakeSetupUsage[] =
    "usage: vdarc make-setup LAUNCHER PAYLOAD_DIR -o SETUP [--allow-missing-front-end]\n"
    "                        [--from-setup] [--threads N] [--level N]\n"
    "                        [--icon FILE.ico] [--splash FILE.bmp]\n"
    "                        [--file-version A.B.C.D] [--product-version A.B.C.D]\n"
    "                        [--product-name TEXT] [--company TEXT] [--description TEXT]\n"
    "                        [--copyright TEXT]\n";

const char MakeSetupOptions[] =
    "\n"
    "Writes SETUP: LAUNCHER with its archives replaced by one per sub-folder of\n"
    "PAYLOAD_DIR (FUNDA, SETUPFUNDA, QUILLET and VDVERSION at least), under the\n"
    "payload rules of pack-payload. Options:\n"
    "  -o SETUP                   the setup to write (a regular file there is\n"
    "                             replaced once the new one is complete); never\n"
    "                             an input: not LAUNCHER, the icon, the picture,\n"
    "                             a payload file, nor a file inside PAYLOAD_DIR\n"
    "                             (the next run would pack it), compared as files,\n"
    "                             not as names\n"
    "  --allow-missing-front-end  accept a payload without the front end, holdpid\n"
    "                             or a needed archive: a test setup that cannot\n"
    "                             install, not for shipping\n"
    "  --from-setup               LAUNCHER is a setup that make-setup made: its\n"
    "                             version information, icon and picture stay where\n"
    "                             no option replaces them. Without this option such\n"
    "                             a LAUNCHER is refused, since the old product's\n"
    "                             face would carry over unnoticed\n"
    "%s";

const char MakeSetupOptionsEnd[] =
    "  -h, --help                 this text\n"
    "Environment: SOURCE_DATE_EPOCH (seconds since 1970): no time stored is later.\n"
    "The same launcher, files, options and epoch give the same bytes on every\n"
    "machine.\n";

namespace {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadHostFile(path, bytes, error)) Fail(error);
  return bytes;
}

// Looks each needed resource up by type and, where one is given, by number; the language is not
// compared. The first one missing in table order ends the command, so the message names one
// resource even when several are absent.
void CheckLauncherResources(const std::vector<PeResource>& resources, const std::string& path) {
  struct Needed {
    std::uint16_t type;
    // Wider than the 16 bits of a resource number, so that -1 cannot be mistaken for number 65535.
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

// The resource that marks a setup make-setup made (RT_RCDATA, language
// neutral), so that a later run can tell it from a launcher.
const std::uint16_t PeTypeRcData = 10;
const char SetupMarkName[] = "VDARCSETUP";
const char SetupMarkText[] = "made by vdarc make-setup";

bool IsSetupMark(const PeResource& r) {
  return r.type == PeResourceId::Number(PeTypeRcData) && IsTextIgnoringCase(r.name, SetupMarkName);
}

// The refusal of an output that is one of the inputs: what it is, and why.
[[noreturn]] void OutputOntoInput(const std::string& output, const std::string& what) {
  Fail("'" + output + "' is " + what + "; -o must name a file that is none of make-setup's inputs");
}

// Refuses an output that is an input of this run, before anything is
// packed: the launcher, the icon or the picture, a file of the payload, or
// a file inside the payload folder (whether it exists yet or not: a setup
// there would be packed by the next run). Files and folders are compared by
// identity, so links, hard links and other spellings of a path count too.
void RefuseOutputOntoInput(const std::string& output, const std::string& launcherPath, const SetupFace& face,
                           const std::string& payloadFolder, const std::vector<PayloadArchive>& archives) {
  HostFileIdentity target;
  if (ReadHostIdentity(output, target)) {
    HostFileIdentity input;
    const std::pair<const std::string*, const char*> named[] = {
        {&launcherPath, "the launcher"}, {&face.iconPath, "the icon file"}, {&face.splashPath, "the splash picture"}};
    for (const auto& n : named) {
      if (!n.first->empty() && ReadHostIdentity(*n.first, input) && input == target) {
        OutputOntoInput(output, std::string(n.second) + " '" + *n.first + "'");
      }
    }
    for (const PayloadArchive& archive : archives) {
      for (const PayloadEntry& entry : archive.entries) {
        if (entry.source.identity == target) {
          OutputOntoInput(output, "the payload's file '" + entry.source.path + "'");
        }
      }
    }
  }
  // The output's folder, every link resolved, and each folder above it.
  if (FolderLiesIn(HostParentFolder(output), payloadFolder)) {
    OutputOntoInput(output, "a file inside the payload folder '" + payloadFolder +
                                "' (the next make-setup would pack it into the setup)");
  }
}

// The payload's archives, after the payload rules.
std::vector<PayloadArchive> ReadArchives(const std::string& folder, const PayloadOptions& options) {
  if (!HostFolderExists(folder)) Fail("payload folder '" + folder + "' does not exist");
  const Payload payload = ReadPayload(folder, options);
  // Every problem first, then what they amount to.
  if (!ReportPayloadProblems(payload, "vdarc make-setup")) {
    Fail("payload '" + folder + "' refused: " + CountOf(payload.errors.size(), "problem", "problems") +
         ", listed above");
  }
  if (payload.archives.empty()) Fail("payload folder '" + folder + "' has no archive folders");
  return payload.archives;
}

// The payload's archives, packed one after the other into one temporary
// file: archive a becomes the external resource firstArchive + a, whose
// data begin at starts[firstArchive + a].
class PackedArchives : public ArchiveOutputs {
 public:
  // Resources must already hold its final number of entries: starts gets one slot for each, so
  // that a single index serves both, and the reference kept here is how End's sizes reach the
  // caller's list. Slots of resources that are not external stay 0 and are not used.
  PackedArchives(std::vector<PeResource>& resources, std::size_t firstArchive)
      : starts(resources.size(), 0), resources_(resources), first_(firstArchive) {}
  // The start is the number of bytes in the file so far, so it has to be taken before the
  // archive's first byte is written. If archive 0 takes 500 bytes, archive 1 starts at 500, with
  // no gap between them.
  HostOutputFile* Begin(std::size_t archive, std::string&) override {
    starts[first_ + archive] = file.Size();
    return &file;
  }
  // Stores the packed size in the caller's resource list, where the second plan and WriteSetup
  // read it.
  bool End(std::size_t archive, std::uint64_t size, std::string&) override {
    resources_[first_ + archive].externalSize = static_cast<std::uint32_t>(size);
    return true;
  }

  HostOutputFile file;
  std::vector<std::uint64_t> starts;

 private:
  std::vector<PeResource>& resources_;
  std::size_t first_;
};

// Writes the setup that plan describes to output, each external resource's
// data from archives (resources[r].externalSize bytes at starts[r]), and
// the CheckSum over it all.
void WriteSetup(const PeImagePlan& plan, const std::vector<PeResource>& resources,
                const std::vector<std::uint64_t>& starts, HostInputFile& archives, HostOutputFile& output) {
  std::string error;
  // Add is given no file offset, so every byte of the setup has to pass through it once and in
  // file order; both kinds of piece below are therefore added just as they are written.
  PeCheckSum sum(plan.checkSumOffset);
  std::vector<std::uint8_t> buffer(1u << 20);
  for (const PeImagePiece& piece : plan.pieces) {
    if (piece.resource == PeImagePiece::NoResource) {
      sum.Add(piece.bytes.data(), piece.bytes.size());
      if (!output.Write(piece.bytes.data(), piece.bytes.size(), error)) Fail(error);
      continue;
    }
    // Copies the archive in parts of at most 1 MiB, which keeps memory fixed: 2.5 MiB go as 1, 1
    // and 0.5 MiB. The last part is cut to what is left, as the next archive's bytes follow
    // directly in the temporary file.
    std::uint64_t left = resources[piece.resource].externalSize;
    // Each external piece is sought by its own start, so the plan may place the archives in
    // another order than they were packed in.
    if (!archives.Seek(starts[piece.resource], error)) Fail(error);
    while (left > 0) {
      std::size_t got = 0;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      if (!archives.Read(buffer.data(), want, got, error)) Fail(error);
      // A short read is an error here and not a normal end: the plan has already fixed the piece's
      // size, and fewer bytes would shift all that follows it.
      if (got != want) Fail("the packed archives were cut short while the setup was written");
      sum.Add(buffer.data(), got);
      if (!output.Write(buffer.data(), got, error)) Fail(error);
      left -= got;
    }
  }
  std::uint8_t field[4];
  const std::uint32_t value = sum.Value();
  // Lowest byte first, as PE fields are stored: 0x00012345 becomes 45 23 01 00.
  for (int i = 0; i < 4; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * i));
  // The field lies in the headers, but its value depends on the whole file, so it is filled in
  // last.
  if (!output.WriteAt(plan.checkSumOffset, field, sizeof field, error)) Fail(error);
}

// Puts the payload's archives in place of every archive of the launcher,
// as external resources (packed into a temporary file beside the setup,
// and copied from there into the setup as it is written), after the mark
// of a setup (once: a setup made from a setup has it already). Returns the
// index of the first archive in resources.
std::size_t ReplaceArchiveResources(std::vector<PeResource>& resources, const std::vector<PayloadArchive>& archives,
                                    bool setupGiven) {
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [](const PeResource& r) { return IsTextIgnoringCase(r.type, ArchiveResourceType); }),
                  resources.end());
  // The mark of a setup, once (a setup made from a setup has it already).
  if (!setupGiven) {
    PeResource mark;
    mark.type = PeResourceId::Number(PeTypeRcData);
    mark.name = PeResourceId::Text(SetupMarkName);
    mark.language = PeResourceId::Number(0);
    mark.data.assign(SetupMarkText, SetupMarkText + sizeof SetupMarkText - 1);
    resources.push_back(std::move(mark));
  }
  const std::size_t firstArchive = resources.size();
  for (const PayloadArchive& archive : archives) {
    PeResource resource;
    resource.type = PeResourceId::Text(ArchiveResourceTypeStored);
    resource.name = PeResourceId::Text(archive.name);
    resource.language = PeResourceId::Number(ArchiveResourceLanguage);
    resource.external = true;
    resources.push_back(std::move(resource));
  }
  return firstArchive;
}

// The layout of the setup: the launcher with resources. Refuses what the
// launcher's layout refuses.
PeImagePlan PlanSetup(const std::vector<std::uint8_t>& launcher, const std::vector<PeResource>& resources,
                      const std::string& launcherPath) {
  try {
    return PlanPeResourceReplacement(launcher, resources);
  } catch (const PeFormatError& e) {
    Fail("'" + launcherPath + "' cannot be made into a setup: " + e.what());
  }
}

// Packs archives into packed, with the progress line on a terminal;
// refuses archives that alone pass settings.totalLimit, naming output.
void PackSetupArchives(const std::vector<PayloadArchive>& archives, PackSettings settings, PackedArchives& packed,
                       const std::string& output) {
  std::string error;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  CountPayload(archives, files, bytes);
  PackProgress progress(files, bytes);
  settings.progress = &progress;
  bool passedTotalLimit = false;
  if (!PackArchives(archives, settings, packed, error, &passedTotalLimit)) {
    if (passedTotalLimit) {
      Fail("'" + output + "' not written: " + error + "; the 32-bit launcher can load an image of at most " +
           std::to_string(settings.totalLimit) + " bytes");
    }
    Fail(error);
  }
}

// make-setup's command line: LAUNCHER and PAYLOAD_DIR, the options.
struct MakeSetupArguments {
  std::vector<std::string> positional;
  std::string output;
  PayloadOptions options;
  PackSettings settings;
  SetupFace face;
  bool fromSetup = false;
};

// Reads args into a; false when --help printed the usage instead. Raises
// make-setup's usage error for a wrong command line.
bool ReadMakeSetupArguments(const std::vector<std::string>& args, MakeSetupArguments& a) {
  CommandLine line;
  line.options = SetupFaceOptions(a.face);
  // --help ends the walk: the usage, whatever follows.
  line.options.push_back({{"--help", "-h"}, 0, [](const std::string&, const std::string*) {}, {}, true});
  line.options.push_back(LevelOption(a.settings, FailMakeSetupUsage));
  line.options.push_back(ThreadsOption(a.settings, FailMakeSetupUsage));
  line.options.push_back({{"-o"}, 1, [&output = a.output](const std::string& name, const std::string* values) {
                            if (!output.empty()) FailMakeSetupUsage("unexpected argument '" + name + "'");
                            output = values[0];
                          }});
  line.options.push_back(FlagOption("--allow-missing-front-end", a.options.allowMissingFrontEnd));
  line.options.push_back(FlagOption("--from-setup", a.fromSetup));
  line.operand = PlainOperands(a.positional, 2);
  line.unexpected = [](const std::string& arg) { FailMakeSetupUsage("unexpected argument '" + arg + "'"); };
  if (!ReadCommandLine(args, line)) {
    std::fputs(MakeSetupUsage, stdout);
    std::printf(MakeSetupOptions, ThreadsOptionUsage);
    std::fputs(LevelOptionUsage, stdout);
    std::fputs(SetupFaceUsage, stdout);
    std::fputs(MakeSetupOptionsEnd, stdout);
    return false;
  }
  if (a.positional.size() != 2 || a.output.empty()) {
    FailMakeSetupUsage("needs LAUNCHER, PAYLOAD_DIR and -o SETUP");
  }
  return true;
}

}  // namespace

void FailMakeSetupUsage(const std::string& message) {
  throw VdarcError{VdarcErrorKind::Usage, message, "make-setup", MakeSetupUsage};
}

int MakeSetup(const std::vector<std::string>& args) {
  MakeSetupArguments arguments;
  if (!ReadMakeSetupArguments(args, arguments)) return VdarcSuccess;
  const std::vector<std::string>& positional = arguments.positional;
  const std::string& output = arguments.output;
  PayloadOptions& options = arguments.options;
  PackSettings& settings = arguments.settings;
  SetupFace& face = arguments.face;
  const bool fromSetup = arguments.fromSetup;
  const std::string& launcherPath = positional[0];
  std::string error;
  if (HostFolderExists(output)) Fail("'" + output + "' is a folder; -o names the setup file to write");
  if (!CheckHostFolderWritable(HostParentFolder(output), error)) Fail(error);

  const std::vector<std::uint8_t> launcher = ReadFileBytes(launcherPath);
  options.x64FrontEnd = IsPe32PlusImage(launcher);  // a 64-bit launcher starts x86-64 programs
  std::vector<PeResource> resources;
  try {
    resources = ReadPeResources(launcher);
  } catch (const PeFormatError& e) {
    Fail("'" + launcherPath + "' cannot be made into a setup: " + e.what());
  }
  CheckLauncherResources(resources, launcherPath);
  const bool setupGiven = std::any_of(resources.begin(), resources.end(), IsSetupMark);
  if (setupGiven && !fromSetup) {
    Fail("'" + launcherPath + "' is a setup that make-setup made, not a launcher: its version information, icon "
         "and splash picture would stay where no option replaces them; give the prebuilt launcher, or "
         "--from-setup to build on this setup");
  }
  // The version information, icon and picture: checked before anything is
  // packed, and put in place of the launcher's own.
  LoadSetupFace(face);
  ApplySetupFace(face, resources);
  const std::vector<PayloadArchive> archives = ReadArchives(positional[1], options);
  RefuseOutputOntoInput(output, launcherPath, face, positional[1], archives);

  const std::size_t firstArchive = ReplaceArchiveResources(resources, archives, setupGiven);
  // What the launcher's layout refuses, it refuses whatever the archives'
  // sizes: found before anything is packed.
  PlanSetup(launcher, resources, launcherPath);

  if (!ReadSourceDateEpoch(settings, error)) Fail(error);
  // The image holds the archives: once they alone pass the limit, the
  // setup cannot be loaded, and packing stops there instead of at its end.
  settings.totalLimit = SetupImageSizeLimit();
  PackedArchives packed(resources, firstArchive);
  if (!packed.file.Create(output, error)) Fail(error);
  PackSetupArchives(archives, settings, packed, output);
  for (std::size_t a = 0; a < archives.size(); ++a) {
    std::printf("%-14s %6lu %-5s %12lu bytes\n", archives[a].name.c_str(),
                static_cast<unsigned long>(archives[a].entries.size()), archives[a].entries.size() == 1 ? "file" : "files",
                static_cast<unsigned long>(resources[firstArchive + a].externalSize));
  }

  // The setup's size is known from here on, before any of it is written:
  // plan.fileSize in the file, plan.imageSize (SizeOfImage) in memory.
  const PeImagePlan plan = PlanSetup(launcher, resources, launcherPath);
  if (!CheckSetupImageSize(plan.imageSize, error)) Fail("'" + output + "' not written: " + error);
  HostInputFile packedData;
  if (!packedData.Open(packed.file.TemporaryPath(), error)) Fail(error);
  HostOutputFile setup;
  if (!setup.Create(output, error)) Fail(error);
  WriteSetup(plan, resources, packed.starts, packedData, setup);
  if (!setup.Commit(true, error)) Fail(error);
  std::printf("%s: %s, %lu bytes\n", output.c_str(), CountOf(archives.size(), "archive", "archives").c_str(),
              static_cast<unsigned long>(plan.fileSize));
  return VdarcSuccess;
}
