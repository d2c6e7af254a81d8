#include "launcher/cleanup_script.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "archive/payload_layout.h"
#include "launcher/run_folder.h"

namespace {

// First line: delayed expansion off for the rest of the script. No line
// needs it (no line holds a "!", see ScriptCanName); it keeps a script that
// a later change lets a "!" into as safe as it can be where command
// extensions are on.
const char kExpansionOffLine[] = "setlocal DisableDelayedExpansion\r\n";

}  // namespace

bool ScriptCanName(const char* path) { return std::strchr(path, '!') == nullptr; }

RvString QuoteScriptPath(const char* path) {
  if (!ScriptCanName(path)) throw new RvStreamException(ScriptCodeUnnameablePath, path);
  RvString quoted('"', 1);
  quoted += DoublePercentSigns(path);
  quoted += '"';
  return quoted;
}

RvString ScriptRootLine() { return RvString("cd \\\r\n"); }

RvString ScriptCodePageLine(unsigned codePage) {
  RvString line;
  line.Format("chcp %u >nul\r\n", codePage);
  return line;
}

RvString ScriptWaitLine(const char* workDirectory) {
  // The quotation marks enclose the program's path: the work directory,
  // which already ends in a backslash, and the program name.
  RvString program(workDirectory);
  program += WaiterCommandName;
  RvString line;
  line.Format("%s %%1\r\n", static_cast<const char*>(QuoteScriptPath(program)));
  return line;
}

RvString ScriptFileLine(const char* targetPath) {
  RvString line;
  line.Format("del %s\r\n", static_cast<const char*>(QuoteScriptPath(targetPath)));
  return line;
}

RvString ScriptFolderLine(const char* folderPath) {
  RvString line;
  line.Format("rmdir %s\r\n", static_cast<const char*>(QuoteScriptPath(folderPath)));
  return line;
}

RvString ScriptClosingLine(const char* scriptPath) { return ScriptFileLine(scriptPath); }

RvString ScriptParkingName(const char* runFolder) {
  RvString parked(runFolder);
  parked += ".bat";
  return parked;
}

RvString ScriptFolderTreeLine(const char* folderPath) {
  RvString line;
  line.Format("rmdir /s /q %s\r\n", static_cast<const char*>(QuoteScriptPath(folderPath)));
  return line;
}

RvString ScriptRunFolderClosingLine(const char* scriptPath, const char* runFolder) {
  const RvString quotedParked = QuoteScriptPath(ScriptParkingName(runFolder));
  RvString record(runFolder);
  record += '\\';
  record += RunRecordName;
  // The record goes in the line that moves the script out: a folder
  // without its record never holds a script that cmd may still read.
  RvString steps;
  steps.Format("move /y %s %s >nul & del %s & rmdir %s & del %s\r\n",
               static_cast<const char*>(QuoteScriptPath(scriptPath)),
               static_cast<const char*>(quotedParked),
               static_cast<const char*>(QuoteScriptPath(record)),
               static_cast<const char*>(QuoteScriptPath(runFolder)),
               static_cast<const char*>(quotedParked));
  // Why twice, the first after "(goto)": docs/design.md, "The script's end".
  RvString lines("(goto) 2>nul & ");
  lines += steps;
  lines += steps;
  return lines;
}

CleanupScript::CleanupScript() = default;

CleanupScript::~CleanupScript() {
  // A script still open is closed here; a failed close has nobody to tell.
  try {
    Close();
  } catch (RvStreamException* failure) {
    delete failure;
  }
}

void CleanupScript::Open(const RvString& path) {
  file.reset();
  adopted.Close();
  file.reset(new RvFile(path, RvFile::AccessWrite | RvFile::OpenCreate));
  scriptPath = path;
}

void CleanupScript::Adopt(ScopedHandle handle, const RvString& path) {
  file.reset();
  adopted.Close();
  // The RvFile borrows the handle (an adopted RvFile never closes it);
  // this object owns it from here on.
  file.reset(new RvFile(AsFileHandle(handle)));
  adopted = std::move(handle);
  scriptPath = path;
}

void CleanupScript::WriteHead(const RvString& workDirectory) {
  WriteHead(workDirectory, PlatformFolderOperations());
}

void CleanupScript::WriteHead(const RvString& workDirectory, FolderOperations& ops) {
  // The waiter already in the work directory leaves out the wait line.
  const bool holdPidPresent = ops.Exists(workDirectory + WaiterProgramName);
  WriteLine(RvString(kExpansionOffLine));
  WriteLine(ScriptRootLine());
  WriteLine(ScriptCodePageLine(ScriptCodePage()));
  if (!holdPidPresent) WriteLine(ScriptWaitLine(ScriptPathForm(workDirectory)));
}

void CleanupScript::WriteFileLine(const char* targetPath) {
  WriteLine(ScriptFileLine(ScriptPathForm(targetPath)));
}

void CleanupScript::WriteFolderLines(const CreatedFolderList& createdFolders) {
  for (const RvString& folder : createdFolders) {
    WriteLine(ScriptFolderLine(ScriptPathForm(folder)));
  }
}

void CleanupScript::WriteClosingLine() {
  WriteLine(ScriptClosingLine(ScriptPathForm(scriptPath)));
}

void CleanupScript::WriteRunFolderClosingLines(const std::vector<RunFolderItem>& items,
                                               const RvString& runFolder) {
  for (const RunFolderItem& item : items) {
    if (item.tree) {
      WriteLine(ScriptFolderTreeLine(ScriptPathForm(item.path)));
    } else {
      WriteFileLine(item.path);
    }
  }
  const RvString folder(static_cast<const char*>(runFolder),
                        runFolder.GetLength() - (runFolder.Right(1) == "\\" ? 1 : 0));
  WriteLine(ScriptRunFolderClosingLine(ScriptPathForm(scriptPath), ScriptPathForm(folder)));
}

void CleanupScript::Close() {
  if (!file) return;
  // Let go of the object whether or not the close raises.
  std::unique_ptr<RvFile> closing(std::move(file));
  if (!adopted.IsValid()) {
    closing->Close();
    return;
  }
  // The borrowing RvFile goes first; then the owner closes the handle, as
  // RvFile's Close would have, with the same failure.
  closing.reset();
  if (!adopted.Close()) throw new RvStreamException(FileCodeCloseFailed);
}

void CleanupScript::WriteLine(const RvString& line) {
  assert(file && "the cleanup script is not open");
  file->Write(static_cast<const char*>(line), static_cast<std::uint32_t>(line.GetLength()));
}
