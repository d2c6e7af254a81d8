/*
 * Builds the folders, files and processes that a sweep is tried on, using real directories and
 * real command interpreters. Folder planting writes each part through one file helper and carries
 * on past a failed part, so that a test reports each one. The held script links two processes: a
 * suspended one whose id is passed to the script, and the interpreter running that script. The
 * suspended process has to exist first, and ending it is what releases the script.
 */
#include "tests/launcher/planted_run_folder_win32.h"

#include <gtest/gtest.h>

#include "harness/file_contents_win32.h"

namespace planted {

namespace {

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Starts commandLine in folder (this process's own when empty) with no
// window; flags are added to the creation flags.
bool Start(std::string commandLine, const std::string& folder, DWORD flags,
           PROCESS_INFORMATION& process) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  return CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE,
                        flags | CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process) != 0;
}

}  // namespace

EndedProcess StartAndEnd() {
  EndedProcess ended;
  PROCESS_INFORMATION process = {};
  if (!Start("cmd.exe /d /c exit", "", 0, process)) return ended;
  const ScopedHandle thread(process.hThread);
  const ScopedHandle child(process.hProcess);
  WaitForSingleObject(child.Get(), INFINITE);
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(child.Get(), &created, &exited, &kernel, &user)) return ended;
  ended.id = process.dwProcessId;
  // Joins the two 32-bit halves: high 1 and low 5 give 4294967301. An id can be reused once the
  // handles close, so the creation time is what tells this process from a later one.
  ended.startTime = (std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  return ended;
}

bool PutFile(const std::string& folder, const std::string& path, const std::string& bytes) {
  // For "A\B\c.txt" this creates "A", then "A\B". The result is ignored because a folder may
  // already exist; a real failure shows when the file is written.
  for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
    CreateDirectoryA((folder + path.substr(0, at)).c_str(), nullptr);
  }
  return WriteWholeFile(folder + path, bytes);
}

std::string PlantRunFolder(const std::string& parent, const std::string& name, const char* record,
                           const std::vector<std::string>& files, const char* recordName) {
  const std::string folder = parent + name + "\\";
  bool whole = true;
  if (!CreateDirectoryA(folder.c_str(), nullptr)) {
    ADD_FAILURE() << "could not plant " << folder;
    return std::string();
  }
  if (record && !PutFile(folder, recordName, record)) {
    ADD_FAILURE() << "could not plant " << folder + recordName;
    whole = false;
  }
  for (const std::string& file : files) {
    if (!PutFile(folder, file)) {
      ADD_FAILURE() << "could not plant " << folder + file;
      whole = false;
    }
  }
  if (!WriteWholeFile(parent + name + ".bat", "")) {
    ADD_FAILURE() << "could not plant " << parent + name + ".bat";
    whole = false;
  }
  return whole ? folder : std::string();
}

HeldScript::HeldScript(const std::string& script, const std::string& holdpid,
                       const std::string& started, const std::string& rest,
                       const std::string& folder)
    : started_(started) {
  if (!WriteWholeFile(script, "echo started> \"" + started + "\"\r\n\"" + holdpid + "\" %1\r\n" +
                                  rest)) {
    return;
  }
  PROCESS_INFORMATION waited = {};
  // Suspended before its first instruction, it cannot exit by itself, so the script's wait lasts
  // until TerminateProcess.
  if (!Start("cmd.exe /d /c exit", "", CREATE_SUSPENDED, waited)) return;
  waitedThread_ = ScopedHandle(waited.hThread);
  waited_ = ScopedHandle(waited.hProcess);
  PROCESS_INFORMATION interpreter = {};
  if (!Start("cmd.exe /d /c \"" + script + "\" " + std::to_string(waited.dwProcessId), folder, 0,
             interpreter)) {
    return;
  }
  interpreterThread_ = ScopedHandle(interpreter.hThread);
  interpreter_ = ScopedHandle(interpreter.hProcess);
}

HeldScript::~HeldScript() {
  if (waited_.IsValid()) TerminateProcess(waited_.Get(), 0);
}

bool HeldScript::WaitUntilStarted() {
  if (!interpreter_.IsValid()) return false;
  HANDLE interpreter = interpreter_.Get();
  const DWORD start = GetTickCount();
  while (!Exists(started_)) {
    // The script may write the file and end between the loop's check and this one, so the file is
    // looked for once more.
    if (WaitForSingleObject(interpreter, 0) == WAIT_OBJECT_0) return Exists(started_);
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 10 is 16 ms.
    if (GetTickCount() - start > 120000) return false;
    MsgWaitForMultipleObjects(1, &interpreter, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return true;
}

bool HeldScript::LetGoAndWaitForEnd(DWORD timeoutMs) {
  if (!interpreter_.IsValid()) return false;
  // The constructor sets waited_ before interpreter_, so a valid interpreter means there is a
  // process to end here.
  TerminateProcess(waited_.Get(), 0);
  return WaitForSingleObject(interpreter_.Get(), timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace planted
