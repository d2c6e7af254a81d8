// Builds "VDArc" archives in memory for tests: well-formed ones by default,
// and damaged ones by overriding single fields after Build().
#ifndef VARDECK_TESTS_ARCHIVE_ARCHIVE_BUILDER_H
#define VARDECK_TESTS_ARCHIVE_ARCHIVE_BUILDER_H

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/rv_archive_format.h"

// zlib stream of content at the default level (header 0x78 0x9C).
inline std::vector<std::uint8_t> Deflate(const std::string& content) {
  uLongf length = compressBound(static_cast<uLong>(content.size()));
  std::vector<std::uint8_t> out(length);
  if (compress2(out.data(), &length, reinterpret_cast<const Bytef*>(content.data()),
                static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(length);
  return out;
}

// zlib stream of size zero bytes at the default level, compressed piece by
// piece so that the zeros never sit in memory whole (for entries of hundreds
// of megabytes).
inline std::vector<std::uint8_t> DeflateZeros(std::uint32_t size) {
  z_stream z = {};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> zeros(1 << 20, 0), piece(1 << 16);
  std::uint32_t left = size;
  int result = Z_OK;
  do {
    const std::uint32_t now = left < zeros.size() ? left : static_cast<std::uint32_t>(zeros.size());
    z.next_in = zeros.data();
    z.avail_in = now;
    left -= now;
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      result = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    } while (z.avail_out == 0);
  } while (left != 0);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not end its stream");
  return out;
}

struct BuiltEntry {
  std::string name;
  std::string content;
  std::vector<std::uint8_t> data;  // the compressed bytes stored for the entry
  std::uint32_t uncompressedSize;
  std::uint32_t times[3];
  std::uint32_t dataOffset;        // where its data start in the built archive
  std::size_t entryOffset;         // where its directory entry starts
};

class ArchiveBuilder {
 public:
  ArchiveBuilder& Add(const std::string& name, const std::string& content) {
    const std::vector<std::uint8_t> data = Deflate(content);
    return AddRaw(name, data, static_cast<std::uint32_t>(content.size()), content);
  }
  // An entry with stored bytes of the caller's choice.
  ArchiveBuilder& AddRaw(const std::string& name, const std::vector<std::uint8_t>& data,
                         std::uint32_t uncompressedSize, const std::string& content = "") {
    BuiltEntry entry{name, content, data, uncompressedSize, {1000, 2000, 3000}, 0, 0};
    entries.push_back(entry);
    return *this;
  }

  std::vector<std::uint8_t> Build() {
    std::vector<std::uint8_t> out(4);
    for (BuiltEntry& entry : entries) {
      entry.dataOffset = static_cast<std::uint32_t>(out.size());
      out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    const std::uint32_t directoryOffset = static_cast<std::uint32_t>(out.size());
    WriteArchiveUInt32(out.data(), directoryOffset);
    Put(out, static_cast<std::uint32_t>(entries.size()));
    for (BuiltEntry& entry : entries) {
      entry.entryOffset = out.size();
      out.push_back(static_cast<std::uint8_t>(entry.name.size()));
      out.insert(out.end(), entry.name.begin(), entry.name.end());
      Put(out, entry.dataOffset);
      Put(out, static_cast<std::uint32_t>(entry.data.size()));
      Put(out, entry.uncompressedSize);
      Put(out, entry.times[0]);
      Put(out, entry.times[1]);
      Put(out, entry.times[2]);
    }
    return out;
  }

  // Offsets of an entry's fixed fields in the last built archive.
  std::size_t DataOffsetField(std::size_t i) const { return FieldAt(i, 0); }
  std::size_t CompressedSizeField(std::size_t i) const { return FieldAt(i, 4); }
  std::size_t UncompressedSizeField(std::size_t i) const { return FieldAt(i, 8); }

  std::vector<BuiltEntry> entries;

 private:
  std::size_t FieldAt(std::size_t i, std::size_t offset) const {
    return entries[i].entryOffset + 1 + entries[i].name.size() + offset;
  }
  static void Put(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    WriteArchiveUInt32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
  }
};

inline void Poke(std::vector<std::uint8_t>& archive, std::size_t offset, std::uint32_t value) {
  WriteArchiveUInt32(archive.data() + offset, value);
}

#endif
