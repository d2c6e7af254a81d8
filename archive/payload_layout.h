// The payload layout: what the launcher, the payload build (vdarc
// pack-payload, run by cmake/VardeckPayload.cmake) and vdarc make-setup must
// agree on, each fact written once. A setup whose archives carry other
// names, another resource type or language, or a front end of another name
// is one that the build accepts and the launcher cannot run; every side
// includes this header instead of spelling the facts itself.
//
// Constants only; portable (no platform header), so that the launcher, the
// host tool vdarc and the demo programs may all include it.
#ifndef VARDECK_ARCHIVE_PAYLOAD_LAYOUT_H
#define VARDECK_ARCHIVE_PAYLOAD_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "string/ascii_case.h"

// --- the archives -------------------------------------------------------------

// The archives that the launcher unpacks into its one work folder, in the
// order it unpacks them. Further archives of the setup stay in the
// executable, which the front end reads as its resource file.
constexpr std::size_t UnpackedArchiveCount = 6;
inline constexpr const char* UnpackedArchiveNames[UnpackedArchiveCount] = {
    "FUNDA", "SETUPFUNDA", "SETUPQUILLET", "QUILLET", "VDIMAGE", "VDVERSION",
};

// The resource type of every archive. Windows compares resource type names
// without regard to case: the launcher and the front end look archives up
// as ArchiveResourceType, and the writers (make-setup's resource directory,
// pack-payload's resource script) store them as ArchiveResourceTypeStored,
// the upper-case form that resource compilers give a type name.
inline constexpr char ArchiveResourceType[] = "VDArc";
inline constexpr char ArchiveResourceTypeStored[] = "VDARC";

// The language of every archive resource: 1031, German (Germany), that is
// primary language 7 and sub-language 1 (a language id is the primary
// language in its low 10 bits, the sub-language above them). The launcher's
// lookup asks for no language; a writer stores this one.
constexpr std::uint16_t ArchiveResourceLanguage = 1031;
constexpr unsigned ArchiveResourcePrimaryLanguage = ArchiveResourceLanguage & 0x3FFu;
constexpr unsigned ArchiveResourceSubLanguage = ArchiveResourceLanguage >> 10;

// --- the programs in the work folder ------------------------------------------

// The archive that delivers both programs below into the work folder.
inline constexpr char FrontEndArchiveName[] = "SETUPFUNDA";

// The setup front end, which the hand-off starts from the work folder.
inline constexpr char SetupFrontEndName[] = "Zelstart.exe";

// The waiter, which the cleanup script runs to wait for the front end to
// end: its file name, and the name the script's wait line runs it by (the
// command interpreter adds the extension).
inline constexpr char WaiterProgramName[] = "holdpid.exe";
inline constexpr char WaiterCommandName[] = "holdpid";

// --- the names under the temporary folder -------------------------------------

// The cleanup script's and the work folder's names, each with the one "%d"
// that the launcher's unique naming fills in.
inline constexpr char ScriptNamePattern[] = "%d.bat";
inline constexpr char WorkFolderNamePattern[] = "VDKSetup%d";

// --- ties between the facts above, checked by the compiler ---------------------

namespace payload_layout_detail {

constexpr bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
  }
  return *a == *b;
}

constexpr bool IsCommandOf(const char* command, const char* program) {
  for (; *command != '\0'; ++command, ++program) {
    if (*command != *program) return false;
  }
  return SameIgnoringCase(program, ".exe");
}

constexpr bool IsUnpacked(const char* archive) {
  for (const char* name : UnpackedArchiveNames) {
    const char* a = archive;
    const char* b = name;
    while (*a != '\0' && *a == *b) ++a, ++b;
    if (*a == *b) return true;
  }
  return false;
}

}  // namespace payload_layout_detail

static_assert(payload_layout_detail::SameIgnoringCase(ArchiveResourceType, ArchiveResourceTypeStored),
              "the stored resource type must be the looked-up one without regard to case");
static_assert(payload_layout_detail::IsCommandOf(WaiterCommandName, WaiterProgramName),
              "the wait line must run the waiter's own file");
static_assert(payload_layout_detail::IsUnpacked(FrontEndArchiveName),
              "the front end must come from an archive that the launcher unpacks");

#endif
