// Folders: names that do not exist yet, folder creation with a record of
// every folder created, and that record (CreatedFolderList). A layer of its
// own below archive extraction and the launcher; it uses the string class
// and the millisecond counter (platform/clock.h, the seed of the names) only.
//
// Path operations report by result: 0 for success, 1 for failure. They never
// raise and never show a message.
//
// Paths are written with backslashes as separators, as on Windows. On POSIX
// hosts (native builds) the platform operations turn every backslash into a
// slash before they touch the disk, and the current directory is read back
// with its slashes turned into backslashes, so the same paths and the same
// records work on both (for example "\tmp\x\VDKSetup0\Data"). Drive letters
// exist only on Windows; on POSIX a drive cannot be made current, so a path
// with a drive prefix makes MakePath fail with 1.
#ifndef VARDECK_FOLDERS_FOLDERS_H
#define VARDECK_FOLDERS_FOLDERS_H

#include <cstring>
#include <list>

#include "string/rv_string.h"

// The full paths (no trailing backslash) of the folders that the run created,
// newest first, so that a walk from front to back meets every folder before
// its parent. The list owns copies of its paths.
class CreatedFolderList {
 public:
  using const_iterator = std::list<RvString>::const_iterator;

  void AddFront(const RvString& folderPath);  // inserts a copy before the first entry
  void Clear();                               // removes and releases every entry
  bool IsEmpty() const { return folders.empty(); }
  std::size_t GetCount() const { return folders.size(); }
  // Front to back: newest first.
  const_iterator begin() const { return folders.begin(); }
  const_iterator end() const { return folders.end(); }

 private:
  std::list<RvString> folders;
};

// The platform operations that names and folder creation rest on. The
// platform's own set is PlatformFolderOperations(); tests hand in doubles.
// Names are NUL-terminated and relative names resolve against the process's
// current directory.
class FolderOperations {
 public:
  // True when a file or folder of that name exists. Any failure (absence,
  // access denied, a malformed name) counts as absence.
  virtual bool Exists(const char* name) = 0;
  // True unless the name is known to be free: a test that fails for any
  // reason other than "not found" (access denied, a sharing violation, a
  // malformed name, a link loop) counts as taken, so that a name that
  // cannot be seen is never handed out as free. Defaults to Exists.
  //   Windows: free only for ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND
  //            of GetFileAttributesA.
  //   POSIX:   free only for ENOENT and ENOTDIR of stat.
  virtual bool IsTaken(const char* name) { return Exists(name); }
  // Copies the current directory's full path (no trailing backslash except
  // for a root such as "C:\") into buffer, which holds size characters with
  // the terminator. Returns the path's length, or 0 when it cannot be read or
  // does not fit (buffer then holds no meaningful text).
  virtual int GetCurrentFolder(char* buffer, int size) = 0;
  // Makes name the current directory; false when it does not exist or cannot
  // be entered. "X:" (letter and colon) makes drive X current, in the
  // directory that the process last used there; "\" is the root of the
  // current drive.
  virtual bool ChangeFolder(const char* name) = 0;
  // Creates one folder; whether that worked is found out by entering it.
  virtual void CreateFolder(const char* name) = 0;
  // Creates one folder and tells whether this very call created it (false
  // when the name exists already, as a folder or a file, or its parent is
  // missing, or the creation is refused). Defaults to CreateFolder between
  // two existence tests.
  //   Windows: CreateDirectoryA without security attributes.
  //   POSIX:   mkdir (mode 0777 before the umask).
  virtual bool CreateNewFolder(const char* name) {
    if (Exists(name)) return false;
    CreateFolder(name);
    return Exists(name);
  }
  // Removes one empty folder; false when it cannot be removed.
  virtual bool RemoveFolder(const char* name) = 0;

 protected:
  ~FolderOperations() = default;
};

// The operations of the platform the program runs on: GetFileAttributesA,
// GetCurrentDirectoryA, SetCurrentDirectoryA, CreateDirectoryA (without
// security attributes) and RemoveDirectoryA on Windows; stat, getcwd, chdir,
// mkdir (mode 0777 before the umask) and rmdir on POSIX. One object for the
// life of the process.
FolderOperations& PlatformFolderOperations();

// pattern: printf style with exactly one "%d" (any other percent sign
// doubled). Returns the first candidate that is not taken (IsTaken of ops:
// a failed test other than "not found" counts as taken): attempt 0 uses
// the number 0, the other 999 attempts pseudo-random numbers 0..32767 from
// the C runtime's rand (taken modulo 32768 where RAND_MAX is larger), which
// is seeded with srand from the millisecond counter at the first call of the
// process. Numbers may repeat. Returns an empty string when 1000 candidates
// are taken. The second form tests through ops.
RvString MakeUniqueName(const RvString& pattern);
RvString MakeUniqueName(const RvString& pattern, FolderOperations& ops);

// text with every percent sign doubled, so that it can stand in a printf
// style pattern (such as MakeUniqueName's) and come out as it is.
RvString DoublePercentSigns(const char* text);

// Makes sure every folder of path (no trailing backslash; drive prefix and
// leading backslash optional) exists, creating the missing ones one by one
// and adding each new folder's full path, as the platform reads it back, at
// the front of createdFolders (when given). Returns 0 when the path existed
// or every missing folder was created, 1 when a drive, the root or a folder
// cannot be entered or created, when the path has a colon anywhere but as its
// second character (then nothing is touched), when a component is longer than 256 characters, or when a
// new folder's full path is longer than 255 characters (that folder is then
// removed again, so that nothing unrecorded is left behind). Folders created
// before a failure stay created and recorded.
//
// The walk changes the process's current directory one component at a time;
// the current drive and directory are as they were on entry when MakePath
// returns, whatever the result (a current directory too long to be read back
// cannot be returned to). Nothing else may rely on the current directory
// while it runs.
int MakePath(const char* path, CreatedFolderList* createdFolders);
int MakePath(const char* path, CreatedFolderList* createdFolders, FolderOperations& ops);

// The recursive step of MakePath: rest is relative to the current directory
// (no drive, no leading backslash). Enters (creating where missing) its first
// component, records a new one, then goes on with the part after the first
// backslash. Returns 0 or 1 as MakePath does and leaves the current directory
// wherever the walk stopped.
int MakePathComponents(const char* rest, CreatedFolderList* createdFolders);
int MakePathComponents(const char* rest, CreatedFolderList* createdFolders,
                       FolderOperations& ops);

// The folders that one run has made or found below its work folder, so that
// each is made only once. The run holds its work folder and protects it, so
// nothing else can remove such a folder while the run unpacks; a folder
// once known stays known for the life of the object.
//
// Make(folder) ends with the same folders on disk, the same record in
// createdFolders and the same result as MakePath(folder, createdFolders):
//   - a known folder: nothing is done (0);
//   - a folder whose parent is known: one creation on its full path
//     (CreateNewFolder); when that call created it, its path is recorded at
//     the front of createdFolders as MakePath would read it back (the
//     parent's path, a backslash, the last component). Anything else (the
//     name exists, the creation failed, a full path longer than 255
//     characters) is left to MakePath, so every odd case ends as it does;
//   - any other folder: MakePath; when it succeeds, the folder and every
//     folder above it up to a known one become known.
// Paths are compared as they are written (case matters): a folder written
// in another case is unknown and goes through MakePath, which finds it.
class KnownFolders {
 public:
  explicit KnownFolders(FolderOperations& ops = PlatformFolderOperations());
  ~KnownFolders();
  KnownFolders(const KnownFolders&) = delete;
  KnownFolders& operator=(const KnownFolders&) = delete;

  // Notes folder (full path, no trailing backslash) as existing.
  void Add(const char* folder) { Add(folder, static_cast<int>(std::strlen(folder))); }
  void Add(const char* folder, int length);
  bool Contains(const char* folder, int length) const;
  int Make(const char* folder, CreatedFolderList* createdFolders);

 private:
  // Open addressing over a power-of-two table, kept at most half full.
  void Grow();
  FolderOperations& ops;
  RvString* slots = nullptr;
  unsigned capacity = 0;
  unsigned count = 0;
};

#endif
