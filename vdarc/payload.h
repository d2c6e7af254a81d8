// The payload model: what a setup payload is to vdarc, and the rules that
// make it one the launcher can unpack on Windows.
//
// A payload (Payload) is a list of archives (PayloadArchive), each a list of
// files (PayloadEntry) with the host file it is read from and the name it
// gets inside the archive; reading one also gives every problem found.
// ReadPayload reads it from a payload folder, which holds one sub-folder
// per archive; the sub-folder's name in
// capitals is the archive's resource name (FUNDA, SETUPFUNDA, ...). The
// launcher unpacks six of them (UnpackedArchiveNames) into one work folder;
// the others stay in the executable for the setup front end. Those names,
// the front end's and the waiter's, and the archives' resource type and
// language are the payload layout's (archive/payload_layout.h), which the
// launcher reads too.
//
// Names inside an archive are bytes of the archive's 8-bit code page,
// Windows-1252, with folder levels separated by backslashes. Host file
// systems give UTF-8 names (Linux) or are read as UTF-8 (vdarc's Windows
// build), so every name passes through Utf8ToWindows1252 on its way in.
//
// The rules, all in this one place (vdarc pack, vdarc pack-payload, which
// the CMake payload build runs, and the setup maker use them):
//   - a name must convert to Windows-1252 (a character the code page lacks
//     is refused, naming the file);
//   - it must be a name Windows allows (CheckPayloadName): none of
//     * ? < > | " : / and no control character (0x01-0x1F), no component ending in a
//     dot or a blank, no device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
//     with or without extension), no empty, "." or ".." component, at most
//     255 bytes;
//   - within an archive, and across the six archives unpacked into the one
//     work folder, no two files may have the same name without regard to
//     case (FoldWindows1252: Windows' rule, which verify and extract apply
//     too), and no file may have the name of a folder of another file;
//   - nor may a name be another's 8.3 alias (IsShortNameAliasForm): Windows
//     gives a long name a short one such as ABCDEF~1.TXT (NTFS) or
//     ABCD~AUF.TXT (Wine), and a file of that name in the same folder
//     would be the long name's file. Sound rather than clever: a file or
//     folder name of the alias form is refused whenever the same folder
//     (of the work folder, or of an archive left in the executable) holds
//     a name that is not a plain upper-case 8.3 name (IsPlainShortName);
//   - in the six unpacked archives no name may hold '!': the cleanup script
//     names every unpacked file and folder, and cmd with delayed expansion
//     on (a setting of the user's) reads !...! in a line as a variable;
//   - FrontEndArchiveName (SETUPFUNDA) must hold SetupFrontEndName
//     ("Zelstart.exe", the front end the launcher starts) and
//     WaiterProgramName ("holdpid.exe", which the cleanup script runs), unless
//     PayloadOptions::allowMissingFrontEnd is set;
//   - the front end and the waiter, where SETUPFUNDA holds them, must be
//     programs that 32-bit x86 Windows can start (CheckFrontEndPrograms):
//     a text file named Zelstart.exe or a 64-bit build would pack without
//     a word and fail only on the user's machine;
//   - no file may be larger than MaxPayloadFileSize: an entry's sizes are
//     32-bit (CheckPayloadSizes, from the listing, before any data is read);
//   - symbolic links are followed only inside the payload folder; one that
//     leads outside it, nowhere, or back into a folder that holds it (a
//     loop) is refused, naming the link (see ListHostFiles);
//   - an empty folder gives a warning: archives hold files only, so it is
//     not carried;
//   - files with the same content are each stored in full (entries share
//     no data);
//   - in the six unpacked archives, a name whose path in the longest work
//     folder the launcher uses (LongestWorkFolderLength) would pass what
//     Windows creates and removes whole (MaxWorkFolderFilePath for a file,
//     MaxWorkFolderFolderPath for a folder) is refused: the launcher would
//     fail to unpack it, or its cleanup leave it behind;
//   - a payload must have RequiredArchiveNames (unless
//     PayloadOptions::allowMissingFrontEnd): without them the setup starts
//     no front end, or one with nothing to install;
//   - a payload folder that holds none of the unpacked archives' folders
//     but one of whose sub-folders does (the folder above the payload,
//     named by mistake) is refused with the folder to name instead.
// The checks are functions, one a job (ConvertPayloadNames,
// FindPayloadCollisions, CheckFrontEndPresent, CheckFrontEndPrograms,
// CheckPayloadSizes); vdarc pack, which packs one archive on its own, runs
// the first two and the last.
//
// Everything is pure logic except ReadPayload, which lists host folders
// through vdarc/vdarc_host.h. Nothing here raises.
#ifndef VARDECK_VDARC_PAYLOAD_H
#define VARDECK_VDARC_PAYLOAD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/payload_layout.h"
#include "vdarc/vdarc_host.h"

// The largest file an archive entry can hold: its sizes are unsigned 32-bit.
constexpr std::uint64_t MaxPayloadFileSize = 0xFFFFFFFFull;

// The longest work folder the launcher unpacks into, with its closing
// backslash: an elevated run's, "VDKSetup0\" in the run folder
// "VDK<32 hex digits>\" of the Windows folder's Temp (launcher/run_folder.h),
// here for a Windows folder "C:\Windows":
//   C:\Windows\Temp\VDK0123456789abcdef0123456789abcdef\VDKSetup0\   (62)
inline constexpr char LongestRunFolderParent[] = "C:\\Windows\\Temp\\";
constexpr std::size_t RunFolderHexDigits = 32;
constexpr std::size_t LongestWorkFolderLength =
    (sizeof LongestRunFolderParent - 1) + 3 + RunFolderHexDigits + 1 +  // VDK<hex>\ ...
    (sizeof WorkFolderNamePattern - 1 - 2 + 1) + 1;                     // VDKSetup0\ ...
static_assert(LongestWorkFolderLength == 62, "the elevated work folder's path");

// What Windows creates and removes whole: a file's full path of at most
// 259 characters (MAX_PATH, 260, with the terminating zero; the launcher's
// path buffers and the cleanup script's commands hold no more), a folder's
// of at most 247 (CreateDirectoryA's 248 with the zero, room kept for an
// 8.3 name).
constexpr std::size_t MaxWorkFolderFilePath = 259;
constexpr std::size_t MaxWorkFolderFolderPath = 247;

// The longest entry name, and the longest folder part of one, of an
// unpacked archive (Windows-1252 bytes, one character each): 197 and 185.
constexpr std::size_t MaxUnpackedNameLength = MaxWorkFolderFilePath - LongestWorkFolderLength;
constexpr std::size_t MaxUnpackedFolderLength = MaxWorkFolderFolderPath - LongestWorkFolderLength;

// The archives a setup needs to run: SETUPFUNDA brings the front end and
// holdpid (the launcher starts the one, the cleanup script runs the
// other); FUNDA and QUILLET the application's files, which the front end
// installs (QUILLET the VDQuill program its command line names); VDVERSION
// the version the front end reads. SETUPQUILLET, VDIMAGE and any further
// archive are the product's choice.
constexpr std::size_t RequiredArchiveCount = 4;
inline constexpr const char* RequiredArchiveNames[RequiredArchiveCount] = {
    "FUNDA", "SETUPFUNDA", "QUILLET", "VDVERSION",
};

// True when archive (a resource name in capitals) is one of UnpackedArchiveNames.
bool IsUnpackedArchive(const std::string& archive);

// Converts utf8 to Windows-1252 into cp1252. Returns false, with out left
// unspecified and a reason in error (for example "U+0416 'Ж' has no
// Windows-1252 form", "not valid UTF-8 at byte 3"), when utf8 is not valid
// UTF-8 (overlong forms, surrogates and values above U+10FFFF included) or
// holds a character that Windows-1252 cannot store. U+0080 to U+009F (the
// C1 controls) count as characters it cannot store.
bool Utf8ToWindows1252(const std::string& utf8, std::string& cp1252, std::string& error);

// Converts Windows-1252 text to UTF-8. The five bytes that Windows-1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
std::string Windows1252ToUtf8(const std::string& cp1252);

// Folds a Windows-1252 name for comparisons without regard to case, as the
// Windows file system compares: ASCII letters, the accented letters
// 0xE0-0xFE (except 0xF7), and š œ ž ÿ go to their capitals.
std::string FoldWindows1252(const std::string& cp1252);

// Finds two of names (Windows-1252) that are equal under FoldWindows1252:
// true with their positions (first < second, second the smallest such)
// set, false when all of them differ.
bool FindNamesEqualIgnoringCase(const std::vector<std::string>& names, std::size_t& first,
                                std::size_t& second);

// Whether component (one level of a Windows-1252 name, no backslash) is a
// plain 8.3 name, which Windows gives no alias: 1 to 8 characters, then at
// most one dot and 1 to 3 more, all of them upper-case letters, digits or
// ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool IsPlainShortName(const std::string& component);

// Whether component has the form of an 8.3 alias that Windows makes for a
// long name, compared without regard to case: a part of at most 8
// characters holding a '~' followed by one or more letters or digits up to
// its end (ABCDEF~1, AB12F~5, ABCD~AUF), then at most one dot and 1 to 3
// characters, all of them characters of a plain 8.3 name in either case.
bool IsShortNameAliasForm(const std::string& component);

// Checks name (Windows-1252 bytes, folder levels separated by backslashes)
// against what Windows allows in a relative path below the work folder.
// Returns null when it is acceptable, otherwise a short English reason.
const char* CheckPayloadName(const std::string& name);

// Shows name (Windows-1252 bytes) as one line of UTF-8 text that cannot
// forge further lines: control characters (0x00-0x1F, 0x7F), the undefined
// bytes of Windows-1252 and '<' itself appear as <XX> (two upper-case hex
// digits, e.g. a line feed as <0A>); every other byte is converted to UTF-8.
std::string EscapeArchiveName(const std::string& name);

// The archive name that a payload sub-folder gives: the folder's name in
// capitals. Returns false with a reason in error when the name is not
// letters, digits and underscores, starting with a letter or underscore
// (it becomes a resource name).
bool ArchiveNameFromFolder(const std::string& folderName, std::string& archive, std::string& error);

// One file of an archive: where it is on the host and what it is called.
struct PayloadEntry {
  HostFile source;   // source.path: the host path to read; source.name: the
                     // name as the host gave it (UTF-8, backslashes); size, times
  std::string name;  // the entry's name: Windows-1252, backslashes
};

// One archive of the payload.
struct PayloadArchive {
  std::string name;    // resource name in capitals, e.g. "FUNDA"
  std::string folder;  // the host folder it was read from; empty when it
                       // holds added files only
  bool unpacked;       // one of UnpackedArchiveNames
  std::vector<PayloadEntry> entries;  // sorted by name, byte by byte
};

// A file added to an archive as if it stood in that archive's folder (a
// built program, for example).
struct PayloadAddedFile {
  std::string archive;  // archive name (any case)
  std::string name;     // name inside the archive, UTF-8; '/' or '\\' between levels
  std::string path;     // host path of the file
};

struct PayloadOptions {
  std::vector<PayloadAddedFile> added;
  bool allowMissingFrontEnd = false;  // a payload that cannot install, for tests: SETUPFUNDA
                                      // need not hold Zelstart.exe and holdpid.exe, nor the
                                      // payload have RequiredArchiveNames
  bool x64FrontEnd = false;           // they are x86-64 programs (a 64-bit launcher's payload)
};

// The outcome of reading a payload: the archives, sorted by name, and every
// problem found. The payload may be packed only when errors is empty.
struct Payload {
  std::vector<PayloadArchive> archives;
  std::vector<std::string> errors;    // each names the host file or folder concerned
  std::vector<std::string> warnings;  // likewise; packing may go on
};

// Reads the payload below folder (a host path): every sub-folder becomes an
// archive of the files below it (an empty sub-folder an empty archive), plus
// options.added; symbolic links are followed inside folder only (see
// ListHostFiles). An archive whose walk met problems (a bad link, say)
// keeps the files it did list, so that every later check runs on them too
// and every problem comes out in one pass. A file directly in folder belongs to no archive and gives a
// warning, and so does an empty folder below an archive's. A folder that does
// not exist, or cannot be read, gives an error and no archives. Then runs the
// checks below, in their order (CheckFrontEndPresent unless
// options.allowMissingFrontEnd), so that the problems come out in that order.
// Of the files' data it reads only the headers of the front end and the
// waiter. Raises nothing.
Payload ReadPayload(const std::string& folder, const PayloadOptions& options);

// The checks behind ReadPayload. Each appends its problems to errors (and
// warnings) and raises nothing. An error or warning names the host path when
// the entry has one, otherwise the archive and the name.

// Names, for archives whose entries carry only source (name still as the
// host gave it, UTF-8, backslashes) and the archive's name: sorts the
// archives by name and marks the unpacked ones; converts each entry's name
// into entry.name (Windows-1252), which stays empty when it does not
// convert (an error), refuses what CheckPayloadName refuses (an error) and,
// in an unpacked archive, names longer than MaxUnpackedNameLength or with
// a folder part longer than MaxUnpackedFolderLength (an error); then sorts each
// archive's entries by entry.name, byte by byte. Problems come entry by
// entry, in the order the entries were given.
void ConvertPayloadNames(std::vector<PayloadArchive>& archives, std::vector<std::string>& errors,
                         std::vector<std::string>& warnings);

// Collisions, after ConvertPayloadNames: two files whose names are equal
// without regard to case (FoldWindows1252), a file that has the name of
// a folder of another file, and a name of the 8.3 alias form in a folder
// that holds a name Windows may give such an alias (see the rules above),
// within one archive and across the unpacked archives, which share the one
// work folder. Archives left in the
// executable are each a world of their own. Entries without a converted
// name are passed over (ConvertPayloadNames reported them).
void FindPayloadCollisions(const std::vector<PayloadArchive>& archives,
                           std::vector<std::string>& errors);

// The front end, after ConvertPayloadNames: one error for each of
// SetupFrontEndName and WaiterProgramName that FrontEndArchiveName does not
// hold directly (names compared without regard to case), also when there is
// no such archive.
void CheckFrontEndPresent(const std::vector<PayloadArchive>& archives,
                          std::vector<std::string>& errors);

// The front end's programs, after ConvertPayloadNames: one error for each
// of SetupFrontEndName and WaiterProgramName in FrontEndArchiveName
// (directly in it; names compared without regard to case) that is not a
// program 32-bit x86 Windows can start (CheckWin32Program,
// vdarc/pe_image.h), naming the file and saying why. Reads only the first
// 64 KiB of each. With x64 they must be x86-64 programs instead, as for the
// 64-bit build of the launcher, which is no product.
void CheckFrontEndPrograms(const std::vector<PayloadArchive>& archives,
                           std::vector<std::string>& errors, bool x64 = false);

// The archives, after ConvertPayloadNames: one error for each of
// RequiredArchiveNames that archives lack. SETUPFUNDA's is left to
// CheckFrontEndPresent, which names what it must hold.
void CheckRequiredArchives(const std::vector<PayloadArchive>& archives, std::vector<std::string>& errors);

// One error for each file larger than MaxPayloadFileSize, from the size the
// listing gave (nothing is read).
void CheckPayloadSizes(const std::vector<PayloadArchive>& archives, std::vector<std::string>& errors);

#endif
