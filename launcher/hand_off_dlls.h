// The system DLLs of the hand-off, loaded on a thread of their own while the
// run prepares: shell32 (with shlwapi and shcore), which an import would
// load before the splash, and ole32 (with combase and rpcrt4), which
// ShellExecuteExA would load on its first call, between the last unpacked
// file and the front end's start. Windows only.
#ifndef VARDECK_LAUNCHER_HAND_OFF_DLLS_H
#define VARDECK_LAUNCHER_HAND_OFF_DLLS_H

// The DLLs loaded ahead, in order; each from the system folder only
// (LoadSystemDll), whatever the process's search order: shell32, which the
// launcher does not import, and ole32, which its ShellExecuteExA loads.
extern const char* const HandOffDllNames[];
extern const unsigned HandOffDllCount;

// Starts one thread that loads HandOffDllNames and ends; the DLLs stay
// loaded for the rest of the process. Does nothing when called again, or
// when the thread cannot be started (the start request then loads what it
// needs itself, as without this). Call it after the splash has painted, so
// that the loading never delays the splash.
void StartLoadingHandOffDlls();

// Waits until that thread has ended (at once when none was started). The
// hand-off calls it right before its start request, so that the request
// never waits inside the loader for the thread; the process's exit waits
// too (at exit), so that no thread is ever ended inside the loader.
void WaitForHandOffDlls();

#endif
