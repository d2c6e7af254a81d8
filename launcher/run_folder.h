// The run's own folder when the launcher runs elevated.
//
// The user's temporary folder belongs to the user: every program of theirs
// may rename anything in it and put something of its own in its place,
// whatever that item's own descriptor says. What the elevated front end
// later runs or reads from there (the cleanup script, the work folder, the
// launcher's own file in the download folder) could so be swapped after the
// launcher has exited. An elevated run therefore keeps everything in one
// folder of its own under the system's temporary folder (the Temp folder of
// the Windows folder, which users may create in but not list, rename in or
// delete from), owned by Administrators with a protected descriptor that
// lets in Administrators and SYSTEM only (hardening.h, kRunFolderSddl):
//
//   <Windows folder>\Temp\VDK<32 hex digits>\     the run folder
//       run.txt                                   the run's record (below)
//       Temp\                                     the front end's TEMP
//       VardeckSetup.exe                          the resource copy, the
//                                                 front end's ResourceFile
//       0.bat                                     the cleanup script
//       VDKSetup0\                                the work folder
//   <Windows folder>\Temp\VDK<the same digits>.bat
//                                                 its parking name
//
// Its name is drawn from the system's cryptographic random generator
// (SystemRandomBytes), so nobody can create it first on purpose; it is
// created in one call that fails when the name exists
// (CreateRunFolderExclusive), and a name that exists is never used.
// A run that is not elevated keeps the cleanup script and the work folder
// directly in the user's temporary folder and names the launcher's own file
// as ResourceFile.
#ifndef VARDECK_LAUNCHER_RUN_FOLDER_H
#define VARDECK_LAUNCHER_RUN_FOLDER_H

#include <cstddef>
#include <cstdint>

#include <vector>

#include "string/rv_string.h"

#if defined(_WIN32)

#include "platform/scoped_handle.h"
#endif

// Random bytes in a run folder's name.
constexpr std::size_t RunFolderRandomBytes = 16;

// How many random names are tried while each one exists.
constexpr int RunFolderAttempts = 16;

// The run folder's name (no path, no backslash): "VDK" followed by the
// bytes as 32 lower-case hexadecimal digits.
RvString RunFolderName(const std::uint8_t (&random)[RunFolderRandomBytes]);

// The name of the folder in the run folder that the front end gets as its
// TEMP and TMP: whatever the elevated front end and its children write to
// "temp" stays in the protected run folder, out of the user's reach, and
// the cleanup removes it.
extern const char FrontEndTemporaryFolderName[];

// The record of a run folder: which processes may still use it. The file
// RunRecordName in the run folder holds one line per event, each
// "<kind> <process id> <start time>" and CR LF (decimal id, the start time
// as 16 lower-case hexadecimal digits, the process's creation time as the
// platform gives it):
//   L  the launcher, written when the run folder is created
//   H  the hand-off begins (id and time 0), written before the front end is
//      started
//   F  the front end, written once it was started
// It is the first thing the run creates in its folder and the last thing
// that goes: the cleanup script deletes it in its closing line, right
// before the folder itself, and the sweep after everything else. A later
// elevated run judges a run folder of an earlier one by it
// (JudgeRunFolder).
extern const char RunRecordName[];

struct RunRecordEntry {
  char kind = 0;  // 'L', 'H' or 'F'
  std::uint32_t processId = 0;
  std::uint64_t startTime = 0;
};

// One line of the record, with its CR LF.
RvString RunRecordLine(char kind, std::uint32_t processId, std::uint64_t startTime);

// Reads a record. False when it is not one as RunRecordLine writes them:
// any other byte, line or order (first exactly one L, then at most one H,
// then at most one F, which needs the H).
bool ParseRunRecord(const char* text, std::size_t length, std::vector<RunRecordEntry>& entries);

// Whether the process with this id and start time may still run, told by
// the caller from what it can learn of it.
using ProcessAliveFn = bool (*)(std::uint32_t processId, std::uint64_t startTime, void* context);

// True when the record (parsed) proves its run folder dead: every process
// it names has ended (alive tells), and a hand-off that began also
// recorded its front end.
bool RunRecordProvesDead(const std::vector<RunRecordEntry>& entries, ProcessAliveFn alive,
                         void* context);

// What an attempt to open a process by its id told (OpenProcess, then its
// creation time and exit code).
struct ProcessProbe {
  bool opened = false;
  std::uint32_t openError = 0;    // the platform's error when it was not opened
  std::uint64_t startTime = 0;    // its creation time; 0 when it could not be read
  bool exitCodeRead = false;
  bool stillActive = false;       // the exit code read is STILL_ACTIVE
};

// The platform's error for an id that no process has (ERROR_INVALID_PARAMETER).
constexpr std::uint32_t ProbeNoSuchProcess = 87;

// Whether the process recorded as processId and recordedStart may still
// run, from the probe of that id: false only when the probe proves that it
// does not (id 0, which names no process of a run; no process under the
// id; another process under it, started at another time; or the process
// has ended). A refusal to open it (access denied) or anything that could
// not be read proves nothing: it may run.
bool ProcessMayRun(std::uint32_t processId, std::uint64_t recordedStart,
                   const ProcessProbe& probe);

// True when name (no path) is a run folder's: "VDK" and 32 lower-case
// hexadecimal digits.
bool IsRunFolderName(const char* name);

// True when name (no path) is a batch file's: it ends in ".bat" in any
// case, so that a command interpreter would run it as one.
bool IsBatchFileName(const char* name);

// True when name (no path), directly in a run folder, is one that a run
// gives what it creates there after its record, other than its script:
// the front end's temporary folder (FrontEndTemporaryFolderName), a work
// folder ("VDKSetup" and decimal digits), or a file whose name ends in
// ".exe" in any case (the launcher's copy). folder: the entry is a folder.
bool IsRunFolderItemName(const char* name, bool folder);

// One entry directly in a folder, as a listing gives it.
struct FolderEntry {
  RvString name;
  bool folder = false;
};

// Everything the sweep reads of one folder under the system's temporary
// folder whose name is a run folder's, before it touches it.
struct RunFolderFacts {
  enum class Record { Absent, Unreadable, Read };
  // The owner is the owner of the run's own new folder (Administrators on
  // Windows): no user made it.
  bool ownerMatches = false;
  Record record = Record::Absent;
  const char* recordText = nullptr;  // Record::Read: its bytes
  std::size_t recordLength = 0;
  // What lies directly in it, the record included.
  std::vector<FolderEntry> listing;
  // When the folder was created, and when the system last started, in the
  // platform's file time (100 ns units); 0 when unknown.
  std::uint64_t createdAt = 0;
  std::uint64_t bootTime = 0;
};

// What the sweep does with a folder.
enum class SweepVerdict {
  Leave,   // touched in no way
  Empty,   // everything in it goes but its record; the folder, its record
           // and its parking name stay
  Remove,  // everything in it, then the record, the folder and its parking
           // name go
};

// A time counts as before the last start of the system only when it is
// this much earlier (100 ns units: 10 minutes), so that the drift of the
// clock against the tick count never takes a folder of this boot for one
// of an earlier boot.
constexpr std::uint64_t BootTimeMargin = 10ull * 60 * 10000000;

// The sweep's rule for one folder (alive as for RunRecordProvesDead):
// - another owner, or a record that cannot be read or is not one: Leave;
// - a record whose launcher started before the last start of the system:
//   Remove (no process of that boot runs any more, no command interpreter
//   included);
// - a record that does not prove the folder dead: Leave;
// - dead, no hand-off: Remove (no front end was started, so no cleanup
//   script ever ran);
// - dead after a hand-off: Empty. The front end may have started the
//   cleanup script, and Windows' cmd reads a batch by its path again for
//   every line: as long as the protected folder keeps its name, nobody but
//   an administrator can put a batch under that path, and a cmd that still
//   runs finds its script gone and ends. The name goes only with the
//   script's own closing line (which deletes the record first), or once
//   the system has started again;
// - no record (the script's closing line deleted it but a file was held,
//   or a sweep stopped right after it, or an earlier release deleted it
//   before its last lines): Remove when something lies in it and all of
//   it is of a run's own naming but a script (IsRunFolderItemName: the run
//   creates its record before anything else, so a run that has not written
//   it yet has an empty folder, and the script moves itself out in the
//   very line that deletes the record). An empty one, one holding a batch
//   file (a cleanup of an earlier release may still read it) or anything
//   else (somebody else's) only when it was created before the last start
//   of the system; until then Leave.
SweepVerdict JudgeRunFolder(const RunFolderFacts& facts, ProcessAliveFn alive, void* context);

#if defined(_WIN32)
#include "platform/rv_windows_types.h"

// The system's temporary folder, ending in a backslash: the Windows folder
// as the system reports it (GetSystemWindowsDirectoryA, which no
// environment variable can change) followed by "Temp\". False when the
// Windows folder cannot be read or the result does not fit.
bool SystemTemporaryFolder(char (&folder)[260]);

// Copies the launcher's file executablePath to copyPath, a new file that
// this call creates (it must not exist; it inherits the run folder's
// descriptor). The launcher's file is opened without sharing writes or
// deletion, so a file that someone holds open for writing is refused and
// nobody can change or rename it during the copy, and every byte is
// checked as it is copied against the image that the process runs
// (module): the copy is the running image's file byte for byte, or it is
// refused (other code, other relocations, other resources, bytes appended
// or missing), even when the file in the download folder was swapped before
// the launcher got to open it. Only the bytes that the running program
// changes itself (its writable data sections, a few hundred bytes) and
// the certificate of a signed file are not read back from memory; their
// places and sizes are. Memory is fixed: one piece of CopyPieceSize at a
// time. Returns true when the copy is complete and closed. On failure the
// copy is deleted again and false returned: error tells why (the
// platform's error code, or ERROR_FILE_INVALID when the file is not the
// running image).
constexpr std::uint32_t CopyPieceSize = 256u * 1024u;
bool CopyLauncherFile(HMODULE module, const char* executablePath, const char* copyPath,
                      DWORD& error);
// The same, with the copy's handle in `copy` while it is written (so that
// the end of the session can close it and delete the copy), and
// betweenPieces(context) called before every piece (the splash is
// serviced there); what betweenPieces raises leaves this call with the
// copy still open in `copy` and on disk: the caller undoes it.
bool CopyLauncherFile(HMODULE module, const char* executablePath, const char* copyPath,
                      ScopedHandle& copy, void (*betweenPieces)(void* context), void* context,
                      DWORD& error);

// Creates the record (RunRecordName) in runFolder (ending in its backslash)
// with the launcher's line; appends a line to it. False when the file
// cannot be created or written whole.
bool CreateRunRecord(const char* runFolder);
bool AppendRunRecord(const char* runFolder, char kind, std::uint32_t processId,
                     std::uint64_t startTime);

// Where the sweep lets its caller in, each called with context.
struct SweepHooks {
  // Before each entry that the sweep removes (and at least every few
  // milliseconds of its work): the launcher services the splash here. What
  // it raises leaves the sweep at once; every handle is closed on the way,
  // and what was not removed stays, the record last of all, for a later
  // run to go on with.
  void (*between)(void* context) = nullptr;
  // After an entry has been opened and checked to be what its name says,
  // right before it is marked for deletion through its handle (path is the
  // entry's own): a test swaps something in under the name there.
  void (*checked)(const char* path, void* context) = nullptr;
  void* context = nullptr;
};

// Sweeps the run folders of earlier runs under base (the system's
// temporary folder, ending in a backslash): each folder whose name is a
// run folder's (IsRunFolderName) and that is no link is held open without
// sharing deletion, so that it cannot be renamed or replaced, its facts
// are read through that handle (owner against ownRunFolder's, this run's
// just created; record; listing; creation time) and judged
// (JudgeRunFolder). A folder to be emptied or removed has its batch files
// claimed first (opened without sharing and deleted; one that is open
// elsewhere, a command interpreter that may run it, leaves the folder
// untouched); then every entry is opened itself and deleted through its
// handle only when the handle names exactly that entry, so a link is never
// followed; the tree is walked without recursion, to any depth; the record
// goes after everything else, then the folder, then its parking name.
// Failures are ignored: what cannot be removed stays for a later run.
void SweepDeadRunFolders(const char* base, const char* ownRunFolder,
                         const SweepHooks& hooks = SweepHooks());
#endif

#endif
