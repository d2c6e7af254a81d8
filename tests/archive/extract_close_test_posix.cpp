// A failed close of an entry's file is a failure of that entry: the
// platform's refusal reaches the caller as FileCodeCloseFailed, fileWritten
// is not called for the entry, and openedFile names the file. The close is
// made to fail from the operation between pieces: the descriptor that the
// extraction writes to is closed behind its back (found through
// /proc/self/fd), so that its own close then fails with EBADF.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/rv_archive.h"
#include "stream/rv_stream.h"
#include "tests/archive/archive_builder.h"
#include "tests/archive/descriptor_of_posix.h"

namespace {

namespace fs = std::filesystem;

TEST(ExtractEntryClose, FailedCloseIsReportedAndTheEntryIsNotReported) {
  char pattern[] = "/tmp/vardeck-extract-close-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = fs::canonical(pattern).string();
  const std::string work = folder + "/";
  const std::string target = work + "a.txt";

  ArchiveBuilder builder;
  builder.Add("a.txt", "one piece");
  const std::vector<std::uint8_t> archive = builder.Build();

  int closedBehind = -1;
  ArchiveExtractorOptions options;
  options.betweenPieces = [&] {
    if (closedBehind >= 0) return;
    closedBehind = DescriptorOf(target);
    if (closedBehind >= 0) close(closedBehind);
  };
  ArchiveExtractor extractor(options);
  CreatedFolderList folders;
  std::vector<std::string> written;
  std::int32_t code = 0;
  try {
    extractor.ExtractArchiveData(archive.data(), static_cast<std::uint32_t>(archive.size()),
                                 "CLOSE", RvString(work.c_str()), folders,
                                 [&](const RvString& path) { written.emplace_back(path); });
  } catch (RvStreamException* failure) {
    code = failure->code;
    delete failure;
  } catch (const RvStreamException& failure) {
    code = failure.code;
  }

  ASSERT_GE(closedBehind, 0) << "the entry's file was not open between pieces";
  EXPECT_EQ(code, FileCodeCloseFailed);
  EXPECT_TRUE(written.empty()) << "an entry whose close failed was reported written";
  EXPECT_EQ(std::string(extractor.FileBeingWritten()), target);
  fs::remove_all(folder);
}

}  // namespace
