#include "archive/rv_archive.h"

#include <cstring>
#include <memory>
#include <utility>

#include "archive/rv_archive_lookup.h"
#include "stream/rv_file.h"
#include "stream/rv_inflate.h"
#include "stream/rv_memory_input_stream.h"
#include "stream/rv_stream.h"

namespace {

void* archiveModule = nullptr;
ArchiveBetweenPieces betweenPieces;
// The file of the entry being extracted, for CloseFileBeingExtracted.
RvFile* fileBeingExtracted = nullptr;

// Publishes the entry's file for the time of one entry.
class FileBeingExtracted {
 public:
  explicit FileBeingExtracted(RvFile* file) { fileBeingExtracted = file; }
  ~FileBeingExtracted() { fileBeingExtracted = nullptr; }
  FileBeingExtracted(const FileBeingExtracted&) = delete;
  FileBeingExtracted& operator=(const FileBeingExtracted&) = delete;
};

// The entry's file as the copier sees it: every Write goes to the file as it
// is (one write call) and is followed by the operation between pieces.
class PieceOutput : public RvOutputStream {
 public:
  explicit PieceOutput(RvOutputStream& file) : file(file) {}
  std::uint32_t Write(const void* data, std::uint32_t size) override {
    const std::uint32_t written = file.Write(data, size);
    if (betweenPieces) betweenPieces();
    return written;
  }

 private:
  RvOutputStream& file;
};

[[noreturn]] void RefuseArchive(const char* archiveName, std::uint32_t entry, const char* reason) {
  RvString text;
  text.Format("%s: entry %lu: %s", archiveName ? archiveName : "(archive)",
              static_cast<unsigned long>(entry), reason);
  throw RvStreamException(ArchiveCodeRefused, static_cast<const char*>(text));
}

// Releases the copier's zlib state when an exception leaves Copy (which then
// skips its own End), so that a failed entry leaks nothing.
void EndDecompression(RvInflateCopier& copier, RvInputStream& input) {
  if (copier.GetState() == RvInflater::StateClosed) return;
  try {
    copier.End(input);
  } catch (const RvStreamException&) {
    // The original failure is the one that matters.
  }
}

}  // namespace

void SetArchiveModule(void* module) { archiveModule = module; }

void CloseFileBeingExtracted() {
  if (fileBeingExtracted == nullptr) return;
  try {
    fileBeingExtracted->Close();
  } catch (RvStreamException* failure) {
    delete failure;
  }
}

ArchiveBetweenPieces SetArchiveBetweenPieces(ArchiveBetweenPieces between) {
  ArchiveBetweenPieces previous = std::move(betweenPieces);
  betweenPieces = std::move(between);
  return previous;
}

void ExtractArchive(const char* archiveName, const RvString& workDirectory,
                    CreatedFolderList& createdFolders, const ArchiveFileWritten& fileWritten,
                    RvString* openedFile) {
  const void* archive = nullptr;
  std::uint32_t size = 0;
  if (!FindArchiveResource(archiveModule, archiveName, &archive, &size)) return;
  ExtractArchiveData(archive, size, archiveName, workDirectory, createdFolders, fileWritten,
                     openedFile);
}

void ExtractArchiveData(const void* archive, std::uint32_t size, const char* archiveName,
                        const RvString& workDirectory, CreatedFolderList& createdFolders,
                        const ArchiveFileWritten& fileWritten, RvString* openedFile) {
  if (openedFile) openedFile->Empty();

  // The whole directory is checked before the first file is written, so a
  // damaged or hostile archive leaves nothing behind.
  std::uint32_t faultEntry = 0;
  const ArchiveFault fault = CheckArchiveBounds(archive, size, &faultEntry);
  if (fault != ArchiveFaultNone) {
    RefuseArchive(archiveName, faultEntry, DescribeArchiveFault(fault));
  }
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(archive);
  const int directoryLength = workDirectory.GetLength();
  {
    RvArchiveDirectory directory(archive, size);
    directory.Begin();
    ArchiveEntry entry;
    while (directory.Next(entry)) {
      if (directoryLength + static_cast<int>(entry.nameLength) > ArchiveMaxTargetPath) {
        RefuseArchive(archiveName, directory.GetIndex() - 1,
                      "target path longer than 511 characters");
      }
    }
  }

  RvArchiveDirectory directory(archive, size);
  directory.Begin();
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    const RvString name(entry.name, static_cast<int>(entry.nameLength));
    const RvString targetPath = workDirectory + name;
    ExtractEntry(bytes + entry.dataOffset, entry.compressedSize, entry.uncompressedSize,
                 targetPath, createdFolders, openedFile);
    if (fileWritten) fileWritten(targetPath);
    if (openedFile) openedFile->Empty();
  }
}

void ExtractEntry(const void* data, std::uint32_t compressedSize,
                  std::uint32_t uncompressedSize, const RvString& targetPath,
                  CreatedFolderList& createdFolders, RvString* openedFile) {
  if (targetPath.GetLength() > ArchiveMaxTargetPath) {
    throw RvStreamException(ArchiveCodeRefused, static_cast<const char*>(targetPath));
  }
  const RvString path = targetPath;
  const char* text = path;
  if (const char* lastBackslash = std::strrchr(text, '\\')) {
    const RvString folder(text, static_cast<int>(lastBackslash - text));
    MakePath(folder, &createdFolders);
  }

  // Created in this order and destroyed in the reverse one (copier, file,
  // memory stream), also when an exception leaves this function: the file
  // is closed either way.
  std::unique_ptr<RvMemoryInputStream> input(new RvMemoryInputStream(data, compressedSize));
  std::unique_ptr<RvFile> file(new RvFile(path, RvFile::AccessWrite | RvFile::OpenCreate));
  if (openedFile) *openedFile = path;
  const FileBeingExtracted published(file.get());
  std::unique_ptr<RvInflateCopier> copier(new RvInflateCopier(ArchivePieceSize, ArchivePieceSize));
  PieceOutput output(*file);

  // One byte more than expected is enough to tell a stream that runs on;
  // it also bounds what a damaged entry can write. 0xFFFFFFFF + 1 wraps to
  // 0, the copier's "no limit", which is the same bound.
  const std::uint32_t limit = uncompressedSize + 1u;
  std::uint32_t written = 0;
  try {
    written = copier->Copy(output, *input, limit);
  } catch (...) {
    EndDecompression(*copier, *input);
    throw;
  }
  // Clean means: the zlib stream ended (its Adler-32 matched) exactly at the
  // entry's last compressed byte, with exactly the stated size. Bytes after
  // the stream's end but inside compressedSize are damage too.
  const bool clean = copier->ReachedStreamEnd() &&
                     copier->GetConsumedInput() == compressedSize &&
                     written == uncompressedSize;
  copier.reset();
  file->Close();  // a failed close (FileCodeCloseFailed) is a failure of this entry
  fileBeingExtracted = nullptr;
  file.reset();
  input.reset();

  if (!clean) {
    throw RvStreamException(ArchiveCodeEntryDamaged, static_cast<const char*>(path));
  }
}
