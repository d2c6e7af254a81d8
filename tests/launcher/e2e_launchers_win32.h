// Launchers with archives of the test's own, and archives to put in them.
#ifndef VARDECK_TESTS_LAUNCHER_E2E_LAUNCHERS_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_LAUNCHERS_WIN32_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/launcher/e2e_fixture_win32.h"

namespace e2e {

// The archives of the demo launcher, by resource name.
const char* const DemoArchives[] = {"FUNDA", "SETUPFUNDA", "SETUPQUILLET",
                                    "QUILLET", "VDIMAGE", "VDVERSION"};

// A copy of the launcher in folder whose archive `archive` is replaced by
// bytes; empty when it could not be made.
std::string PatchedLauncher(const std::string& folder, const char* archive,
                            const std::vector<std::uint8_t>& bytes,
                            const std::string& launcher = LauncherPath());

// The bytes of the launcher's archive `archive`, or none.
std::vector<std::uint8_t> ArchiveOfLauncher(const char* archive,
                                            const std::string& launcher = LauncherPath());

// A copy of the launcher in folder in which the archive `archive` is renamed
// to `other` (same length, same place in the sorted resource directory), so
// that the launcher no longer finds it.
std::string LauncherWithoutArchive(const std::string& folder, const char* archive,
                                   const char* other);

// An archive of empty files with the given names.
std::vector<std::uint8_t> ArchiveOfEmptyFiles(const std::vector<std::string>& names);

// An archive of count files "Zeros\zeros N.bin" of size zero bytes each,
// compressed without holding the zeros in memory whole.
std::vector<std::uint8_t> ArchiveOfZeroFiles(int count, std::uint32_t size);

}  // namespace e2e

#endif
