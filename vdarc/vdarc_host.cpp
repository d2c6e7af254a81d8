// The platform-independent part of vdarc's host file system: the walk of a
// folder tree, built on the one-level listing and the file information that
// each platform supplies; reading a whole file through HostInputFile; the
// temporary names of HostOutputFile.
#include "vdarc/vdarc_host.h"

namespace {

// Appends the files below folder to files, their names prefixed with prefix
// (the name below the listed root, in the host's encoding, levels
// separated by backslashes; empty at the root).
bool ListBelow(const std::string& folder, const std::string& prefix,
               std::vector<HostFile>& files, std::string& error) {
  std::vector<std::string> folders;
  std::vector<std::string> leaves;
  if (!ListHostFolder(folder, folders, leaves, error)) return false;
  for (const std::vector<std::string>* names : {&leaves, &folders}) {
    for (const std::string& leaf : *names) {
      const std::string path = folder + HostPathSeparator + leaf;
      if (leaf.find('\\') != std::string::npos) {
        // In an archive a backslash separates folder levels.
        error = "backslash in a file name: '" + path + "'";
        return false;
      }
      const std::string name = prefix.empty() ? leaf : prefix + "\\" + leaf;
      if (names == &folders) {
        if (!ListBelow(path, name, files, error)) return false;
        continue;
      }
      HostFile file;
      file.name = Utf8FromHost(name);
      file.path = path;
      if (!ReadHostFileInfo(path, file, error)) return false;
      files.push_back(file);
    }
  }
  return true;
}

}  // namespace

bool ListHostFiles(const std::string& folder, std::vector<HostFile>& files, std::string& error) {
  if (!HostFolderExists(folder)) {
    error = "cannot read folder '" + folder + "': no such folder";
    return false;
  }
  return ListBelow(folder, "", files, error);
}

bool ReadHostFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  bytes.clear();
  HostInputFile file;
  if (!file.Open(path, error)) return false;
  const std::size_t piece = 1u << 20;
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + piece);
    std::size_t got = 0;
    if (!file.Read(bytes.data() + at, piece, got, error)) return false;
    bytes.resize(at + got);
    if (got < piece) return true;
  }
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
