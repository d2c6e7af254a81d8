/*
 * Finds the current user's language through the Windows default-language queries.
 */
#include "platform/rv_windows.h"
#include "ui/messages.h"

namespace {
// Wrapped because WINAPI functions may not match PickLanguageId's plain function pointer type.
std::uint16_t UserDefault() { return GetUserDefaultLangID(); }
std::uint16_t SystemDefault() { return GetSystemDefaultLangID(); }
}  // namespace

std::uint16_t CurrentLanguageId() { return PickLanguageId(UserDefault, SystemDefault); }
