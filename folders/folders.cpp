#include "folders/folders.h"

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace {

// Path buffers hold the platform's 260 characters; a folder that has just
// been created is read back into 256 (at most 255 characters of path).
const int kPathBufferSize = 260;
const int kReadBackSize = 256;
// One step of the walk takes at most this many characters of a component.
const std::size_t kComponentLimit = 256;

const int kUniqueNameAttempts = 1000;
// rand() yields 0..32767 on Windows; elsewhere RAND_MAX is larger and the
// number is reduced to the same range.
const int kRandomRange = 32768;

bool generatorSeeded = false;

// The drive-only name ("C:") that makes the drive of letter current; false
// when the character is not a letter.
bool DriveName(char letter, char (&name)[3]) {
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  name[0] = letter;
  name[1] = ':';
  name[2] = '\0';
  return true;
}

}  // namespace

void CreatedFolderList::AddFront(const RvString& folderPath) { folders.push_front(folderPath); }

void CreatedFolderList::Clear() { folders.clear(); }

RvString DoublePercentSigns(const char* text) {
  RvString doubled;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '%') doubled += '%';
    doubled += *c;
  }
  return doubled;
}

RvString MakeUniqueName(const RvString& pattern) {
  return MakeUniqueName(pattern, PlatformFolderOperations());
}

RvString MakeUniqueName(const RvString& pattern, FolderOperations& ops) {
  if (!generatorSeeded) {
    std::srand(MillisecondCounter());
    generatorSeeded = true;
  }
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    const int number = attempt == 0 ? 0 : std::rand() % kRandomRange;
    RvString candidate;
    candidate.Format(pattern, number);
    if (!ops.IsTaken(candidate)) return candidate;
  }
  return RvString();
}

int MakePath(const char* path, CreatedFolderList* createdFolders) {
  return MakePath(path, createdFolders, PlatformFolderOperations());
}

int MakePath(const char* path, CreatedFolderList* createdFolders, FolderOperations& ops) {
  if (ops.Exists(path)) return 0;

  // Where the process stands on entry: its drive and directory together.
  char entryFolder[kPathBufferSize];
  const bool entryKnown = ops.GetCurrentFolder(entryFolder, kPathBufferSize) > 0;

  // Drive step: a colon as the second character names a drive; a colon
  // anywhere else makes the path unusable before anything is touched.
  int result = 0;
  const bool hasDrive = path[0] != '\0' && path[1] == ':';
  if (std::strchr(hasDrive ? path + 2 : path, ':') != nullptr) {
    result = 1;
  } else if (hasDrive) {
    char drive[3];
    if (!DriveName(path[0], drive) || !ops.ChangeFolder(drive)) result = 1;
  }

  // The directory of the drive that is current now.
  char driveFolder[kPathBufferSize];
  const bool driveFolderKnown = ops.GetCurrentFolder(driveFolder, kPathBufferSize) > 0;

  if (result == 0) {
    const char* rest = hasDrive ? path + 2 : path;
    if (*rest == '\\') {
      if (ops.ChangeFolder("\\")) {
        ++rest;
      } else {
        result = 1;
      }
    }
    if (result == 0) result = MakePathComponents(rest, createdFolders, ops);
  }

  // Back to the directory of the drive that the drive step made current,
  // then to the entry directory itself: that makes the entry drive current
  // again with the very directory it had, also when the platform would take
  // a bare drive letter to that drive's root.
  if (driveFolderKnown) ops.ChangeFolder(driveFolder);
  if (entryKnown) ops.ChangeFolder(entryFolder);
  return result;
}

int MakePathComponents(const char* rest, CreatedFolderList* createdFolders) {
  return MakePathComponents(rest, createdFolders, PlatformFolderOperations());
}

int MakePathComponents(const char* rest, CreatedFolderList* createdFolders,
                       FolderOperations& ops) {
  const std::size_t length = std::strcspn(rest, "\\");
  // A longer component would be worked on cut short, which is another folder
  // than the one asked for.
  if (length > kComponentLimit) return 1;
  char component[kComponentLimit + 1];
  std::memcpy(component, rest, length);
  component[length] = '\0';

  if (!ops.ChangeFolder(component)) {
    ops.CreateFolder(component);
    if (!ops.ChangeFolder(component)) return 1;
    char fullPath[kReadBackSize];
    if (ops.GetCurrentFolder(fullPath, kReadBackSize) == 0) {
      // Its full name cannot be recorded, so nobody would remove it: take it
      // away again while it is still empty.
      if (ops.ChangeFolder("..")) ops.RemoveFolder(component);
      return 1;
    }
    if (createdFolders != nullptr) createdFolders->AddFront(RvString(fullPath));
  }

  // A trailing backslash ends the path like its last character does.
  if (rest[length] == '\\' && rest[length + 1] != '\0') {
    return MakePathComponents(rest + length + 1, createdFolders, ops);
  }
  return 0;
}

namespace {

unsigned HashOfPath(const char* text, int length) {
  unsigned hash = 2166136261u;  // FNV-1a
  for (int i = 0; i < length; ++i) {
    hash = (hash ^ static_cast<unsigned char>(text[i])) * 16777619u;
  }
  return hash;
}

bool SamePath(const RvString& slot, const char* text, int length) {
  return slot.GetLength() == length &&
         std::memcmp(static_cast<const char*>(slot), text, static_cast<std::size_t>(length)) == 0;
}

}  // namespace

KnownFolders::KnownFolders(FolderOperations& ops) : ops(ops) {}

KnownFolders::~KnownFolders() { delete[] slots; }

bool KnownFolders::Contains(const char* folder, int length) const {
  if (capacity == 0) return false;
  for (unsigned i = HashOfPath(folder, length) & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
    if (slots[i].IsEmpty()) return false;
    if (SamePath(slots[i], folder, length)) return true;
  }
}

void KnownFolders::Add(const char* folder, int length) {
  if (length <= 0 || Contains(folder, length)) return;
  if (2 * (count + 1) > capacity) Grow();
  unsigned i = HashOfPath(folder, length) & (capacity - 1);
  while (!slots[i].IsEmpty()) i = (i + 1) & (capacity - 1);
  slots[i] = RvString(folder, length);
  ++count;
}

void KnownFolders::Grow() {
  const unsigned larger = capacity == 0 ? 64 : 2 * capacity;
  RvString* grown = new RvString[larger];
  for (unsigned j = 0; j < capacity; ++j) {
    if (slots[j].IsEmpty()) continue;
    const char* text = slots[j];
    unsigned i = HashOfPath(text, slots[j].GetLength()) & (larger - 1);
    while (!grown[i].IsEmpty()) i = (i + 1) & (larger - 1);
    grown[i] = slots[j];
  }
  delete[] slots;
  slots = grown;
  capacity = larger;
}

int KnownFolders::Make(const char* folder, CreatedFolderList* createdFolders) {
  const int length = static_cast<int>(std::strlen(folder));
  if (Contains(folder, length)) return 0;
  const char* lastBackslash = std::strrchr(folder, '\\');
  // The parent is known: one call makes the folder, without the walk down
  // from the root. Its recorded path is what MakePath reads back after
  // entering it from the parent.
  if (lastBackslash != nullptr && length < kReadBackSize &&
      Contains(folder, static_cast<int>(lastBackslash - folder)) && ops.CreateNewFolder(folder)) {
    if (createdFolders != nullptr) createdFolders->AddFront(RvString(folder, length));
    Add(folder, length);
    return 0;
  }
  const int result = MakePath(folder, createdFolders, ops);
  if (result != 0) return result;
  // The folder and every folder above it exist now.
  for (int end = length; end > 0 && !Contains(folder, end);) {
    Add(folder, end);
    while (--end > 0 && folder[end] != '\\') {
    }
  }
  return 0;
}
