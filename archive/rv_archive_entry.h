// One archive entry's zlib stream through a copier into an output stream,
// with the rule for a clean entry: shared by the launcher's extraction
// (rv_archive.h) and the archive tool's extract, so that both unpack an
// entry the same way and in the same fixed memory.
#ifndef VARDECK_ARCHIVE_RV_ARCHIVE_ENTRY_H
#define VARDECK_ARCHIVE_RV_ARCHIVE_ENTRY_H

#include <cstdint>

#include "stream/rv_inflate.h"
#include "stream/rv_stream.h"

// The piece size of extraction, for input and output alike. Large pieces let
// zlib decode on its fast path (which needs 258 bytes of output room) and
// keep the number of write calls low.
constexpr std::uint32_t ArchivePieceSize = 65536;

// Decompresses the entry's compressedSize bytes at data into output through
// copier (made with ArchivePieceSize pieces by the caller, and reusable for
// the next entry). Writes at most uncompressedSize + 1 bytes, so a damaged
// or hostile entry cannot write more than it claims. Returns true when the
// entry is clean: its zlib stream ended (its Adler-32 matched) exactly at its
// last compressed byte, with exactly uncompressedSize bytes. What output or
// the copier raises passes through, after the copier's zlib state has been
// released.
bool InflateArchiveEntry(const void* data, std::uint32_t compressedSize,
                         std::uint32_t uncompressedSize, RvOutputStream& output,
                         RvInflateCopier& copier);

#endif
