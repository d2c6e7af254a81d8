#include "archive/rv_archive.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "archive/rv_archive_entry.h"
#include "archive/rv_archive_lookup.h"
#include "archive/unpack_threads.h"
#include "platform/clock.h"
#include "stream/rv_file.h"
#include "stream/rv_inflate.h"
#include "stream/rv_stream.h"
#include "string/ascii_case.h"

namespace {

// Seconds on a steady clock, for the profile.
double ProfileNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Adds the time from its making to its end to *into; does nothing for null.
class ProfileSpan {
 public:
  explicit ProfileSpan(double* into) : into(into), start(into ? ProfileNow() : 0) {}
  ~ProfileSpan() {
    if (into) *into += ProfileNow() - start;
  }
  ProfileSpan(const ProfileSpan&) = delete;
  ProfileSpan& operator=(const ProfileSpan&) = delete;

 private:
  double* const into;
  const double start;
};

// Each thread's own marker: its address tells the threads apart.
thread_local char threadMarker;
const void* ThisThread() { return &threadMarker; }

// When a worker's entry is to stop: once stopFrom is at or below its index.
struct EntryStop {
  const std::atomic<std::uint32_t>* stopFrom;
  std::uint32_t index;
};

// A worker's entry that is told to stop leaves like a failed write.
[[noreturn]] void RaiseStopped() { throw new RvStreamException(FileCodeWriteFailed); }

// What one entry's file work needs besides its bytes: on the extracting
// thread (stop null) the operation between pieces, the cancel flag and the
// place where the open file is published for Cancel; on a worker the test
// whether to stop and the worker's own copier.
struct EntryWork {
  const ArchiveBetweenPieces* betweenPieces = nullptr;
  ArchiveEntryStarted entryStarted = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  RvFile** published = nullptr;
  RvString* openedFile = nullptr;  // FileBeingWritten, on the extracting thread
  bool* created = nullptr;         // on a worker: the file was created
  const EntryStop* stop = nullptr;
  RvInflateCopier* workerCopier = nullptr;
  ArchiveWorkerTimes* times = nullptr;  // on a worker, with a profile
};

// The work of an entry on the extracting thread: the caller's operations,
// the cancel flag, and where the open file is published for Cancel and
// named as FileBeingWritten.
EntryWork WorkOnExtractingThread(const ArchiveExtractorOptions& options,
                                 const std::atomic<bool>& cancelled, RvFile** published,
                                 RvString* openedFile) {
  EntryWork work;
  work.betweenPieces = &options.betweenPieces;
  work.entryStarted = options.entryStarted;
  work.cancelled = &cancelled;
  work.published = published;
  work.openedFile = openedFile;
  return work;
}

// The entry's file as the copier sees it: every Write goes to the file as it
// is (one write call) and is followed, on the extracting thread, by the
// operation between pieces and the test for a cancel, on a worker by the
// test whether to stop.
class PieceOutput : public RvOutputStream {
 public:
  PieceOutput(RvOutputStream& file, const EntryWork& work) : file(file), work(work) {}
  std::uint32_t Write(const void* data, std::uint32_t size) override {
    std::uint32_t written;
    {
      const ProfileSpan span(work.times ? &work.times->fileCalls : nullptr);
      written = file.Write(data, size);
    }
    if (work.stop == nullptr) {
      if (work.betweenPieces && *work.betweenPieces) (*work.betweenPieces)();
      if (work.cancelled->load()) RaiseStopped();
    } else if (work.stop->stopFrom->load(std::memory_order_relaxed) <= work.stop->index) {
      RaiseStopped();
    }
    return written;
  }

 private:
  RvOutputStream& file;
  const EntryWork& work;
};

// Publishes the extracting thread's file for Cancel for the time of one
// entry.
class PublishedFile {
 public:
  PublishedFile(RvFile** place, RvFile* file) : place(place) {
    if (place) *place = file;
  }
  ~PublishedFile() {
    if (place) *place = nullptr;
  }
  PublishedFile(const PublishedFile&) = delete;
  PublishedFile& operator=(const PublishedFile&) = delete;

 private:
  RvFile** place;
};

[[noreturn]] void RefuseArchive(const char* archiveName, std::uint32_t entry, const char* reason) {
  RvString text;
  text.Format("%s: entry %lu: %s", archiveName ? archiveName : "(archive)",
              static_cast<unsigned long>(entry), reason);
  throw RvStreamException(ArchiveCodeRefused, static_cast<const char*>(text));
}

// Writes one entry's file: creates it, streams the entry through one copier
// into it and closes it (see ExtractEntry). On the extracting thread the
// file is published for Cancel and work.openedFile names it from its
// creation until it is complete and closed; on a worker *work.created tells
// that it was created, and the worker's own copier (kept from entry to
// entry) is used.
void WriteEntryFile(const void* data, std::uint32_t compressedSize,
                    std::uint32_t uncompressedSize, const RvString& path, const EntryWork& work) {
  // Destroyed in the reverse order of their making (copier, file), also when
  // an exception leaves this function: the file is closed either way. The
  // file object lives on the stack, so a worker allocates nothing per entry.
  // The memory stream over the entry's bytes is InflateArchiveEntry's.
  // A new file only: a name that exists already, also as another name of
  // the same file (a short alias of an entry unpacked before), fails with
  // FileCodeOpenFailed instead of replacing what another entry wrote.
  double* const fileCalls = work.times ? &work.times->fileCalls : nullptr;
  const double creating = fileCalls ? ProfileNow() : 0;
  RvFile file(path, RvFile::AccessWrite | RvFile::OpenCreate | RvFile::OpenNew);
  if (fileCalls) *fileCalls += ProfileNow() - creating;
  if (work.openedFile) *work.openedFile = path;
  if (work.created) *work.created = true;
  const PublishedFile published(work.published, &file);
  if (work.entryStarted) work.entryStarted(path);
  std::unique_ptr<RvInflateCopier> ownCopier(
      work.workerCopier ? nullptr : new RvInflateCopier(ArchivePieceSize, ArchivePieceSize));
  RvInflateCopier* copier = work.workerCopier ? work.workerCopier : ownCopier.get();
  PieceOutput output(file, work);

  const bool clean =
      InflateArchiveEntry(data, compressedSize, uncompressedSize, output, *copier);
  ownCopier.reset();
  {
    const ProfileSpan closing(fileCalls);
    file.Close();  // a failed close (FileCodeCloseFailed) is a failure of this entry
  }

  if (!clean) {
    throw RvStreamException(ArchiveCodeEntryDamaged, static_cast<const char*>(path));
  }
  if (work.openedFile) work.openedFile->Empty();  // complete and closed
}

// True when path does not depend on the current directory: a drive letter,
// colon and backslash, or a UNC path, on Windows; a leading slash on POSIX.
bool IsFullPath(const char* path) {
#if defined(_WIN32)
  return (IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == '\\') || (path[0] == '\\' && path[1] == '\\');
#else
  return path[0] == '/';
#endif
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

}  // namespace

const char ArchiveExclamationReason[] =
    "the name holds a '!', which the cleanup script cannot name";

bool NamesMayMeet(const char* a, const char* b) {
  for (const char* name : {a, b}) {
    for (const char* c = name; *c != '\0'; ++c) {
      if (*c == '~' || static_cast<unsigned char>(*c) >= 0x80) return true;
    }
  }
  std::size_t i = 0;
  for (;; ++i) {
    const char x = AsciiLower(a[i]), y = AsciiLower(b[i]);
    if (x != y) break;
    if (x == '\0') return true;
  }
  return (a[i] == '\0' && b[i] == '\\') || (b[i] == '\0' && a[i] == '\\');
}

namespace {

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

constexpr unsigned kInFlightPerWorker = ArchiveInFlightPerWorker;
constexpr std::uint32_t kNoStop = 0xFFFFFFFFu;

}  // namespace

// The workers of an extractor and the entries in flight, in a ring of
// kInFlightPerWorker slots a worker: entry i lives in slot i % capacity from the moment it is
// handed out until it is reported. Every thread is started with the first
// entry handed out and then kept from archive to archive (starting a thread
// is not cheap under Wine).
// Which thread touches which field: see rv_archive.h and the fields below.
class ArchiveExtractor::Pool {
 public:
  Pool(unsigned workers, ArchiveEntryStarted entryStarted, ArchiveProfile* profile)
      : capacity(workers * kInFlightPerWorker),
        maxThreads(workers),
        entryStarted(entryStarted),
        profile(profile) {}

  ~Pool() { EndThreads(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Stops and joins every thread, and forgets every entry in flight (their
  // files are closed by then); threads are started again as work comes.
  void EndThreads() {
    StopFrom(0);
    sync.Lock();
    quit = true;
    sync.WakeWorkers();
    sync.Unlock();
    for (unsigned i = 0; i < threadCount; ++i) JoinUnpackThread(threads[i]);
    // No thread is left: nothing below is shared any more.
    threadCount = 0;
    quit = false;
    for (UnpackJob& job : jobs) {
      DiscardFailure(job.failure);
      job.path.Empty();
      job.finished = false;
      job.created = false;
    }
    handedOut = taken = reported = staged = 0;
    workersSeen = 0;
    running = 0;
    mainWaits = false;
  }

  // A new archive: nothing is in flight; nothing is to stop unless the
  // extraction is cancelled (the caller applies that again at once).
  void Restart() { stopFrom.store(kNoStop); }

  // Entries from index on stop at their next piece (or before they start).
  // Any thread.
  void StopFrom(std::uint32_t index) {
    std::uint32_t current = stopFrom.load();
    while (index < current && !stopFrom.compare_exchange_weak(current, index)) {
    }
  }
  bool Stopping() const { return stopFrom.load() != kNoStop; }

  // The extracting thread is the only writer of handedOut (under the lock,
  // for the workers) and reported: it reads them without the lock.
  // Entries are staged (their slots filled, invisible to the workers) and
  // then handed out together by HandOut, so that one lock and one wake-up
  // serve several entries.
  bool HasRoom() const { return handedOut + staged - reported < capacity; }
  // The index of the next entry to stage (entries are counted across the
  // archives of the run).
  std::uint32_t NextIndex() const { return handedOut + staged; }
  void Stage() { ++staged; }
  std::uint32_t Staged() const { return staged; }
  UnpackJob& Slot(std::uint32_t index) { return jobs[index % capacity]; }

  // True when the entry named name (without the work directory, which is
  // skip characters long) may meet an entry in flight.
  bool MeetsInFlight(const char* path, int skip) {
    for (std::uint32_t i = reported; i != handedOut + staged; ++i) {
      const char* other = Slot(i).path;
      if (NamesMayMeet(other + skip, path + skip)) return true;
    }
    return false;
  }

  // The staged entries may be taken by the workers. The first hand-out
  // starts every thread at once (as many as can be started), so how many
  // run never depends on how fast the first ones are. One entry wakes one
  // worker; more wake them all.
  void HandOut() {
    if (staged == 0) return;
    sync.Lock();
    const std::uint32_t count = staged;
    handedOut += staged;
    staged = 0;
    if (threadCount == 0) {
      while (threadCount < maxThreads) {
        void* thread = StartUnpackThread(&Pool::WorkerMain, this);
        if (thread == nullptr) break;
        threads[threadCount++] = thread;
      }
    }
    const bool started = threadCount > 0;
    if (count == 1) {
      sync.WakeOneWorker();
    } else {
      sync.WakeWorkers();
    }
    sync.Unlock();
    if (!started) throw std::bad_alloc();  // not even one worker
  }

  // How many of the oldest entries not yet reported have finished, in
  // order (0 when the oldest has not). With none, the worker that finishes
  // the oldest wakes this thread: each wait costs one wake-up, not one for
  // every entry that finishes.
  std::uint32_t FinishedInOrder() {
    if (reported == handedOut) return 0;
    sync.Lock();
    std::uint32_t count = 0;
    while (reported + count != handedOut && Slot(reported + count).finished) ++count;
    if (count == 0) {
      mainWaits = true;
      mainWaitsFor = reported;
    }
    sync.Unlock();
    return count;
  }
  UnpackJob& Oldest() { return Slot(reported); }

  // Frees the oldest entry's slot once it has been reported (its worker is
  // done with it: it set finished under the lock).
  void Reported() {
    UnpackJob& job = Slot(reported);
    job.path.Empty();
    job.finished = false;
    job.created = false;
    ++reported;
  }

  std::uint32_t InFlight() const { return handedOut - reported; }

  // With someone writing, the worker that ends the last write wakes this
  // thread.
  bool AnyoneWriting() {
    sync.Lock();
    const bool writing = running != 0 || taken != handedOut;
    if (writing) {
      mainWaits = true;
      mainWaitsFor = kNoStop;
    }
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
  static void WorkerMain(void* context) { static_cast<Pool*>(context)->Work(); }

  void Work() {
    // One copier for all the worker's entries, made with its first one.
    std::unique_ptr<RvInflateCopier> copier;
    ArchiveWorkerTimes* times = nullptr;
    sync.Lock();
    if (profile) {
      times = &profile->workers[workersSeen++];
      if (profile->workerCount < workersSeen) profile->workerCount = workersSeen;
    }
    for (;;) {
      {
        const ProfileSpan waiting(times ? &times->waitingForWork : nullptr);
        while (!quit && taken == handedOut) sync.WaitForWork();
      }
      if (quit) break;
      UnpackJob& job = Slot(taken);
      ++taken;
      ++running;
      sync.Unlock();
      if (times) {
        const double start = ProfileNow();
        const double calls = times->fileCalls;
        Run(job, copier, times);
        times->inflating += ProfileNow() - start - (times->fileCalls - calls);
        ++times->entries;
        const ProfileSpan locking(&times->waitingOnLock);
        sync.Lock();
      } else {
        Run(job, copier, nullptr);
        sync.Lock();
      }
      job.finished = true;
      --running;
      if (mainWaits && MainHasWork(job)) {
        mainWaits = false;
        sync.WakeMain();
      }
    }
    sync.Unlock();
  }

  // Under the lock, after job finished: whether the extracting thread, which
  // waits, is to be woken. It waits for the oldest entry (or, with
  // mainWaitsFor kNoStop, for no worker to write); once that has finished
  // it is woken when the workers run short of entries to take, or on a
  // failure, so that one wake-up (under Wine a call to the server, beside
  // the workers' file calls) serves a run of reports and hand-outs rather
  // than one entry.
  bool MainHasWork(const UnpackJob& job) {
    const bool noneWrites = running == 0 && taken == handedOut;
    if (mainWaitsFor == kNoStop) return noneWrites;
    if (!Slot(mainWaitsFor).finished) return false;
    return noneWrites || handedOut - taken <= maxThreads || job.failure || Stopping();
  }

  void Run(UnpackJob& job, std::unique_ptr<RvInflateCopier>& copier, ArchiveWorkerTimes* times) {
    try {
      if (stopFrom.load() <= job.index) RaiseStopped();
      const EntryStop stop = {&stopFrom, job.index};
      if (!copier) {
        copier.reset(new RvInflateCopier(ArchivePieceSize, ArchivePieceSize));
        copier->KeepStateBetweenStreams();
      }
      EntryWork work;
      work.entryStarted = entryStarted;
      work.created = &job.created;
      work.stop = &stop;
      work.workerCopier = copier.get();
      work.times = times;
      WriteEntryFile(job.data, job.compressedSize, job.uncompressedSize, job.path, work);
    } catch (...) {
      job.failure = std::current_exception();
      StopFrom(job.index + 1);  // later entries need not go on
    }
  }

  // A slot's entry fields are written by the extracting thread before it is
  // handed out and read by its worker after it took it under the lock; the
  // worker writes created and failure before it sets finished under the
  // lock, and the extracting thread reads them after it saw finished.
  UnpackJob jobs[ArchiveMaxWorkers * kInFlightPerWorker];
  const unsigned capacity;
  const unsigned maxThreads;
  const ArchiveEntryStarted entryStarted;
  ArchiveProfile* const profile;
  unsigned workersSeen = 0;  // under the lock: the workers that took their profile element
  void* threads[ArchiveMaxWorkers] = {};
  unsigned threadCount = 0;  // under the lock: the threads started
  std::atomic<std::uint32_t> stopFrom{kNoStop};
  // Under the lock: entries handed out, taken by a worker, and the workers
  // that write; quit ends the workers.
  std::uint32_t handedOut = 0;
  std::uint32_t taken = 0;
  unsigned running = 0;
  bool quit = false;
  // Under the lock: the extracting thread waits for the entry mainWaitsFor
  // to finish (kNoStop: for no worker to write any more).
  bool mainWaits = false;
  std::uint32_t mainWaitsFor = 0;
  std::uint32_t reported = 0;  // the extracting thread's alone
  std::uint32_t staged = 0;    // the extracting thread's alone
};

// Marks the calling thread as the extracting one for the time of one call
// (so that Cancel can tell it), and forgets the call's file when it leaves.
class ArchiveExtractor::OnThisThread {
 public:
  explicit OnThisThread(ArchiveExtractor& extractor) : extractor(extractor) {
    extractor.extractingThread.store(ThisThread());
  }
  ~OnThisThread() {
    extractor.extractingThread.store(nullptr);
    extractor.fileOnThisThread = nullptr;
  }
  OnThisThread(const OnThisThread&) = delete;
  OnThisThread& operator=(const OnThisThread&) = delete;

 private:
  ArchiveExtractor& extractor;
};

unsigned ArchiveDefaultWorkers() {
  const unsigned processors = UnpackProcessorCount();
  if (processors < 1) return 1;
  return processors > ArchiveRunMaxWorkers ? ArchiveRunMaxWorkers : processors;
}

unsigned ArchiveWorkersFor(const ArchivePayloadSize& payload, unsigned processors) {
  if (payload.entries < ArchiveWorkersMinEntries && payload.bytes < ArchiveWorkersMinBytes) {
    return 0;
  }
  if (processors < 1) return 1;
  return processors > ArchiveRunMaxWorkers ? ArchiveRunMaxWorkers : processors;
}

ArchivePayloadSize MeasureArchives(void* module, const char* const* names, std::size_t count) {
  ArchivePayloadSize payload;
  for (std::size_t i = 0; i < count; ++i) {
    const void* archive = nullptr;
    std::uint32_t size = 0;
    if (!FindArchiveResource(module, names[i], &archive, &size)) continue;
    std::uint32_t faultEntry = 0;
    if (CheckArchiveBounds(archive, size, &faultEntry) != ArchiveFaultNone) continue;
    RvArchiveDirectory directory(archive, size);
    directory.Begin();
    ArchiveEntry entry;
    while (directory.Next(entry)) {
      ++payload.entries;
      payload.bytes += entry.uncompressedSize;
    }
  }
  return payload;
}

ArchiveExtractor::ArchiveExtractor(ArchiveExtractorOptions chosen) : options(std::move(chosen)) {}

ArchiveExtractor::~ArchiveExtractor() { delete pool.load(); }

void ArchiveExtractor::EndWorkers() {
  if (Pool* workers = pool.load()) workers->EndThreads();
}

bool ArchiveExtractor::OnExtractingThread() const {
  return extractingThread.load() == ThisThread();
}

void ArchiveExtractor::Cancel() {
  cancelled.store(true);
  Pool* workers = pool.load();
  if (workers) workers->StopFrom(0);
  if (!OnExtractingThread()) return;
  if (workers) workers->WaitUntilNoneWrites();
  if (fileOnThisThread == nullptr) return;
  try {
    fileOnThisThread->Close();
  } catch (RvStreamException* failure) {
    delete failure;
  }
}

// Waits for the workers once, and services the caller when messages have
// arrived or ArchiveWaitServiceMs have passed since it was last serviced.
void ArchiveExtractor::WaitForWorkers(std::uint32_t& lastService) {
  bool woken;
  {
    const ProfileSpan waiting(options.profile ? &options.profile->mainWaiting : nullptr);
    woken = pool.load()->sync.WaitAsMain(ArchiveWaitServiceMs, options.whileWaiting != nullptr);
  }
  ServiceCaller(lastService, !woken);
}

// Calls the operation while waiting, if there is one, when now is set or
// ArchiveWaitServiceMs have passed since lastService, which it updates.
void ArchiveExtractor::ServiceCaller(std::uint32_t& lastService, bool now) {
  if (!options.whileWaiting) return;
  if (!now && MillisecondCounter() - lastService < ArchiveWaitServiceMs) return;
  lastService = MillisecondCounter();
  options.whileWaiting();
}

// The entries of one checked archive on workers (see rv_archive.h).
void ArchiveExtractor::ExtractOnWorkers(const std::uint8_t* bytes, std::uint32_t size,
                                        const RvString& workDirectory,
                                        CreatedFolderList& createdFolders,
                                        const ArchiveFileWritten& fileWritten) {
  Pool* const workers = pool.load();
  workers->Restart();
  // Whatever leaves this call early ends the workers first: every file in
  // flight is closed before the caller undoes anything.
  struct EndOnFailure {
    explicit EndOnFailure(Pool& pool) : pool(pool), exceptions(std::uncaught_exceptions()) {}
    ~EndOnFailure() {
      if (std::uncaught_exceptions() > exceptions) pool.EndThreads();
    }
    Pool& pool;
    const int exceptions;
  } endOnFailure(*workers);
  const int skip = workDirectory.GetLength();
  std::uint32_t lastService = MillisecondCounter();
  const ProfileSpan elapsed(options.profile ? &options.profile->mainElapsed : nullptr);
  double* const folders = options.profile ? &options.profile->mainFolders : nullptr;
  RvArchiveDirectory directory(bytes, size);
  directory.Begin();
  ArchiveEntry entry;
  bool more = directory.Next(entry);
  for (;;) {
    if (cancelled.load()) workers->StopFrom(0);
    // Hand out what there is room for, in order, each entry's folder first.
    while (more && !workers->Stopping() && workers->HasRoom()) {
      const RvString targetPath =
          workDirectory + RvString(entry.name, static_cast<int>(entry.nameLength));
      if (workers->MeetsInFlight(targetPath, skip)) break;
      {
        const ProfileSpan making(folders);
        MakeEntryFolder(targetPath, createdFolders, options.knownFolders);
      }
      filesInFlight.push_back(targetPath);
      const std::uint32_t index = workers->NextIndex();
      UnpackJob& job = workers->Slot(index);
      job.data = bytes + entry.dataOffset;
      job.compressedSize = entry.compressedSize;
      job.uncompressedSize = entry.uncompressedSize;
      job.index = index;
      job.path = targetPath;
      workers->Stage();
      more = directory.Next(entry);
      // The workers need not wait for the whole batch while folders are made.
      if (workers->Staged() >= kInFlightPerWorker) workers->HandOut();
    }
    workers->HandOut();
    if (!more && workers->InFlight() == 0) return;
    // Cancelled with nothing in flight: nothing will finish to report.
    if (workers->InFlight() == 0 && cancelled.load()) RaiseStopped();

    std::uint32_t finished = workers->FinishedInOrder();
    if (finished == 0) {
      WaitForWorkers(lastService);
      continue;
    }
    for (; finished > 0; --finished) {
      // Workers that keep finishing may leave this thread no wait for long:
      // the caller is serviced between reports too.
      ServiceCaller(lastService, false);
      UnpackJob* job = &workers->Oldest();
      if (job->failure) {
        // The first failure in order: later entries stop, and once nothing
        // is written any more it is raised as its worker raised it.
        workers->StopFrom(job->index + 1);
        workers->WaitUntilNoneWrites();
        fileBeingWritten = job->created ? job->path : RvString();
        std::exception_ptr failure = job->failure;
        job->failure = nullptr;
        std::rethrow_exception(failure);
      }
      if (fileWritten) fileWritten(job->path);
      filesInFlight.erase(filesInFlight.begin());
      workers->Reported();
    }
  }
}

void ArchiveExtractor::ExtractArchive(const char* archiveName, const RvString& workDirectory,
                                      CreatedFolderList& createdFolders,
                                      const ArchiveFileWritten& fileWritten) {
  const void* archive = nullptr;
  std::uint32_t size = 0;
  if (!FindArchiveResource(options.module, archiveName, &archive, &size)) return;
  ExtractArchiveData(archive, size, archiveName, workDirectory, createdFolders, fileWritten);
}

void ArchiveExtractor::ExtractArchiveData(const void* archive, std::uint32_t size,
                                          const char* archiveName, const RvString& workDirectory,
                                          CreatedFolderList& createdFolders,
                                          const ArchiveFileWritten& fileWritten) {
  const OnThisThread onThisThread(*this);
  fileBeingWritten.Empty();
  filesInFlight.clear();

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
      if (std::memchr(entry.name, '!', entry.nameLength) != nullptr) {
        RefuseArchive(archiveName, directory.GetIndex() - 1, ArchiveExclamationReason);
      }
    }
  }

  // Workers get full paths only: the folder walk on this thread changes the
  // current directory while they write.
  if (options.workers > 0 && entryCount > 0 && IsFullPath(workDirectory)) {
    if (pool.load() == nullptr) {
      const unsigned count = options.workers > ArchiveMaxWorkers ? ArchiveMaxWorkers : options.workers;
      pool.store(new Pool(count, options.entryStarted, options.profile));
    }
    ExtractOnWorkers(bytes, size, workDirectory, createdFolders, fileWritten);
    return;
  }

  const EntryWork work =
      WorkOnExtractingThread(options, cancelled, &fileOnThisThread, &fileBeingWritten);
  RvArchiveDirectory directory(archive, size);
  directory.Begin();
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    if (cancelled.load()) RaiseStopped();
    const RvString name(entry.name, static_cast<int>(entry.nameLength));
    const RvString targetPath = workDirectory + name;
    MakeEntryFolder(targetPath, createdFolders, options.knownFolders);
    filesInFlight.push_back(targetPath);
    WriteEntryFile(bytes + entry.dataOffset, entry.compressedSize, entry.uncompressedSize,
                   targetPath, work);
    if (fileWritten) fileWritten(targetPath);
    filesInFlight.clear();
  }
}

void ArchiveExtractor::ExtractEntry(const void* data, std::uint32_t compressedSize,
                                    std::uint32_t uncompressedSize, const RvString& targetPath,
                                    CreatedFolderList& createdFolders) {
  const OnThisThread onThisThread(*this);
  fileBeingWritten.Empty();
  if (targetPath.GetLength() > ArchiveMaxTargetPath) {
    throw RvStreamException(ArchiveCodeRefused, static_cast<const char*>(targetPath));
  }
  if (cancelled.load()) RaiseStopped();
  MakeEntryFolder(targetPath, createdFolders, nullptr);
  const EntryWork work =
      WorkOnExtractingThread(options, cancelled, &fileOnThisThread, &fileBeingWritten);
  WriteEntryFile(data, compressedSize, uncompressedSize, targetPath, work);
}
