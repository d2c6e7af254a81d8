// Archive extraction: unpacking embedded "VDArc" archives (see
// rv_archive_format.h for the layout) into files below the work directory,
// by one ArchiveExtractor that the run owns. The extractor holds everything
// of one run's extraction: its options (workers, callbacks, the module whose
// resources hold the archives), its worker pool and its record of the files
// in flight. archive/ keeps no state outside it.
//
// Threads, and who owns what:
//   - The extracting thread is the one that calls ExtractArchive (or
//     ExtractArchiveData, ExtractEntry). It walks the directory, makes every
//     entry's folder (MakePath or KnownFolders, which change the current
//     directory while they work), calls fileWritten, the operation between
//     pieces (without workers) and the operation while waiting (with
//     workers), and owns FileBeingWritten and FilesInFlight: read them on
//     that thread only (from the callbacks, or after the call).
//   - Workers (with options.workers above 0) only create, write and close
//     entry files, each with its own copier, and call entryStarted. A worker
//     gets the entry's full target path; a work directory that is not a full
//     path is unpacked on the extracting thread instead, so that no worker
//     ever depends on the current directory.
//   - The pool's lock (UnpackSync) guards what the threads share: the
//     counts of entries handed out, taken and running, each slot's finished
//     flag, the quit flag and the thread count. The extracting thread is the
//     only writer of the handed-out count and of a slot's entry before it
//     is handed out, so it reads them without the lock; the reported count
//     is its alone. The stop index is atomic.
//   - Cancel() may be called from any thread, and from a window handler
//     that runs inside a callback of the extracting thread.
//   - How many workers: the launcher decides once per run, with
//     ArchiveWorkersFor over MeasureArchives (below); all of them start
//     together with the first entry handed out.
//

// Each entry goes through the pipeline RvMemoryInputStream (over the entry's
// bytes, read in place) -> RvInflateCopier -> RvFile (opened with
// AccessWrite | OpenCreate | OpenNew, 0x5001: a new file, never one that
// exists), after MakePath has made the entry's folder and recorded every
// folder it created in the CreatedFolderList. One file, one entry: an entry
// whose file exists already (the same name twice, or a name that is another
// name of a file unpacked before, such as its short 8.3 alias) fails with
// FileCodeOpenFailed and its target path, and the file keeps the bytes of
// the entry that wrote it.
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
//        CheckArchiveEntryName), an entry name holds a '!' (the cleanup
//        script names every file in a batch line, and a command interpreter
//        with delayed expansion on would expand it: see
//        launcher/cleanup_script.h), or a target path would be longer than
//        511 characters. Raised before the first file of the archive is written:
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
// Which file was being written when a failure came: FileBeingWritten().
// It names an entry's target path from the moment its file has been created
// (opened) until the file is complete and closed, right before fileWritten
// is called for it. So after an exception it names the file that
// extraction created and left incomplete (delete it), or is empty when the
// failure came before the file was created (FileCodeOpenFailed, a refused
// archive), where nothing of the entry is on disk, or came from fileWritten.
#ifndef VARDECK_ARCHIVE_RV_ARCHIVE_H
#define VARDECK_ARCHIVE_RV_ARCHIVE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "archive/rv_archive_entry.h"  // ArchivePieceSize
#include "archive/rv_archive_format.h"
#include "folders/folders.h"
#include "string/rv_string.h"

class RvFile;

enum : std::int32_t {
  ArchiveCodeRefused = 9,
  ArchiveCodeEntryDamaged = 10,
};

// The reason in the text of ArchiveCodeRefused for an entry name that holds
// a '!'.
extern const char ArchiveExclamationReason[];

// The longest target path (work directory plus entry name) extraction
// writes; longer ones refuse the archive (ArchiveCodeRefused).
constexpr int ArchiveMaxTargetPath = 511;

// The caller's operation for one unpacked entry: called exactly once per
// entry with its target path, after the entry's file has been completely
// written and closed, and before the next entry is read. An exception it
// raises leaves ExtractArchive unchanged.
using ArchiveFileWritten = std::function<void(const RvString& targetPath)>;


// The caller's operation between pieces (without workers): called after
// every piece that extraction has written to a file (so after every write
// call), on the extracting thread. An exception it raises leaves the
// extraction like a failed write: the entry's file is closed and stays on
// disk with the pieces written so far, FileBeingWritten names it, and
// fileWritten is not called for it.
using ArchiveBetweenPieces = std::function<void()>;

// The caller's operation while it waits for the workers: called on the
// extracting thread when window messages have arrived for it while it waits,
// and at least every ArchiveWaitServiceMs while the archive is unpacked,
// also when the workers keep it busy with their reports. The launcher
// services its splash there. An exception it raises stops every worker (each
// closes its file at its next piece), waits for them and leaves the
// extraction: the files of the entries in flight are then in FilesInFlight.
constexpr unsigned ArchiveWaitServiceMs = 50;
using ArchiveWhileWaiting = std::function<void()>;

// Called with an entry's target path once its file has been created and
// before its first piece, on the thread that writes the entry (a worker, or
// the extracting thread). An exception it raises fails the entry as a
// failed write would.
using ArchiveEntryStarted = void (*)(const char* targetPath);

constexpr unsigned ArchiveMaxWorkers = 8;
// Entries are reported in directory order, so one large entry holds every
// later one until it has finished: each worker may have this many entries
// handed out and not yet reported, long enough that the other workers go on
// with small entries meanwhile. An entry that waits to be reported holds no
// open file and no buffer, only its path.
constexpr unsigned ArchiveInFlightPerWorker = 16;
// The most workers a run starts by itself: under Wine the file calls of all
// threads go through one wineserver, and more than 4 threads win nothing
// there but take more memory.
constexpr unsigned ArchiveRunMaxWorkers = 4;
// The processors of the machine, at most ArchiveRunMaxWorkers, at least 1.
unsigned ArchiveDefaultWorkers();

// The entries of the archives a run unpacks and their uncompressed bytes,
// from the archives' directories.
struct ArchivePayloadSize {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};
// Below both (fewer entries and fewer bytes), unpacking takes a few tens of
// milliseconds on one thread and workers cannot pay for themselves.
constexpr std::uint64_t ArchiveWorkersMinEntries = 256;
constexpr std::uint64_t ArchiveWorkersMinBytes = 4u * 1024u * 1024u;

// The run's worker policy, the one place it is written: the count is
// decided once from the whole payload (the six archives the launcher
// unpacks): 0 (every entry on the extracting thread) for a payload below
// ArchiveWorkersMinEntries entries and ArchiveWorkersMinBytes bytes, else
// processors (at least 1) but at most ArchiveRunMaxWorkers. The launcher's
// VARDECK_UNPACK_WORKERS (0 to 8) overrides it, for comparisons.
unsigned ArchiveWorkersFor(const ArchivePayloadSize& payload, unsigned processors);

// Adds up the directories of the archives names[0] to names[count - 1] in
// module's resources (null: the executable), as ExtractArchive finds them.
// An archive that is missing or fails its bounds check counts as empty.
ArchivePayloadSize MeasureArchives(void* module, const char* const* names, std::size_t count);

// True when the two entry names may stand for the same file, or the one for
// a folder of the other, on Windows: equal, or the one a folder of the
// other, without regard to ASCII case; and always when either holds a byte
// from 0x80 up (other code pages, other case rules) or a tilde (a short name
// may stand for any long one). Workers never write two such entries at once.
bool NamesMayMeet(const char* a, const char* b);

// What an extractor is made with; every member may be left as it is.
struct ArchiveExtractorOptions {
  // 0: every entry is unpacked on the extracting thread (the operation
  // between pieces runs after every piece). 1 to ArchiveMaxWorkers (more
  // counts as ArchiveMaxWorkers): the entries' file work runs on a pool of
  // that many threads (see ArchiveExtractor). The launcher decides it once
  // per run with ArchiveWorkersFor.
  unsigned workers = 0;
  // The module whose resources ExtractArchive searches (an HMODULE or
  // HINSTANCE on Windows). Null means the process's executable
  // (GetModuleHandleA(NULL)); tests may pass a library's handle. Ignored
  // where there are no Win32 resources.
  void* module = nullptr;
  // Makes the entries' folders when given (borrowed; it must outlive the
  // extractor's calls); else MakePath does.
  KnownFolders* knownFolders = nullptr;
  ArchiveBetweenPieces betweenPieces;  // empty for none
  ArchiveWhileWaiting whileWaiting;    // empty for none
  ArchiveEntryStarted entryStarted = nullptr;
  // Where the threads' time goes, when given (borrowed; read it after the
  // extractor's calls, or after EndWorkers): for benchmarks. Null costs
  // nothing.
  struct ArchiveProfile* profile = nullptr;
};

// Seconds of one thread's time in an extraction on workers, added up over
// the extractor's calls. Each worker writes its own element only; the
// extracting thread its own fields.
struct ArchiveWorkerTimes {
  double inflating = 0;       // an entry's work outside the file calls
  double fileCalls = 0;       // creating, writing and closing its files
  double waitingForWork = 0;  // nothing handed out to take
  double waitingOnLock = 0;   // acquiring the pool's lock
  std::uint32_t entries = 0;
};
struct ArchiveProfile {
  ArchiveWorkerTimes workers[ArchiveMaxWorkers];
  unsigned workerCount = 0;  // the workers that ran
  // The extracting thread: waiting for a worker to finish the oldest entry
  // (or for room), making the entries' folders, and the rest of its work
  // (walking the directory, handing out, reporting, the caller's
  // operations).
  double mainWaiting = 0;
  double mainFolders = 0;
  double mainElapsed = 0;  // from the first entry handed out to the last reported
};

// One run's extraction.
//
// Unpacking on workers. With options.workers n from 1, ExtractArchiveData
// hands the entries' file work (create, inflate, write, close: the pipeline
// above, one copier with ArchivePieceSize pieces into one file, the copier
// kept by its worker, with its zlib state, from entry to entry) to a pool of
// n threads. All n are started together with the first entry handed out, so
// how many run never depends on timing; they are kept from archive to
// archive, and end with EndWorkers (or the extractor), or when an extraction
// leaves with an exception, before it leaves. A worker allocates nothing per
// entry: its file object lives on its stack and its copier is reused. What
// stays on the extracting thread, in directory order:
//   - each entry's folder, made before the entry is handed out, so the
//     folders and their record come out as with one thread;
//   - fileWritten, called for each entry in directory order as soon as it
//     and every entry before it have finished;
//   - the operation while waiting.
// At most 2 entries a worker are handed out and not yet reported, whatever
// the archive's size, so memory stays fixed. Two entries whose names may
// meet (NamesMayMeet) are never in flight together.
//
// A failure stops new work: no further entry is handed out, entries after
// the failing one stop at their next piece, and the call waits until no
// worker writes. Then the failure of the first failing entry in directory
// order is raised as it was raised on its worker (same form, code and
// text); entries before it have been reported. FileBeingWritten then names
// that entry's file when it had been created, as with one thread.
//
// FilesInFlight: the target paths of every entry of the current (or last)
// extraction that may be on disk and is not yet reported. A path goes in
// before its entry's file is created (before it is handed out, with
// workers) and leaves once fileWritten has returned for it, so at any
// moment, and after an exception, it covers every file extraction may have
// created and not reported (a path whose file was never created does no
// harm to a delete). The caller deletes them with the rest.
class ArchiveExtractor {
 public:
  explicit ArchiveExtractor(ArchiveExtractorOptions options = ArchiveExtractorOptions());
  ~ArchiveExtractor();  // ends the workers (EndWorkers)
  ArchiveExtractor(const ArchiveExtractor&) = delete;
  ArchiveExtractor& operator=(const ArchiveExtractor&) = delete;

  // Finds the archive archiveName (resource type "VDArc", any language) in
  // the options' module and unpacks it below workDirectory (which ends in a
  // backslash) with ExtractArchiveData. An archive that is not there (or
  // cannot be loaded or locked) is skipped silently: nothing is written and
  // fileWritten is not called. The resource's size (SizeofResource) bounds
  // every read.
  // Windows: FindResourceA, LoadResource, LockResource, SizeofResource.
  // Other platforms carry no embedded archives: every archive is missing.
  void ExtractArchive(const char* archiveName, const RvString& workDirectory,
                      CreatedFolderList& createdFolders, const ArchiveFileWritten& fileWritten);

  // The extraction core over archive bytes in memory (size bytes at
  // archive, borrowed). First checks the whole archive (CheckArchiveBounds,
  // and every target path against ArchiveMaxTargetPath) and raises
  // ArchiveCodeRefused when it fails, before anything is written (also for
  // an entry name that holds a '!'). Then, for
  // each entry in directory order: the target path is workDirectory
  // followed by the entry's name; its folder is made (through the options'
  // knownFolders when given, else MakePath), its file written
  // (ExtractEntry's pipeline, on a worker when there are workers), and
  // fileWritten(target path). archiveName is used in messages only.
  void ExtractArchiveData(const void* archive, std::uint32_t size, const char* archiveName,
                          const RvString& workDirectory, CreatedFolderList& createdFolders,
                          const ArchiveFileWritten& fileWritten);

  // Unpacks one entry on the extracting thread: compressedSize bytes of
  // zlib stream at data into the file targetPath. The folder part of
  // targetPath (up to its last backslash, without it) is made by MakePath,
  // recording new folders in createdFolders (its result is not looked at: a
  // missing folder makes the file fail with FileCodeOpenFailed). The file is
  // created new: an existing one fails with FileCodeOpenFailed and is left
  // as it is. A failed close of the file raises
  // FileCodeCloseFailed (FileBeingWritten then names it). Decompression
  // writes at most uncompressedSize + 1 bytes; unless the stream ends
  // cleanly at its last compressed byte with exactly uncompressedSize bytes,
  // ArchiveCodeEntryDamaged is raised after the file is closed. A targetPath
  // longer than ArchiveMaxTargetPath raises ArchiveCodeRefused.
  void ExtractEntry(const void* data, std::uint32_t compressedSize,
                    std::uint32_t uncompressedSize, const RvString& targetPath,
                    CreatedFolderList& createdFolders);

  // Asks the extraction to stop; any thread may call it, at any time, also
  // before or between extractions, and more than once. From then on no
  // further entry is begun, and every entry being written stops at its next
  // piece with its file closed; the running extraction (unless it had
  // nothing left to write), and every later one of this extractor, then
  // leaves with FileCodeWriteFailed (the pointer form), unless a callback of
  // the caller raises first.
  // Called on the extracting thread (from a callback, or from a window
  // handler that runs inside one), it also waits until no worker writes and
  // closes the extracting thread's own file, so that on return every file in
  // flight is closed and can be deleted at once. From another thread it
  // only asks.
  void Cancel();
  bool Cancelled() const { return cancelled.load(); }

  // Ends the worker threads (they are started again when work comes).
  // Extracting thread, outside an extraction.
  void EndWorkers();

  // See above. Extracting thread only.
  const RvString& FileBeingWritten() const { return fileBeingWritten; }
  const std::vector<RvString>& FilesInFlight() const { return filesInFlight; }


 private:
  class Pool;
  void ExtractOnWorkers(const std::uint8_t* bytes, std::uint32_t size,
                        const RvString& workDirectory, CreatedFolderList& createdFolders,
                        const ArchiveFileWritten& fileWritten);
  void WaitForWorkers(std::uint32_t& lastService);
  void ServiceCaller(std::uint32_t& lastService, bool now);
  bool OnExtractingThread() const;
  class OnThisThread;

  const ArchiveExtractorOptions options;
  // Made by the extracting thread with the first work for workers, deleted
  // with the extractor; Cancel reads it from any thread.
  std::atomic<Pool*> pool{nullptr};
  std::atomic<bool> cancelled{false};
  // The extracting thread while an extraction runs, else null (a marker
  // that tells the thread, see OnExtractingThread).
  std::atomic<const void*> extractingThread{nullptr};
  // The extracting thread's own: the file it writes right now (for Cancel
  // on that thread) and the record above.
  RvFile* fileOnThisThread = nullptr;
  RvString fileBeingWritten;
  std::vector<RvString> filesInFlight;
};

#endif
