// The hand-off to the setup front end: its command line and its start.
#ifndef VARDECK_LAUNCHER_HAND_OFF_H
#define VARDECK_LAUNCHER_HAND_OFF_H

#include "string/rv_string.h"

// The pattern of the setup command line: the launcher's own executable (which
// still carries the archives it did not unpack), the cleanup script and the
// launcher's own command-line tail, unchanged and unquoted.
extern const char SetupCommandPattern[];

// The program that the hand-off starts, relative to the work directory (the
// current directory at that moment).
extern const char SetupFrontEndName[];

// The setup command line for the given executable path, cleanup script path
// and command-line tail (may be empty; its bytes follow the blank after the
// CleanUp value exactly as given).
RvString BuildSetupCommandLine(const char* executablePath, const char* scriptPath,
                               const char* commandTail);

#if defined(_WIN32)
#include "platform/rv_windows.h"

// Reads the executable's own path, builds the command line, sets
// HandOffStarted and starts the front end with one ShellExecuteExA ("open",
// SetupFrontEndName, SW_SHOW, no process handle). Whether the start
// succeeded is not tested: the launcher ends the same way either way.
void HandOffToFrontEnd(HINSTANCE module, const RvString& scriptPath, const char* commandTail);
#endif

#endif
