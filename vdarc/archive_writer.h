// Writing "VDArc" archives: the entries' files compressed one after the
// other, then the directory, in the layout of archive/rv_archive_format.h and
// with every invariant an archive writer keeps (data from offset 4 on, back
// to back, directory right after the data and ending the archive).
#ifndef VARDECK_VDARC_ARCHIVE_WRITER_H
#define VARDECK_VDARC_ARCHIVE_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "vdarc/payload.h"

// Builds the archive of entries, in the order given (ReadPayload sorts them
// by name), into archive. Each entry's file (entry.source.path) is read
// whole and stored as one zlib stream at zlib's default level (header 0x78
// 0x9C); the directory carries entry.name and the three times of
// entry.source. Returns false with a message in error (naming the file and
// the system's reason) when a file cannot be read, a name is longer than 255
// bytes, or the archive would reach 4 GiB; archive is then unspecified. The
// names are not checked here: that is the payload rules' work.
bool PackArchive(const std::vector<PayloadEntry>& entries, std::vector<std::uint8_t>& archive,
                 std::string& error);

#endif
