// Preparing the setup and handing off (Windows): steps from naming the
// cleanup script to the start of the setup front end, and the undoing of
// everything the run wrote when one of them fails.
#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "archive/rv_archive.h"
#include "folders/folders.h"
#include "launcher/cleanup_script.h"
#include "launcher/hand_off.h"
#include "launcher/hardening.h"
#include "launcher/run_constants.h"
#include "launcher/run_folder.h"
#include "launcher/setup_run.h"
#include "launcher/setup_run_seams.h"
#include "launcher/temporary_folder.h"
#include "platform/clock.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "stream/rv_stream.h"
#include "ui/message_loop.h"
#include "ui/messages.h"
#include "ui/splash.h"

namespace {

// The user answered Yes to the splash's close question while the archives
// were being unpacked: the run is undone and the process ends.
struct RunAbandoned {};

// What the run has put on disk so far, in the order in which it was
// created: the undo walks it back, and the script's closing lines come
// from it. Each step appends what it creates in the very step that creates
// it (the list's room is made before the first step, so that an append
// never fails).
struct RunRecord {
  enum class Kind {
    RunFolder,     // the run folder (ending in a backslash)
    ParkingName,   // the parking name beside it
    Record,        // the run folder's record
    FrontEndTemp,  // the front end's temporary folder
    ResourceCopy,  // the launcher's copy, once begun
    Script,        // the cleanup script
  };
  struct Item {
    Kind kind;
    RvString path;
  };
  std::vector<Item> created;
  // Then the unpacking's own part, which the extractor fills: the work
  // folder and every folder the run created below it, newest first, and
  // every file unpacked completely. The entry files created and not yet
  // reported are the extractor's record (ArchiveExtractor::FileBeingWritten
  // and FilesInFlight).
  CreatedFolderList folders;
  std::vector<RvString> files;
  bool undone = false;  // UndoRun has run

  void Add(Kind kind, const RvString& path) { created.push_back({kind, path}); }
  // The path of what was created as kind, or an empty string.
  RvString PathOf(Kind kind) const {
    for (const Item& item : created) {
      if (item.kind == kind) return item.path;
    }
    return RvString();
  }
};

// What a failed exclusive creation means for the search for a name: a name
// that exists (or is in the middle of being deleted, or held open) is
// someone else's, so the next one is tried; anything else ends the run.
Creation CreationFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return Creation::NameTaken;
    default:
      return Creation::Failed;
  }
}

bool DriveIsFull(const char* folder) { return FreeDiskSpace(folder) < FullDriveFreeBytes; }

// name: the file or folder that could not be written (see FailedName), or
// empty.
void TellPrepareFailure(PrepareFailure reason, const char* name = "") {
  // Closing the splash while the message is open ends with the failure's code.
  SetCloseExitCode(ExitPrepareFailed);
  ShowMessageBox(FormatPrepareFailure(static_cast<std::int32_t>(reason), name),
                 GetLocalizedText(MessageTitle), PrepareFailedMessageStyle);
}

// The worker policy: ArchiveWorkersFor (archive/rv_archive.h), overridden
// by VARDECK_UNPACK_WORKERS for comparing counts on the same executable.
unsigned UnpackWorkerCount(HINSTANCE module) {
  char value[8];
  const DWORD length = GetEnvironmentVariableA("VARDECK_UNPACK_WORKERS", value, sizeof value);
  if (length == 1 && value[0] >= '0' && value[0] <= '8') {
    return static_cast<unsigned>(value[0] - '0');
  }
  return ArchiveWorkersFor(MeasureArchives(module, UnpackedArchiveNames, UnpackedArchiveCount),
                           ArchiveDefaultWorkers());
}

// How the run unpacks: on workers, from the launcher's own resources, each
// folder made once (knownFolders), and while it waits for the workers every
// pending message is dispatched as soon as messages arrive (and at least
// every ArchiveWaitServiceMs), so that the splash repaints, answers messages
// sent to it, and the platform never takes the launcher for hung. A Yes to
// the close question meanwhile (CloseConfirmedToRun) raises RunAbandoned,
// which stops the workers and leaves the extraction like a failure; so does
// the end of the session, after its handler has undone the run.
ArchiveExtractorOptions RunExtractorOptions(HINSTANCE module, KnownFolders& knownFolders) {
  ArchiveExtractorOptions options;
  options.workers = UnpackWorkerCount(module);
  options.module = module;
  options.knownFolders = &knownFolders;
  options.entryStarted = SeamEntryStarted;
  options.whileWaiting = [] {
    PumpPendingMessages();
    if (CloseConfirmedToRun()) throw RunAbandoned{};
  };
  return options;
}

// The launcher's copy into the run folder, made on a thread of its own
// while the run goes on with its other steps and the unpacking: reading,
// checking and writing the whole file (the payload is in it) costs a few
// milliseconds for the demo and tens for a large payload, time that the
// unpacking no longer waits for. The run waits for the copy before it
// finishes the script (Finish, with the splash serviced); an undo stops it
// at its next piece and waits for the thread first (Stop). The copy's
// handle is the thread's own, closed once the thread has ended: until then
// the copy cannot be deleted (it does not share deletion).
class LauncherCopy {
 public:
  LauncherCopy() = default;
  ~LauncherCopy() { Stop(); }
  LauncherCopy(const LauncherCopy&) = delete;
  LauncherCopy& operator=(const LauncherCopy&) = delete;

  // Starts copying executablePath to copyPath. False when no thread could
  // be started: nothing has been done, and the caller copies on its own
  // thread.
  bool Start(HMODULE module, const char* executablePath, const RvString& copyPath) {
    if (SeamCopyThreadRefused()) return false;
    this->module = module;
    this->executablePath = executablePath;
    this->copyPath = copyPath;
    thread = ScopedHandle(
        CreateThread(nullptr, kCopyStackReserve, Main, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    return thread.IsValid();
  }

  bool Started() const { return thread.IsValid(); }

  // Waits for the copy's end, the splash serviced meanwhile; raises
  // RunAbandoned when the close is confirmed (or the session ends) while it
  // waits. True when the copy is complete and closed; else error tells why,
  // as CopyLauncherFile does.
  bool Finish(DWORD& error) {
    for (;;) {
      // An undo from a message handled meanwhile (the session's end) has
      // stopped the copy already.
      if (!thread.IsValid()) {
        error = ERROR_CANCELLED;
        return false;
      }
      HANDLE handle = thread.Get();
      const DWORD woken = MsgWaitForMultipleObjectsEx(1, &handle, ArchiveWaitServiceMs,
                                                      QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) {
        WaitForSingleObject(handle, INFINITE);
        break;
      }
      PumpPendingMessages();
      if (CloseConfirmedToRun()) throw RunAbandoned{};
    }
    thread.Close();
    file.Close();
    error = this->error;
    return copied;
  }

  // Stops the copy at its next piece and waits for the thread's end;
  // idempotent. What the copy wrote stays for the caller to undo.
  void Stop() {
    if (!thread.IsValid()) return;
    stopping.store(true);
    WaitForSingleObject(thread.Get(), INFINITE);
    thread.Close();
    file.Close();
  }

 private:
  // The copy needs little stack: reserving less than the executable's
  // default keeps the run's memory where it was.
  static constexpr SIZE_T kCopyStackReserve = 256 * 1024;

  // Raised between two pieces once Stop has been called.
  struct Stopped {};

  static void BetweenPieces(void* context) {
    LauncherCopy& self = *static_cast<LauncherCopy*>(context);
    SeamCopyPiece(self.piece++);
    if (self.stopping.load()) throw Stopped{};
  }

  static DWORD WINAPI Main(void* context) {
    LauncherCopy& self = *static_cast<LauncherCopy*>(context);
    try {
      self.copied = CopyLauncherFile(self.module, self.executablePath, self.copyPath,
                                     self.file, BetweenPieces, &self, self.error);
    } catch (const Stopped&) {
      self.error = ERROR_CANCELLED;
    } catch (const std::bad_alloc&) {
      self.error = ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
      self.error = ERROR_GEN_FAILURE;
    }
    return 0;
  }

  HMODULE module = nullptr;
  RvString executablePath;
  RvString copyPath;
  ScopedHandle file;  // the copy while the thread writes it
  std::atomic<bool> stopping{false};
  unsigned piece = 0;
  // Written by the thread, read after its end.
  bool copied = false;
  DWORD error = ERROR_SUCCESS;
  ScopedHandle thread;
};

// Everything the run holds while it prepares.
struct Run {
  explicit Run(HINSTANCE module) : extractor(RunExtractorOptions(module, knownFolders)) {}
  bool elevated = false;
  RunRecord record;
  CleanupScript script;
  // The handle that holds the work folder in place, from its creation until
  // the front end is started: while it is open, the folder cannot be
  // renamed, moved or deleted (it does not share deletion).
  ScopedHandle workFolder;
  // The launcher's copy while it is written on the launcher's thread (when
  // no thread of its own could be started), and the thread that writes it.
  ScopedHandle copyFile;
  LauncherCopy copy;
  RvString workDirectory;  // ends in a backslash
  RvString resourceFile;   // what the front end gets as ResourceFile
  // The folder the run's names are found in: the run folder when elevated,
  // else the temporary folder (ending in a backslash).
  RvString home;
  // When a step fails without raising: why, and the file or folder that the
  // message names (the temporary folder, or the run folder once it exists,
  // unless a step names another).
  PrepareFailure reason = PrepareFailure::FileNotWritten;
  RvString failedName;
  // Every folder below the work folder is made once: the work folder is
  // held, so what the run has made or found there stays.
  KnownFolders knownFolders;
  ArchiveExtractor extractor;  // after knownFolders, which it borrows
};

// Takes away what the run put on disk, walking its record back: the
// unpacked files, the folders newest first (each is empty by then), then
// what the run created before them, newest first. The copy's thread is
// stopped, and the handles that hold the work folder and the copy are
// closed, first. Failures are ignored:
// each step removes what it can. It runs once: a second call does nothing.
// The extractor has stopped by then (every file in flight is closed); its
// record is read, not changed.
void UndoRun(Run& run) {
  RunRecord& record = run.record;
  run.copy.Stop();
  run.workFolder.Close();
  run.copyFile.Close();
  if (record.undone) return;
  record.undone = true;
  try {
    run.script.Close();
  } catch (RvStreamException* failure) {
    delete failure;
  }
  for (const RvString& file : record.files) DeleteFileA(file);
  if (!run.extractor.FileBeingWritten().IsEmpty()) DeleteFileA(run.extractor.FileBeingWritten());
  for (const RvString& file : run.extractor.FilesInFlight()) DeleteFileA(file);
  for (const RvString& folder : record.folders) RemoveDirectoryA(folder);
  for (auto item = record.created.rbegin(); item != record.created.rend(); ++item) {
    switch (item->kind) {
      case RunRecord::Kind::RunFolder:
      case RunRecord::Kind::FrontEndTemp:
        RemoveDirectoryA(item->path);
        break;
      default:
        DeleteFileA(item->path);
        break;
    }
  }
  record.folders.Clear();
  record.files.clear();
  record.created.clear();
}

// Undoes the run from inside the splash's WM_ENDSESSION handler, which runs
// while the archives are unpacked (inside the extractor's wait, on the
// extracting thread): the extraction is cancelled first, which returns once
// every worker has stopped and closed its file, so that every file in
// flight can be deleted. The undo runs here because the platform may end
// the process as soon as the handler returns; the run's own undo after the
// extraction has left then does nothing. The splash then confirms the
// close, so that the run is stopped at once as after a Yes to the close
// question.
void UndoRunAtSessionEnd(void* context) {
  Run& run = *static_cast<Run*>(context);
  SeamSessionEnding();
  run.extractor.Cancel();
  UndoRun(run);
}

// For its lifetime, the splash's close question and the end of the session
// stop the run instead of ending the process at once: a Yes confirms the
// close for the run (AnswerCloseToRun), and the session's end undoes the run
// (UndoRunAtSessionEnd). The run looks at the confirmation between the
// pieces of the launcher's copy and while it waits for the workers (see
// RunExtractorOptions). Set for the whole preparation.
class SplashCloseStopsRun {
 public:
  explicit SplashCloseStopsRun(Run& run) {
    AnswerCloseToRun(true);
    SetSessionEndHandler(UndoRunAtSessionEnd, &run);
  }
  ~SplashCloseStopsRun() {
    SetSessionEndHandler(nullptr, nullptr);
    AnswerCloseToRun(false);
  }
  SplashCloseStopsRun(const SplashCloseStopsRun&) = delete;
  SplashCloseStopsRun& operator=(const SplashCloseStopsRun&) = delete;
};

// Services the splash between two pieces of the launcher's copy; context
// counts the pieces. A Yes to the close question meanwhile, or the end of
// the session (whose handler has undone the run), abandons the run.
void ServiceSplashBetweenPieces(void* context) {
  unsigned& piece = *static_cast<unsigned*>(context);
  SeamCopyPiece(piece++);
  PumpPendingMessages();
  if (CloseConfirmedToRun()) throw RunAbandoned{};
}

// The sweep of earlier runs' folders works at most SweepBudgetMs per
// start, so that a start after a killed run of many files (20,000 take
// about 17 s under Wine) is not held up by it: what is left, its record
// last, goes with the next starts.
constexpr std::uint32_t SweepBudgetMs = 2000;
constexpr DWORD SweepServiceMs = 10;

// The budget is spent: the sweep stops where it is.
struct SweepBudgetSpent {};

struct SweepService {
  unsigned entry = 0;  // entries so far
  DWORD started = 0;
  DWORD serviced = 0;  // the last time the splash was serviced
  std::uint32_t budgetMs = SweepBudgetMs;
};

// Services the splash while the sweep removes the run folders of earlier
// runs, at most every SweepServiceMs, and ends the sweep once its budget
// is spent. A Yes to the close question meanwhile, or the end of the
// session (whose handler has undone the run), abandons the run, and the
// sweep stops where it is: what it left goes with a later run.
void ServiceSplashDuringSweep(void* context) {
  SweepService& service = *static_cast<SweepService*>(context);
  SeamSweepEntry(service.entry++);
  const DWORD now = GetTickCount();
  if (service.entry == 1 || now - service.serviced >= SweepServiceMs) {
    service.serviced = now;
    PumpPendingMessages();
    if (CloseConfirmedToRun()) throw RunAbandoned{};
  }
  if (now - service.started >= service.budgetMs) throw SweepBudgetSpent{};
}

// Why copying the launcher's file failed, from the platform's error.
PrepareFailure CopyFailure(DWORD error, const char* folder) {
  switch (error) {
    case ERROR_FILE_INVALID:  // not the image the process runs
      return PrepareFailure::DamagedSetupFile;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return PrepareFailure::OutOfMemory;
    default:
      return DriveIsFull(folder) ? PrepareFailure::DiskFull : PrepareFailure::FileNotWritten;
  }
}

// Creates the run folder under base (a fresh random name each time one
// exists) and, beside it, its parking name (ScriptParkingName): a file with
// the protected descriptor that the cleanup script moves itself to at its
// end, created before the run folder's name is ever handed out, so that no
// name the script touches outside the run folder is anybody else's. Both
// are recorded in record as they are created. Returns false when none
// could be created as they must be.
bool CreateRunFolder(const char* base, RunRecord& record) {
  for (int attempt = 0; attempt < RunFolderAttempts; ++attempt) {
    std::uint8_t random[RunFolderRandomBytes];
    if (!SystemRandomBytes(random, sizeof random)) return false;
    const RvString path = RvString(base) + RunFolderName(random);
    SeamBeforeRunFolderCreated(path);
    if (SeamProtectionRefused(SeamTarget::RunFolder)) return false;
    if (!CreateRunFolderExclusive(path)) {
      if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
      continue;
    }
    record.Add(RunRecord::Kind::RunFolder, path + '\\');
    const RvString parked = ScriptParkingName(path);
    ScopedHandle parking = CreateFileExclusive(parked, true);
    if (!parking.IsValid()) {
      // Someone else's name: this run folder is given up for another.
      const DWORD error = GetLastError();
      RemoveDirectoryA(path);
      record.created.pop_back();
      if (CreationFailure(error) != Creation::NameTaken) return false;
      continue;
    }
    record.Add(RunRecord::Kind::ParkingName, parked);
    return parking.Close();
  }
  return false;
}

// The steps of preparing. Each records what it creates in the step that
// creates it (run.record), so that nothing can be left unrecorded, and so
// not undone, when memory runs out; each returns false (with run.reason and
// run.failedName set) when it fails without raising, and raises what its
// calls raise.

bool CopyMade(Run& run, bool copied, DWORD error);

// When elevated: creates the run folder under base and begins the
// launcher's copy into it; the run's names are then found there. Otherwise
// the names are found in base itself.
bool MakeRunFolder(HINSTANCE module, const char* base, const char* executablePath, Run& run) {
  run.resourceFile = executablePath;
  run.home = base;
  if (!run.elevated) return true;
  if (!CreateRunFolder(base, run.record)) return false;
  run.home = run.record.PathOf(RunRecord::Kind::RunFolder);
  run.failedName = run.home;
  // The record that tells a later run whether this folder is still used:
  // the first thing in the folder (recorded before it is made: nobody but
  // this run can create in the new folder, so the name is this run's).
  run.record.Add(RunRecord::Kind::Record, run.home + RunRecordName);
  if (!CreateRunRecord(run.home)) return false;
  // Run folders of earlier runs that no run can use any longer go now,
  // the splash serviced meanwhile.
  SweepService service;
  service.started = GetTickCount();
  service.budgetMs = SeamSweepBudgetMs(SweepBudgetMs);
  SweepHooks hooks;
  hooks.between = ServiceSplashDuringSweep;
  hooks.context = &service;
  try {
    SweepDeadRunFolders(base, run.home, hooks);
  } catch (const SweepBudgetSpent&) {
    // The rest waits for the next start.
  }
  // The front end's own temporary folder, created by this call or not at
  // all (it inherits the run folder's descriptor).
  const RvString frontEndTemp = run.home + FrontEndTemporaryFolderName;
  if (!CreateDirectoryA(frontEndTemp, nullptr)) return false;
  run.record.Add(RunRecord::Kind::FrontEndTemp, frontEndTemp);
  const RvString copy = run.home + ResourceCopyName;
  run.record.Add(RunRecord::Kind::ResourceCopy, copy);
  // The copy goes on beside the next steps; FinishLauncherCopy waits for
  // it. Without a thread of its own it is made here, the splash serviced
  // between the pieces: it repaints, and the end of the session or a Yes
  // to the close question undoes the copy too.
  if (run.copy.Start(module, executablePath, copy)) return true;
  DWORD error = ERROR_SUCCESS;
  unsigned piece = 0;
  const bool copied = CopyLauncherFile(module, executablePath, copy, run.copyFile,
                                       ServiceSplashBetweenPieces, &piece, error);
  return CopyMade(run, copied, error);
}

// The run's part once the copy has ended: the front end gets the copy, or
// the run fails with the copy's reason.
bool CopyMade(Run& run, bool copied, DWORD error) {
  const RvString copy = run.record.PathOf(RunRecord::Kind::ResourceCopy);
  if (!copied) {
    run.reason = CopyFailure(error, run.home);
    run.failedName = run.reason == PrepareFailure::FileNotWritten ? copy : run.home;
    return false;
  }
  run.resourceFile = copy;
  return true;
}

// Waits for the copy that MakeRunFolder started, if any.
bool FinishLauncherCopy(Run& run) {
  if (!run.copy.Started()) return true;
  DWORD error = ERROR_SUCCESS;
  const bool copied = run.copy.Finish(error);
  return CopyMade(run, copied, error);
}

// The folder the names are found in, as a name pattern: its own percent
// signs doubled, so that only "%d" is replaced.
RvString HomeLiteral(const Run& run) { return DoublePercentSigns(run.home); }

// The script is named and created at once, in one call that fails when the
// name exists: a file that someone planted under the name in the meantime
// stays theirs and untouched, and the next name is taken. When elevated,
// the script is created with its protected descriptor, so that nobody can
// open it before it is protected.
bool CreateScript(Run& run) {
  const RvString scriptPath = NameAndCreateExclusive(
      HomeLiteral(run) + ScriptNamePattern, PlatformFolderOperations(), [&run](const char* path) {
        SeamBeforeScriptCreated(path);
        if (run.elevated && SeamProtectionRefused(SeamTarget::Script)) return Creation::Failed;
        ScopedHandle file = CreateFileExclusive(path, run.elevated);
        if (!file.IsValid()) return CreationFailure(GetLastError());
        try {
          run.record.Add(RunRecord::Kind::Script, RvString(path));
        } catch (...) {
          file.Close();
          DeleteFileA(path);
          throw;
        }
        // Handed over: should the script fail to take it (no memory), the
        // handle is closed on the way out and the undo deletes the file.
        run.script.Adopt(std::move(file), path);
        return Creation::Created;
      });
  return !scriptPath.IsEmpty();
}

// The work folder is created as soon as it is named in the same way, with
// its protected descriptor when elevated, and held from that very call on:
// nobody can rename it and put a folder of their own under its name while
// the launcher unpacks into it and starts the front end from it.
bool CreateWorkFolder(Run& run) {
  const RvString workFolder = NameAndCreateExclusive(
      HomeLiteral(run) + WorkFolderNamePattern, PlatformFolderOperations(), [&run](const char* path) {
        if (run.elevated && SeamProtectionRefused(SeamTarget::WorkFolder)) {
          return Creation::Failed;
        }
        ScopedHandle folder = CreateAndHoldFolderExclusive(path, run.elevated);
        if (!folder.IsValid()) return CreationFailure(GetLastError());
        run.workFolder = std::move(folder);
        try {
          run.record.folders.AddFront(RvString(path));
        } catch (...) {
          run.workFolder.Close();
          RemoveDirectoryA(path);
          throw;
        }
        return Creation::Created;
      });
  if (workFolder.IsEmpty()) return false;
  run.workDirectory = workFolder + '\\';
  // Every folder below the work folder is made once: the work folder is
  // held, so what the run has made or found there stays.
  run.knownFolders.Add(workFolder);
  return true;
}

// Writes the script's head, then unpacks the archives in their order, each
// file's line written once it is complete.
void UnpackArchives(Run& run) {
  run.script.WriteHead(run.workDirectory);
  for (const char* archive : UnpackedArchiveNames) {
    run.extractor.ExtractArchive(archive, run.workDirectory, run.record.folders,
                                 [&run](const RvString& targetPath) {
                                   run.record.files.push_back(targetPath);
                                   SeamFileUnpacked(targetPath);
                                   run.script.WriteFileLine(targetPath);
                                 });
  }
  run.extractor.EndWorkers();
}

// The folder lines and the closing lines, and the script is closed.
void FinishScript(Run& run) {
  run.script.WriteFolderLines(run.record.folders);
  if (run.elevated) {
    // What the run created in its folder before the script, newest first;
    // the record goes with the closing lines, after everything else, and
    // the folder and its parking name are theirs.
    std::vector<CleanupScript::RunFolderItem> items;
    for (auto item = run.record.created.rbegin(); item != run.record.created.rend(); ++item) {
      switch (item->kind) {
        case RunRecord::Kind::ResourceCopy:
          items.push_back({item->path, false});
          break;
        case RunRecord::Kind::FrontEndTemp:
          items.push_back({item->path, true});
          break;
        default:
          break;  // the script itself, the record, the folder, its parking name
      }
    }
    run.script.WriteRunFolderClosingLines(items, run.record.PathOf(RunRecord::Kind::RunFolder));
  } else {
    run.script.WriteClosingLine();
  }
  run.script.Close();
}

// Every step up to the hand-off, in order. Whatever the steps created is in
// run.record, so that the caller can undo it.
bool Prepare(HINSTANCE module, const char* base, const char* executablePath, Run& run) {
  // From here on the splash is serviced while the launcher's file is
  // copied and while the archives are unpacked, and the session-end
  // handler undoes whatever the run has written by then.
  const SplashCloseStopsRun closeStopsRun(run);
  // Room for everything the run records before the unpacking, so that
  // recording it never fails once it has been created.
  run.record.created.reserve(8);
  if (!MakeRunFolder(module, base, executablePath, run)) return false;
  if (!CreateScript(run) || !CreateWorkFolder(run)) return false;
  UnpackArchives(run);
  if (!FinishLauncherCopy(run)) return false;
  FinishScript(run);
  return true;
}

}  // namespace

PrepareOutcome PrepareAndHandOff(HINSTANCE module, const char* base, bool elevated,
                                 const char* commandTail, void (*releaseRunLock)()) {
  Run run(module);
  run.elevated = elevated;
  run.failedName = base;  // no name could be created in it

  bool prepared = false;
  try {
    char executablePath[MAX_PATH];
    if (LauncherFilePath(module, executablePath)) {
      prepared = Prepare(module, base, executablePath, run);
    }
  } catch (const RunAbandoned&) {
    // As after a failure, but the user asked for it (or the session ended):
    // no message. The process ends, as a Yes to the close question ends it
    // anywhere else.
    UndoRun(run);
    return PrepareOutcome::Abandoned;
  } catch (RvStreamException* failure) {
    const std::int32_t code = failure->code;
    run.failedName = FailedName(code, failure->text, run.extractor.FileBeingWritten(),
                                run.record.PathOf(RunRecord::Kind::Script), run.failedName);
    delete failure;
    run.reason = ClassifyStreamFailure(code, DriveIsFull(base));
  } catch (RvStreamException& failure) {
    run.failedName = FailedName(failure.code, failure.text, run.extractor.FileBeingWritten(),
                                run.record.PathOf(RunRecord::Kind::Script), run.failedName);
    run.reason = ClassifyStreamFailure(failure.code, DriveIsFull(base));
  } catch (const std::bad_alloc&) {
    run.reason = PrepareFailure::OutOfMemory;
  } catch (...) {
    // Anything else leaves the run just as unfinished: undone like a file
    // that could not be written.
    run.reason = PrepareFailure::FileNotWritten;
  }
  if (!prepared) {
    UndoRun(run);
    releaseRunLock();
    TellPrepareFailure(run.reason, run.failedName);
    return PrepareOutcome::Failed;
  }

  // The front end is started by its full path with the work folder as its
  // start folder; the work folder is also made current, as the front end's
  // own start-up may expect. A failure of the latter is ignored.
  SetCurrentDirectoryA(run.workDirectory);
  bool started = false;
  try {
    // The hand-off is recorded before the start, and the front end after
    // it: a record with the one and without the other keeps the folder
    // from ever being taken for dead.
    const bool recorded =
        !run.elevated || AppendRunRecord(run.home, 'H', 0, 0);
    FrontEndProcess frontEnd;
    started = recorded && HandOffToFrontEnd(run.resourceFile, run.workDirectory,
                                            run.record.PathOf(RunRecord::Kind::Script), commandTail,
                                            run.record.PathOf(RunRecord::Kind::FrontEndTemp), &frontEnd);
    if (started && run.elevated && frontEnd.processId != 0) {
      AppendRunRecord(run.home, 'F', frontEnd.processId, frontEnd.startTime);
    }
  } catch (...) {
    started = false;  // the start request could not even be built
  }
  // The front end runs (or not): the folder is let go, so that the front
  // end's cleanup can remove it even while the launcher still waits.
  run.workFolder.Close();
  releaseRunLock();
  if (!started) {
    // Nothing runs that would clean up: take everything away again. The
    // current directory leaves the work folder first, so that it can go.
    SetCurrentDirectoryA(base);
    UndoRun(run);
    TellPrepareFailure(PrepareFailure::FrontEndNotStarted);
    return PrepareOutcome::Failed;
  }
  run.record.folders.Clear();
  return PrepareOutcome::HandedOff;
}
