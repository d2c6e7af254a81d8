// The platform-independent part of vdarc's host file system: the walk of a
// folder tree, built on the one-level listing and the file information that
// each platform supplies.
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
