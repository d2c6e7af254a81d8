// Folder listings and paths for the end-to-end runs.
#ifndef VARDECK_TESTS_LAUNCHER_E2E_FOLDERS_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_FOLDERS_WIN32_H

#include <string>
#include <vector>

namespace e2e {

// The names directly in folder (ending in a backslash), sorted.
std::vector<std::string> NamesIn(const std::string& folder);

// Every file below folder (ending in a backslash), as paths relative to it
// with prefix before each, and every sub-folder.
void ListTree(const std::string& folder, const std::string& prefix,
              std::vector<std::string>& files, std::vector<std::string>& folders);

// The folder of a path (with its backslash).
std::string FolderOf(const std::string& path);

bool Exists(const std::string& path);

// The lines of text, split at CR LF (a last line without one included).
std::vector<std::string> SplitLines(const std::string& text);

// path as a Windows folder path ending in a backslash (a Unix path is
// reached through drive Z:).
std::string WindowsPath(std::string path);

}  // namespace e2e

#endif
