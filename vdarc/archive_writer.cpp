// The archive writer: the entries' zlib streams from DeflateFilesInOrder,
// then the directory, then the directory offset at the archive's start.
#include "vdarc/archive_writer.h"

#include "archive/rv_archive_format.h"
#include "vdarc/parallel_deflate.h"

const char ThreadsOptionUsage[] =
    "  --threads N, -j N            compress on N threads (default: one per core);\n"
    "                               the output is the same for every N\n";

namespace {

const std::uint64_t ArchiveLimit = 0xFFFFFFFFULL;
const char TooLarge[] = "a file of 4 GiB or more cannot be archived";

void AppendUInt32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t field[4];
  WriteArchiveUInt32(field, value);
  out.insert(out.end(), field, field + 4);
}

// Puts the entries' streams into output and their directory entries into
// directory, keeping the archive below 4 GiB.
class ArchiveSink : public DeflateSink {
 public:
  ArchiveSink(const std::vector<PayloadEntry>& entries, HostOutputFile& output, std::vector<std::uint8_t>& directory)
      : entries_(entries), output_(output), directory_(directory) {}

  bool Write(std::size_t index, const std::uint8_t* bytes, std::size_t size, std::string& error) override {
    if (offset_ + size >= ArchiveLimit) {
      error = "'" + entries_[index].source.path + "': the archive would reach 4 GiB";
      return false;
    }
    offset_ += size;
    return output_.Write(bytes, size, error);
  }

  bool EndFile(std::size_t index, std::uint64_t size, std::uint64_t compressedSize, std::string&) override {
    const PayloadEntry& entry = entries_[index];
    directory_.push_back(static_cast<std::uint8_t>(entry.name.size()));
    directory_.insert(directory_.end(), entry.name.begin(), entry.name.end());
    AppendUInt32(directory_, static_cast<std::uint32_t>(offset_ - compressedSize));
    AppendUInt32(directory_, static_cast<std::uint32_t>(compressedSize));
    AppendUInt32(directory_, static_cast<std::uint32_t>(size));
    AppendUInt32(directory_, entry.source.createdTime);
    AppendUInt32(directory_, entry.source.writtenTime);
    AppendUInt32(directory_, entry.source.accessedTime);
    return true;
  }

  std::uint64_t Offset() const { return offset_; }

 private:
  const std::vector<PayloadEntry>& entries_;
  HostOutputFile& output_;
  std::vector<std::uint8_t>& directory_;
  std::uint64_t offset_ = 4;  // the directory offset comes first
};

}  // namespace

bool PackArchive(const std::vector<PayloadEntry>& entries, const PackSettings& settings,
                 HostOutputFile& output, std::uint64_t& archiveSize, std::string& error) {
  for (const PayloadEntry& entry : entries) {
    if (entry.name.size() > ArchiveMaxNameLength) {
      error = "'" + entry.source.path + "': name longer than 255 bytes";
      return false;
    }
    if (entry.source.size >= ArchiveLimit) {
      error = "'" + entry.source.path + "': " + TooLarge;
      return false;
    }
  }
  const std::uint64_t start = output.Size();
  const std::uint8_t placeholder[4] = {0, 0, 0, 0};
  if (!output.Write(placeholder, sizeof placeholder, error)) return false;
  std::vector<std::uint8_t> directory;
  AppendUInt32(directory, static_cast<std::uint32_t>(entries.size()));
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const PayloadEntry& entry : entries) paths.push_back(entry.source.path);
  ArchiveSink sink(entries, output, directory);
  if (!DeflateFilesInOrder(paths, settings.threads, ArchiveLimit - 1, TooLarge, sink, settings.progress,
                           error)) {
    return false;
  }
  const std::uint64_t directoryOffset = sink.Offset();
  if (directoryOffset + directory.size() > ArchiveLimit) {
    error = "the archive would reach 4 GiB";
    return false;
  }
  std::uint8_t field[4];
  WriteArchiveUInt32(field, static_cast<std::uint32_t>(directoryOffset));
  if (!output.Write(directory.data(), directory.size(), error) ||
      !output.WriteAt(start, field, sizeof field, error)) {
    return false;
  }
  archiveSize = directoryOffset + directory.size();
  return true;
}

bool TakeThreadsOption(const std::vector<std::string>& args, std::size_t* i, unsigned& threads,
                       std::string& error) {
  const std::string& arg = args[*i];
  if (arg != "--threads" && arg != "-j") return false;
  error.clear();
  if (*i + 1 >= args.size()) {
    error = arg + " needs a number of threads";
    return true;
  }
  const std::string& value = args[*i + 1];
  unsigned long n = 0;
  bool digits = !value.empty() && value.size() <= 4;
  for (const char c : value) {
    if (c < '0' || c > '9') digits = false;
  }
  if (digits) n = std::stoul(value);
  if (!digits || n < 1 || n > MaxPackThreads) {
    error = arg + " needs a number of threads from 1 to " + std::to_string(MaxPackThreads) + ", not '" +
            value + "'";
    return true;
  }
  threads = static_cast<unsigned>(n);
  *i += 2;
  return true;
}

void CountPayload(const std::vector<PayloadArchive>& archives, std::uint64_t& files, std::uint64_t& bytes) {
  files = bytes = 0;
  for (const PayloadArchive& archive : archives) {
    for (const PayloadEntry& entry : archive.entries) {
      ++files;
      bytes += entry.source.size;
    }
  }
}
