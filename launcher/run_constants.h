// The constants of the launcher's run as a whole: the setup window that makes
// a second start give way, the size of every path buffer, and the process's
// exit codes. The constants of one step stay with that step
// (temporary_folder.h, final_wait.h, setup_run.h).
#ifndef VARDECK_LAUNCHER_RUN_CONSTANTS_H
#define VARDECK_LAUNCHER_RUN_CONSTANTS_H

#include <cstddef>

// The setup window whose presence makes a second start give way.
extern const char SetupWindowClass[];  // "AfxFrameOrView42"
extern const char SetupWindowTitle[];  // "Vardeck Setup"

// The name of the launcher's copy in an elevated run's own folder (the
// front end's ResourceFile there). Fixed, never the name of the file that
// the user started: that name is the user's to choose, and the cleanup
// script names the copy in a line (see launcher/cleanup_script.h).
extern const char ResourceCopyName[];  // "VardeckSetup.exe"

// Characters of every path buffer of the run, terminator included.
constexpr std::size_t PathBufferSize = 260;

// Exit codes of the process.
enum : int {
  ExitNormal = 0,   // normal end, or another setup window was brought forward
  ExitNoSpace = 1,  // the temporary folder's drive has too little free space
  ExitPrepareFailed = 2,  // the setup's files could not be prepared; the run was undone
};

#endif
