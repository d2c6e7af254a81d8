// vdarc: builds, lists, verifies and unpacks "VDArc" archives, and packs a
// whole setup payload. The usage text below is its manual; every command
// follows vdarc/vdarc_command.h (results on stdout, warnings and errors on
// stderr, exit codes 0 / 1 / 2).
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/payload_layout.h"
#include "archive/rv_archive_entry.h"
#include "archive/rv_archive_format.h"
#include "stream/rv_inflate.h"
#include "stream/rv_memory_input_stream.h"
#include "stream/rv_stream.h"
#include "vdarc/archive_writer.h"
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
    "extract       unpacks every entry below DIR; refuses to replace an existing\n"
    "              file unless --overwrite is given (then existing files are\n"
    "              replaced), and names that differ only in case; on failure\n"
    "              removes the files and folders it created\n"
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
    "allows, otherwise NAME.PID-N.part, which a later run removes once its\n"
    "process has ended) and put in place when complete; only a regular file\n"
    "is replaced. pack-payload puts all of its outputs in place or none.\n"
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

// An output stream that only counts (verify decompresses into it).
class CountingOutput : public RvOutputStream {
 public:
  std::uint32_t Write(const void*, std::uint32_t size) override { return size; }
};

// An entry's file as extract's copier writes it: each piece appended to
// the file's temporary; a failed write raises VdarcError with the reason.
class HostFileOutput : public RvOutputStream {
 public:
  explicit HostFileOutput(HostOutputFile& file) : file(file) {}
  std::uint32_t Write(const void* data, std::uint32_t size) override {
    std::string error;
    if (!file.Write(data, size, error)) Fail(error);
    return size;
  }

 private:
  HostOutputFile& file;
};

std::string EntryName(const ArchiveEntry& entry) {
  return std::string(entry.name, entry.nameLength);
}

// An archive as list, verify and extract read it: its bytes, in a .vdarc
// file or in a setup's resource, and how messages name it ("'a.vdarc'", or
// "'setup.exe', archive FUNDA").
struct ArchiveView {
  const std::uint8_t* data;
  std::uint32_t size;
  std::string label;
  SetupArchive resource;  // for an archive of a setup
};

// A file that list, verify and extract read: a .vdarc archive, or a setup
// with its archives.
struct ArchiveContainer {
  std::vector<std::uint8_t> bytes;
  bool setup = false;
  std::vector<ArchiveView> archives;
};

// Checks the archive's structure (strict: also the writer's invariants);
// raises VdarcError saying what is wrong.
void CheckOrFail(const ArchiveView& archive, bool strict) {
  std::uint32_t faultEntry = 0;
  const ArchiveFault fault = strict ? CheckArchiveLayout(archive.data, archive.size, &faultEntry)
                                    : CheckArchiveBounds(archive.data, archive.size, &faultEntry);
  if (fault == ArchiveFaultNone) return;
  if (fault == ArchiveFaultTooShort) {
    Fail(archive.label + ": not a VDArc archive: " + std::to_string(archive.size) +
         " bytes, too short for the directory offset");
  }
  if (fault == ArchiveFaultDirectoryOutside) {
    Fail(archive.label + ": not a VDArc archive: its first 4 bytes give the directory offset " +
         std::to_string(ReadArchiveUInt32(archive.data)) + ", beyond its end (" +
         std::to_string(archive.size) + " bytes)");
  }
  // The name of the entry concerned, when the walk reaches it.
  std::string name;
  RvArchiveDirectory directory(archive.data, archive.size);
  ArchiveEntry entry;
  if (directory.Begin()) {
    while (directory.GetIndex() <= faultEntry && directory.Next(entry)) {
      if (directory.GetIndex() - 1 == faultEntry) {
        name = " ('" + EscapeArchiveName(EntryName(entry)) + "')";
      }
    }
  }
  Fail(archive.label + ": not a VDArc archive, or a damaged one: entry " +
       std::to_string(faultEntry) + name + ": " + DescribeArchiveFault(fault));
}

// Reads the file at path: a setup when it reads as a Windows executable
// with a resource directory, otherwise an archive. Raises VdarcError with
// the system's reason, or saying why it is neither.
ArchiveContainer ReadContainer(const std::string& path) {
  ArchiveContainer container;
  std::string error;
  if (!ReadHostFile(path, container.bytes, error)) Fail(error);
  const std::vector<std::uint8_t>& bytes = container.bytes;
  if (bytes.empty()) Fail("'" + path + "': not a VDArc archive: the file is empty");
  const std::uint64_t size = bytes.size();
  if (size > MaxPayloadFileSize) Fail("'" + path + "': not a VDArc archive: larger than 4294967295 bytes");
  const ArchiveView whole{bytes.data(), static_cast<std::uint32_t>(size), "'" + path + "'", SetupArchive()};
  if (LooksLikeWindowsExecutable(bytes)) {
    std::vector<SetupArchive> found;
    try {
      found = ReadSetupArchives(bytes);
    } catch (const PeFormatError& e) {
      // An archive whose directory offset happens to begin with "MZ".
      std::uint32_t faultEntry = 0;
      if (CheckArchiveBounds(whole.data, whole.size, &faultEntry) == ArchiveFaultNone) {
        container.archives.push_back(whole);
        return container;
      }
      Fail("'" + path + "': not a setup, or a damaged one: " + e.what());
    }
    if (found.empty()) Fail("'" + path + "': a Windows executable without \"VDArc\" archives");
    container.setup = true;
    for (const SetupArchive& archive : found) {
      container.archives.push_back(ArchiveView{bytes.data() + archive.offset, archive.size,
                                               "'" + path + "', archive " + archive.name, archive});
    }
    return container;
  }
  container.archives.push_back(whole);
  return container;
}

// Decompresses one entry into output; true when its stream ends cleanly
// with exactly uncompressedSize bytes.
bool InflateEntry(const ArchiveView& archive, const ArchiveEntry& entry, RvOutputStream& output) {
  RvMemoryInputStream input(archive.data + entry.dataOffset, entry.compressedSize);
  RvInflateCopier copier;
  // One byte beyond the size shows a stream that is too long; at the
  // largest size, reaching the stream's end there shows it.
  const std::uint32_t limit = entry.uncompressedSize == 0xFFFFFFFFu ? entry.uncompressedSize
                                                                    : entry.uncompressedSize + 1u;
  const std::uint32_t written = copier.Copy(output, input, limit);
  return copier.ReachedStreamEnd() && written == entry.uncompressedSize;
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
      // Every problem of the walk, one a line.
      for (std::size_t at = 0; at <= error.size();) {
        const std::size_t end = std::min(error.find('\n', at), error.size());
        payload.errors.push_back(error.substr(at, end - at));
        at = end + 1;
      }
      ReportPayloadProblems(payload);
      return VdarcFailure;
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
  std::printf("%lu entries\n", static_cast<unsigned long>(directory.GetEntryCount()));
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
  std::printf("%s: %lu archives\n", path.c_str(), static_cast<unsigned long>(container.archives.size()));
  return VdarcSuccess;
}

// Checks one archive whole: its layout and every entry's stream. Returns
// its number of entries; raises VdarcError for the first fault.
std::uint32_t VerifyArchive(const ArchiveView& archive) {
  CheckOrFail(archive, true);
  RvArchiveDirectory directory(archive.data, archive.size);
  directory.Begin();
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    CountingOutput output;
    if (!InflateEntry(archive, entry, output)) {
      Fail(archive.label + ": entry " + std::to_string(directory.GetIndex() - 1) + " ('" +
           EscapeArchiveName(EntryName(entry)) + "'): damaged data or wrong size");
    }
  }
  return directory.GetEntryCount();
}

int Verify(const std::vector<std::string>& args) {
  const std::string& path = OneArchive(args, "verify");
  const ArchiveContainer container = ReadContainer(path);
  if (!container.setup) {
    const std::uint32_t entries = VerifyArchive(container.archives[0]);
    std::printf("%s: %lu entries, all intact\n", path.c_str(), static_cast<unsigned long>(entries));
    return VdarcSuccess;
  }
  // Every archive is checked, also after a damaged one.
  std::size_t damaged = 0;
  unsigned long total = 0;
  for (const ArchiveView& archive : container.archives) {
    try {
      const std::uint32_t entries = VerifyArchive(archive);
      total += entries;
      std::printf("%s, archive %s: %lu entries, all intact\n", path.c_str(),
                  archive.resource.name.c_str(), static_cast<unsigned long>(entries));
    } catch (const VdarcError& e) {
      std::fprintf(stderr, "vdarc: %s\n", EscapeMessage(e.message).c_str());
      ++damaged;
    }
  }
  if (damaged != 0) {
    Fail("'" + path + "': " + std::to_string(damaged) + " of " +
         std::to_string(container.archives.size()) + " archives damaged");
  }
  std::printf("%s: %lu archives, %lu entries, all intact\n", path.c_str(),
              static_cast<unsigned long>(container.archives.size()), total);
  return VdarcSuccess;
}

// An entry and the host path extract writes it to.
struct ExtractTarget {
  const ArchiveView* archive;
  ArchiveEntry entry;
  std::string path;
};

// Refuses two entries of one archive whose names are equal without regard
// to the case of ASCII letters, as verify does: on Windows they would be
// one file, the second replacing the first, and elsewhere the same archive
// would unpack to other files.
void RefuseNamesEqualIgnoringCase(const std::vector<ExtractTarget>& targets) {
  std::map<std::pair<const ArchiveView*, std::string>, std::size_t> seen;  // -> its first entry
  for (std::size_t i = 0; i < targets.size(); ++i) {
    std::string folded = EntryName(targets[i].entry);
    for (char& c : folded) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const auto found = seen.emplace(std::make_pair(targets[i].archive, folded), i);
    if (found.second) continue;
    const std::size_t first = found.first->second;
    Fail(targets[i].archive->label + ": entries " + std::to_string(first) + " ('" +
         EscapeArchiveName(EntryName(targets[first].entry)) + "') and " + std::to_string(i) + " ('" +
         EscapeArchiveName(EntryName(targets[i].entry)) + "'): " +
         DescribeArchiveFault(ArchiveFaultDuplicateName) + "; nothing extracted");
  }
}

// The archive of container that --archive NAME chooses (without regard to
// case); raises VdarcError naming the ones there are.
const ArchiveView& ChooseArchive(const ArchiveContainer& container, const std::string& path,
                                 const std::string& name) {
  if (!container.setup) Fail("'" + path + "' is an archive, not a setup: --archive chooses an archive of a setup");
  std::string names;
  const ArchiveView* found = nullptr;
  for (const ArchiveView& archive : container.archives) {
    if (IsTextIgnoringCase(PeResourceId::Text(archive.resource.name), name.c_str())) {
      // Two of that name (two languages): which one is meant cannot be told.
      if (found != nullptr) {
        Fail("'" + path + "' has more than one archive " + name + " (languages " +
             found->resource.language + " and " + archive.resource.language + "); nothing extracted");
      }
      found = &archive;
    }
    names += (names.empty() ? "" : ", ") + archive.resource.name;
  }
  if (found != nullptr) return *found;
  Fail("'" + path + "' has no archive " + name + " (it has " + names + ")");
}

int Extract(const std::vector<std::string>& args) {
  bool overwrite = false;
  std::string chosen;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--overwrite") {
      overwrite = true;
    } else if (arg == "--archive" && i + 1 < args.size() && chosen.empty()) {
      chosen = args[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      throw VdarcUsage{"extract: unknown option '" + arg + "'"};
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.size() != 2) throw VdarcUsage{"extract: needs ARCHIVE and DIR"};
  const std::string& path = operands[0];
  const std::string& folder = operands[1];
  const ArchiveContainer container = ReadContainer(path);

  // The archives to unpack and the folder each goes to: an archive's
  // entries below DIR; a setup's archives each below DIR/NAME (a payload
  // folder make-setup takes back), or the chosen one below DIR.
  std::vector<std::pair<const ArchiveView*, std::string>> chosenArchives;
  if (!chosen.empty()) {
    chosenArchives.emplace_back(&ChooseArchive(container, path, chosen), folder);
  } else if (!container.setup) {
    chosenArchives.emplace_back(&container.archives[0], folder);
  } else {
    // Two archives whose folders are one (one name in two languages, or
    // names that differ in case only) would unpack into each other: refused.
    std::map<std::string, const ArchiveView*> folders;  // the folder without case -> its archive
    for (const ArchiveView& archive : container.archives) {
      std::string leaf;
      std::string error;
      if (!ArchiveNameFromFolder(archive.resource.name, leaf, error)) {
        Fail(archive.label + ": its name cannot be a folder's (" + error + "); extract it with --archive");
      }
      std::string folded = leaf;
      for (char& c : folded) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      const auto found = folders.emplace(folded, &archive);
      if (!found.second) {
        Fail(found.first->second->label + " (language " + found.first->second->resource.language +
             ") and archive " + archive.resource.name + " (language " + archive.resource.language +
             ") would unpack into one folder '" + leaf + "'; nothing extracted");
      }
      chosenArchives.emplace_back(&archive, folder + HostPathSeparator + leaf);
    }
  }

  // Every target first, so that names that differ only in case and existing
  // files are refused before anything is written.
  std::vector<ExtractTarget> targets;
  for (const auto& pair : chosenArchives) {
    const ArchiveView& archive = *pair.first;
    // The layout as verify checks it, so that entries that share or overlap
    // their data (which would write far more than the archive holds) are
    // refused. Names equal without regard to case are refused below, with
    // both names.
    std::uint32_t faultEntry = 0;
    if (CheckArchiveLayout(archive.data, archive.size, &faultEntry) != ArchiveFaultDuplicateName) {
      CheckOrFail(archive, true);
    } else {
      CheckOrFail(archive, false);
    }
    RvArchiveDirectory directory(archive.data, archive.size);
    directory.Begin();
    ArchiveEntry entry;
    while (directory.Next(entry)) {
      std::string relative = HostFromUtf8(Windows1252ToUtf8(EntryName(entry)));
      std::replace(relative.begin(), relative.end(), '\\', HostPathSeparator);
      targets.push_back(ExtractTarget{&archive, entry, pair.second + HostPathSeparator + relative});
    }
  }
  RefuseNamesEqualIgnoringCase(targets);
  std::string error;
  if (!overwrite) {
    for (const ExtractTarget& target : targets) {
      HostFile info;
      if (ReadHostFileInfo(target.path, info, error) || HostFolderExists(target.path)) {
        Fail("'" + target.path + "' exists already (--overwrite replaces existing files)");
      }
    }
  }

  // What this run made, so that a failure takes it away again: the files,
  // then the folders, sub-folders before their parents. A folder that
  // existed before stays, and so does one that is not empty.
  // Each entry streams through one copier into a temporary beside its file,
  // which takes the file's place once the entry is complete and clean:
  // memory stays the same whatever the entry's size.
  std::vector<std::string> created;
  std::vector<std::string> createdFolders;
  RvInflateCopier copier(ArchivePieceSize, ArchivePieceSize);
  try {
    if (!MakeHostFolders(folder, error, &createdFolders)) Fail(error);
    for (const auto& pair : chosenArchives) {
      if (!MakeHostFolders(pair.second, error, &createdFolders)) Fail(error);
    }
    for (const ExtractTarget& target : targets) {
      const std::size_t cut = target.path.rfind(HostPathSeparator);
      if (!MakeHostFolders(target.path.substr(0, cut), error, &createdFolders)) Fail(error);
      HostOutputFile file;  // discards its temporary unless committed
      if (!file.Create(target.path, error)) Fail(error);
      HostFileOutput output(file);
      const ArchiveEntry& entry = target.entry;
      if (!InflateArchiveEntry(target.archive->data + entry.dataOffset, entry.compressedSize,
                               entry.uncompressedSize, output, copier)) {
        Fail(target.archive->label + ": entry '" + EscapeArchiveName(EntryName(entry)) +
             "': damaged data or wrong size");
      }
      HostFile existing;
      const bool existed = ReadHostFileInfo(target.path, existing, error);
      if (existed && !overwrite) {
        Fail("'" + target.path + "' exists already (--overwrite replaces existing files)");
      }
      if (!file.Commit(false, error)) Fail(error);
      if (!existed) created.push_back(target.path);
    }
  } catch (...) {
    for (const std::string& file : created) RemoveHostFile(file);
    for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it) RemoveHostFolder(*it);
    throw;
  }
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
