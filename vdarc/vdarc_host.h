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

#include "platform/scoped_handle.h"

// What makes a file the same file: its device (volume) and its inode (file
// index) on it. known is false where it was not taken.
struct HostFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool known = false;
  bool operator==(const HostFileIdentity& other) const {
    return known && other.known && device == other.device && index == other.index;
  }
};

// Host paths are UTF-8 on every host (bytes as they are on POSIX; on
// Windows converted to and from the system's UTF-16 at each call), and so
// are names of files below a listed folder (HostFile::name): one conversion
// to the archive's code page serves every host.
struct HostFile {
  std::string name;        // UTF-8 path below the listed folder, levels separated by backslashes
  std::string path;        // the host path as listed (messages name it)
  std::string realPath;    // the file's own path, every link resolved, as
                           // ReadHostFileInfo found it: what packing opens
  std::uint64_t size = 0;  // bytes
  std::uint32_t createdTime = 0;   // seconds since 1970-01-01 UTC (creation; the
  std::uint32_t writtenTime = 0;   //   status-change time where the file system
  std::uint32_t accessedTime = 0;  //   keeps no creation time)
  HostFileIdentity identity;       // the file that was examined
};

// The separator of host paths ('/' or '\\').
extern const char HostPathSeparator;

// Appends every regular file below folder (recursively; folders themselves
// are not listed) to files. Returns false with a message in error when the
// folder or one of its sub-folders cannot be read, or when it holds
// something that is neither a file nor a folder; the walk goes on past such
// a problem, and error then holds every one of them, one a line.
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

// Appends each line of text (ListHostFiles' error: every problem of the
// walk, one a line) to lines.
void AppendLines(const std::string& text, std::vector<std::string>& lines);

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
// arguments: nothing to do on either host, since both are UTF-8 (kept as
// the points where a host of another encoding would convert).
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

// Fills the three times, the size, the identity and the real path of the
// file at path (links followed), all taken from one open handle of it, so
// that they describe one and the same file even while links change.
// Returns false with a message in error when the file cannot be examined
// or is not a regular file.
bool ReadHostFileInfo(const std::string& path, HostFile& file, std::string& error);

// The message of a file that is no longer what its listing saw:
// "'PATH' changed while it was packed (HOW)".
std::string ChangedWhilePacked(const std::string& path, const std::string& how);

// HostInputFile::OpenListed's judgement, the same on every platform: the
// file opened now (now; replaced when the platform saw a link or a file
// that is not regular in its place) is still listed when it is the same
// file, of the listed size. False with ChangedWhilePacked's message when
// it is not.
bool IsStillListedFile(const HostFile& listed, const HostFile& now, bool replaced, std::string& error);

// Whether c separates a path's parts on this host.
bool IsHostPathSeparator(char c);

// Creates the one folder at path (its parent must exist): Made, Existed
// when something of that name is there already (or it is a drive), or
// Failed with a message in error.
enum class HostFolderMade { Made, Existed, Failed };
HostFolderMade MakeOneHostFolder(const std::string& folder, std::string& error);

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

// The target of the symbolic link at path as the link holds it (not
// resolved). False when path is no link or its target cannot be read (on
// Windows, where reparse points are not read back, always false).
bool ReadHostLinkTarget(const std::string& path, std::string& target);

// Removes the file at path; failures are ignored (used to remove the
// remains of a failed run).
void RemoveHostFile(const std::string& path);

// Removes the folder at path if it is empty; failures (a folder that is not
// empty among them) are ignored, as for RemoveHostFile.
void RemoveHostFolder(const std::string& path);

// A host file read front to back in pieces (and, for a file vdarc wrote
// itself, from a chosen offset); closed when the object goes.
class HostInputFile {
 public:
  HostInputFile() = default;
  HostInputFile(const HostInputFile&) = delete;
  HostInputFile& operator=(const HostInputFile&) = delete;

  // Opens the file at path. False with a message in error ("cannot open
  // 'PATH': REASON", or "cannot read 'PATH': it is a folder").
  bool Open(const std::string& path, std::string& error);
  // Opens file.realPath without following a link there and only when it
  // is still the file file.identity names, a regular file of file.size
  // bytes: what a listing saw is what is read, even when a link or a file
  // was swapped since. Messages name file.path; a swapped file gives
  // "'PATH' changed while it was packed (...)".
  bool OpenListed(const HostFile& file, std::string& error);
  // Reads up to size bytes into buffer; fewer only at the end of the file,
  // so got is 0 there. False with a message in error when reading fails.
  bool Read(void* buffer, std::size_t size, std::size_t& got, std::string& error);
  // Moves the read position to offset bytes from the start.
  bool Seek(std::uint64_t offset, std::string& error);

 private:
  std::string path_;
  ScopedHandle handle_;
};

// A host file written through a temporary file beside it, in the same
// folder: where the file system can (Linux's O_TMPFILE) a file without a
// name, which a killed run cannot leave behind; elsewhere ".vdarc.PID-N.part"
// in PATH's folder (a short name, so that a PATH whose own name is as long
// as the file system allows can still be written), and Create first removes
// such temporaries of that folder whose process has ended (a run killed
// before), and those an earlier release named "PATH.PID-N.part". Commit puts the temporary in place of PATH,
// and without Commit (a failure, an exception) it goes again. PATH is
// therefore either the whole new file or what it was before. Only a regular
// file is ever replaced: a PATH that is anything else (a device, a pipe, a
// folder, a link) is refused by Create and again by Commit. Two runs on
// one PATH each put a whole file in place, the later one last. Every
// message names PATH, not the temporary.
class HostOutputFile {
 public:
  HostOutputFile() = default;
  ~HostOutputFile();  // discards an uncommitted temporary
  HostOutputFile(const HostOutputFile&) = delete;
  HostOutputFile& operator=(const HostOutputFile&) = delete;

  // Creates the temporary for path. False with a message in error ("cannot
  // create 'PATH': REASON") when it cannot be created.
  bool Create(const std::string& path, std::string& error);
  // Appends size bytes. False with a message in error ("cannot write
  // 'PATH': REASON"; a full disk among the reasons).
  bool Write(const void* bytes, std::size_t size, std::string& error);
  // Overwrites size bytes at offset, which lie within what is written
  // already; later writes still append.
  bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t size, std::string& error);
  // The number of bytes written (the end of the file).
  std::uint64_t Size() const { return size_; }
  // Gives the temporary the last-write and last-access times written and
  // accessed (seconds since 1970-01-01 UTC), which it keeps in place of
  // path; call it after the last write. False with a message in error
  // ("cannot set the times of 'PATH': REASON").
  bool SetTimes(std::uint32_t written, std::uint32_t accessed, std::string& error);
  // A host path that opens the temporary, to read back what was written.
  const std::string& TemporaryPath() const { return temporary_; }
  // Closes the temporary, makes it executable when executable is set (see
  // MarkHostFileExecutable) and puts it in place of path, replacing a file
  // there. False with a message in error; the temporary is then gone.
  bool Commit(bool executable, std::string& error);
  // Closes and removes the temporary (nothing when there is none).
  void Discard();

 private:
  bool CloseHandleOnly();
  // Closes the temporary and renames it to path_, replacing a file there.
  bool CloseAndReplace(std::string& error);
  // Opens temporary_ as a new file; false when it cannot, with exists set
  // when a file of that name is there already.
  bool OpenNew(bool& exists, std::string& error);
  // Opens a temporary without a name in path_'s folder; false where the
  // file system has none (then a named one is made).
  bool OpenAnonymous();
  // Removes the temporaries of processes that have ended from path_'s
  // folder: ".vdarc.PID-N.part", and "LEAF.PID-N.part" for path_'s leaf.
  void SweepStaleTemporaries();
  // The named temporary number attempt of this process beside path_.
  std::string TemporaryName(unsigned attempt) const;
  static unsigned long ProcessId();
  static bool ProcessAlive(unsigned long id);
  // False with a message in error when path exists and is not a regular
  // file (only a regular file may be replaced).
  static bool Replaceable(const std::string& path, std::string& error);
  std::string path_;
  std::string temporary_;
  bool anonymous_ = false;  // temporary_ is the descriptor's path, not a name
  ScopedHandle handle_;
  std::uint64_t size_ = 0;
};

// The number of processors this process may run on (its affinity: POSIX
// sched_getaffinity, Windows GetProcessAffinityMask); 0 when unknown.
unsigned HostUsableProcessors();

// True when stderr is a terminal (a console on Windows): then long work
// may show its progress there.
bool HostStderrIsTerminal();

#endif
