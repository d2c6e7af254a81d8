// Embedded archives on POSIX: executables there carry no Win32 resources, so
// every archive counts as missing and is skipped. The extraction core itself
// (ExtractArchiveData) is portable.
#include "archive/rv_archive_lookup.h"

bool FindArchiveResource(void*, const char*, const void**, std::uint32_t*) { return false; }
