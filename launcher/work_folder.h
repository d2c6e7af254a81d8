// Names that do not exist yet, folder creation with a record of every folder
// created, and that record (CreatedFolderList).
//
// Path operations report by result: 0 for success, 1 for failure. They never
// raise and never show a message.
#ifndef VARDECK_LAUNCHER_WORK_FOLDER_H
#define VARDECK_LAUNCHER_WORK_FOLDER_H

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

// pattern: printf style with exactly one "%d" (any other percent sign
// doubled). Returns the first candidate that does not exist: attempt 0 uses
// the number 0, the other 999 attempts pseudo-random numbers 0..32767 (the
// generator is seeded from the millisecond counter at the first call of the
// process). Returns an empty string when 1000 candidates all exist.
RvString MakeUniqueName(const RvString& pattern);

// Makes sure every folder of path (no trailing backslash; drive prefix and
// leading backslash optional) exists, creating the missing ones one by one
// and adding each new folder's full path at the front of createdFolders
// (when given). Returns 0 when the path existed or every missing folder was
// created, 1 when a drive, the root or a folder cannot be entered or created,
// or when a new folder's full path is too long to be read back (more than 255
// characters). Folders created before a failure stay created and recorded.
// The current drive and directory are restored whatever the result.
int MakePath(const char* path, CreatedFolderList* createdFolders);

// The recursive step of MakePath: rest is relative to the current directory.
int MakePathComponents(const char* rest, CreatedFolderList* createdFolders);

#endif
