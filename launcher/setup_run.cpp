#include "launcher/setup_run.h"

#include "archive/rv_archive.h"
#include "stream/rv_stream.h"

PrepareFailure ClassifyStreamFailure(std::int32_t code, bool driveFull) {
  switch (code) {
    case ArchiveCodeRefused:
    case ArchiveCodeEntryDamaged:
    case InflateCodeEndFailed:   // zlib could not finish an entry
    case InflateCodeOutOfOrder:  // the decompressor was driven out of order
      return PrepareFailure::DamagedSetupFile;
    case InflateCodeInitFailed:  // zlib could not start on an entry: no memory for its state
    case InflateCodeNoBuffer:    // no memory for the decompressor's buffer
      return PrepareFailure::OutOfMemory;
    default:  // creating, writing or closing a file (FileCodeOpenFailed,
              // FileCodeWriteFailed, FileCodeShortWrite, FileCodeCloseFailed)
              // and the rest
      return driveFull ? PrepareFailure::DiskFull : PrepareFailure::FileNotWritten;
  }
}

RvString FailedName(std::int32_t code, const char* exceptionText, const RvString& fileBeingWritten,
                    const RvString& scriptPath, const char* temporaryFolder) {
  if (code == FileCodeOpenFailed && exceptionText != nullptr && *exceptionText != '\0') return RvString(exceptionText);
  if (!fileBeingWritten.IsEmpty()) return fileBeingWritten;
  if (!scriptPath.IsEmpty()) return scriptPath;
  return RvString(temporaryFolder);
}

RvString NameAndCreateExclusive(const RvString& pattern, FolderOperations& ops,
                                const std::function<Creation(const char*)>& createExclusive) {
  for (int attempt = 0; attempt < ExclusiveNameAttempts; ++attempt) {
    RvString candidate = MakeUniqueName(pattern, ops);
    if (candidate.IsEmpty()) break;
    switch (createExclusive(candidate)) {
      case Creation::Created:
        return candidate;
      case Creation::NameTaken:
        // Someone created the name between the test and the creation: it
        // is theirs, not ours. Take the next free name.
        break;
      case Creation::Failed:
        return RvString();
    }
  }
  return RvString();
}
