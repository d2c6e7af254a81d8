// The host file system as vdarc needs it: listing a folder tree with the
// three times of each file, and making folders. The tree walk is common
// (vdarc_host.cpp); the rest has one implementation per platform
// (vdarc_host_posix.cpp, vdarc_host_win32.cpp).
#ifndef VARDECK_VDARC_VDARC_HOST_H
#define VARDECK_VDARC_VDARC_HOST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Host paths are in the host's own encoding (bytes on POSIX, the ANSI code
// page on Windows); names of files below a listed folder are always UTF-8
// (HostFile::name), so that one conversion to the archive's code page serves
// every host.
struct HostFile {
  std::string name;        // UTF-8 path below the listed folder, levels separated by backslashes
  std::string path;        // the host path to open
  std::uint64_t size;      // bytes
  std::uint32_t createdTime;   // seconds since 1970-01-01 UTC (creation; the
  std::uint32_t writtenTime;   //   status-change time where the file system
  std::uint32_t accessedTime;  //   keeps no creation time)
};

// The separator of host paths ('/' or '\\').
extern const char HostPathSeparator;

// Appends every regular file below folder (recursively; folders themselves
// are not listed) to files. Returns false with a message in error when the
// folder or one of its sub-folders cannot be read, or when it holds
// something that is neither a file nor a folder.
//
// Symbolic links (and, on Windows, other name-surrogate reparse points
// such as junctions) are followed when what they lead to lies inside
// within (a host folder that holds folder; folder itself when within is
// empty): a linked file is listed under the link's name, a linked folder
// is walked as if it stood there. A link that leads outside within, or
// nowhere, is an error naming the link and its target. A folder link that
// leads back to a folder the walk is inside of is an error naming the link
// and that folder (a loop; the walk never descends into it twice). A
// sub-folder that holds no file and no folder gives a warning, when
// warnings is given: archives hold files only, so it would not be carried.
bool ListHostFiles(const std::string& folder, std::vector<HostFile>& files, std::string& error,
                   std::vector<std::string>* warnings = nullptr, const std::string& within = std::string());

// Whether path is a symbolic link (or another name-surrogate reparse
// point), without following it. False also when path does not exist.
bool IsHostLink(const std::string& path);

// The absolute path of path with every link on the way resolved, in the
// host's form. False with a message in error when it leads nowhere.
bool ResolveHostPath(const std::string& path, std::string& resolved, std::string& error);

// Checks, before anything is read or written, that folder exists, is a
// folder and that a file can be created in it (by creating an empty file
// of a name of its own there and removing it again). False with a message
// in error that names the folder and says what is wrong.
bool CheckHostFolderWritable(const std::string& folder, std::string& error);

// The folder part of a host path ("." when it has none).
std::string HostParentFolder(const std::string& path);

// Converts between UTF-8 and the host's encoding of paths and command-line
// arguments: nothing to do on POSIX, the ANSI code page on Windows (a
// character the code page lacks becomes '?', which no archive name allows).
std::string Utf8FromHost(const std::string& host);
std::string HostFromUtf8(const std::string& utf8);

// True when path names an existing folder.
bool HostFolderExists(const std::string& path);

// Lists what lies directly in folder (not below it): the names of its
// sub-folders into folders and of its files into files, each sorted byte by
// byte. Returns false with a message in error when the folder cannot be read
// or holds something that is neither a file nor a folder.
bool ListHostFolder(const std::string& folder, std::vector<std::string>& folders,
                    std::vector<std::string>& files, std::string& error);

// Fills the three times and the size of the file at path. Returns false with
// a message in error when the file cannot be examined.
bool ReadHostFileInfo(const std::string& path, HostFile& file, std::string& error);

// Makes folder and every missing parent of it. Returns false with a message
// in error when one cannot be created. When created is given, the folders
// this call made are appended to it, parents before their sub-folders (also
// when it fails part of the way).
bool MakeHostFolders(const std::string& folder, std::string& error,
                     std::vector<std::string>* created = nullptr);

// Reads at most limit bytes from the start of the file at path into bytes
// (fewer when the file is shorter). False with a message in error (the
// path and the system's reason) when it cannot be opened or read.
bool ReadHostFileHead(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                      std::string& error);

// Reads the whole file at path into bytes. Returns false with a message in
// error (the path and the system's reason) when it cannot be opened or read.
bool ReadHostFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Writes bytes as the file at path. An existing file is replaced when
// replace is true and refused otherwise (the refusal names the file and says
// that it exists). Returns false with a message in error (the path and the
// system's reason) when the file cannot be created or written; a file this
// call created is then removed again.
bool WriteHostFile(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                   bool replace, std::string& error);

// Makes the file at path executable for whoever may read it (POSIX: the
// execute bits beside the read bits that it has); a setup is a program.
// Nothing to do on Windows, where a program is known by its name. False,
// with error set, when the mode cannot be read or changed.
bool MarkHostFileExecutable(const std::string& path, std::string& error);

// Removes the file at path; failures are ignored (used to remove the
// remains of a failed run).
void RemoveHostFile(const std::string& path);

// Removes the folder at path if it is empty; failures (a folder that is not
// empty among them) are ignored, as for RemoveHostFile.
void RemoveHostFolder(const std::string& path);

#endif
