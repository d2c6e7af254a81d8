// Where the run's files go and whether they fit: the temporary folder as the
// platform reports it (or its fallback), its drive, the free-space check and
// the text of the insufficient-space message. The free-space queries sit in
// temporary_folder_win32.cpp.
#ifndef VARDECK_LAUNCHER_TEMPORARY_FOLDER_H
#define VARDECK_LAUNCHER_TEMPORARY_FOLDER_H

#include <cstdint>

#include "launcher/run_constants.h"
#include "string/rv_string.h"

// The temporary folder used when the platform's one is unusable.
extern const char FallbackTemporaryFolder[];  // "C:\\"

// The run goes on when the temporary folder's drive has at least this many
// free bytes (10 MiB).
constexpr double MinimumFreeBytes = 10485760.0;
// Divisor of the megabyte figures in the insufficient-space message.
constexpr double BytesPerMegabyte = 1048576.0;
// Style of the insufficient-space message box: an OK button only, kept above
// all other windows, no icon (MB_OK | MB_TOPMOST).
constexpr unsigned NoSpaceMessageStyle = 0x40000;

// --- Temporary folder and drive -------------------------------------------

// True when path has the form of a folder on a drive: its second character
// is a colon and its third a backslash ("C:\..."). A network path
// ("\\server\share\"), a drive-relative path ("C:TEMP") or a shorter text is
// not. path must not be null.
bool IsDriveFolder(const char* path);

// Settles the temporary folder in place. folder holds what the platform's
// query wrote and queryLength what the query returned: the length of the
// folder (terminator not counted), 0 on failure, or PathBufferSize or more
// when the folder did not fit (the buffer then holds nothing usable). When the
// query failed, the folder did not fit or is not a drive folder (IsDriveFolder),
// folder becomes FallbackTemporaryFolder. Afterwards folder is always
// terminated and starts with a drive letter position, a colon and a backslash.
void SettleTemporaryFolder(char (&folder)[PathBufferSize], std::uint32_t queryLength);

// Writes the drive of folder into drive: its first character, a colon and the
// terminator ("C:"; no backslash). folder must hold at least one character.
void MakeDriveString(const char* folder, char (&drive)[3]);

// --- Free space -----------------------------------------------------------

// True when freeBytes is not less than MinimumFreeBytes.
bool HasEnoughFreeSpace(double freeBytes);

// The free bytes of a drive from the three factors that the cluster query
// reports, each taken as an unsigned 32-bit number; the product is formed in
// floating point, so it cannot overflow.
double FreeBytesFromClusters(std::uint32_t sectorsPerCluster, std::uint32_t bytesPerSector,
                             std::uint32_t freeClusters);

// The text of the insufficient-space message: pattern (message 5 of the
// message table in the user's language) formatted with the drive string, the
// required megabytes (MinimumFreeBytes / BytesPerMegabyte, 10.0) and the
// available megabytes (freeBytes / BytesPerMegabyte), in this order, through
// RvString::Format. pattern takes exactly a %s and two floating conversions,
// in that order.
RvString FormatNoSpaceMessage(const char* pattern, const char* drive, double freeBytes);

#if defined(_WIN32)
#include "platform/rv_windows_types.h"

// The free bytes that the calling user may use on the volume that holds
// folder (a full path ending in a backslash, for example "C:\\Temp\\"); 0
// when the amount cannot be found out. The folder itself is asked about,
// not its drive's root, so a volume mounted into a folder on the way is the
// one measured. Uses GetDiskFreeSpaceExA, looked up in kernel32.dll at run
// time, and GetDiskFreeSpaceA for the drive's root on systems that lack it.
double FreeDiskSpace(const char* folder);

// The 64-bit free-space query (the signature of GetDiskFreeSpaceExA).
using DiskFreeSpaceExQuery = BOOL(__stdcall*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                              PULARGE_INTEGER);

// FreeDiskSpace with the 64-bit query given: FreeDiskSpace passes what it
// looked up. When query is null, the cluster query GetDiskFreeSpaceA answers
// for the root of folder's drive (its first character, a colon and a
// backslash, the form it requires); 0 when it fails. When query is given,
// its answer for the caller's free bytes on folder, 0 when it fails.
double FreeDiskSpaceFrom(const char* folder, DiskFreeSpaceExQuery query);
#endif

#endif
