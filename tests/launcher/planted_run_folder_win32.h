// What the sweep tests plant for a run to sweep, in a folder that stands
// for the system's temporary folder or in the real one: folders of the run
// folder's form with a record, files and a parking name; processes that
// have ended, for the records to name; and a cleanup script that a command
// interpreter runs, held until the test lets it go on.
#ifndef VARDECK_TESTS_LAUNCHER_PLANTED_RUN_FOLDER_WIN32_H
#define VARDECK_TESTS_LAUNCHER_PLANTED_RUN_FOLDER_WIN32_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"

namespace planted {

// A process that has ended: its id and its creation time (the platform's
// file time, 100 ns units), as a record names them. The id is 0 when no
// process could be started.
struct EndedProcess {
  DWORD id = 0;
  std::uint64_t startTime = 0;
};

// Starts a command interpreter that exits at once and waits for its end.
EndedProcess StartAndEnd();

// Writes bytes to folder + path (path relative, with backslashes), making
// the folders on its way; false when it could not.
bool PutFile(const std::string& folder, const std::string& path, const std::string& bytes = "x");

// Plants folder `name` in parent (which ends in a backslash): the record
// recordName holding `record` (no record when record is null), each of
// files (relative paths, each holding "x", folders made on the way), and the
// parking name "<name>.bat" beside the folder, empty. Returns the folder's
// path with its backslash; empty when a part could not be made, which
// fails the test, naming that part.
std::string PlantRunFolder(const std::string& parent, const std::string& name, const char* record,
                           const std::vector<std::string>& files,
                           const char* recordName = "run.txt");

// A cleanup script that a command interpreter runs, held at its second
// line: the script at `script` begins with a line that writes the file
// `started`, then holdpid (the program at holdpid) waits for a process that
// this object keeps suspended, and then come the lines `rest`. The
// interpreter is "cmd.exe /d /c "<script>" <that process's id>", started
// in folder. The suspended process is ended at the latest when the object
// goes, so that a failed test leaves no interpreter waiting.
class HeldScript {
 public:
  HeldScript(const std::string& script, const std::string& holdpid, const std::string& started,
             const std::string& rest, const std::string& folder);
  ~HeldScript();
  HeldScript(const HeldScript&) = delete;
  HeldScript& operator=(const HeldScript&) = delete;

  // True once the script's first line has run (it then waits in holdpid);
  // false when the script could not be written, a process could not be
  // started, or the interpreter ended first. Services this thread's
  // messages meanwhile; the bound of two minutes only ends a wait for an
  // interpreter that never gets there.
  bool WaitUntilStarted();

  // Ends the process that holdpid waits for, so that the script goes on,
  // and waits for the interpreter's end; false when it did not end within
  // timeoutMs.
  bool LetGoAndWaitForEnd(DWORD timeoutMs = 60000);

 private:
  std::string started_;
  ScopedHandle waitedThread_;
  ScopedHandle waited_;
  ScopedHandle interpreterThread_;
  ScopedHandle interpreter_;
};

}  // namespace planted

#endif
