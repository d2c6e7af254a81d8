// The platform-independent part of vdarc's host file system: the walk of a
// folder tree, built on the one-level listing and the file information that
// each platform supplies; the checks of an output folder; reading a whole
// file through HostInputFile; the temporary names of HostOutputFile.
#include "vdarc/vdarc_host.h"

#include <algorithm>
#include <random>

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

// The state of one walk: its resolved root and the resolved folders it is
// inside of (a folder reached again through a link is a loop).
struct Walk {
  std::string root;
  std::vector<std::string> inside;
  std::vector<std::string>* warnings;
  std::vector<HostFile>* files;
};

bool ListBelow(Walk& walk, const std::string& folder, const std::string& prefix, std::string& error);

// Follows the link at path when it stays inside the walk's root: a file is
// listed, a folder walked. Refuses a link outside and a folder link back
// to a folder the walk is inside of.
bool FollowLink(Walk& walk, const std::string& path, const std::string& name, bool folder,
                std::string& error) {
  std::string target;
  if (!ResolveHostPath(path, target, error)) {
    error = "symbolic link '" + path + "' leads nowhere (" + error + ")";
    return false;
  }
  if (!Inside(target, walk.root)) {
    error = LeadsOutside(path, target, walk.root);
    return false;
  }
  if (!folder) return true;
  if (std::find(walk.inside.begin(), walk.inside.end(), target) != walk.inside.end()) {
    error = "symbolic link '" + path + "' leads back to '" + target +
            "', a folder that holds it: a loop";
    return false;
  }
  return ListBelow(walk, path, name, error);
}

// Appends the files below folder to walk.files, their names prefixed with
// prefix (the name below the listed root, in the host's encoding, levels
// separated by backslashes; empty at the root).
bool ListBelow(Walk& walk, const std::string& folder, const std::string& prefix, std::string& error) {
  std::vector<std::string> folders;
  std::vector<std::string> leaves;
  if (!ListHostFolder(folder, folders, leaves, error)) return false;
  std::string resolved;
  if (!ResolveHostPath(folder, resolved, error)) return false;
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
        error = "backslash in a file name: '" + path + "'";
        return false;
      }
      const std::string name = prefix.empty() ? leaf : prefix + "\\" + leaf;
      const bool isFolder = names == &folders;
      if (IsHostLink(path)) {
        if (!FollowLink(walk, path, name, isFolder, error)) return false;
        if (isFolder) continue;
      } else if (isFolder) {
        if (!ListBelow(walk, path, name, error)) return false;
        continue;
      }
      HostFile file;
      file.name = Utf8FromHost(name);
      file.path = path;
      if (!ReadHostFileInfo(path, file, error)) return false;
      walk.files->push_back(file);
    }
  }
  walk.inside.pop_back();
  return true;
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
  return ListBelow(walk, folder, "", error);
}

std::string HostParentFolder(const std::string& path) {
  const std::size_t cut = path.find_last_of(HostPathSeparator == '\\' ? "\\/" : "/");
  if (cut == std::string::npos) return ".";
  if (cut == 0) return path.substr(0, 1);
  if (HostPathSeparator == '\\' && cut == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, cut);
}

bool CheckHostFolderWritable(const std::string& folder, std::string& error) {
  HostFile info;
  if (!HostFolderExists(folder)) {
    error = ReadHostFileInfo(folder, info, error) ? "output folder '" + folder + "' is a file, not a folder"
                                                  : "output folder '" + folder + "' does not exist";
    return false;
  }
  std::random_device random;
  const std::string probe =
      folder + HostPathSeparator + ".vdarc-write-check-" + std::to_string(random()) + ".tmp";
  if (!WriteHostFile(probe, nullptr, 0, false, error)) {
    error = "cannot write into output folder '" + folder + "': " + error;
    return false;
  }
  RemoveHostFile(probe);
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
  for (unsigned attempt = 0;; ++attempt) {
    temporary_ = path + "." + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".part";
    bool exists = false;
    if (OpenNew(exists, error)) return true;
    if (!exists || attempt == 1000) {
      temporary_.clear();
      return false;
    }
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
  if (!CloseAndReplace(error)) {
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}
