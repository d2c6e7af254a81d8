// The seams of the test executable VardeckSetupSeams (never shipped): the
// environment variable VARDECK_TEST_SEAM chooses one (see setup_run_seams.h).
#include <cstring>
#include <new>

#include "launcher/setup_run_seams.h"
#include "platform/rv_windows.h"

namespace {

bool SeamIs(const char* name) {
  char value[64];
  const DWORD n = GetEnvironmentVariableA("VARDECK_TEST_SEAM", value, sizeof value);
  // A value too long for the buffer makes the call return the size it needs, so a 70-character
  // value gives 71 and counts as no match.
  return n > 0 && n < sizeof value && std::strcmp(value, name) == 0;
}

}  // namespace

void SeamBeforeScriptCreated(const char* scriptPath) {
  static bool planted = false;
  // Planting once leaves the next candidate free, so the retry in NameAndCreateExclusive can
  // succeed.
  if (planted || !SeamIs("plant-script")) return;
  planted = true;
  HANDLE file = CreateFileA(scriptPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  static const char text[] = "planted between the test and the creation\r\n";
  DWORD written = 0;
  WriteFile(file, text, sizeof text - 1, &written, nullptr);
  CloseHandle(file);
}

bool SeamProtectionRefused(SeamTarget target) {
  return SeamIs(target == SeamTarget::Script ? "refuse-script-protection"
                                             : "refuse-folder-protection");
}

void SeamFileUnpacked(const char*) {
  // The file is already in record.files but has no script line yet, so UndoRun deletes it and the
  // failure is reported as OutOfMemory.
  if (SeamIs("bad-alloc-unpacking")) throw std::bad_alloc();
}
