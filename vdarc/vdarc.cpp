// vdarc: builds, lists, verifies and unpacks "VDArc" archives, and packs a
// whole setup payload. The usage text below is its manual; every command
// follows vdarc/vdarc_command.h (results on stdout, warnings and errors on
// stderr, exit codes 0 / 1 / 2).
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/payload_layout.h"
#include "archive/rv_archive_entry.h"
#include "archive/rv_archive_format.h"
#include "stream/rv_stream.h"
#include "vdarc/archive_container.h"
#include "vdarc/archive_writer.h"
#include "vdarc/extract.h"
#include "vdarc/make_setup.h"
#include "vdarc/pack_level.h"
#include "vdarc/pack_progress.h"
#include "vdarc/payload.h"
#include "vdarc/pe_image.h"
#include "vdarc/setup_face.h"
#include "vdarc/setup_reader.h"
#include "vdarc/vdarc_command.h"
#include "vdarc/vdarc_host.h"
#include "vdarc/vdarc_main.h"

namespace {

const char versionText[] = "vdarc " VARDECK_VERSION " (\"VDArc\" archives of the Vardeck setup launcher; zlib ";

const char usageText[] =
    "usage: vdarc pack [DIR] [--add FILE]... [--add-as NAME FILE]... -o ARCHIVE [--threads N]\n"
    "                  [--level N]\n"
    "       vdarc pack-payload PAYLOAD_DIR -o OUT_DIR [--rc RC_FILE] [--depfile FILE]\n"
    "                          [--add ARCHIVE NAME FILE]... [--allow-missing-front-end]\n"
    "                          [--threads N] [--level N]\n"
    "       vdarc list ARCHIVE|SETUP\n"
    "       vdarc verify ARCHIVE|SETUP\n"
    "       vdarc extract [--overwrite] [--archive NAME] ARCHIVE|SETUP DIR\n"
    "       vdarc make-setup LAUNCHER PAYLOAD_DIR -o SETUP [--allow-missing-front-end]\n"
    "                        [--from-setup] [--threads N] [--level N] [setup options]\n"
    "       vdarc --help | --version\n"
    "\n"
    "pack          packs every file below DIR (names relative to DIR, with\n"
    "              backslashes), plus FILE under its own file name (--add) or\n"
    "              under NAME (--add-as), into ARCHIVE (replaced if it exists);\n"
    "              entries are sorted by name\n"
    "pack-payload  packs every sub-folder of PAYLOAD_DIR into OUT_DIR/NAME.vdarc\n"
    "              (NAME: the folder's name in capitals) after checking the whole\n"
    "              payload as the launcher unpacks it; writes nothing when a check\n"
    "              fails. --rc writes a resource script that embeds the archives,\n"
    "              --depfile a make-style list of everything read.\n"
    "list          prints every entry: sizes, the three times (UTC) and the name\n"
    "              (in UTF-8; control characters and '<' shown as <XX>)\n"
    "verify        checks the directory, the names and every compressed stream\n"
    "extract       unpacks every entry below DIR, with its stored last-write\n"
    "              time; refuses to replace an existing file unless --overwrite\n"
    "              is given (then existing files are replaced), names that\n"
    "              differ only in case (as Windows compares them, letters\n"
    "              outside ASCII too), and a symbolic link below DIR on the way\n"
    "              to an entry; on failure removes the files and folders it\n"
    "              created\n"
    "              A SETUP (a .exe that make-setup or the build made, signed or\n"
    "              not) holds several archives: list prints each one's resource\n"
    "              name, type, language and size, then its entries; verify\n"
    "              checks every archive; extract unpacks each below DIR/NAME (a\n"
    "              payload folder that make-setup takes again), or with\n"
    "              --archive NAME only that one, below DIR itself\n"
    "make-setup    writes SETUP: LAUNCHER with its archives replaced by one per\n"
    "              sub-folder of PAYLOAD_DIR (named after it in capitals), under\n"
    "              the same checks as pack-payload; its version information,\n"
    "              icon and splash picture from the setup options below; never\n"
    "              onto one of its inputs (LAUNCHER, a payload file, a file\n"
    "              inside PAYLOAD_DIR, the icon or picture); a LAUNCHER that\n"
    "              make-setup made only with --from-setup (make-setup --help)\n"
    "\n"
    "pack, pack-payload and make-setup compress on every processor the process\n"
    "may run on (a large file in 1 MiB pieces, as pigz does), in fixed memory,\n"
    "and show their progress on stderr when it is a terminal. An output is\n"
    "written as a temporary beside it (without a name where the file system\n"
    "allows, otherwise .vdarc.PID-N.part, which a later run in that folder\n"
    "removes once its process has ended) and put in place when complete;\n"
    "only a regular file is replaced. pack-payload puts all of its outputs in\n"
    "place or none.\n"
    "Each entry stores its file's last-write time as all three of its times;\n"
    "with SOURCE_DATE_EPOCH set (seconds since 1970), no later time. The same\n"
    "files (a copy with cp -a too) and epoch give the same bytes for any N.\n"
    "%s"
    "%s"
    "\n"
    "Names inside archives are Windows-1252. pack and pack-payload convert the\n"
    "UTF-8 names of the file system and refuse what Windows does not allow\n"
    "(* ? < > | \" : and control characters, a trailing dot or blank, device\n"
    "names such as CON or LPT1, names that differ only in case); pack-payload\n"
    "also refuses names that collide in the launcher's one work folder, names\n"
    "of an unpacked archive longer than 197 bytes (or with a folder part longer\n"
    "than 185: the launcher's longest work folder takes 62 of the 259\n"
    "characters of a Windows path), a payload without FUNDA, SETUPFUNDA,\n"
    "QUILLET or VDVERSION, and a SETUPFUNDA without Zelstart.exe and\n"
    "holdpid.exe, or with ones that 32-bit Windows cannot start. All packing\n"
    "commands refuse files larger than 4294967295 bytes (4 GiB - 1) and\n"
    "symbolic links that lead outside the folder packed (links inside it are\n"
    "followed; each file is read as the listing saw it, or refused), and warn\n"
    "about empty folders, which archives cannot carry. Identical files are\n"
    "each stored in full. make-setup refuses a setup whose image would pass\n"
    "1.75 GiB, the most the 32-bit launcher can load.\n"
    "\n"
    "Options of pack-payload:\n"
    "%s"
    "\n"
    "Setup options of make-setup (vdarc list shows the version information):\n"
    "%s"
    "\n"
    "Exit code: 0 success, 1 failure (reason on stderr), 2 wrong command line.\n";

[[noreturn]] void Fail(const std::string& message) { throw VdarcError{message}; }

void PrintUsage(std::FILE* stream) {
  std::fprintf(stream, usageText, ThreadsOptionUsage, LevelOptionUsage, PayloadOptionsUsage, SetupFaceUsage);
}

// The leaf of a host path.
std::string Leaf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// --- pack ---------------------------------------------------------------------

// Each archive into a file of its own, at its path in paths. All of them
// are kept as temporaries until every one is complete (Commit): a failure
// part of the way (a full disk, say) leaves every earlier file as it was.
class ArchiveFiles : public ArchiveOutputs {
 public:
  explicit ArchiveFiles(const std::vector<std::string>& paths) : paths_(paths), files_(paths.size()) {}
  HostOutputFile* Begin(std::size_t archive, std::string& error) override {
    return files_[archive].Create(paths_[archive], error) ? &files_[archive] : nullptr;
  }
  bool End(std::size_t, std::uint64_t, std::string&) override { return true; }
  // Puts every archive in place; raises VdarcError with the reason.
  void Commit() {
    std::string error;
    for (HostOutputFile& file : files_) {
      if (!file.Commit(false, error)) Fail(error);
    }
  }

 private:
  const std::vector<std::string>& paths_;
  std::vector<HostOutputFile> files_;
};

// The settings of a packing command: threads from its options, the times'
// clamp from SOURCE_DATE_EPOCH; raises VdarcError for a wrong epoch.
void ReadEpochOrFail(PackSettings& settings) {
  std::string error;
  if (!ReadSourceDateEpoch(settings, error)) Fail(error);
}

// Packs archives into temporaries for the files at paths, with the
// progress line on a terminal; raises VdarcError with the reason. The
// caller commits them.
void PackArchiveFiles(const std::vector<PayloadArchive>& archives, ArchiveFiles& outputs,
                      PackSettings settings) {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  CountPayload(archives, files, bytes);
  PackProgress progress(files, bytes);
  settings.progress = &progress;
  std::string error;
  if (!PackArchives(archives, settings, outputs, error)) Fail(error);
}

int Pack(const std::vector<std::string>& args) {
  std::string folder;
  bool haveFolder = false;
  std::string output;
  std::vector<std::pair<std::string, std::string>> added;  // (UTF-8 name, host path)
  PackSettings settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string threadsError;
    if (TakeThreadsOption(args, &i, settings.threads, threadsError) ||
        TakeLevelOption(args, &i, settings.level, threadsError)) {
      if (!threadsError.empty()) throw VdarcUsage{"pack: " + threadsError};
      --i;  // the loop steps past the option's value
      continue;
    }
    if (arg == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (arg == "--add" && i + 1 < args.size()) {
      const std::string& path = args[++i];
      added.emplace_back(Utf8FromHost(Leaf(path)), path);
    } else if (arg == "--add-as" && i + 2 < args.size()) {
      const std::string name = Utf8FromHost(args[++i]);
      added.emplace_back(name, args[++i]);
    } else if (!arg.empty() && arg[0] != '-' && !haveFolder) {
      folder = arg;
      haveFolder = true;
    } else {
      throw VdarcUsage{"pack: unexpected argument '" + arg + "'"};
    }
  }
  if (output.empty() || (!haveFolder && added.empty())) {
    throw VdarcUsage{"pack: needs -o ARCHIVE and a folder or --add"};
  }

  std::vector<PayloadArchive> archives(1);
  PayloadArchive& archive = archives[0];
  archive.folder = folder;
  archive.unpacked = false;
  std::string error;
  Payload payload;
  if (haveFolder) {
    std::vector<HostFile> files;
    if (!ListHostFiles(folder, files, error, &payload.warnings)) {
      // Every problem of the walk, one a line; the files it listed go on
      // to the checks of names, so that every problem comes out at once.
      for (std::size_t at = 0; at <= error.size();) {
        const std::size_t end = std::min(error.find('\n', at), error.size());
        payload.errors.push_back(error.substr(at, end - at));
        at = end + 1;
      }
    }
    for (const HostFile& file : files) archive.entries.push_back(PayloadEntry{file, std::string()});
  }
  for (const auto& add : added) {
    PayloadEntry entry;
    entry.source.name = add.first;
    std::replace(entry.source.name.begin(), entry.source.name.end(), '/', '\\');
    entry.source.path = add.second;
    if (!ReadHostFileInfo(entry.source.path, entry.source, error)) Fail(error);
    archive.entries.push_back(entry);
  }
  // One archive on its own: the rules of names, not those of the payload.
  ConvertPayloadNames(archives, payload.errors, payload.warnings);
  FindPayloadCollisions(archives, payload.errors);
  CheckPayloadSizes(archives, payload.errors);
  if (!ReportPayloadProblems(payload)) return VdarcFailure;
  if (!CheckHostFolderWritable(HostParentFolder(output), error)) Fail(error);
  ReadEpochOrFail(settings);
  const std::vector<std::string> paths{output};
  ArchiveFiles outputs(paths);
  PackArchiveFiles(archives, outputs, settings);
  outputs.Commit();
  return VdarcSuccess;
}

// --- pack-payload ----------------------------------------------------------------

// A path as a make-style dependency file (which Ninja reads) writes it.
std::string DepfilePath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// Every folder below folder (itself included), for the dependency file:
// adding or removing a file changes its folder.
void CollectFolders(const std::string& folder, std::vector<std::string>& folders) {
  folders.push_back(folder);
  std::vector<std::string> below;
  std::vector<std::string> files;
  std::string error;
  if (!ListHostFolder(folder, below, files, error)) return;
  for (const std::string& leaf : below) CollectFolders(folder + HostPathSeparator + leaf, folders);
}

int PackPayload(const std::vector<std::string>& args) {
  std::string payloadFolder;
  std::string outFolder;
  std::string rcFile;
  std::string depfile;
  PayloadOptions options;
  PackSettings settings;
  for (std::size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    if (TakePayloadOption(args, &i, options)) continue;
    std::string threadsError;
    if (TakeThreadsOption(args, &i, settings.threads, threadsError) ||
        TakeLevelOption(args, &i, settings.level, threadsError)) {
      if (!threadsError.empty()) throw VdarcUsage{"pack-payload: " + threadsError};
      continue;
    }
    if ((arg == "-o" || arg == "--rc" || arg == "--depfile") && i + 1 < args.size()) {
      (arg == "-o" ? outFolder : arg == "--rc" ? rcFile : depfile) = args[i + 1];
      i += 2;
    } else if (!arg.empty() && arg[0] != '-' && payloadFolder.empty()) {
      payloadFolder = arg;
      ++i;
    } else {
      throw VdarcUsage{"pack-payload: unexpected argument '" + arg + "'"};
    }
  }
  if (payloadFolder.empty() || outFolder.empty()) {
    throw VdarcUsage{"pack-payload: needs PAYLOAD_DIR and -o OUT_DIR"};
  }
  if (rcFile.find('"') != std::string::npos || outFolder.find('"') != std::string::npos) {
    Fail("the output paths of pack-payload may not contain quotation marks");
  }

  Payload payload = ReadPayload(payloadFolder, options);
  if (!ReportPayloadProblems(payload)) return VdarcFailure;

  std::string error;
  if (!MakeHostFolders(outFolder, error) || !CheckHostFolderWritable(outFolder, error)) Fail(error);
  for (const std::string* file : {&rcFile, &depfile}) {
    if (!file->empty() && !CheckHostFolderWritable(HostParentFolder(*file), error)) Fail(error);
  }
  std::string rc = "// Generated by vdarc pack-payload from " + payloadFolder +
                   ": the embedded archives.\nLANGUAGE " +
                   std::to_string(ArchiveResourcePrimaryLanguage) + ", " +
                   std::to_string(ArchiveResourceSubLanguage) + "  // " +
                   std::to_string(ArchiveResourceLanguage) + ": German (Germany)\n";
  std::vector<std::string> written;
  std::vector<std::string> paths;
  for (const PayloadArchive& archive : payload.archives) {
    written.push_back(archive.name + ".vdarc");
    paths.push_back(outFolder + HostPathSeparator + written.back());
  }
  ReadEpochOrFail(settings);
  // All or nothing: every archive, the resource script and the dependency
  // file are written as temporaries first and put in place only when all
  // of them are complete.
  ArchiveFiles outputs(paths);
  PackArchiveFiles(payload.archives, outputs, settings);
  for (std::size_t a = 0; a < payload.archives.size(); ++a) {
    const PayloadArchive& archive = payload.archives[a];
    const std::string& path = paths[a];
    std::string quoted;
    for (const char c : path) quoted += (c == '\\') ? std::string("\\\\") : std::string(1, c);
    rc += archive.name + " " + ArchiveResourceTypeStored + " \"" + quoted + "\"\n";
  }
  std::string dependencies;
  if (!depfile.empty()) {
    dependencies = DepfilePath(rcFile.empty() ? outFolder : rcFile) + ":";
    std::vector<std::string> inputs;
    if (HostFolderExists(payloadFolder)) CollectFolders(payloadFolder, inputs);
    for (const PayloadArchive& archive : payload.archives) {
      for (const PayloadEntry& entry : archive.entries) inputs.push_back(entry.source.path);
    }
    for (const std::string& input : inputs) dependencies += " \\\n  " + DepfilePath(input);
    dependencies += "\n";
  }
  HostOutputFile rcOutput;
  HostOutputFile depfileOutput;
  for (const auto& text : {std::make_pair(&rcFile, &rc), std::make_pair(&depfile, &dependencies)}) {
    if (text.first->empty()) continue;
    HostOutputFile& file = text.first == &rcFile ? rcOutput : depfileOutput;
    if (!file.Create(*text.first, error) || !file.Write(text.second->data(), text.second->size(), error)) {
      Fail(error);
    }
  }
  outputs.Commit();
  if (!rcFile.empty() && !rcOutput.Commit(false, error)) Fail(error);
  if (!depfile.empty() && !depfileOutput.Commit(false, error)) Fail(error);
  // Archives of folders that are gone would otherwise look packed.
  std::vector<std::string> folders;
  std::vector<std::string> files;
  if (ListHostFolder(outFolder, folders, files, error)) {
    for (const std::string& leaf : files) {
      const bool archiveFile = leaf.size() > 6 && leaf.compare(leaf.size() - 6, 6, ".vdarc") == 0;
      if (archiveFile && std::find(written.begin(), written.end(), leaf) == written.end()) {
        RemoveHostFile(outFolder + HostPathSeparator + leaf);
      }
    }
  }
  for (const PayloadArchive& archive : payload.archives) {
    std::printf("%s: %lu file%s%s\n", archive.name.c_str(),
                static_cast<unsigned long>(archive.entries.size()),
                archive.entries.size() == 1 ? "" : "s",
                archive.unpacked ? "" : " (stays in the executable)");
  }
  return VdarcSuccess;
}

// --- list, verify, extract ------------------------------------------------------

std::string FormatTime(std::uint32_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  long long days = seconds / 86400;
  const unsigned secondOfDay = seconds % 86400;
  days += 719468;
  const long long era = days / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", year, month, day,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

// The one argument of list and verify.
const std::string& OneArchive(const std::vector<std::string>& args, const char* command) {
  if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-')) {
    throw VdarcUsage{std::string(command) + ": needs exactly one ARCHIVE or SETUP"};
  }
  return args[0];
}

// Prints the entries of one archive, after its bounds are checked.
void ListEntries(const ArchiveView& archive) {
  CheckOrFail(archive, false);
  RvArchiveDirectory directory(archive.data, archive.size);
  directory.Begin();
  std::printf("%10s %10s  %-19s  %-19s  %-19s  %s\n", "size", "packed", "created (UTC)",
              "written (UTC)", "accessed (UTC)", "name");
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    std::printf("%10lu %10lu  %s  %s  %s  %s\n", static_cast<unsigned long>(entry.uncompressedSize),
                static_cast<unsigned long>(entry.compressedSize),
                FormatTime(entry.createdTime).c_str(), FormatTime(entry.writtenTime).c_str(),
                FormatTime(entry.accessedTime).c_str(), EscapeArchiveName(EntryName(entry)).c_str());
  }
  std::printf("%s\n", CountOf(directory.GetEntryCount(), "entry", "entries").c_str());
}

int List(const std::vector<std::string>& args) {
  const std::string& path = OneArchive(args, "list");
  const ArchiveContainer container = ReadContainer(path);
  if (!container.setup) {
    ListEntries(container.archives[0]);
    return VdarcSuccess;
  }
  for (const ArchiveView& archive : container.archives) {
    std::printf("archive %s (type %s, language %s, %lu bytes)\n", archive.resource.name.c_str(),
                archive.resource.type.c_str(), archive.resource.language.c_str(),
                static_cast<unsigned long>(archive.size));
    ListEntries(archive);
    std::printf("\n");
  }
  const std::string version = DescribeSetupVersion(container.bytes);
  if (!version.empty()) std::printf("%s\n", version.c_str());
  std::printf("%s: %s\n", path.c_str(), CountOf(container.archives.size(), "archive", "archives").c_str());
  return VdarcSuccess;
}

int Help(const std::vector<std::string>&) {
  PrintUsage(stdout);
  return VdarcSuccess;
}

int Version(const std::vector<std::string>&) {
  std::printf("%s%s)\n", versionText, zlibVersion());
  return VdarcSuccess;
}

// The commands. To add one, write a VdarcCommand and give it a line here.
const struct {
  const char* name;
  VdarcCommand run;
} commands[] = {
    {"pack", Pack},
    {"pack-payload", PackPayload},
    {"list", List},
    {"verify", Verify},
    {"extract", Extract},
    {"make-setup", MakeSetup},
    {"--help", Help},
    {"-h", Help},
    {"help", Help},
    {"--version", Version},
};

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("vdarc: no command given\n", stderr);
    PrintUsage(stderr);
    return VdarcUsageError;
  }
  const std::string name = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& command : commands) {
    if (name == command.name) return command.run(args);
  }
  std::fprintf(stderr, "vdarc: unknown command '%s'\n", EscapeMessage(name).c_str());
  PrintUsage(stderr);
  return VdarcUsageError;
}

std::string DescribeStreamException(const RvStreamException& e) {
  std::string text = "stream failure " + std::to_string(e.code);
  if (e.text) text += std::string(": ") + e.text;
  return text;
}

}  // namespace

int VdarcMain(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const VdarcUsage& e) {
    if (e.command != nullptr && e.usage != nullptr) {
      std::fprintf(stderr, "vdarc %s: %s\n%s", e.command, EscapeMessage(e.message).c_str(), e.usage);
    } else {
      std::fprintf(stderr, "vdarc: %s\n", EscapeMessage(e.message).c_str());
      PrintUsage(stderr);
    }
    return VdarcUsageError;
  } catch (const VdarcError& e) {
    std::fprintf(stderr, "vdarc: %s\n", EscapeMessage(e.message).c_str());
  } catch (RvStreamException* e) {
    std::fprintf(stderr, "vdarc: %s\n", DescribeStreamException(*e).c_str());
    delete e;
  } catch (const RvStreamException& e) {
    std::fprintf(stderr, "vdarc: %s\n", DescribeStreamException(e).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vdarc: %s\n", EscapeMessage(e.what()).c_str());
  }
  return VdarcFailure;
}
