// The archive writer: the entries' zlib streams from DeflateFilesInOrder,
// then the directory, then the directory offset at the archive's start.
#include "vdarc/archive_writer.h"

#include <algorithm>
#include <cstdlib>

#include "archive/rv_archive_format.h"
#include "string/little_endian.h"
#include "vdarc/parallel_deflate.h"

const char ThreadsOptionUsage[] =
    "  --threads N, -j N          compress on N threads (default: one per\n"
    "                             processor the process may run on), at most\n"
    "                             16 at once, so that memory stays within about\n"
    "                             70 MiB; the output is the same for every N\n";

namespace {

// Files and whole archives alike: their sizes and offsets are 32-bit.
const std::uint64_t ArchiveLimit = MaxPayloadFileSize;

std::string TooLarge(std::uint64_t size) {
  return std::to_string(size) + " bytes; an archive entry holds at most " + std::to_string(MaxPayloadFileSize) +
         " bytes (4 GiB - 1; its sizes are 32-bit)";
}

// Puts the entries' streams into the archives' outputs, each archive's
// directory after its data and the directory offset before them, keeping
// every archive below 4 GiB. The calls come in order (DeflateSink), so the
// archives are begun and ended one after the other as the entries reach
// them.
class ArchivesSink : public DeflateSink {
 public:
  ArchivesSink(const std::vector<PayloadArchive>& archives, const PackSettings& settings, ArchiveOutputs& outputs)
      : archives_(archives), settings_(settings), outputs_(outputs) {
    for (std::size_t a = 0; a < archives.size(); ++a) {
      for (const PayloadEntry& entry : archives[a].entries) entries_.push_back(Entry{&entry, a});
    }
  }

  bool PassedTotalLimit() const { return passedTotalLimit_; }

  std::vector<const HostFile*> Files() const {
    std::vector<const HostFile*> files;
    files.reserve(entries_.size());
    for (const Entry& e : entries_) files.push_back(&e.entry->source);
    return files;
  }

  bool Write(std::size_t index, const std::uint8_t* bytes, std::size_t size, std::string& error) override {
    if (!ReachArchive(entries_[index].archive, error)) return false;
    if (offset_ + size > ArchiveLimit) {
      error = "'" + entries_[index].entry->source.path + "': the archive would pass " +
              std::to_string(ArchiveLimit) + " bytes (4 GiB - 1; its offsets are 32-bit)";
      return false;
    }
    offset_ += size;
    total_ += size;
    if (settings_.totalLimit != 0 && total_ > settings_.totalLimit) {
      passedTotalLimit_ = true;
      error = "the archives pass " + std::to_string(settings_.totalLimit) + " bytes before they are all packed";
      return false;
    }
    return output_->Write(bytes, size, error);
  }

  bool EndFile(std::size_t index, std::uint64_t size, std::uint64_t compressedSize, std::string& error) override {
    if (!ReachArchive(entries_[index].archive, error)) return false;
    const PayloadEntry& entry = *entries_[index].entry;
    directory_.push_back(static_cast<std::uint8_t>(entry.name.size()));
    directory_.insert(directory_.end(), entry.name.begin(), entry.name.end());
    AppendLe32(directory_, static_cast<std::uint32_t>(offset_ - compressedSize));
    AppendLe32(directory_, static_cast<std::uint32_t>(compressedSize));
    AppendLe32(directory_, static_cast<std::uint32_t>(size));
    const std::uint32_t time = StoredTime(entry.source, settings_);
    for (int field = 0; field < 3; ++field) AppendLe32(directory_, time);  // created, written, accessed
    return true;
  }

  // Ends the archive being written and every one before archive, and
  // begins archive (archives.size(): ends them all).
  bool ReachArchive(std::size_t archive, std::string& error) {
    // Goes one archive at a time, so that archives without entries are written too: from 0 to 2 it
    // ends 0, begins and ends 1, then begins 2.
    while (current_ != archive) {
      if (current_ != None && !EndArchive(error)) return false;
      current_ = current_ == None ? 0 : current_ + 1;
      if (current_ == archives_.size()) return true;
      if (!BeginArchive(error)) return false;
    }
    return true;
  }

 private:
  struct Entry {
    const PayloadEntry* entry;
    std::size_t archive;
  };

  bool BeginArchive(std::string& error) {
    output_ = outputs_.Begin(current_, error);
    if (!output_) return false;
    start_ = output_->Size();
    offset_ = 4;  // the directory offset comes first
    directory_.clear();
    AppendLe32(directory_, static_cast<std::uint32_t>(archives_[current_].entries.size()));
    const std::uint8_t placeholder[4] = {0, 0, 0, 0};
    return output_->Write(placeholder, sizeof placeholder, error);
  }

  bool EndArchive(std::string& error) {
    if (offset_ + directory_.size() > ArchiveLimit) {
      error = "the archive would pass " + std::to_string(ArchiveLimit) + " bytes (4 GiB - 1; its offsets are 32-bit)";
      return false;
    }
    std::uint8_t field[4];
    WriteArchiveUInt32(field, static_cast<std::uint32_t>(offset_));
    return output_->Write(directory_.data(), directory_.size(), error) &&
           output_->WriteAt(start_, field, sizeof field, error) &&
           outputs_.End(current_, offset_ + directory_.size(), error);
  }

  const std::vector<PayloadArchive>& archives_;
  const PackSettings& settings_;
  ArchiveOutputs& outputs_;
  static constexpr std::size_t None = static_cast<std::size_t>(-1);
  std::vector<Entry> entries_;
  std::size_t current_ = None;  // the archive being written
  HostOutputFile* output_ = nullptr;
  std::uint64_t start_ = 0;     // its first byte in output_
  std::uint64_t offset_ = 0;    // the next byte's offset in it
  std::uint64_t total_ = 0;     // entry data of all archives so far
  bool passedTotalLimit_ = false;
  std::vector<std::uint8_t> directory_;
};

}  // namespace

bool PackArchives(const std::vector<PayloadArchive>& archives, const PackSettings& settings,
                  ArchiveOutputs& outputs, std::string& error, bool* passedTotalLimit) {
  if (passedTotalLimit) *passedTotalLimit = false;
  for (const PayloadArchive& archive : archives) {
    for (const PayloadEntry& entry : archive.entries) {
      if (entry.name.size() > ArchiveMaxNameLength) {
        error = "'" + entry.source.path + "': name longer than 255 bytes";
        return false;
      }
      if (entry.source.size > MaxPayloadFileSize) {
        error = "'" + entry.source.path + "': " + TooLarge(entry.source.size);
        return false;
      }
    }
  }
  ArchivesSink sink(archives, settings, outputs);
  const bool packed =
      DeflateFilesInOrder(sink.Files(), settings.threads, sink, settings.progress, error, settings.level) &&
      sink.ReachArchive(archives.size(), error);
  if (passedTotalLimit) *passedTotalLimit = sink.PassedTotalLimit();
  return packed;
}

bool ReadSourceDateEpoch(PackSettings& settings, std::string& error) {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  settings.clampTimes = false;
  if (value == nullptr) return true;
  const std::string text = value;
  bool digits = !text.empty() && text.size() <= 10;
  for (const char c : text) {
    if (c < '0' || c > '9') digits = false;
  }
  if (!digits || std::stoull(text) > 0xFFFFFFFFull) {
    error = "SOURCE_DATE_EPOCH is '" + text + "', not a number of seconds since 1970 from 0 to 4294967295";
    return false;
  }
  settings.clampTimes = true;
  settings.epoch = static_cast<std::uint32_t>(std::stoull(text));
  return true;
}

std::uint32_t StoredTime(const HostFile& file, const PackSettings& settings) {
  return settings.clampTimes ? std::min(file.writtenTime, settings.epoch) : file.writtenTime;
}

bool ReadThreadsValue(const std::string& option, const std::string& value, unsigned& threads, std::string& error) {
  unsigned long n = 0;
  bool digits = !value.empty() && value.size() <= 4;
  for (const char c : value) {
    if (c < '0' || c > '9') digits = false;
  }
  if (digits) n = std::stoul(value);
  if (!digits || n < 1 || n > MaxPackThreads) {
    error = option + " needs a number of threads from 1 to " + std::to_string(MaxPackThreads) + ", not '" +
            value + "'";
    return false;
  }
  threads = static_cast<unsigned>(n);
  return true;
}

void CountPayload(const std::vector<PayloadArchive>& archives, std::uint64_t& files, std::uint64_t& bytes) {
  // The counts start from zero here; earlier values are not added to.
  files = bytes = 0;
  for (const PayloadArchive& archive : archives) {
    for (const PayloadEntry& entry : archive.entries) {
      ++files;
      bytes += entry.source.size;
    }
  }
}
