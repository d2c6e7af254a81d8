// The cleanup script: a batch file that, when run with a process id as its
// first argument, waits for that process to end (through the program holdpid
// in the work directory), deletes every unpacked file, removes every folder
// that the run created, and at the end deletes itself.
//
// Format: plain 8-bit text in the ANSI code page, every line (the last one
// included) ending in CR LF, in this order:
//   setlocal DisableDelayedExpansion
//                                 always (see "No setting of the user" below)
//   cd \                          root line, always
//   chcp <ANSI code page> >nul    code page line, always
//   "<work directory>holdpid" %1  wait line, when the work directory holds no
//                                 holdpid.exe at the time the head is written
//   del "<file>"                  one per unpacked file, in unpacking order
//   rmdir "<folder>"              one per created folder, newest first
//   del "<script>"                closing line, when the run has no run
//                                 folder (see run_folder.h)
// or, for a run in a run folder, instead of the closing line, one line for
// each thing the run created in the run folder before the script, newest
// first (the run's record of what it created gives them):
//   del "<resource copy>"         the launcher's copy in the run folder
//   rmdir /s /q "<front end's temporary folder>"
//                                 the folder that the front end had as TEMP
//                                 and TMP, with whatever it left there (only
//                                 Administrators and SYSTEM can write in the
//                                 run folder)
// and then the two run-folder closing lines:
//   (goto) 2>nul & move /y "<script>" "<run folder>.bat" >nul & del "<run folder>\run.txt" & rmdir "<run folder>" & del "<run folder>.bat"
//   move /y "<script>" "<run folder>.bat" >nul & del "<run folder>\run.txt" & rmdir "<run folder>" & del "<run folder>.bat"
//                                 The script leaves the run folder for the
//                                 parking name "<run folder>.bat" beside it;
//                                 the run's record (run_folder.h), which the
//                                 run created first, goes last, in the same
//                                 line, so that a folder whose record is gone
//                                 holds no script that a command interpreter
//                                 could still read; the now empty run folder
//                                 goes, then the parked script.
//                                 The parking name is no name of anybody
//                                 else's: the launcher created it, as a file
//                                 with the run's protected descriptor, right
//                                 after the run folder and before the run
//                                 folder's name was ever handed out, so
//                                 nobody but an administrator can replace it
//                                 with a link or a folder of their own.
//                                 Why the steps stand twice, the first
//                                 time after "(goto)", for the two
//                                 command interpreters: docs/design.md,
//                                 "The script's end".
// Every path is enclosed in double quotation marks, so that blanks and
// characters such as & stay part of it, and every percent sign in a path is
// doubled, so that the command interpreter takes the path literally. The
// work directory keeps its trailing backslash and is followed directly by
// holdpid.
//
// No setting of the user changes what a line names. The interpreter that
// runs the script reads two settings that the user writes without
// elevation (DelayedExpansion and EnableExtensions under
// HKCU\Software\Microsoft\Command Processor; /d skips only AutoRun). The
// front end's contract starts it with "/d /e:on /v:off", but the script does
// not rely on it. With delayed expansion on, cmd expands "!name!" in every
// line that holds a "!", inside quotation marks too, after the percent
// signs: a "!" from a name could make a line name another file (a setup
// renamed "Setup!P!.exe", with P set to "\..\..\victim", would have
// deleted a file outside the run). "setlocal DisableDelayedExpansion" cannot
// be relied on either: its arguments are a command-extensions feature, and
// extensions too may be off. And no one written form of a "!" serves both
// settings: the caret that keeps it literal with delayed expansion on stays
// in the name with it off. So the rule is: no line of the script holds a
// "!". A line without one is read the same with delayed expansion on or off
// (cmd's delayed expansion leaves such a line, carets included, as it is),
// and with extensions on or off (the lines use no extension: del, rmdir,
// move /y, a quoted program and %1, doubled percent signs). The fixed parts
// of the lines hold none; the launcher's copy has a fixed name of its own
// (ResourceCopyName, launcher/run_constants.h), never the name of the user's
// file; archive extraction refuses an entry name that holds a "!" as a
// damaged archive before it writes any file of it; and QuoteScriptPath, so
// every line that names a path, raises ScriptCodeUnnameablePath for a path
// that still holds one (a temporary folder of such a name), before the line
// is written: the run then fails and is undone rather than write it.
//
// Paths outside ASCII. The command interpreter reads a batch file in a code
// page of its own choosing, not in the ANSI code page in which the launcher
// names its files: Windows' cmd in the console's code page (the OEM code
// page unless changed, and whatever chcp set), Wine's cmd always in the OEM
// code page. Two measures make every path read as the file it names:
//   - the code page line switches the console to the ANSI code page before
//     the first path (cmd decodes each line as it reaches it, so the lines
//     after chcp are read in the new code page); without a console it fails
//     harmlessly;
//   - a path that holds a byte outside ASCII is written in its short (8.3)
//     form, as far as it exists when its line is written (ScriptPathForm),
//     which is ASCII wherever the file system makes short names of ASCII
//     (Wine always does).
// A form in which a character could turn into a wildcard (a '?' that stands
// for a character the code page lacks) is never written: such a path is
// written as the launcher holds it.
#ifndef VARDECK_LAUNCHER_CLEANUP_SCRIPT_H
#define VARDECK_LAUNCHER_CLEANUP_SCRIPT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "folders/folders.h"
#include "platform/scoped_handle.h"
#include "stream/rv_file.h"
#include "string/rv_string.h"

// Raised (pointer form, like the script's writes) by QuoteScriptPath for a
// path that the script cannot name, with the path as text; the run counts it
// as a file that could not be written.
enum : std::int32_t { ScriptCodeUnnameablePath = 11 };

// True when a line of the script can name path: it holds no "!" (see above).
bool ScriptCanName(const char* path);

// The texts of the lines, each with its CR LF.

// path in double quotation marks with every percent sign doubled. Raises
// ScriptCodeUnnameablePath unless ScriptCanName(path); so does every line
// below that names a path.
RvString QuoteScriptPath(const char* path);
RvString ScriptRootLine();
// "chcp <codePage> >nul" and CR LF.
RvString ScriptCodePageLine(unsigned codePage);
// workDirectory ends in its backslash.
RvString ScriptWaitLine(const char* workDirectory);
RvString ScriptFileLine(const char* targetPath);
RvString ScriptFolderLine(const char* folderPath);
RvString ScriptClosingLine(const char* scriptPath);
// runFolder without its trailing backslash; the script is parked as
// ScriptParkingName(runFolder), and the run's record (RunRecordName in
// runFolder) is deleted in the same line. Both closing lines (see above),
// each with its CR LF.
RvString ScriptRunFolderClosingLine(const char* scriptPath, const char* runFolder);
// The parking name of a run folder (given without its trailing backslash):
// the run folder's path followed by ".bat".
RvString ScriptParkingName(const char* runFolder);
// "rmdir /s /q" and the folder in double quotation marks: the folder and
// everything in it.
RvString ScriptFolderTreeLine(const char* folderPath);

// The code page that the script's bytes are in: the ANSI code page
// (GetACP) on Windows, 1252 elsewhere.
unsigned ScriptCodePage();

// The form in which the script names path. A path of ASCII characters only
// is returned unchanged. Otherwise, on Windows, the longest leading part of
// path that exists is replaced by its short form (GetShortPathNameA) and the
// rest is kept; path itself is returned when no part of it exists, when the
// short form holds a '?' or a '*' (a character that the ANSI code page
// lacks), or when the platform has no short names (everywhere but Windows).
// A trailing backslash is kept.
RvString ScriptPathForm(const char* path);

// Writes the script step by step as the run goes: Open, WriteHead, one
// WriteFileLine per unpacked file, WriteFolderLines, WriteClosingLine, Close.
// Every line is one Write of the whole line on the open RvFile. Writes raise
// what RvFile raises: a pointer to a new RvStreamException (code 2 or 3),
// which the catcher deletes; the script is then incomplete. A line that
// would name a path holding a "!" raises ScriptCodeUnnameablePath in the
// same form before anything of it is written. Calling a Write
// member while no file is open is a programmer error.
class CleanupScript {
 public:
  CleanupScript();
  // Closes a file that is still open (opened or adopted); a failed close is
  // swallowed here (call Close to learn of it).
  ~CleanupScript();

  // Creates the script anew at scriptPath (write only, no sharing: RvFile
  // flags 0x1001) and keeps scriptPath for the closing line. Raises an
  // RvStreamException* with FileCodeOpenFailed and the path as text when the
  // file cannot be created.
  void Open(const RvString& scriptPath);
  // Takes over `handle`, a file at scriptPath that the caller has just
  // created and opened for writing (for example exclusively, with a
  // protected descriptor), and keeps scriptPath for the closing line. From
  // then on the script owns the handle and closes it on Close or when it is
  // destroyed. Raises only std::bad_alloc, and then the handle has been
  // closed (it was handed over).
  void Adopt(ScopedHandle handle, const RvString& scriptPath);
  bool IsOpen() const { return file != nullptr; }

  // "setlocal DisableDelayedExpansion", the root line, the code page line
  // (ScriptCodePage), then the wait line unless workDirectory (ending in its
  // backslash) followed by "holdpid.exe" exists: one existence test, made
  // through ops. Every path of a line (here and in the members below) is
  // written in its ScriptPathForm.
  void WriteHead(const RvString& workDirectory);
  void WriteHead(const RvString& workDirectory, FolderOperations& ops);
  void WriteFileLine(const char* targetPath);
  // One folder line per entry, front to back (newest folder first).
  void WriteFolderLines(const CreatedFolderList& createdFolders);
  void WriteClosingLine();
  // What the run created in its run folder before the script, other than
  // the record: a file (a del line) or a folder with whatever the front
  // end put in it (an rmdir /s /q line).
  struct RunFolderItem {
    RvString path;
    bool tree = false;
  };
  // For a run in a run folder (runFolder ends in its backslash), instead of
  // WriteClosingLine: one line per item, in the order given (the run gives
  // them newest first), then the run-folder closing lines.
  void WriteRunFolderClosingLines(const std::vector<RunFolderItem>& items,
                                  const RvString& runFolder);

  // Closes the file; raises an RvStreamException* with FileCodeCloseFailed
  // when the platform refuses (the file is let go of in either case).
  void Close();

 private:
  CleanupScript(const CleanupScript&) = delete;
  CleanupScript& operator=(const CleanupScript&) = delete;

  void WriteLine(const RvString& line);
  // The handle as RvFile takes it for adoption (cleanup_script_<platform>.cpp).
  static RvFile::Handle AsFileHandle(const ScopedHandle& handle);

  // The open script. For an adopted handle, the RvFile only borrows it and
  // `adopted` owns it.
  std::unique_ptr<RvFile> file;
  ScopedHandle adopted;
  RvString scriptPath;
};

#endif
