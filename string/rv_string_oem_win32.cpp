// RvString::CharToOemA and OemToCharA on Windows: the platform functions of
// the same names, between the system's ANSI and OEM code pages, converting
// the text before the first NUL in place (the ANSI forms allow the source and
// the destination to be the same buffer).
#include "platform/rv_windows.h"
#include "string/rv_string.h"

void RvString::CharToOemA() {
  CopyBeforeWrite();
  // Empty text has nothing to convert; the shared empty string is never
  // handed to the platform for writing.
  if (chars[0] != '\0') {
    ::CharToOemA(chars, chars);
  }
}

void RvString::OemToCharA() {
  CopyBeforeWrite();
  if (chars[0] != '\0') {
    ::OemToCharA(chars, chars);
  }
}
