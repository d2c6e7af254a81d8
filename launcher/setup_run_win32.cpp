// Preparing the setup and handing off (Windows): steps from naming the
// cleanup script to the start of the setup front end, and the undoing of
// everything the run wrote when one of them fails.
#include <cstdlib>
#include <vector>

#include "archive/rv_archive.h"
#include "launcher/cleanup_script.h"
#include "launcher/clock.h"
#include "launcher/hand_off.h"
#include "launcher/hardening.h"
#include "launcher/setup_run.h"
#include "launcher/spine.h"
#include "launcher/work_folder.h"
#include "platform/rv_windows.h"
#include "stream/rv_stream.h"
#include "ui/messages.h"
#include "ui/splash.h"

namespace {

// The user answered Yes to the splash's close question while the archives
// were being unpacked: the run is undone and the process ends.
struct RunAbandoned {};

// Keeps the splash answering while the archives are unpacked: between
// pieces, once SplashServiceIntervalMs have passed since the last service,
// every pending message is dispatched, so that the splash repaints, answers
// messages sent to it, and the platform never takes the launcher for hung.
// A Yes to the close question meanwhile (CloseConfirmed) raises
// RunAbandoned from between two pieces, which leaves the extraction like a
// failure. For the object's lifetime only.
class SplashService {
 public:
  SplashService() : last(MillisecondCounter()) {
    CloseAnswerToRun = 1;
    previous = SetArchiveBetweenPieces([this] { BetweenPieces(); });
  }
  ~SplashService() {
    SetArchiveBetweenPieces(previous);
    CloseAnswerToRun = 0;
  }
  SplashService(const SplashService&) = delete;
  SplashService& operator=(const SplashService&) = delete;

 private:
  void BetweenPieces() {
    if (MillisecondCounter() - last < SplashServiceIntervalMs) return;
    PumpPendingMessages();
    last = MillisecondCounter();
    if (CloseConfirmed) throw RunAbandoned{};
  }

  std::uint32_t last;
  ArchiveBetweenPieces previous;
};

// What the run has put on disk so far, so that a failure can take it away.
struct RunRecord {
  RvString scriptPath;            // the cleanup script, once it was created
  std::vector<RvString> files;    // every file unpacked completely
  RvString fileBeingWritten;      // the entry file created and not yet reported
  CreatedFolderList folders;      // every folder the run created, newest first
};

// The cleanup script is created in the user's temporary folder, which
// programs of the same user without administrator rights can write. When
// the launcher runs elevated, the script that the elevated front end runs
// later is made writable by administrators only, before anything is
// written into it. RvFile opens it for writing only, so the descriptor is set
// through a second handle that asks for nothing but WRITE_DAC (which the
// script's sharing does not forbid) and that must turn out to be the very
// file the first handle holds: a file swapped in under the name is refused.
void ProtectScript(const RvString& scriptPath, RvFile::Handle scriptHandle) {
  HANDLE held = reinterpret_cast<HANDLE>(scriptHandle);
  HANDLE dacl = CreateFileA(scriptPath, READ_CONTROL | WRITE_DAC,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (dacl == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (GetFileInformationByHandle(held, &a) && GetFileInformationByHandle(dacl, &b) &&
      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
      a.nFileIndexLow == b.nFileIndexLow) {
    ProtectFileForAdministrators(dacl);
  }
  CloseHandle(dacl);
}

// Takes away what the run put on disk: files first, then the folders newest
// first (each is empty by then), then the script. Failures are ignored: each
// step removes what it can.
void UndoRun(CleanupScript& script, RunRecord& record) {
  try {
    script.Close();
  } catch (RvStreamException* failure) {
    delete failure;
  }
  for (const RvString& file : record.files) DeleteFileA(file);
  if (!record.fileBeingWritten.IsEmpty()) DeleteFileA(record.fileBeingWritten);
  for (const RvString& folder : record.folders) RemoveDirectoryA(folder);
  if (!record.scriptPath.IsEmpty()) DeleteFileA(record.scriptPath);
  record.folders.Clear();
}

bool DriveIsFull(const char* drive) { return FreeDiskSpace(drive) < FullDriveFreeBytes; }

void TellPrepareFailure(PrepareFailure reason) {
  MessageBoxA(nullptr, GetPrepareFailureText(static_cast<std::int32_t>(reason)), GetLocalizedText(MessageTitle),
              PrepareFailedMessageStyle);
}

}  // namespace

int PrepareAndHandOff(HINSTANCE module, const char* temporaryFolder, const char* drive,
                      const char* commandTail) {
  RunRecord record;
  CleanupScript script;
  const bool elevated = IsProcessElevated();
  RvString workDirectory;

  // Set when preparing fails; the run is then undone below, outside the
  // handler, and the user told why.
  bool failed = false;
  PrepareFailure reason = PrepareFailure::FileNotWritten;
  try {
    // Names: the script's first, then the work folder's. The temporary
    // folder's own percent signs are doubled so that only "%d" is replaced.
    const RvString folderLiteral = DoublePercentSigns(temporaryFolder);
    record.scriptPath = MakeUniqueName(folderLiteral + ScriptNamePattern);
    if (record.scriptPath.IsEmpty()) {
      TellPrepareFailure(PrepareFailure::FileNotWritten);
      return ExitPrepareFailed;
    }

    // The work folder is created as soon as it is named, in one call that
    // fails when the name exists, so that nobody can prepare it for us.
    const RvString workFolder = NameAndCreateWorkFolder(
        folderLiteral + WorkFolderNamePattern, PlatformFolderOperations(),
        [elevated](const char* path) {
          return elevated ? CreateProtectedFolderExclusive(path) : CreateFolderExclusive(path) == 0;
        });
    if (workFolder.IsEmpty()) {
      record.scriptPath = RvString();  // not created yet
      TellPrepareFailure(PrepareFailure::FileNotWritten);
      return ExitPrepareFailed;
    }
    record.folders.AddFront(workFolder);
    workDirectory = workFolder + '\\';

    // The script is created now; until it exists, scriptPath names nothing
    // of ours, so a failure to create it must not delete a stranger's file.
    const RvString scriptPath = record.scriptPath;
    record.scriptPath = RvString();
    script.Open(scriptPath);
    record.scriptPath = scriptPath;
    if (elevated) ProtectScript(scriptPath, script.GetFileHandle());
    script.WriteHead(workDirectory);

    SetArchiveModule(module);
    {
      const SplashService service;
      for (const char* archive : UnpackedArchiveNames) {
        ExtractArchive(
            archive, workDirectory, record.folders,
            [&](const RvString& targetPath) {
              record.files.push_back(targetPath);
              record.fileBeingWritten = RvString();
              script.WriteFileLine(targetPath);
            },
            &record.fileBeingWritten);
      }
    }

    script.WriteFolderLines(record.folders);
    script.WriteClosingLine();
    script.Close();
  } catch (const RunAbandoned&) {
    // As after a failure, but the user asked for it: no message. The
    // process ends as a Yes to the close question ends it anywhere else.
    UndoRun(script, record);
    std::exit(ExitNormal);
  } catch (RvStreamException* failure) {
    const std::int32_t code = failure->code;
    delete failure;
    failed = true;
    reason = ClassifyStreamFailure(code, DriveIsFull(drive));
  } catch (RvStreamException& failure) {
    failed = true;
    reason = ClassifyStreamFailure(failure.code, DriveIsFull(drive));
  } catch (...) {
    // Anything else (memory running out, above all) leaves the run just as
    // unfinished: undone like a file that could not be written.
    failed = true;
    reason = PrepareFailure::FileNotWritten;
  }
  if (failed) {
    UndoRun(script, record);
    TellPrepareFailure(reason);
    return ExitPrepareFailed;
  }

  // The front end is started by its full path with the work folder as its
  // start folder; the work folder is also made current, as the front end's
  // own start-up may expect. A failure of the latter is ignored.
  SetCurrentDirectoryA(workDirectory);
  bool started = false;
  try {
    started = HandOffToFrontEnd(module, workDirectory, record.scriptPath, commandTail);
  } catch (...) {
    started = false;  // the start request could not even be built
  }
  if (!started) {
    // Nothing runs that would clean up: take everything away again. The
    // current directory leaves the work folder first, so that it can go.
    SetCurrentDirectoryA(temporaryFolder);
    UndoRun(script, record);
    TellPrepareFailure(PrepareFailure::FrontEndNotStarted);
    return ExitPrepareFailed;
  }
  record.folders.Clear();
  return ExitNormal;
}
