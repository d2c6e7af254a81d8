// The largest setup the launcher can run, checked when a setup is made.
//
// The launcher is a 32-bit program. Windows maps its whole image, with
// every archive in its resources, into the process's address space in one
// piece before the first instruction runs; the launcher then reads the
// archives in place. A 32-bit process has 2 GiB of address space on 32-bit
// Windows (and on 64-bit Windows, unless the program is marked
// large-address-aware, which the launcher is not: see
// docs/benchmarks.md). The system's DLLs, the stacks and the heaps take their share of
// it, and the launcher needs a few megabytes of heap to unpack. A larger
// image builds, signs and verifies, and then fails on the user's machine
// ("Not enough memory"), which is why make-setup refuses it.
//
// The size that counts is the image size (SizeOfImage: every section
// rounded up to the section alignment), which make-setup knows once the
// archives are packed. The files' sizes alone cannot tell beforehand:
// compression may shrink them far below the limit.
#ifndef VARDECK_VDARC_SETUP_LIMITS_H
#define VARDECK_VDARC_SETUP_LIMITS_H

#include <cstdint>
#include <string>

// The largest image size of a setup, in bytes: 1.75 GiB. Under Wine the
// launcher still starts and unpacks up to an image of about 1.95 GiB (docs/benchmarks.md
// says how that was measured); what is left
// between the two is room for a different layout of the system's DLLs and
// heaps on a real 32-bit Windows.
constexpr std::uint64_t MaxSetupImageSize = 1792ull << 20;

// The environment variable through which a test lowers the limit (a
// number of bytes); it cannot raise it. Only the tests set it.
extern const char SetupImageLimitVariable[];

// The limit in force: MaxSetupImageSize, or the value of
// SetupImageLimitVariable where that is a smaller number of bytes.
std::uint64_t SetupImageSizeLimit();

// Whether a setup of imageSize bytes (its SizeOfImage) is one the launcher
// can load, against limit. False with the reason in error ("the setup's
// image would be 1.9 GiB (2040109465 bytes); the 32-bit launcher can load
// at most ...").
bool CheckSetupImageSize(std::uint64_t imageSize, std::uint64_t limit, std::string& error);

// The same against SetupImageSizeLimit().
bool CheckSetupImageSize(std::uint64_t imageSize, std::string& error);

#endif
