// Archives packed into files of their own; see archive_files.h.
#include "vdarc/archive_files.h"

#include "vdarc/pack_progress.h"
#include "vdarc/vdarc_command.h"

void ArchiveFiles::Commit() {
  std::string error;
  for (HostOutputFile& file : files_) {
    if (!file.Commit(false, error)) Fail(error);
  }
}

void ReadEpochOrFail(PackSettings& settings) {
  std::string error;
  if (!ReadSourceDateEpoch(settings, error)) Fail(error);
}

void PackArchiveFiles(const std::vector<PayloadArchive>& archives, ArchiveFiles& outputs, PackSettings settings) {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  CountPayload(archives, files, bytes);
  PackProgress progress(files, bytes);
  settings.progress = &progress;
  std::string error;
  if (!PackArchives(archives, settings, outputs, error)) Fail(error);
}
