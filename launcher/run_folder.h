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

#include "string/rv_string.h"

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
// deletion, so nobody can change or rename it during the copy, and the copy
// is compared as it is written with the image that the process runs
// (module): the same section table and resource directory entry, and the
// resource section byte for byte. So the copy carries exactly the archives
// the launcher carries, even when the file in the download folder was
// swapped before the launcher got to open it. Memory is fixed: one piece of
// CopyPieceSize at a time. Returns true when the copy is complete and
// closed. On failure the copy is deleted again and false returned: error
// tells why (the platform's error code, or ERROR_FILE_INVALID when the file
// is not the running image).
constexpr std::uint32_t CopyPieceSize = 1u << 20;
bool CopyLauncherFile(HMODULE module, const char* executablePath, const char* copyPath,
                      DWORD& error);
#endif

#endif
