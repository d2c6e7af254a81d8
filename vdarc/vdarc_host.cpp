// The platform-independent part of vdarc's host file system: the walk of a
// folder tree, built on the one-level listing and the file information that
// each platform supplies; the checks of an output folder; reading a whole
// file through HostInputFile; the temporary names of HostOutputFile.
#include "vdarc/vdarc_host.h"

#include <algorithm>
#include <random>

// The start of a named temporary's name: ".vdarc.PID-N.part".
const char TemporaryPrefix[] = ".vdarc.";

namespace {

// Whether path lies inside folder or is folder (both resolved, absolute).
bool Inside(const std::string& path, const std::string& folder) {
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == HostPathSeparator ||
         (!folder.empty() && folder.back() == HostPathSeparator);
}

// The refusal of a link at path that leads to target, outside root.
std::string LeadsOutside(const std::string& path, const std::string& target, const std::string& root) {
  return "symbolic link '" + path + "' leads to '" + target + "', outside the payload folder '" + root +
         "'; links are followed only inside it (copy the file or folder in instead)";
}

// The refusal of a link at path that cannot be resolved (reason says why),
// with what it holds as its target where that can be read.
std::string LeadsNowhere(const std::string& path, const std::string& reason) {
  std::string target;
  const std::string to = ReadHostLinkTarget(path, target) ? " (to '" + target + "')" : "";
  return "symbolic link '" + path + "' leads nowhere" + to + ": " + reason;
}

// The state of one walk: its resolved root, the resolved folders it is
// inside of (a folder reached again through a link is a loop), and every
// problem met so far (the walk goes on past a bad link, so that all of
// them are reported at once).
struct Walk {
  std::string root;
  std::vector<std::string> inside;
  std::vector<std::string>* warnings;
  std::vector<HostFile>* files;
  std::vector<std::string> problems;
};

void ListBelow(Walk& walk, const std::string& folder, const std::string& prefix);

// Follows the folder link at path when it stays inside the walk's root.
// Refuses a link outside and one back to a folder the walk is inside of.
void FollowFolderLink(Walk& walk, const std::string& path, const std::string& name) {
  std::string target;
  std::string error;
  if (!ResolveHostPath(path, target, error)) {
    walk.problems.push_back(LeadsNowhere(path, error));
    return;
  }
  if (!Inside(target, walk.root)) {
    walk.problems.push_back(LeadsOutside(path, target, walk.root));
    return;
  }
  if (std::find(walk.inside.begin(), walk.inside.end(), target) != walk.inside.end()) {
    walk.problems.push_back("symbolic link '" + path + "' leads back to '" + target +
                            "', a folder that holds it: a loop");
    return;
  }
  ListBelow(walk, path, name);
}

// Appends the files below folder to walk.files, their names prefixed with
// prefix (the name below the listed root, in the host's encoding, levels
// separated by backslashes; empty at the root). Every file is examined
// through one handle (ReadHostFileInfo), and where it really lies is
// checked against the root: a link that leads outside is refused, and so
// is a file reached through a folder link that was changed to lead
// outside after it was checked.
void ListBelow(Walk& walk, const std::string& folder, const std::string& prefix) {
  std::vector<std::string> folders;
  std::vector<std::string> leaves;
  std::string error;
  if (!ListHostFolder(folder, folders, leaves, error)) {
    walk.problems.push_back(error);
    return;
  }
  std::string resolved;
  if (!ResolveHostPath(folder, resolved, error)) {
    walk.problems.push_back(error);
    return;
  }
  walk.inside.push_back(resolved);
  if (!prefix.empty() && folders.empty() && leaves.empty() && walk.warnings) {
    walk.warnings->push_back("'" + folder + "' is an empty folder; archives hold files only, so it "
                             "is not carried (put a file in it to have it created)");
  }
  for (const std::vector<std::string>* names : {&leaves, &folders}) {
    for (const std::string& leaf : *names) {
      const std::string path = folder + HostPathSeparator + leaf;
      if (leaf.find('\\') != std::string::npos) {
        // In an archive a backslash separates folder levels.
        walk.problems.push_back("backslash in a file name: '" + path + "'");
        continue;
      }
      const std::string name = prefix.empty() ? leaf : prefix + "\\" + leaf;
      const bool link = IsHostLink(path);
      if (names == &folders) {
        if (link) {
          FollowFolderLink(walk, path, name);
        } else {
          ListBelow(walk, path, name);
        }
        continue;
      }
      HostFile file;
      file.name = Utf8FromHost(name);
      file.path = path;
      if (!ReadHostFileInfo(path, file, error)) {
        std::string target;
        std::string reason;
        walk.problems.push_back(link && !ResolveHostPath(path, target, reason) ? LeadsNowhere(path, reason)
                                                                                : error);
        continue;
      }
      if (!Inside(file.realPath, walk.root)) {
        walk.problems.push_back(link ? LeadsOutside(path, file.realPath, walk.root)
                                     : "'" + path + "' lies at '" + file.realPath + "', outside the payload folder '" +
                                           walk.root + "' (a link on its way was changed)");
        continue;
      }
      walk.files->push_back(file);
    }
  }
  walk.inside.pop_back();
}

}  // namespace

bool ListHostFiles(const std::string& folder, std::vector<HostFile>& files, std::string& error,
                   std::vector<std::string>* warnings, const std::string& within) {
  if (!HostFolderExists(folder)) {
    error = "cannot read folder '" + folder + "': no such folder";
    return false;
  }
  Walk walk;
  walk.warnings = warnings;
  walk.files = &files;
  if (!ResolveHostPath(within.empty() ? folder : within, walk.root, error)) return false;
  // The folder itself may be a link (an archive's folder in a payload).
  std::string resolved;
  if (!ResolveHostPath(folder, resolved, error)) return false;
  if (!Inside(resolved, walk.root)) {
    error = LeadsOutside(folder, resolved, walk.root);
    return false;
  }
  ListBelow(walk, folder, "");
  error.clear();
  for (const std::string& problem : walk.problems) error += (error.empty() ? "" : "\n") + problem;
  return walk.problems.empty();
}

std::string HostParentFolder(const std::string& path) {
  const std::size_t cut = path.find_last_of(HostPathSeparator == '\\' ? "\\/" : "/");
  if (cut == std::string::npos) return ".";
  if (cut == 0) return path.substr(0, 1);
  if (HostPathSeparator == '\\' && cut == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, cut);
}

bool MakeHostFolders(const std::string& folder, std::string& error, std::vector<std::string>* created) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && !IsHostPathSeparator(folder[i])) continue;
    const std::string part = folder.substr(0, i);
    const HostFolderMade made = MakeOneHostFolder(part, error);
    if (made == HostFolderMade::Failed) return false;
    if (made == HostFolderMade::Made && created) created->push_back(part);
  }
  if (!HostFolderExists(folder)) {
    error = "not a folder: '" + folder + "'";
    return false;
  }
  return true;
}

void AppendLines(const std::string& text, std::vector<std::string>& lines) {
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

std::string ChangedWhilePacked(const std::string& path, const std::string& how) {
  return "'" + path + "' changed while it was packed (" + how + ")";
}

bool IsStillListedFile(const HostFile& listed, const HostFile& now, bool replaced, std::string& error) {
  const char* changed = nullptr;
  if (replaced || !(now.identity == listed.identity)) {
    changed = "another file is in its place now";
  } else if (now.size != listed.size) {
    changed = "its size is not the listed one";
  }
  if (changed) error = ChangedWhilePacked(listed.path, changed);
  return changed == nullptr;
}

bool CheckHostFolderWritable(const std::string& folder, std::string& error) {
  HostFile info;
  if (!HostFolderExists(folder)) {
    error = ReadHostFileInfo(folder, info, error) ? "output folder '" + folder + "' is a file, not a folder"
                                                  : "output folder '" + folder + "' does not exist";
    return false;
  }
  // A temporary as the outputs make them, discarded again: without a name
  // where the file system allows, so that a run killed now leaves nothing.
  std::random_device random;
  const std::string probe =
      folder + HostPathSeparator + ".vdarc-write-check-" + std::to_string(random()) + ".tmp";
  HostOutputFile file;
  if (!file.Create(probe, error)) {
    error = "cannot write into output folder '" + folder + "': " + error;
    return false;
  }
  file.Discard();
  return true;
}

bool ReadHostFileHead(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                      std::string& error) {
  bytes.clear();
  HostInputFile file;
  if (!file.Open(path, error)) return false;
  // Read whole pieces until one comes back short (the file's end) or the
  // limit is reached.
  while (bytes.size() < limit) {
    const std::size_t at = bytes.size();
    const std::size_t piece = std::min<std::size_t>(std::size_t{1} << 20, limit - at);
    bytes.resize(at + piece);
    std::size_t got = 0;
    if (!file.Read(bytes.data() + at, piece, got, error)) return false;
    bytes.resize(at + got);
    if (got < piece) break;
  }
  return true;
}

bool ReadHostFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  return ReadHostFileHead(path, static_cast<std::size_t>(-1), bytes, error);
}

bool HostOutputFile::Create(const std::string& path, std::string& error) {
  Discard();
  path_ = path;
  size_ = 0;
  if (!Replaceable(path, error)) return false;
  SweepStaleTemporaries();
  if (OpenAnonymous()) return true;
  for (unsigned attempt = 0;; ++attempt) {
    temporary_ = TemporaryName(attempt);
    bool exists = false;
    if (OpenNew(exists, error)) return true;
    if (!exists || attempt == 1000) {
      temporary_.clear();
      return false;
    }
  }
}

std::string HostOutputFile::TemporaryName(unsigned attempt) const {
  const std::size_t cut = path_.find_last_of(HostPathSeparator == '\\' ? "\\/" : "/");
  const std::string folder = cut == std::string::npos ? std::string() : path_.substr(0, cut + 1);
  return folder + TemporaryPrefix + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".part";
}

namespace {

// The process id of a temporary's name: name is PREFIX + "PID-N.part";
// 0 when it is not of that form.
unsigned long TemporaryOwner(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() + 5 || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - 5, 5, ".part") != 0) {
    return 0;
  }
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 5);
  const std::size_t dash = middle.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size() || dash > 9) return 0;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return 0;
  }
  return std::stoul(middle.substr(0, dash));
}

}  // namespace

void HostOutputFile::SweepStaleTemporaries() {
  const std::string folder = HostParentFolder(path_);
  const std::size_t cut = path_.find_last_of(HostPathSeparator == '\\' ? "\\/" : "/");
  const std::string leaf = cut == std::string::npos ? path_ : path_.substr(cut + 1);
  std::vector<std::string> folders;
  std::vector<std::string> files;
  std::string error;
  if (!ListHostFolder(folder, folders, files, error)) return;
  for (const std::string& name : files) {
    // .vdarc.PID-N.part, or an earlier release's LEAF.PID-N.part
    unsigned long id = TemporaryOwner(name, TemporaryPrefix);
    if (id == 0) id = TemporaryOwner(name, leaf + ".");
    if (id == 0 || id == ProcessId() || ProcessAlive(id)) continue;
    RemoveHostFile(cut == std::string::npos ? name : path_.substr(0, cut + 1) + name);
  }
}

bool HostOutputFile::Commit(bool executable, std::string& error) {
  if (executable && !MarkHostFileExecutable(temporary_, error)) {
    // The message names the file being made, not its temporary name.
    const std::size_t at = error.find(temporary_);
    if (at != std::string::npos) error.replace(at, temporary_.size(), path_);
    Discard();
    return false;
  }
  if (!Replaceable(path_, error) || !CloseAndReplace(error)) {
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}
