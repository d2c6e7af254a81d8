// Archive extraction: unpacking one embedded "VDArc" archive (see
// rv_archive_format.h for the layout) into files below the work directory.
//
// Each entry goes through the pipeline RvMemoryInputStream (over the entry's
// bytes, read in place) -> RvInflateCopier -> RvFile (opened with
// AccessWrite | OpenCreate, 0x1001), after MakePath has made the entry's
// folder and recorded every folder it created in the CreatedFolderList.
// The copier moves ArchivePieceSize bytes at a time: it fetches that much
// compressed input per read and hands the file at most that much per Write,
// which is one write call of the platform. Memory use is the same for every
// entry, whatever its size: the copier's two buffers and zlib's state.
//
// Failures are raised, never caught here:
//   - RvFile raises a pointer to a new RvStreamException (the catcher owns
//     it): FileCodeOpenFailed with the target path when the file cannot be
//     created, FileCodeWriteFailed or FileCodeShortWrite when writing fails,
//     FileCodeCloseFailed when closing fails;
//   - the zlib layer raises RvStreamException by value (the InflateCode...
//     codes of stream/rv_stream.h);
//   - extraction itself raises RvStreamException by value with the two codes
//     below.
// Codes added by archive extraction (beside those of stream/rv_stream.h):
//     9  ArchiveCodeRefused: the archive fails its check against its size
//        (directory or an entry's data outside the archive), an entry name is
//        not a relative path below the work directory (see
//        CheckArchiveEntryName), or a target path would be longer than 511
//        characters. Raised before the first file of the archive is written:
//        a refused archive writes nothing and creates no folder. text: the
//        archive name, the entry and the reason, e.g.
//        "FUNDA: entry 3: entry data lie outside the archive".
//    10  ArchiveCodeEntryDamaged: an entry's zlib stream did not reach its
//        clean end (damaged data, a wrong Adler-32 trailer, a truncated
//        stream), it ended before the entry's compressedSize did (bytes
//        after the stream's end), or it decompressed to a size other than
//        its uncompressedSize. text: the target path. The file has been closed
//        and stays on disk with what was written; fileWritten is not called
//        for it.
// After any exception the pipeline of the failing entry has been released
// (its file closed), the rest of the archive is not unpacked, and the files
// written before stay on disk.
//
// Which file was being written when a failure came: the optional
// openedFile argument. It is set to the target path as soon as the entry's
// file has been created (opened), and emptied again after fileWritten has
// returned for it. So after an exception it names the file that extraction
// created and left incomplete (delete it), or is empty when the failure came
// before the file was created (FileCodeOpenFailed, a refused archive), where
// nothing of the entry is on disk.
#ifndef VARDECK_ARCHIVE_RV_ARCHIVE_H
#define VARDECK_ARCHIVE_RV_ARCHIVE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "archive/rv_archive_format.h"
#include "folders/folders.h"
#include "string/rv_string.h"

enum : std::int32_t {
  ArchiveCodeRefused = 9,
  ArchiveCodeEntryDamaged = 10,
};

// The longest target path (work directory plus entry name) extraction
// writes; longer ones refuse the archive (ArchiveCodeRefused).
constexpr int ArchiveMaxTargetPath = 511;

// The caller's operation for one unpacked entry: called exactly once per
// entry with its target path, after the entry's file has been completely
// written and closed, and before the next entry is read. An exception it
// raises leaves ExtractArchive unchanged.
using ArchiveFileWritten = std::function<void(const RvString& targetPath)>;

// The piece size of extraction, for input and output alike. Large pieces let
// zlib decode on its fast path (which needs 258 bytes of output room) and
// keep the number of write calls low.
constexpr std::uint32_t ArchivePieceSize = 65536;

// The caller's operation between pieces: called after every piece that
// extraction has written to a file (so after every write call), on the
// thread that extracts. The launcher services its window messages there.
// An exception it raises leaves the extraction like a failed write: the
// entry's file is closed and stays on disk with the pieces written so far,
// openedFile names it, and fileWritten is not called for it.
using ArchiveBetweenPieces = std::function<void()>;

// Sets the operation between pieces for every later extraction (empty, the
// default, for none); returns the one that was set before.
ArchiveBetweenPieces SetArchiveBetweenPieces(ArchiveBetweenPieces between);

// Closes the file of the entry that is being extracted right now, if there
// is one (called from the operation between pieces, or from a window
// handler that runs inside it), so that it can be deleted at once. The
// extraction of that entry then fails at its next write
// (FileCodeWriteFailed) unless the caller stops it first by raising from the
// operation between pieces. A failed close is swallowed.
// With workers (called from a window handler inside the operation while
// waiting): stops every worker at its next piece and returns once none
// writes, so every file in flight is closed; the extraction then fails
// with FileCodeWriteFailed unless the caller raises first.
void CloseFileBeingExtracted();

// Unpacking on workers. With SetArchiveWorkers(n), n from 1 to
// ArchiveMaxWorkers, ExtractArchiveData hands the entries' file work
// (create, inflate, write, close: the pipeline above, one copier with
// ArchivePieceSize pieces into one file, the copier kept by its worker) to a
// pool of up to n threads. A thread is started when work finds every
// started one busy; the threads are kept from archive to archive, and end
// when the number of workers is set again (SetArchiveWorkers(0) at the end
// of the run) or when an extraction leaves with an exception, before it
// leaves. What stays on the calling thread, in directory order:
//   - each entry's folder (MakePath, or KnownFolders::Make when a
//     KnownFolders is given), made before the entry is handed out, so the
//     folders and their record come out as with one thread;
//   - fileWritten, called for each entry in directory order as soon as it
//     and every entry before it have finished;
//   - the operation while waiting (SetArchiveWhileWaiting).
// At most 2 entries a worker are handed out and not yet reported, whatever
// the archive's size, so memory stays fixed. Two entries whose names may
// stand for the same file (equal without regard to case, one a folder of
// the other, or with a byte from 0x80 up or a tilde, which may be a short
// name, in either) are never in flight together. Target paths must be full
// paths: the calling thread's folder walk changes the current directory.
//
// A failure stops new work: no further entry is handed out, entries after
// the failing one stop at their next piece, and the call waits until no
// worker writes. Then the failure of the first failing entry in directory
// order is raised as it was raised on its worker (same form, code and
// text); entries before it have been reported. openedFile then names that
// entry's file when it had been created, as with one thread. The files of
// every other entry handed out and not reported (finished or stopped, all
// closed by then) are in unreportedFiles (when given): the caller deletes
// them with the rest. unreportedFiles is kept up to date all along: a path
// goes in before its entry is handed out and leaves once fileWritten has
// returned for it, so at any moment it covers every file a worker may have
// created and not reported (a path whose file was never created does no
// harm to a delete).
//
// 0 workers, the default, unpacks on the calling thread (the operation
// between pieces runs after every piece; unreportedFiles stays empty).
constexpr unsigned ArchiveMaxWorkers = 8;
void SetArchiveWorkers(unsigned workers);  // above ArchiveMaxWorkers counts as it
// The processors of the machine, at most ArchiveMaxWorkers, at least 1.
unsigned ArchiveDefaultWorkers();

// The caller's operation while it waits for the workers: called on the
// extracting thread when window messages have arrived for it while it waits,
// and at least every ArchiveWaitServiceMs while the archive is unpacked,
// also when the workers keep it busy with their reports. The launcher services its
// splash there. An exception it raises stops every worker (each closes its
// file at its next piece), waits for them and leaves the extraction: the
// files of the entries in flight are then in unreportedFiles.
constexpr unsigned ArchiveWaitServiceMs = 50;
using ArchiveWhileWaiting = std::function<void()>;
ArchiveWhileWaiting SetArchiveWhileWaiting(ArchiveWhileWaiting whileWaiting);

// Called with an entry's target path once its file has been created and
// before its first piece, on the thread that writes the entry (a worker, or
// the calling thread). An exception it raises fails the entry as a failed
// write would. Null, the default, for none.
void SetArchiveEntryStarted(void (*entryStarted)(const char* targetPath));

// The module whose resources ExtractArchive searches (an HMODULE or
// HINSTANCE on Windows). Null, the default, means the process's executable
// (GetModuleHandleA(NULL)); the launcher may pass its HINSTANCE, tests may
// pass a library's handle. Ignored where there are no Win32 resources.
void SetArchiveModule(void* module);

// Finds the archive archiveName (resource type "VDArc", any language) in the
// archive module and unpacks it below workDirectory (which ends in a
// backslash) with ExtractArchiveData. An archive that is not there (or
// cannot be loaded or locked) is skipped silently: nothing is written and
// fileWritten is not called. The resource's size (SizeofResource) bounds
// every read.
// Windows: FindResourceA, LoadResource, LockResource, SizeofResource.
// Other platforms carry no embedded archives: every archive is missing.
void ExtractArchive(const char* archiveName, const RvString& workDirectory,
                    CreatedFolderList& createdFolders, const ArchiveFileWritten& fileWritten,
                    RvString* openedFile = nullptr, KnownFolders* knownFolders = nullptr,
                    std::vector<RvString>* unreportedFiles = nullptr);

// The extraction core over archive bytes in memory (size bytes at archive,
// borrowed). First checks the whole archive (CheckArchiveBounds, and every
// target path against ArchiveMaxTargetPath) and raises ArchiveCodeRefused when it fails,
// before anything is written. Then, for each entry in directory order: the
// target path is workDirectory followed by the entry's name; its folder is
// made (through knownFolders when given, else MakePath), its file written
// (ExtractEntry's pipeline, on a worker when there are workers), and
// fileWritten(target path). archiveName is used in messages only.
void ExtractArchiveData(const void* archive, std::uint32_t size, const char* archiveName,
                        const RvString& workDirectory, CreatedFolderList& createdFolders,
                        const ArchiveFileWritten& fileWritten, RvString* openedFile = nullptr,
                        KnownFolders* knownFolders = nullptr,
                        std::vector<RvString>* unreportedFiles = nullptr);

// Unpacks one entry: compressedSize bytes of zlib stream at data into the
// file targetPath. The folder part of targetPath (up to its last backslash,
// without it) is made by MakePath, recording new folders in createdFolders
// (its result is not looked at: a missing folder makes the file fail with
// FileCodeOpenFailed). The file is created anew or emptied. A failed close
// of the file raises FileCodeCloseFailed (openedFile then names it).
// Decompression writes at most uncompressedSize + 1 bytes; unless the stream
// ends cleanly at its last compressed byte with exactly uncompressedSize
// bytes, ArchiveCodeEntryDamaged is raised after the file is closed.
// openedFile: see above (set once the file is open; left set on return).
// A targetPath longer than ArchiveMaxTargetPath raises ArchiveCodeRefused.
void ExtractEntry(const void* data, std::uint32_t compressedSize,
                  std::uint32_t uncompressedSize, const RvString& targetPath,
                  CreatedFolderList& createdFolders, RvString* openedFile = nullptr);

#endif
