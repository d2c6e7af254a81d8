// Launchers with archives of the test's own, and archives to put in them.
//
// How a test gets a launcher with archives of its own:
// - An archive that vdarc packs (a payload of the test's own: another
//   VDVERSION, many files or files of zeros in VDIMAGE, a SETUPFUNDA
//   without the front end, no VDIMAGE at all) is made at build time, as a
//   release engineer makes a setup: tests/launcher/e2e_payload.py writes
//   the payload folder (add a kind there) and `vdarc make-setup` turns the
//   launcher or the seams launcher into a setup for it (add an e2e_setup
//   line in tests/launcher/CMakeLists.txt). The test runs SetupPath(name).
// - An archive that vdarc refuses on purpose (names outside the work
//   folder, a file where another archive has a folder) or whose size only
//   the run knows (a drive's free space): the test builds its bytes
//   (tests/archive/archive_builder.h) and LauncherWithArchive puts them into
//   a copy of a launcher through vdarc's own resource rewriting, the code
//   that make-setup runs.
// - A damaged archive: DamagedLauncher changes a byte of an archive in a
//   copy of the launcher, in place, where vdarc's PE reader finds the
//   archive's data; nothing else in the file moves.
// vdarc reads and rewrites the 64-bit build's launchers as it does the
// 32-bit ones, so both builds run all of them.
#ifndef VARDECK_TESTS_LAUNCHER_E2E_LAUNCHERS_WIN32_H
#define VARDECK_TESTS_LAUNCHER_E2E_LAUNCHERS_WIN32_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/launcher/e2e_fixture_win32.h"

namespace e2e {

// The archives of the demo launcher, by resource name.
const char* const DemoArchives[] = {"FUNDA", "SETUPFUNDA", "SETUPQUILLET",
                                    "QUILLET", "VDIMAGE", "VDVERSION"};

// The setup `name` made at build time (VARDECK_E2E_SETUPS/<name>/
// VardeckSetup.exe, see tests/launcher/CMakeLists.txt). The kinds, by the
// archive that differs from the launcher's own:
//   own-version, seams-own-version: VDVERSION of empty files with names
//     outside ASCII ("version.txt", "caf\xE9 " + letters + ".txt",
//     "Stra\xDF" "e\\\xC6rger.txt", "\x8C" "uvre\\\x80\\" + letters, with
//     letters "\xE9\xFC\xDF\xC6\x80\x8C");
//   no-image: no VDIMAGE;
//   no-front-end: SETUPFUNDA of holdpid.exe and an empty setup.inf;
//   seams-zero-image: VDIMAGE of "Zeros\zeros N.bin", N 0 to 3, 1 MiB of
//     zeros each;
//   seams-many-image: VDIMAGE of the 800 files of e2e_workers_test_win32.cpp;
//   seams-many-with-zeros: the same with every hundredth (from the 50th) a
//     1 MiB "Zeros\zeros N.bin";
//   seams-v5-top-down: own-version's archives and the splash picture of
//     tests/launcher/e2e_picture.py (200 x 120, V5 header, masks, top-down).
// The seams-* ones are made from the seams launcher.
std::string SetupPath(const char* name);

// A copy of launcher in folder (folder + "VardeckSetup.exe") whose archive
// `archive` holds bytes instead, rewritten by vdarc's ReplacePeResources;
// empty, with the reason added to the test's failures, when it could not
// be made.
std::string LauncherWithArchive(const std::string& folder, const char* archive,
                                const std::vector<std::uint8_t>& bytes,
                                const std::string& launcher = LauncherPath());

// A copy of launcher in folder in which the byte at offset of archive
// `archive` is changed (xor 0x55), every other byte of the file kept;
// empty, with the reason added to the test's failures, when the archive is
// not there or is shorter.
std::string DamagedLauncher(const std::string& folder, const char* archive, std::size_t offset,
                            const std::string& launcher = LauncherPath());

// The bytes of the launcher's archive `archive` as the Windows loader finds
// it, or none.
std::vector<std::uint8_t> ArchiveOfLauncher(const char* archive,
                                            const std::string& launcher = LauncherPath());

// An archive of empty files with the given names.
std::vector<std::uint8_t> ArchiveOfEmptyFiles(const std::vector<std::string>& names);

}  // namespace e2e

#endif
