// vdarc pack: one archive of the files below a folder and the ones added,
// under the rules of names (not those of a payload).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vdarc/archive_files.h"
#include "vdarc/commands.h"
#include "vdarc/host_identity.h"
#include "vdarc/payload.h"
#include "vdarc/vdarc_command.h"
#include "vdarc/vdarc_host.h"
#include "vdarc/vdarc_options.h"

namespace {

// The leaf of a host path.
std::string Leaf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

int Pack(const std::vector<std::string>& args) {
  std::string folder;
  std::string output;
  std::vector<std::pair<std::string, std::string>> added;  // (UTF-8 name, host path)
  PackSettings settings;
  std::vector<std::string> operands;
  const auto usage = [](const std::string& message) { FailUsage("pack: " + message); };
  CommandLine line;
  line.options = {
      ThreadsOption(settings, usage),
      LevelOption(settings, usage),
      ValueOption("-o", output),
      {{"--add"}, 1,
       [&added](const std::string&, const std::string* v) { added.emplace_back(Utf8FromHost(Leaf(v[0])), v[0]); }},
      {{"--add-as"}, 2,
       [&added](const std::string&, const std::string* v) { added.emplace_back(Utf8FromHost(v[0]), v[1]); }},
  };
  line.operand = PlainOperands(operands, 1);
  line.unexpected = [&usage](const std::string& arg) { usage("unexpected argument '" + arg + "'"); };
  ReadCommandLine(args, line);
  const bool haveFolder = !operands.empty();
  if (haveFolder) folder = operands[0];
  if (output.empty() || (!haveFolder && added.empty())) {
    FailUsage("pack: needs -o ARCHIVE and a folder or --add");
  }

  // The archive is no input of its own: not inside the folder it packs (the
  // next pack would take it in), not one of the files added.
  if (haveFolder && FolderLiesIn(HostParentFolder(output), folder)) {
    Fail("'" + output + "' lies inside the folder '" + folder +
         "' that is packed (the next pack would pack it too); -o must name a file outside it");
  }
  HostFileIdentity target;
  HostFileIdentity input;
  if (ReadHostIdentity(output, target)) {
    for (const auto& add : added) {
      if (ReadHostIdentity(add.second, input) && input == target) {
        Fail("'" + output + "' is the file added as '" + add.first + "'; -o must name another file");
      }
    }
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
      AppendLines(error, payload.errors);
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
