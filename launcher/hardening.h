// Hardening of the elevated launcher (Windows only).
//
// The launcher runs with administrator rights (its manifest asks for them)
// from a folder the user chose, typically the downloads folder, and unpacks
// into a run folder of its own under the system's temporary folder
// (run_folder.h), or, when it is not elevated, into the user's temporary
// folder, which every program of the user can write. These helpers close
// the usual ways in: DLLs planted beside the executable, and folders or
// files that another program prepared under a name the launcher is about
// to create, or swaps in between the launcher's steps.
//
// All functions are for Windows builds only (hardening_win32.cpp); none of
// them raises.
#ifndef VARDECK_LAUNCHER_HARDENING_H
#define VARDECK_LAUNCHER_HARDENING_H

#include "platform/scoped_handle.h"

// Restricts the DLL search of the process to the system folder. Call it
// first thing at start, before anything can load a DLL by name.
//
// Uses SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), looked up at
// run time in kernel32. On systems that lack it, falls back to
// SetDllDirectoryA(""), which at least removes the current folder from the
// search (the application folder is still searched there). Returns true
// when SetDefaultDllDirectories took effect, false when only the fallback
// (or nothing) was available.
//
// Statically imported DLLs are resolved before this runs; the launcher
// imports only DLLs that the system always takes from its own folder
// (KnownDLLs such as kernel32, user32, gdi32, shell32, advapi32, msvcrt).
bool RestrictDllSearch();

// True when the process token is elevated (TokenElevation); false when it
// is not or when this cannot be found out.
bool IsProcessElevated();

// The security descriptors that CreateAndHoldFolderExclusive and
// CreateFileExclusive give when asked to protect, in the platform's
// descriptor string format: a protected DACL (no ACE inherited from the
// parent) that grants full control to Administrators and SYSTEM and nothing
// to anybody else (no entry for Users). Folder ACEs are inherited by every
// file and folder created inside it afterwards.
extern const char kAdministratorsOnlyFolderSddl[];
extern const char kAdministratorsOnlyFileSddl[];

// Creates the folder path (its parent must exist) and opens it in one and
// the same call (NtCreateFile with FILE_CREATE and FILE_DIRECTORY_FILE), so
// that the handle is certainly to the folder this call created, never to
// one that another program renamed in its place. The handle shares reading
// and writing but not deletion: as long as it is open, nobody (the launcher
// included) can rename, move or delete the folder; files and folders inside
// it can be created and opened as usual. When `protect` is set, the folder
// is created with the descriptor kAdministratorsOnlyFolderSddl. Returns the
// handle, which the caller then owns (closing it lets the folder go), or
// one that holds nothing: GetLastError is then ERROR_ALREADY_EXISTS for a
// name that exists (folder, file or link), ERROR_INVALID_SECURITY_DESCR
// when the descriptor cannot be built, or the platform's reason.
ScopedHandle CreateAndHoldFolderExclusive(const char* path, bool protect);

// Creates the file path anew and opens it for writing, without sharing, in
// one CreateFileA call (CREATE_NEW) that fails when the name exists. When
// `protect` is set, the call carries the descriptor kAdministratorsOnlyFileSddl,
// so the file never exists with the permissions inherited from the
// temporary folder and nobody can get a handle to it before it is
// protected. Returns the open handle, which the caller then owns, or one
// that holds nothing: GetLastError is then ERROR_FILE_EXISTS (or
// ERROR_ALREADY_EXISTS) for a name that exists, ERROR_INVALID_SECURITY_DESCR
// when the descriptor cannot be built, or the platform's reason.
ScopedHandle CreateFileExclusive(const char* path, bool protect);

// The descriptor of the run's own folder under the system's temporary
// folder (see run_folder.h): owner Administrators, a protected DACL (nothing
// inherited from the parent) that grants full control to Administrators and
// SYSTEM only, inherited by everything created inside it. No other account,
// the user who started the setup included, can list, open, rename or
// replace anything in it.
extern const char kRunFolderSddl[];

// Creates the folder path with one CreateDirectoryA call that carries
// kRunFolderSddl. Returns true only when this call created it; false when
// the name exists already (ERROR_ALREADY_EXISTS: a folder, file or link
// that someone else made is never taken for ours), when the descriptor
// cannot be built (ERROR_INVALID_SECURITY_DESCR) or the call fails
// otherwise (GetLastError tells why).
bool CreateRunFolderExclusive(const char* path);

// Fills size bytes at buffer from the system's cryptographic random
// generator (RtlGenRandom, advapi32's SystemFunction036). False when the
// generator fails; the buffer is then not to be used.
bool SystemRandomBytes(void* buffer, unsigned long size);

#endif
