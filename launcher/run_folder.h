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
//       <launcher's file name>                    the resource copy, the
//                                                 front end's ResourceFile
//       0.bat                                     the cleanup script
//       VDKSetup0\                                the work folder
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

// The file name part of path: what follows its last backslash (path itself
// when it has none).
RvString FileNamePart(const char* path);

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
// A later elevated run removes a run folder of an earlier one only when its
// record proves that no process can still use it (JudgeRunRecord); a folder
// without such a proof is never touched.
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

// True when the record (parsed) proves its run folder dead: every process
// it names has ended (alive tells, for an id and a start time, whether that
// very process may still run), and a hand-off that began also recorded its
// front end.
bool RunRecordProvesDead(const std::vector<RunRecordEntry>& entries,
                         bool (*alive)(std::uint32_t processId, std::uint64_t startTime,
                                       void* context),
                         void* context);

// True when name (no path) is a run folder's: "VDK" and 32 lower-case
// hexadecimal digits.
bool IsRunFolderName(const char* name);

#if defined(_WIN32)
#include "platform/rv_windows.h"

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
constexpr std::uint32_t CopyPieceSize = 1u << 20;

// The creation time of a process (GetProcessTimes) as one number; 0 when it
// cannot be read.
std::uint64_t ProcessStartTime(HANDLE process);

// Creates the record (RunRecordName) in runFolder (ending in its backslash)
// with the launcher's line; appends a line to it. False when the file
// cannot be created or written whole.
bool CreateRunRecord(const char* runFolder);
bool AppendRunRecord(const char* runFolder, char kind, std::uint32_t processId,
                     std::uint64_t startTime);

// Removes the run folders of earlier runs under base (the system's
// temporary folder, ending in a backslash) that no run can still use, with
// their parking names: only folders whose name is a run folder's
// (IsRunFolderName), that are no link, whose owner is the owner of
// ownRunFolder (this run's, just created: Administrators on Windows), and
// whose record proves them dead (RunRecordProvesDead). Each folder is held
// open, so that it cannot be renamed or replaced, while what is in it is
// removed; a link inside is removed as a name, never followed. Failures
// are ignored: what cannot be removed stays for a later run.
void SweepDeadRunFolders(const char* base, const char* ownRunFolder);
bool CopyLauncherFile(HMODULE module, const char* executablePath, const char* copyPath,
                      DWORD& error);
// The same, with the copy's handle in `copy` while it is written (so that
// the end of the session can close it and delete the copy), and
// betweenPieces(context) called before every piece (the splash is
// serviced there);
// what betweenPieces raises leaves this call with the copy still open in
// `copy` and on disk: the caller undoes it.
bool CopyLauncherFile(HMODULE module, const char* executablePath, const char* copyPath,
                      ScopedHandle& copy, void (*betweenPieces)(void* context), void* context,
                      DWORD& error);
#endif

#endif
