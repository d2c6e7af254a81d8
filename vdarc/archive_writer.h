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

// How archives are packed: on threads threads (0: one per processor the
// process may use), at zlib level level (1 to 9; -1: zlib's default, 6),
// counting into progress when it is given; with clampTimes, no time stored
// is later than epoch (SOURCE_DATE_EPOCH).
struct PackSettings {
  unsigned threads = 0;
  int level = -1;
  PackProgress* progress = nullptr;
  bool clampTimes = false;
  std::uint32_t epoch = 0;
  // When not 0, the packing fails as soon as all archives together pass
  // this many bytes (make-setup: a setup holding them could not load).
  std::uint64_t totalLimit = 0;
};

// Reads SOURCE_DATE_EPOCH, the convention of reproducible builds, into
// settings: when it is set, clampTimes and epoch. False with a message in
// error when it is set but not a number of seconds from 0 to 4294967295.
bool ReadSourceDateEpoch(PackSettings& settings, std::string& error);

// The time an entry stores in all three of its time fields: the file's
// last-write time, clamped to the epoch when settings say so. The creation
// time is not stored, since a copy (cp -a, a checkout) gives it anew, nor
// the access time, which packing's own read changes: so the same files,
// copied or not, give the same archive.
std::uint32_t StoredTime(const HostFile& file, const PackSettings& settings);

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
// keep the others waiting. Each entry's file is read as it was listed
// (HostInputFile::OpenListed) and stored as one zlib stream at
// settings.level (by default zlib's default level, header 0x78 0x9C; the
// launcher inflates any level; see parallel_deflate.h); the directory
// carries entry.name, the number of bytes read and StoredTime three times.
// Returns false with a message in error (naming the file and the system's
// reason) when a name is longer than 255 bytes or a file is larger than
// MaxPayloadFileSize by its listed size (both before any file is read),
// when a file cannot be read or has changed since it was listed, when an
// archive would pass MaxPayloadFileSize, when all archives pass
// settings.totalLimit (then *passedTotalLimit, when given, is set true), or
// when outputs fails; the archive being written is then unspecified. The
// names are not checked here: that is the payload rules' work.
bool PackArchives(const std::vector<PayloadArchive>& archives, const PackSettings& settings,
                  ArchiveOutputs& outputs, std::string& error, bool* passedTotalLimit = nullptr);

// Reads N of "--threads N" or "-j N" (option, as given) into threads: N
// from 1 to MaxPackThreads. False with a message in error when it is not
// such a number (a wrong command line); ThreadsOption (vdarc_options.h) is
// the option itself.
bool ReadThreadsValue(const std::string& option, const std::string& value, unsigned& threads, std::string& error);

constexpr unsigned MaxPackThreads = 256;

// The usage line of the option, for a command's usage text.
extern const char ThreadsOptionUsage[];

// The number of files and bytes of archives' entries (their listed sizes),
// for a PackProgress over all of them.
void CountPayload(const std::vector<PayloadArchive>& archives, std::uint64_t& files, std::uint64_t& bytes);

#endif
