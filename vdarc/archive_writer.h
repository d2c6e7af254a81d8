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

// How archives are packed: on threads threads (0: one per core), at zlib
// level level (1 to 9; -1: zlib's default, 6), counting into progress when
// it is given.
struct PackSettings {
  unsigned threads = 0;
  int level = -1;
  PackProgress* progress = nullptr;
};

// Where PackArchives puts each archive, in the archives' order: Begin gives
// the file that archive is appended to (at its current end), End is told
// the archive's size once it is complete. Either returns failure (null,
// false) with a message in error, which stops the packing.
class ArchiveOutputs {
 public:
  virtual ~ArchiveOutputs() = default;
  virtual HostOutputFile* Begin(std::size_t archive, std::string& error) = 0;
  virtual bool End(std::size_t archive, std::uint64_t size, std::string& error) = 0;
};

// Packs each of archives, in order, its entries in the order given
// (ReadPayload sorts them by name). The files of all archives are spread
// over the threads together, so that one archive's last big file does not
// keep the others waiting. Each entry's file (entry.source.path) is stored
// as one zlib stream at settings.level (by default zlib's default level,
// header 0x78 0x9C; the launcher inflates any level); the
// directory carries entry.name, the number of bytes read and the three
// times of entry.source. Returns false with a message in error (naming the
// file and the system's reason) when a name is longer than 255 bytes or a
// file is 4 GiB or larger by its listed size (both before any file is
// read), when a file cannot be read or turns out 4 GiB or larger, when an
// archive would reach 4 GiB, or when outputs fails; the archive being
// written is then unspecified. The names are not checked here: that is the
// payload rules' work.
bool PackArchives(const std::vector<PayloadArchive>& archives, const PackSettings& settings,
                  ArchiveOutputs& outputs, std::string& error);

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
