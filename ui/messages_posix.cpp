#include <cstdlib>

#include "ui/messages.h"

// Native stand-in for the platform's language queries: LC_ALL or, when it is
// unset or empty, LC_MESSAGES plays the user default and LANG the system
// default, which follows the precedence of POSIX locale variables.
namespace {
std::uint16_t UserDefault() {
  const char* name = std::getenv("LC_ALL");
  if (name == nullptr || *name == '\0') name = std::getenv("LC_MESSAGES");
  return LanguageIdFromLocaleName(name);
}
std::uint16_t SystemDefault() { return LanguageIdFromLocaleName(std::getenv("LANG")); }
}  // namespace

std::uint16_t CurrentLanguageId() { return PickLanguageId(UserDefault, SystemDefault); }
