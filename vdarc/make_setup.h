// vdarc make-setup: turns a prebuilt launcher into a setup for another
// payload, without a compiler or resource tools.
//
//   vdarc make-setup LAUNCHER PAYLOAD_DIR -o SETUP [--allow-missing-front-end]
//                    [--threads N]
//
// Every sub-folder of PAYLOAD_DIR becomes one "VDArc" archive named after
// the folder in capitals, under the payload rules of vdarc/payload.h
// (the same as the CMake payload build's; --allow-missing-front-end lets
// SETUPFUNDA go without the front end and the waiter, as there). SETUP is
// LAUNCHER with all of its archives (resources of type "VDArc" in any case)
// replaced by these, stored as the payload layout says (type "VDARC",
// language 1031; archive/payload_layout.h), and every other resource kept
// byte for byte (see vdarc/pe_image.h). The same launcher and
// payload give the same bytes on every platform and for every number of
// threads (--threads, as for pack), also from a copy of the payload: each
// entry stores its file's last-write time in all three time fields,
// clamped to SOURCE_DATE_EPOCH when that is set (StoredTime,
// vdarc/archive_writer.h). Memory stays fixed: the archives are packed into a temporary
// file beside SETUP and copied from there as the setup is written.
#ifndef VARDECK_VDARC_MAKE_SETUP_H
#define VARDECK_VDARC_MAKE_SETUP_H

#include <string>
#include <vector>

// The command, a VdarcCommand (vdarc/vdarc_command.h), with its arguments
// (those after "make-setup"). Returns VdarcSuccess when SETUP was written.
// Raises a usage error (VdarcError) for a wrong command line, naming
// make-setup and its own usage (MakeSetupUsage), so that vdarc prints
// "vdarc make-setup: ..." and that line. Raises a failure (VdarcError),
// with a message that names the file concerned, for a refused launcher or
// payload or a failed read or write.
// SETUP is written under a temporary name beside it and takes its place
// when complete: a refusal or a failure leaves no new file and an earlier
// SETUP as it was.
// Refused launchers: not an x86 or x86-64 PE executable (a 64-bit build
// of the launcher, which is no product, takes x86-64 front ends), a
// truncated one, one with damaged headers (alignments out of range,
// sections that overlap in the file or in memory, resources inside the
// headers; see vdarc/pe_image.h), one that is signed (making the setup would break the
// signature; sign the setup instead), one without the launcher's splash
// dialog 103, bitmap 134, icon group 101 and manifest. Refused outputs, both
// before anything is packed: a SETUP that is a folder, or whose folder does
// not exist or cannot be written; while packing, as soon as the archives
// alone pass the limit of vdarc/setup_limits.h, and after packing, before
// writing, a setup whose image passes it. Refused payloads: a
// folder that does not exist or holds no archive folders, and everything
// the payload rules refuse (they go to stderr, one line each, as
// "vdarc make-setup: ..."). Payload warnings go to stderr likewise
// ("vdarc make-setup: warning: ...").
int MakeSetup(const std::vector<std::string>& args);

// Raises make-setup's usage error: "vdarc make-setup: MESSAGE" and its own
// usage (MakeSetupUsage), exit code 2.
[[noreturn]] void FailMakeSetupUsage(const std::string& message);

// make-setup's usage line.
extern const char MakeSetupUsage[];

#endif
