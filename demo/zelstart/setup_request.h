// What the stand-in setup front end reads from its start: the setup command
// line the launcher passes and the directories of the archives that stay in
// the launcher's executable. Portable; the window and the platform calls are
// in zelstart_win32.cpp.
#ifndef VARDECK_DEMO_ZELSTART_SETUP_REQUEST_H
#define VARDECK_DEMO_ZELSTART_SETUP_REQUEST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The arguments of a process command line: everything after the program
// name (in double quotation marks up to the next one, or else up to the
// first blank or control character) and the blanks and tabs that follow it.
// This is the text that a GUI entry point receives as its command-line tail.
// A null pointer gives an empty text.
std::string CommandLineTail(const char* commandLine);

// Looks for the first argument of the form key="value" in a command-line
// tail. Arguments are separated by blanks or tabs; a blank inside double
// quotation marks does not separate, so key="..." is found only at the
// start of an argument, never inside another argument's quoted value. The
// key is compared exactly (case-sensitive) and must be followed directly by
// an equals sign and a double quotation mark; the value runs to the next
// double quotation mark and may contain blanks. Returns true and stores the
// value when such an argument with its closing quotation mark exists; false
// otherwise (value is then left unchanged).
bool FindQuotedValue(const std::string& tail, const std::string& key, std::string* value);

// Reads the directory of one "VDArc" archive held in size bytes at data.
// On success returns true and stores the entry names in directory order
// (names are bytes of the archive, no terminator). Returns false, leaving
// names empty, when the archive is malformed: shorter than 8 bytes, a
// directory offset below 4 or a directory that does not fit, an entry that
// runs past the end, entry data outside the space between offset 4 and the
// directory, or bytes left over after the last entry.
bool ReadArchiveDirectory(const std::uint8_t* data, std::size_t size,
                          std::vector<std::string>* names);

// One archive of the resource file as the front end found it.
struct ArchiveListing {
  std::string name;                  // resource name as the module reports it
  bool readable = false;             // false: the directory is malformed
  std::vector<std::string> entries;  // entry names, directory order
};

// Everything the front end received, for its window and its report file.
struct SetupRequest {
  std::string tail;            // the raw command-line tail
  bool hasResourceFile = false;
  std::string resourceFile;    // value of ResourceFile="..."
  bool hasCleanUp = false;
  std::string cleanUp;         // value of CleanUp="..."
  std::string resourceError;   // why the resource file could not be read, or empty
  std::vector<ArchiveListing> archives;
};

// Parses tail into a request (resource file, cleanup script); the archives
// are filled in by the caller.
SetupRequest ParseSetupRequest(const std::string& tail);

// The listing shown below the command line, lines ending in CR LF:
//   ResourceFile: <path>          (or "ResourceFile: (none)")
//   CleanUp: <path>               (or "CleanUp: (none)")
//   Error: <resourceError>        (only when set)
//   Archives: <count>
// then for each archive "<name>: <n> entries" ("1 entry") followed by one line
// "  <entry name>" per entry, or "<name>: unreadable".
std::string FormatArchiveListing(const SetupRequest& request);

// The report file: the raw command-line tail byte for byte, CR LF, then the
// listing above.
std::string FormatReport(const SetupRequest& request);

// The command-line tail as the window shows it: cut into lines of at most
// columns characters at blanks outside quotation marks (so that a quoted
// path stays on one line), each line after the first indented by two
// blanks, lines joined with CR LF. Nothing is dropped: the lines joined
// with single blanks give the tail again, less blanks at the cuts. A field
// longer than a line stands alone on its line.
std::string WrapCommandLine(const std::string& tail, std::size_t columns);

// How the cleanup script is started: the interpreter (the full path of the
// system folder's cmd.exe) runs in the folder above the script's own folder
// and gets the script's path relative to it,
//   "<interpreter>" /d /e:on /v:off /c ""<folder name>\<file name>" <pid>"
// /d: the elevated interpreter runs no AutoRun command of the user's
// (HKCU\Software\Microsoft\Command Processor\AutoRun, which the user can
// write without elevation) before the script. /e:on /v:off: command
// extensions on and delayed expansion off, whatever the user's
// EnableExtensions and DelayedExpansion values there say (the switches
// outrank them).
// (the interpreter strips the outer pair of quotation marks and runs the
// quoted script with the process id as its first argument). Not in the
// script's own folder: an elevated run's script lies in the run's own
// folder, which the script removes at its end, and a folder that a process
// (or its console host) has as its current folder cannot be removed. The
// rest of the path is kept out of the command line because the interpreter
// expands %NAME% there, and it may contain percent signs. When the script's
// folder name holds a percent sign itself, or the script lies in a root,
// the interpreter runs in the script's own folder with the file name alone
// (the script's own name, "<number>.bat", never holds one).
struct CleanupStart {
  std::string folder;       // the interpreter's current folder ("C:\\" for "C:\\0.bat");
                            // empty when the path has no folder part
  std::string commandLine;  // the interpreter's command line
};
CleanupStart CleanupStartFor(const std::string& interpreter, const std::string& script,
                             unsigned long pid);

#endif
