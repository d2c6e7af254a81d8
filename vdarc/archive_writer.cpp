// The archive writer: zlib's compress2 per file, then the directory.
#include "vdarc/archive_writer.h"

#include <zlib.h>

#include "archive/rv_archive_format.h"
#include "vdarc/vdarc_host.h"

namespace {

void AppendUInt32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t field[4];
  WriteArchiveUInt32(field, value);
  out.insert(out.end(), field, field + 4);
}

}  // namespace

bool PackArchive(const std::vector<PayloadEntry>& entries, std::vector<std::uint8_t>& archive,
                 std::string& error) {
  const std::uint64_t limit = 0xFFFFFFFFULL;
  archive.assign(4, 0);  // directoryOffset, filled in at the end
  std::vector<std::uint8_t> directory;
  AppendUInt32(directory, static_cast<std::uint32_t>(entries.size()));
  std::vector<std::uint8_t> content;
  for (const PayloadEntry& entry : entries) {
    if (entry.name.size() > ArchiveMaxNameLength) {
      error = "'" + entry.source.path + "': name longer than 255 bytes";
      return false;
    }
    if (!ReadHostFile(entry.source.path, content, error)) return false;
    if (content.size() >= limit) {
      error = "'" + entry.source.path + "': a file of 4 GiB or more cannot be archived";
      return false;
    }
    uLongf packedSize = compressBound(static_cast<uLong>(content.size()));
    const std::size_t dataOffset = archive.size();
    if (dataOffset + packedSize >= limit) {
      error = "'" + entry.source.path + "': the archive would reach 4 GiB";
      return false;
    }
    archive.resize(dataOffset + packedSize);
    if (compress2(archive.data() + dataOffset, &packedSize, content.data(),
                  static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
      error = "'" + entry.source.path + "': zlib could not compress it";
      return false;
    }
    archive.resize(dataOffset + packedSize);
    directory.push_back(static_cast<std::uint8_t>(entry.name.size()));
    directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    AppendUInt32(directory, static_cast<std::uint32_t>(dataOffset));
    AppendUInt32(directory, static_cast<std::uint32_t>(packedSize));
    AppendUInt32(directory, static_cast<std::uint32_t>(content.size()));
    AppendUInt32(directory, entry.source.createdTime);
    AppendUInt32(directory, entry.source.writtenTime);
    AppendUInt32(directory, entry.source.accessedTime);
  }
  if (archive.size() + directory.size() > limit) {
    error = "the archive would reach 4 GiB";
    return false;
  }
  WriteArchiveUInt32(archive.data(), static_cast<std::uint32_t>(archive.size()));
  archive.insert(archive.end(), directory.begin(), directory.end());
  return true;
}
