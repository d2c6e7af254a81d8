#include "archive/rv_archive.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "archive/rv_archive_lookup.h"
#include "archive/unpack_threads.h"
#include "platform/clock.h"
#include "stream/rv_file.h"
#include "stream/rv_inflate.h"
#include "stream/rv_memory_input_stream.h"
#include "stream/rv_stream.h"

namespace {

void* archiveModule = nullptr;
ArchiveBetweenPieces betweenPieces;
ArchiveWhileWaiting whileWaiting;
void (*entryStarted)(const char*) = nullptr;
unsigned archiveWorkers = 0;
// The file of the entry being extracted on the calling thread, for
// CloseFileBeingExtracted.
RvFile* fileBeingExtracted = nullptr;
class UnpackPool;
// The pool of the extraction that runs now, for CloseFileBeingExtracted.
UnpackPool* activePool = nullptr;
// The workers kept from archive to archive, until the number of workers
// changes or an extraction fails.
UnpackPool* runPool = nullptr;
void EndRunPool();

// Publishes the entry's file for the time of one entry.
// (only on the calling thread: a worker's file is never published).
class FileBeingExtracted {
 public:
  explicit FileBeingExtracted(RvFile* file) : file(file) {
    if (file) fileBeingExtracted = file;
  }
  ~FileBeingExtracted() {
    if (file) fileBeingExtracted = nullptr;
  }
  FileBeingExtracted(const FileBeingExtracted&) = delete;
  FileBeingExtracted& operator=(const FileBeingExtracted&) = delete;

 private:
  RvFile* file;
};

// When a worker's entry is to stop: once stopFrom is at or below its index.
struct EntryStop {
  const std::atomic<std::uint32_t>* stopFrom;
  std::uint32_t index;
};

// A worker's entry that is told to stop leaves like a failed write.
[[noreturn]] void RaiseStopped() { throw new RvStreamException(FileCodeWriteFailed); }

// The entry's file as the copier sees it: every Write goes to the file as it
// is (one write call) and is followed, on the calling thread, by the
// operation between pieces, on a worker by the test whether to stop.
class PieceOutput : public RvOutputStream {
 public:
  PieceOutput(RvOutputStream& file, const EntryStop* stop) : file(file), stop(stop) {}
  std::uint32_t Write(const void* data, std::uint32_t size) override {
    const std::uint32_t written = file.Write(data, size);
    if (stop == nullptr) {
      if (betweenPieces) betweenPieces();
    } else if (stop->stopFrom->load(std::memory_order_relaxed) <= stop->index) {
      RaiseStopped();
    }
    return written;
  }

 private:
  RvOutputStream& file;
  const EntryStop* stop;
};

[[noreturn]] void RefuseArchive(const char* archiveName, std::uint32_t entry, const char* reason) {
  RvString text;
  text.Format("%s: entry %lu: %s", archiveName ? archiveName : "(archive)",
              static_cast<unsigned long>(entry), reason);
  throw RvStreamException(ArchiveCodeRefused, static_cast<const char*>(text));
}

// Releases the copier's zlib state when an exception leaves Copy (which then
// skips its own End), so that a failed entry leaks nothing.
void EndDecompression(RvInflateCopier& copier, RvInputStream& input) {
  if (copier.GetState() == RvInflater::StateClosed) return;
  try {
    copier.End(input);
  } catch (const RvStreamException&) {
    // The original failure is the one that matters.
  }
}


// Writes one entry's file: creates it, streams the entry through one copier
// into it and closes it (see ExtractEntry). On the calling thread (stop
// null) the file is published for CloseFileBeingExtracted and openedFile
// names it once created; on a worker *created tells that it was created,
// and the worker's own copier (kept from entry to entry) is used.
void WriteEntryFile(const void* data, std::uint32_t compressedSize,
                    std::uint32_t uncompressedSize, const RvString& path, RvString* openedFile,
                    bool* created, const EntryStop* stop, RvInflateCopier* workerCopier) {
  // Created in this order and destroyed in the reverse one (copier, file,
  // memory stream), also when an exception leaves this function: the file
  // is closed either way.
  std::unique_ptr<RvMemoryInputStream> input(new RvMemoryInputStream(data, compressedSize));
  std::unique_ptr<RvFile> file(new RvFile(path, RvFile::AccessWrite | RvFile::OpenCreate));
  if (openedFile) *openedFile = path;
  if (created) *created = true;
  const FileBeingExtracted published(stop == nullptr ? file.get() : nullptr);
  if (entryStarted) entryStarted(path);
  std::unique_ptr<RvInflateCopier> ownCopier(
      workerCopier ? nullptr : new RvInflateCopier(ArchivePieceSize, ArchivePieceSize));
  RvInflateCopier* copier = workerCopier ? workerCopier : ownCopier.get();
  PieceOutput output(*file, stop);

  // One byte more than expected is enough to tell a stream that runs on;
  // it also bounds what a damaged entry can write. 0xFFFFFFFF + 1 wraps to
  // 0, the copier's "no limit", which is the same bound.
  const std::uint32_t limit = uncompressedSize + 1u;
  std::uint32_t written = 0;
  try {
    written = copier->Copy(output, *input, limit);
  } catch (...) {
    EndDecompression(*copier, *input);
    throw;
  }
  // Clean means: the zlib stream ended (its Adler-32 matched) exactly at the
  // entry's last compressed byte, with exactly the stated size. Bytes after
  // the stream's end but inside compressedSize are damage too.
  const bool clean = copier->ReachedStreamEnd() &&
                     copier->GetConsumedInput() == compressedSize &&
                     written == uncompressedSize;
  ownCopier.reset();
  file->Close();  // a failed close (FileCodeCloseFailed) is a failure of this entry
  if (stop == nullptr) fileBeingExtracted = nullptr;
  file.reset();
  input.reset();

  if (!clean) {
    throw RvStreamException(ArchiveCodeEntryDamaged, static_cast<const char*>(path));
  }
}

// Makes the folder of the entry's target path (up to its last backslash).
void MakeEntryFolder(const RvString& targetPath, CreatedFolderList& createdFolders,
                     KnownFolders* knownFolders) {
  const char* text = targetPath;
  const char* lastBackslash = std::strrchr(text, '\\');
  if (lastBackslash == nullptr) return;
  const RvString folder(text, static_cast<int>(lastBackslash - text));
  if (knownFolders != nullptr) {
    knownFolders->Make(folder, &createdFolders);
  } else {
    MakePath(folder, &createdFolders);
  }
}

// True when the two entry names may stand for the same file, or the one
// for a folder of the other, on Windows: equal or nested without regard to
// ASCII case; and always when either holds a byte from 0x80 up (other code
// pages, other case rules) or a tilde (a short name may stand for any long
// one).
bool NamesMayMeet(const char* a, const char* b) {
  for (const char* name : {a, b}) {
    for (const char* c = name; *c != '\0'; ++c) {
      if (*c == '~' || static_cast<unsigned char>(*c) >= 0x80) return true;
    }
  }
  std::size_t i = 0;
  for (;; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) break;
    if (x == '\0') return true;
  }
  return (a[i] == '\0' && b[i] == '\\') || (b[i] == '\0' && a[i] == '\\');
}

// Drops a failure that will not be raised; a raised pointer is owned by its
// catcher, so it is deleted here.
void DiscardFailure(std::exception_ptr& failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (RvStreamException* dropped) {
    delete dropped;
  } catch (...) {
  }
  failure = nullptr;
}

// One entry handed to the workers.
struct UnpackJob {
  const std::uint8_t* data = nullptr;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t index = 0;  // in directory order
  RvString path;
  bool finished = false;  // under the lock
  bool created = false;   // the worker created the file
  std::exception_ptr failure;
};

constexpr unsigned kInFlightPerWorker = 2;
constexpr std::uint32_t kNoStop = 0xFFFFFFFFu;

// The workers of a run and the entries in flight, in a ring of 2 slots a
// worker: entry i lives in slot i % capacity from the moment it is handed
// out until it is reported. Threads are started as work comes and finds
// every started one busy, up to the number of workers, and then kept from
// archive to archive (starting a thread is not cheap under Wine).
class UnpackPool {
 public:
  explicit UnpackPool(unsigned workers)
      : capacity(workers * kInFlightPerWorker), maxThreads(workers) {}

  ~UnpackPool() {
    StopFrom(0);
    sync.Lock();
    quit = true;
    sync.WakeWorkers();
    sync.Unlock();
    for (unsigned i = 0; i < threadCount; ++i) JoinUnpackThread(threads[i]);
    for (UnpackJob& job : jobs) DiscardFailure(job.failure);
  }

  // A new archive: nothing is in flight, nothing is to stop.
  void Restart() { stopFrom.store(kNoStop); }
  UnpackPool(const UnpackPool&) = delete;
  UnpackPool& operator=(const UnpackPool&) = delete;

  // Entries from index on stop at their next piece (or before they start).
  void StopFrom(std::uint32_t index) {
    std::uint32_t current = stopFrom.load();
    while (index < current && !stopFrom.compare_exchange_weak(current, index)) {
    }
  }
  bool Stopping() const { return stopFrom.load() != kNoStop; }

  bool HasRoom() const { return handedOut - reported < capacity; }
  // The index of the next entry to hand out (entries are counted across
  // the archives of the run).
  std::uint32_t NextIndex() const { return handedOut; }
  UnpackJob& Slot(std::uint32_t index) { return jobs[index % capacity]; }

  // True when the entry named name (without the work directory, which is
  // skip characters long) may meet an entry in flight.
  bool MeetsInFlight(const char* path, int skip) {
    for (std::uint32_t i = reported; i != handedOut; ++i) {
      const char* other = Slot(i).path;
      if (NamesMayMeet(other + skip, path + skip)) return true;
    }
    return false;
  }

  // The slot of the next entry to hand out has been filled: a worker may
  // take it.
  void HandOut() {
    sync.Lock();
    ++handedOut;
    bool started = true;
    if (idle == 0 && threadCount < maxThreads) {
      void* thread = StartUnpackThread(&UnpackPool::WorkerMain, this);
      if (thread != nullptr) {
        threads[threadCount++] = thread;
      } else {
        started = threadCount > 0;
      }
    }
    sync.WakeWorkers();
    sync.Unlock();
    if (!started) throw std::bad_alloc();  // not even one worker
  }

  // The oldest entry not yet reported, when it has finished; else null.
  UnpackJob* FinishedInOrder() {
    if (reported == handedOut) return nullptr;
    sync.Lock();
    UnpackJob* job = Slot(reported).finished ? &Slot(reported) : nullptr;
    sync.Unlock();
    return job;
  }

  // Frees the oldest entry's slot once it has been reported.
  void Reported() {
    UnpackJob& job = Slot(reported);
    job.path.Empty();
    job.finished = false;
    job.created = false;
    ++reported;
  }

  std::uint32_t InFlight() const { return handedOut - reported; }

  bool AnyoneWriting() {
    sync.Lock();
    const bool writing = running != 0 || taken != handedOut;
    sync.Unlock();
    return writing;
  }

  // Waits, without servicing anything, until no worker writes (every entry
  // handed out has finished or stopped before it began).
  void WaitUntilNoneWrites() {
    while (AnyoneWriting()) sync.WaitAsMain(ArchiveWaitServiceMs, false);
  }

  UnpackSync sync;

 private:
  static void WorkerMain(void* context) { static_cast<UnpackPool*>(context)->Work(); }

  void Work() {
    // One copier for all the worker's entries, made with its first one.
    std::unique_ptr<RvInflateCopier> copier;
    sync.Lock();
    for (;;) {
      ++idle;
      while (!quit && taken == handedOut) sync.WaitForWork();
      --idle;
      if (quit) break;
      UnpackJob& job = Slot(taken);
      ++taken;
      ++running;
      sync.Unlock();
      Run(job, copier);
      sync.Lock();
      job.finished = true;
      --running;
      sync.WakeMain();
    }
    sync.Unlock();
  }

  void Run(UnpackJob& job, std::unique_ptr<RvInflateCopier>& copier) {
    try {
      if (stopFrom.load() <= job.index) RaiseStopped();
      const EntryStop stop = {&stopFrom, job.index};
      if (!copier) copier.reset(new RvInflateCopier(ArchivePieceSize, ArchivePieceSize));
      WriteEntryFile(job.data, job.compressedSize, job.uncompressedSize, job.path, nullptr,
                     &job.created, &stop, copier.get());
    } catch (...) {
      job.failure = std::current_exception();
      StopFrom(job.index + 1);  // later entries need not go on
    }
  }

  UnpackJob jobs[ArchiveMaxWorkers * kInFlightPerWorker];
  const unsigned capacity;
  const unsigned maxThreads;
  void* threads[ArchiveMaxWorkers] = {};
  unsigned threadCount = 0;  // under the lock, as idle: started, and waiting for work
  unsigned idle = 0;
  std::atomic<std::uint32_t> stopFrom{kNoStop};
  // Under the lock: entries handed out, taken by a worker, and the workers
  // that write; quit ends the workers.
  std::uint32_t handedOut = 0;
  std::uint32_t taken = 0;
  unsigned running = 0;
  bool quit = false;
  std::uint32_t reported = 0;  // the calling thread's alone
};

void EndRunPool() {
  delete runPool;
  runPool = nullptr;
}

// Waits for the workers once, and services the caller when messages have
// arrived or ArchiveWaitServiceMs have passed since it was last serviced.
void WaitForWorkers(UnpackPool& pool, std::uint32_t& lastService) {
  const bool woken = pool.sync.WaitAsMain(ArchiveWaitServiceMs, whileWaiting != nullptr);
  if (!whileWaiting) return;
  if (woken && MillisecondCounter() - lastService < ArchiveWaitServiceMs) return;
  lastService = MillisecondCounter();
  whileWaiting();
}

// The entries of one checked archive on workers (see rv_archive.h).
void ExtractOnWorkers(const std::uint8_t* bytes, std::uint32_t size, unsigned workers,
                      const RvString& workDirectory, CreatedFolderList& createdFolders,
                      const ArchiveFileWritten& fileWritten, RvString* openedFile,
                      KnownFolders* knownFolders, std::vector<RvString>* unreportedFiles) {
  if (runPool == nullptr) runPool = new UnpackPool(workers);
  UnpackPool& pool = *runPool;
  pool.Restart();
  // Whatever leaves this call early ends the workers first: every file in
  // flight is closed before the caller undoes anything.
  struct Active {
    explicit Active(UnpackPool& pool) : exceptions(std::uncaught_exceptions()) {
      activePool = &pool;
    }
    ~Active() {
      activePool = nullptr;
      if (std::uncaught_exceptions() > exceptions) EndRunPool();
    }
    const int exceptions;
  } active(pool);
  const int skip = workDirectory.GetLength();
  std::uint32_t lastService = MillisecondCounter();
  RvArchiveDirectory directory(bytes, size);
  directory.Begin();
  ArchiveEntry entry;
  bool more = directory.Next(entry);
  for (;;) {
    // Hand out what there is room for, in order, each entry's folder first.
    while (more && !pool.Stopping() && pool.HasRoom()) {
      const RvString targetPath =
          workDirectory + RvString(entry.name, static_cast<int>(entry.nameLength));
      if (pool.MeetsInFlight(targetPath, skip)) break;
      MakeEntryFolder(targetPath, createdFolders, knownFolders);
      if (unreportedFiles) unreportedFiles->push_back(targetPath);
      const std::uint32_t index = pool.NextIndex();
      UnpackJob& job = pool.Slot(index);
      job.data = bytes + entry.dataOffset;
      job.compressedSize = entry.compressedSize;
      job.uncompressedSize = entry.uncompressedSize;
      job.index = index;
      job.path = targetPath;
      pool.HandOut();
      more = directory.Next(entry);
    }
    if (!more && pool.InFlight() == 0) return;

    UnpackJob* job = pool.FinishedInOrder();
    if (job == nullptr) {
      WaitForWorkers(pool, lastService);
      continue;
    }
    // Workers that keep finishing may leave this thread no wait for long:
    // the caller is serviced between reports too.
    if (whileWaiting && MillisecondCounter() - lastService >= ArchiveWaitServiceMs) {
      lastService = MillisecondCounter();
      whileWaiting();
    }
    if (job->failure) {
      // The first failure in order: later entries stop, and once nothing is
      // written any more it is raised as its worker raised it.
      pool.StopFrom(job->index + 1);
      pool.WaitUntilNoneWrites();
      if (openedFile) *openedFile = job->created ? job->path : RvString();
      std::exception_ptr failure = job->failure;
      job->failure = nullptr;
      std::rethrow_exception(failure);
    }
    if (openedFile) *openedFile = job->path;
    if (fileWritten) fileWritten(job->path);
    if (openedFile) openedFile->Empty();
    if (unreportedFiles && !unreportedFiles->empty()) {
      unreportedFiles->erase(unreportedFiles->begin());
    }
    pool.Reported();
  }
}

}  // namespace

void SetArchiveModule(void* module) { archiveModule = module; }

void SetArchiveWorkers(unsigned workers) {
  // The workers of the last setting end here (they wait for work).
  EndRunPool();
  archiveWorkers = workers > ArchiveMaxWorkers ? ArchiveMaxWorkers : workers;
}

unsigned ArchiveDefaultWorkers() {
  const unsigned processors = UnpackProcessorCount();
  if (processors < 1) return 1;
  return processors > ArchiveMaxWorkers ? ArchiveMaxWorkers : processors;
}

ArchiveWhileWaiting SetArchiveWhileWaiting(ArchiveWhileWaiting waiting) {
  ArchiveWhileWaiting previous = std::move(whileWaiting);
  whileWaiting = std::move(waiting);
  return previous;
}

void SetArchiveEntryStarted(void (*started)(const char* targetPath)) { entryStarted = started; }

void CloseFileBeingExtracted() {
  if (activePool != nullptr) {
    activePool->StopFrom(0);
    activePool->WaitUntilNoneWrites();
    return;
  }
  if (fileBeingExtracted == nullptr) return;
  try {
    fileBeingExtracted->Close();
  } catch (RvStreamException* failure) {
    delete failure;
  }
}

ArchiveBetweenPieces SetArchiveBetweenPieces(ArchiveBetweenPieces between) {
  ArchiveBetweenPieces previous = std::move(betweenPieces);
  betweenPieces = std::move(between);
  return previous;
}

void ExtractArchive(const char* archiveName, const RvString& workDirectory,
                    CreatedFolderList& createdFolders, const ArchiveFileWritten& fileWritten,
                    RvString* openedFile, KnownFolders* knownFolders,
                    std::vector<RvString>* unreportedFiles) {
  const void* archive = nullptr;
  std::uint32_t size = 0;
  if (!FindArchiveResource(archiveModule, archiveName, &archive, &size)) return;
  ExtractArchiveData(archive, size, archiveName, workDirectory, createdFolders, fileWritten,
                     openedFile, knownFolders, unreportedFiles);
}

void ExtractArchiveData(const void* archive, std::uint32_t size, const char* archiveName,
                        const RvString& workDirectory, CreatedFolderList& createdFolders,
                        const ArchiveFileWritten& fileWritten, RvString* openedFile,
                        KnownFolders* knownFolders, std::vector<RvString>* unreportedFiles) {
  if (openedFile) openedFile->Empty();

  // The whole directory is checked before the first file is written, so a
  // damaged or hostile archive leaves nothing behind.
  std::uint32_t faultEntry = 0;
  const ArchiveFault fault = CheckArchiveBounds(archive, size, &faultEntry);
  if (fault != ArchiveFaultNone) {
    RefuseArchive(archiveName, faultEntry, DescribeArchiveFault(fault));
  }
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(archive);
  const int directoryLength = workDirectory.GetLength();
  std::uint32_t entryCount = 0;
  {
    RvArchiveDirectory directory(archive, size);
    directory.Begin();
    ArchiveEntry entry;
    while (directory.Next(entry)) {
      ++entryCount;
      if (directoryLength + static_cast<int>(entry.nameLength) > ArchiveMaxTargetPath) {
        RefuseArchive(archiveName, directory.GetIndex() - 1,
                      "target path longer than 511 characters");
      }
    }
  }

  if (archiveWorkers > 0 && entryCount > 0) {
    ExtractOnWorkers(bytes, size, archiveWorkers, workDirectory, createdFolders, fileWritten, openedFile,
                     knownFolders, unreportedFiles);
    return;
  }

  RvArchiveDirectory directory(archive, size);
  directory.Begin();
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    const RvString name(entry.name, static_cast<int>(entry.nameLength));
    const RvString targetPath = workDirectory + name;
    MakeEntryFolder(targetPath, createdFolders, knownFolders);
    WriteEntryFile(bytes + entry.dataOffset, entry.compressedSize, entry.uncompressedSize,
                   targetPath, openedFile, nullptr, nullptr, nullptr);
    if (fileWritten) fileWritten(targetPath);
    if (openedFile) openedFile->Empty();
  }
}

void ExtractEntry(const void* data, std::uint32_t compressedSize,
                  std::uint32_t uncompressedSize, const RvString& targetPath,
                  CreatedFolderList& createdFolders, RvString* openedFile) {
  if (targetPath.GetLength() > ArchiveMaxTargetPath) {
    throw RvStreamException(ArchiveCodeRefused, static_cast<const char*>(targetPath));
  }
  MakeEntryFolder(targetPath, createdFolders, nullptr);
  WriteEntryFile(data, compressedSize, uncompressedSize, targetPath, openedFile, nullptr, nullptr,
                 nullptr);
}
