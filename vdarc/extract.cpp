// vdarc extract: an archive, or every archive of a setup, unpacked below a
// folder as the payload folder that packed it (names, contents and
// last-write times), never through a link.
#include "vdarc/commands.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/payload_layout.h"
#include "archive/rv_archive_entry.h"
#include "archive/rv_archive_format.h"
#include "stream/rv_inflate.h"
#include "stream/rv_stream.h"
#include "vdarc/archive_container.h"
#include "vdarc/payload.h"
#include "vdarc/pe_image.h"
#include "vdarc/vdarc_command.h"
#include "vdarc/vdarc_host.h"
#include "vdarc/vdarc_options.h"

namespace {

// An entry's file as extract's copier writes it: each piece appended to
// the file's temporary; a failed write raises a failure (VdarcError) with
// the reason.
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

// An entry and where extract writes it: below folder (DIR, or DIR/NAME for
// an archive of a setup), at relative (host form, host separators).
struct ExtractTarget {
  const ArchiveView* archive;
  ArchiveEntry entry;
  std::string folder;
  std::string relative;
  std::string path;  // folder + separator + relative
};

// Refuses a link on the way from target.folder's parent DIR (base) to the
// target's file, the file itself included: extract writes below DIR only,
// and a link there (one to outside DIR, say) would take its writes, and
// with --overwrite its replacements, elsewhere. DIR itself is the user's
// to choose and may be a link. What does not exist yet is no link.
void RefuseLinksOnTheWay(const std::string& base, const ExtractTarget& target) {
  std::string below = target.folder.substr(base.size());
  below += HostPathSeparator + target.relative;
  std::string path = base;
  for (std::size_t at = 1; at <= below.size(); ++at) {
    if (at != below.size() && below[at] != HostPathSeparator) continue;
    path = base + below.substr(0, at);
    if (!IsHostLink(path)) continue;
    Fail("'" + path + "' is a symbolic link inside '" + base +
         "'; extract writes into DIR itself and never through a link (remove the link, or extract into "
         "another folder); nothing extracted");
  }
}

// The archive of container that --archive NAME chooses (without regard to
// case); raises a failure (VdarcError) naming the ones there are.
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

// The archives to unpack and the folder each goes to: an archive's entries
// below DIR (folder); a setup's archives each below DIR/NAME (a payload
// folder make-setup takes back), or the chosen one below DIR.
using ArchiveFolders = std::vector<std::pair<const ArchiveView*, std::string>>;
ArchiveFolders ArchivesToUnpack(const ArchiveContainer& container, const std::string& path, const std::string& chosen,
                                const std::string& folder) {
  ArchiveFolders chosenArchives;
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
      const auto found = folders.emplace(FoldWindows1252(leaf), &archive);
      if (!found.second) {
        Fail(found.first->second->label + " (language " + found.first->second->resource.language +
             ") and archive " + archive.resource.name + " (language " + archive.resource.language +
             ") would unpack into one folder '" + leaf + "'; nothing extracted");
      }
      chosenArchives.emplace_back(&archive, folder + HostPathSeparator + leaf);
    }
  }
  return chosenArchives;
}

// Every entry of the archives and where it goes, each archive's layout
// checked as verify checks it first.
std::vector<ExtractTarget> ListTargets(const ArchiveFolders& chosenArchives) {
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
    RefuseNamesEqualIgnoringCase(archive, "; nothing extracted");
    RvArchiveDirectory directory(archive.data, archive.size);
    directory.Begin();
    ArchiveEntry entry;
    while (directory.Next(entry)) {
      std::string relative = HostFromUtf8(Windows1252ToUtf8(EntryName(entry)));
      std::replace(relative.begin(), relative.end(), '\\', HostPathSeparator);
      targets.push_back(
          ExtractTarget{&archive, entry, pair.second, relative, pair.second + HostPathSeparator + relative});
    }
  }
  return targets;
}

// Refuses, before anything is written, a link on the way to any target
// and, without overwrite, a target that exists already.
void RefuseBeforeWriting(const std::string& folder, const std::vector<ExtractTarget>& targets, bool overwrite) {
  for (const ExtractTarget& target : targets) RefuseLinksOnTheWay(folder, target);
  std::string error;
  if (!overwrite) {
    for (const ExtractTarget& target : targets) {
      HostFile info;
      if (ReadHostFileInfo(target.path, info, error) || HostFolderExists(target.path)) {
        Fail("'" + target.path + "' exists already (--overwrite replaces existing files)");
      }
    }
  }
}

// Unpacks every target below folder; on failure removes what it made.
void UnpackTargets(const std::string& folder, const std::vector<ExtractTarget>& targets, bool overwrite) {
  std::string error;
  // What this run made, so that a failure takes it away again: the files,
  // then the folders, sub-folders before their parents. A folder that
  // existed before stays, and so does one that is not empty.
  // Each entry streams through one copier into a temporary beside its file
  // (a short name, or none: an entry's name may be as long as the file
  // system allows), which takes the file's place, with the entry's stored
  // times, once the entry is complete and clean: memory stays the same
  // whatever the entry's size.
  std::vector<std::string> created;
  std::vector<std::string> createdFolders;
  RvInflateCopier copier(ArchivePieceSize, ArchivePieceSize);
  try {
    if (!MakeHostFolders(folder, error, &createdFolders)) Fail(error);
    for (const ExtractTarget& target : targets) {
      // Again just before the folders are made: a link put there since the
      // check above is refused too.
      RefuseLinksOnTheWay(folder, target);
      const std::size_t cut = target.path.rfind(HostPathSeparator);
      if (!MakeHostFolders(target.path.substr(0, cut), error, &createdFolders)) Fail(error);
      RefuseLinksOnTheWay(folder, target);
      HostOutputFile file;  // discards its temporary unless committed
      if (!file.Create(target.path, error)) Fail(error);
      HostFileOutput output(file);
      const ArchiveEntry& entry = target.entry;
      if (!InflateArchiveEntry(target.archive->data + entry.dataOffset, entry.compressedSize,
                               entry.uncompressedSize, output, copier)) {
        Fail(target.archive->label + ": entry '" + EscapeArchiveName(EntryName(entry)) +
             "': damaged data or wrong size");
      }
      if (!file.SetTimes(entry.writtenTime, entry.accessedTime, error)) Fail(error);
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
}

}  // namespace

int Extract(const std::vector<std::string>& args) {
  bool overwrite = false;
  std::string chosen;
  std::vector<std::string> operands;
  CommandLine line;
  line.options = {FlagOption("--overwrite", overwrite),
                  {{"--archive"}, 1, [&chosen](const std::string& name, const std::string* values) {
                     if (!chosen.empty()) FailUsage("extract: unknown option '" + name + "'");
                     chosen = values[0];
                   }}};
  line.operand = [&operands](const std::string& arg) {
    if (!arg.empty() && arg[0] == '-') return false;
    operands.push_back(arg);
    return true;
  };
  line.unexpected = [](const std::string& arg) { FailUsage("extract: unknown option '" + arg + "'"); };
  ReadCommandLine(args, line);
  if (operands.size() != 2) FailUsage("extract: needs ARCHIVE and DIR");
  const std::string& path = operands[0];
  const std::string& folder = operands[1];
  const ArchiveContainer container = ReadContainer(path);

  const ArchiveFolders chosenArchives = ArchivesToUnpack(container, path, chosen, folder);
  // Every target first, so that names that are one on Windows, links on
  // the way and existing files are refused before anything is written.
  const std::vector<ExtractTarget> targets = ListTargets(chosenArchives);
  RefuseBeforeWriting(folder, targets, overwrite);
  UnpackTargets(folder, targets, overwrite);
  return VdarcSuccess;
}
