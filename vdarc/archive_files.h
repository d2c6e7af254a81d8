// What pack and pack-payload share: archives packed into files of their own,
// all put in place or none.
#ifndef VARDECK_VDARC_ARCHIVE_FILES_H
#define VARDECK_VDARC_ARCHIVE_FILES_H

#include <string>
#include <vector>

#include "vdarc/archive_writer.h"
#include "vdarc/vdarc_host.h"

// Each archive into a file of its own, at its path in paths. All of them
// are kept as temporaries until every one is complete (Commit): a failure
// part of the way (a full disk, say) leaves every earlier file as it was.
class ArchiveFiles : public ArchiveOutputs {
 public:
  explicit ArchiveFiles(const std::vector<std::string>& paths) : paths_(paths), files_(paths.size()) {}
  HostOutputFile* Begin(std::size_t archive, std::string& error) override {
    return files_[archive].Create(paths_[archive], error) ? &files_[archive] : nullptr;
  }
  bool End(std::size_t, std::uint64_t, std::string&) override { return true; }
  // Puts every archive in place; raises a failure (VdarcError) with the
  // reason.
  void Commit();

 private:
  const std::vector<std::string>& paths_;
  std::vector<HostOutputFile> files_;
};

// The settings of a packing command: the times' clamp from
// SOURCE_DATE_EPOCH; raises a failure (VdarcError) for a wrong epoch.
void ReadEpochOrFail(PackSettings& settings);

// Packs archives into temporaries for the files at paths, with the
// progress line on a terminal; raises a failure (VdarcError) with the
// reason. The caller commits them.
void PackArchiveFiles(const std::vector<PayloadArchive>& archives, ArchiveFiles& outputs, PackSettings settings);

#endif
