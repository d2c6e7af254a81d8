// The hand-off to the setup front end: its command line and its start.
#ifndef VARDECK_LAUNCHER_HAND_OFF_H
#define VARDECK_LAUNCHER_HAND_OFF_H

#include <cstdint>

#include "string/rv_string.h"

// The pattern of the setup command line: the launcher's own executable (which
// still carries the archives it did not unpack), the cleanup script and the
// launcher's own command-line tail, unchanged and unquoted.
extern const char SetupCommandPattern[];

// The file name of the program that the hand-off starts, which lies in the
// work directory, is SetupFrontEndName of the payload layout.
#include "archive/payload_layout.h"

// The setup command line for the given executable path, cleanup script path
// and command-line tail (may be empty; its bytes follow the blank after the
// CleanUp value exactly as given).
RvString BuildSetupCommandLine(const char* executablePath, const char* scriptPath,
                               const char* commandTail);

// The full path of the front end: workDirectory (ending in its backslash)
// followed by SetupFrontEndName. The start names the program by this path,
// so no search (of the launcher's own folder, the current folder or PATH)
// can find another program of the same name first.
RvString FrontEndPath(const char* workDirectory);

#if defined(_WIN32)
#include "platform/rv_windows_types.h"

// The started front end's process id and start time, as the run folder's
// record keeps them; 0 when the platform gave no process handle.
struct FrontEndProcess {
  std::uint32_t processId = 0;
  std::uint64_t startTime = 0;
};

// Starts the program frontEnd (a full path) in workDirectory with
// commandLine after its own quoted path, SW_SHOW as its first show command,
// the launcher's rights and environment and none of its handles. Direct is
// CreateProcessA; Shell is one ShellExecuteExA (verb "open", no error box
// of the platform's own: SEE_MASK_FLAG_NO_UI; the process handle requested,
// SEE_MASK_NOCLOSEPROCESS, only to record the front end's id and start
// time, and closed at once), which also asks the user for an elevation
// that the front end's manifest needs. When started is given and the start
// succeeded, it receives the id and start time (0 when the platform gave
// no process handle). On failure the last error tells why.
enum class FrontEndStart { Direct, Shell };
bool StartFrontEnd(FrontEndStart how, const RvString& frontEnd, const RvString& commandLine,
                   const RvString& workDirectory, FrontEndProcess* started);

// Builds the command line with resourceFile (the launcher's own file, or
// its copy in the run folder) as ResourceFile, sets HandOffStarted, notes
// the moment (HandOffMoment) and starts the front end,
// FrontEndPath(workDirectory), with StartFrontEnd: Direct, and Shell only
// when the platform refuses the direct start because the front end needs
// an elevation that the launcher does not have (error 740, ERROR_ELEVATION_REQUIRED).
// Returns true when the platform reports the program started, false when
// it could not be started (missing, not a program, refused);
// HandOffStarted stays set either way.
// When frontEndTemp is not empty, the front end gets it as TEMP and TMP
// (set in the launcher's environment, which the front end inherits), so
// that nothing the elevated front end writes to "temp" goes to a folder of
// the user's; when they cannot be set, the front end is not started.
// started: as for StartFrontEnd.
bool HandOffToFrontEnd(const char* resourceFile, const RvString& workDirectory,
                       const RvString& scriptPath, const char* commandTail,
                       const char* frontEndTemp = "", FrontEndProcess* started = nullptr);

// The millisecond counter (platform/clock.h) as HandOffToFrontEnd read it
// right before its start request; 0 before the first hand-off. The final
// wait counts its LongestFinalWaitMs from here, so that what closing the
// splash costs (Wine's X11 driver waits up to 2 s for a destroyed window to
// be withdrawn) is part of the wait instead of coming on top of it.
std::uint32_t HandOffMoment();

// The launcher's own full path (GetModuleFileNameA); false when it cannot
// be read whole into the 260 characters (MAX_PATH, which is a macro of
// <windows.h> and so not named here).
bool LauncherFilePath(HINSTANCE module, char (&path)[260]);
#endif

#endif
