// RvString::FormatMessageA on Windows: the platform's message formatter.
#include "platform/rv_windows.h"
#include "string/rv_string.h"

void RvString::FormatMessageA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* message = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING: the inserts
  // are read from the argument list that follows format (a list, not an
  // array), and the formatter allocates the text, which LocalFree releases.
  DWORD written = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING, format, 0, 0,
                                   reinterpret_cast<LPSTR>(&message), 0, &args);
  DWORD error = written == 0 ? ::GetLastError() : 0;
  va_end(args);
  if (written == 0 || message == nullptr) {
    if (message != nullptr) {
      ::LocalFree(message);
    }
    throw RvFormatMessageError{error};
  }
  try {
    *this = message;
  } catch (...) {
    ::LocalFree(message);
    throw;
  }
  ::LocalFree(message);
}
