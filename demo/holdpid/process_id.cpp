/*
 * Accumulates the digits in a type wider than 32 bits and writes the id only after the whole text
 * has passed.
 */
#include "demo/holdpid/process_id.h"

bool ParseProcessId(const char* text, unsigned long* pid) {
  if (text == nullptr || *text == '\0') return false;
  unsigned long long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Checked after every digit, so value cannot wrap however long the text is.
    if (value > 0xFFFFFFFFull) return false;
  }
  if (value == 0) return false;
  *pid = static_cast<unsigned long>(value);
  return true;
}
