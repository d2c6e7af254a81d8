/*
 * Formats the text that the front end is started with, and joins its path from the work directory.
 */
#include "launcher/hand_off.h"

const char SetupCommandPattern[] =
    "VDSetup SetupProgram=VDQuill Basic=Yes Wnd=Normal Server=None Wnd=Maximized "
    "ResourceFile=\"%s\" CleanUp=\"%s\" %s";

RvString BuildSetupCommandLine(const char* executablePath, const char* scriptPath,
                               const char* commandTail) {
  RvString line;
  // A null tail becomes an empty string, because %s needs a valid pointer.
  line.Format(SetupCommandPattern, executablePath, scriptPath, commandTail ? commandTail : "");
  return line;
}

RvString FrontEndPath(const char* workDirectory) {
  RvString path(workDirectory);
  path += SetupFrontEndName;
  return path;
}
