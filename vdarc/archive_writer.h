// Writing "VDArc" archives: the entries' files compressed one after the
// other, then the directory, in the layout of archive/rv_archive_format.h and
// with every invariant an archive writer keeps (data from offset 4 on, back
// to back, directory right after the data and ending the archive).
//
// The files are compressed on several threads at once and streamed to the
// output in pieces (vdarc/parallel_deflate.h): memory does not grow with
// the files' sizes, and the bytes are the same for every number of threads.
#ifndef VARDECK_VDARC_ARCHIVE_WRITER_H
#define VARDECK_VDARC_ARCHIVE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vdarc/payload.h"
#include "vdarc/vdarc_host.h"

class PackProgress;

// How archives are packed: on threads threads (0: one per core), counting
// into progress when it is given.
struct PackSettings {
  unsigned threads = 0;
  PackProgress* progress = nullptr;
};

// Appends the archive of entries, in the order given (ReadPayload sorts
// them by name), to output, starting at its current end; archiveSize gets
// the archive's length. Each entry's file (entry.source.path) is stored as
// one zlib stream at zlib's default level (header 0x78 0x9C); the directory
// carries entry.name, the number of bytes read and the three times of
// entry.source. Returns false with a message in error (naming the file and
// the system's reason) when a name is longer than 255 bytes or a file is 4
// GiB or larger by its listed size (both before any file is read), when a
// file cannot be read or turns out 4 GiB or larger, when the archive would
// reach 4 GiB, or when output cannot be written; output is then
// unspecified. The names are not checked here: that is the payload rules'
// work.
bool PackArchive(const std::vector<PayloadEntry>& entries, const PackSettings& settings,
                 HostOutputFile& output, std::uint64_t& archiveSize, std::string& error);

// Reads "--threads N" or "-j N" at args[*i] into threads (N from 1 to
// MaxPackThreads) and advances *i past it. Returns false, leaving *i, when
// args[*i] is neither; returns true with a message in error when N is
// missing or not such a number (a wrong command line).
bool TakeThreadsOption(const std::vector<std::string>& args, std::size_t* i, unsigned& threads,
                       std::string& error);

constexpr unsigned MaxPackThreads = 256;

// The usage line of TakeThreadsOption's option, for a command's usage text.
extern const char ThreadsOptionUsage[];

// The number of files and bytes of archives' entries (their listed sizes),
// for a PackProgress over all of them.
void CountPayload(const std::vector<PayloadArchive>& archives, std::uint64_t& files, std::uint64_t& bytes);

#endif
