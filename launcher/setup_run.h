// Preparing the setup and handing off: the part of the run between the free
// space check and the final wait. It names the cleanup script and the work
// folder, writes the script while it unpacks the six archives, and starts the
// setup front end.
//
// When preparing fails (a file or stream failure in either form of
// RvStreamException, any other exception such as std::bad_alloc, no free
// name for the script or the work folder), and when the front end cannot be
// started, the run is undone: the script is closed, every file unpacked so
// far (the one being written included) is deleted, the recorded folders are
// removed newest first, the script is deleted, and the user is told in a
// message why setup could not go on. The temporary folder then holds what
// it held before the run. No exception leaves PrepareAndHandOff.
#ifndef VARDECK_LAUNCHER_SETUP_RUN_H
#define VARDECK_LAUNCHER_SETUP_RUN_H

#include <cstdint>
#include <functional>

#include "folders/folders.h"
#include "string/rv_string.h"
#include "ui/messages.h"

// The archives that the launcher unpacks, in their order (UnpackedArchiveNames),
// and the name patterns under the temporary folder (ScriptNamePattern,
// WorkFolderNamePattern) are facts of the payload layout.
#include "archive/payload_layout.h"

// Why preparing failed, as the message to the user tells it (the values are
// the ids of GetPrepareFailureText).
enum class PrepareFailure : std::int32_t {
  DiskFull = PrepareFailureDiskFull,              // the temporary folder's drive ran full
  FileNotWritten = PrepareFailureFileNotWritten,  // a file could not be created or
                                                  // written, or no free name was found
  DamagedSetupFile = PrepareFailureDamaged,       // an archive or an entry is damaged
  FrontEndNotStarted = PrepareFailureFrontEndNotStarted,  // the front end could not be started
  OutOfMemory = PrepareFailureOutOfMemory,        // memory ran out
};

// Style of the failure message box: an OK button only, kept above all other
// windows, no icon (as the insufficient-space message).
constexpr unsigned PrepareFailedMessageStyle = 0x40000;

// Classifies an RvStreamException code. driveFull tells whether the volume
// of the run's folder had (almost) no free space left when the failure came;
// a write failure on a full drive is a lack of space. The zlib layer's
// InflateCodeNoBuffer and InflateCodeInitFailed (zlib's initialisation,
// which reads no data and fails only when it gets no memory) are a lack of
// memory; InflateCodeEndFailed, InflateCodeOutOfOrder and the archive's own
// codes are a damaged setup file.
PrepareFailure ClassifyStreamFailure(std::int32_t code, bool driveFull);

// The file or folder that the failure message names when preparing failed:
// the exception's text for FileCodeOpenFailed (the file that could not be
// created);
// otherwise the entry file being written, when there is one; otherwise the
// cleanup script, once it exists (it is written between the entries);
// otherwise the temporary folder (no name could be created in it).
// exceptionText may be null.
RvString FailedName(std::int32_t code, const char* exceptionText, const RvString& fileBeingWritten,
                    const RvString& scriptPath, const char* temporaryFolder);

// What one exclusive creation of a name came to.
enum class Creation {
  Created,    // this call created it: the name is ours
  NameTaken,  // the name exists (or cannot be told free): try the next one
  Failed,     // it cannot be created as it must be (for one, not with its
              // protected descriptor): the run must not go on
};

// How many names NameAndCreateExclusive tries to create before it gives up.
constexpr int ExclusiveNameAttempts = 1000;

// Names a file or folder (pattern as MakeUniqueName takes it, tested through
// ops) and creates it at once with createExclusive, which must report
// NameTaken when the name exists. A name that appears between the test and
// the creation is left to whoever made it, and the next free name is taken.
// Returns the created name, or an empty string when no name could be found
// and created or when a creation Failed (then at once).
RvString NameAndCreateExclusive(const RvString& pattern, FolderOperations& ops,
                                const std::function<Creation(const char*)>& createExclusive);

// Below this many free bytes after a write failure, the drive counts as full.
constexpr double FullDriveFreeBytes = 1048576.0;

#if defined(_WIN32)
#include "platform/rv_windows_types.h"

// How PrepareAndHandOff ended, and so how the run goes on.
enum class PrepareOutcome {
  HandedOff,  // the front end was started: the final wait follows, then
              // ExitNormal
  Abandoned,  // the user confirmed closing the splash, or the session ended,
              // while the archives were unpacked: the run was undone without
              // a message, and the process ends at once with ExitNormal
  Failed,     // the run was undone and the user told: ExitPrepareFailed
};

// Runs the preparation and the hand-off. base is the folder the run's
// files go in (ending in a backslash, on a lettered drive): the system's
// temporary folder when elevated, where a run folder of its own is created
// first (run_folder.h) and the launcher's file copied into it, else the
// user's temporary folder. commandTail is the launcher's own command-line
// tail. Raises nothing.
// While it unpacks on workers (ArchiveWorkersFor in archive/rv_archive.h
// decides whether it does) it services the splash whenever messages arrive
// and at least every ArchiveWaitServiceMs; a payload small enough for the
// one-thread path is unpacked without servicing it, in a few tens of
// milliseconds. While it copies the launcher's file it services the splash
// between pieces. When the user answers Yes to the splash's close question
// then, the run is undone as after a failure, without a message
// (Abandoned); when the session ends then (WM_ENDSESSION), the run is
// undone inside the splash's handler and ends in the same way.
// releaseRunLock is called once the front end was started, or before the
// user is told of a failure: from then on another launcher may run.
PrepareOutcome PrepareAndHandOff(HINSTANCE module, const char* base, bool elevated,
                                 const char* commandTail, void (*releaseRunLock)());
#endif

#endif
