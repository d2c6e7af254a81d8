// The temporary folder, its drive, the free-space check and the
// insufficient-space message.
#include "launcher/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/messages.h"

namespace {

// Each row plays one outcome of the query. An answer is kept exactly as written, lower case
// included, when it begins with a letter, a colon and a backslash and the returned length is
// neither 0 nor too large for the buffer. The other rows end as C:\.
TEST(TemporaryFolder, KeepsDriveFoldersAndFallsBackOtherwise) {
  struct Case {
    const char* answer;        // what the query wrote into the buffer
    std::uint32_t length;      // what the query returned
    const char* expected;
  };
  // Marks the rows whose length is taken from the text itself by strlen, so that text and length
  // agree as after a successful query.
  const std::uint32_t Measured = 0xFFFFFFFFu;  // the answer's own length
  const Case cases[] = {
      {"C:\\Users\\ada\\AppData\\Local\\Temp\\", Measured, "C:\\Users\\ada\\AppData\\Local\\Temp\\"},
      {"D:\\TEMP\\", Measured, "D:\\TEMP\\"},
      {"c:\\tmp\\", Measured, "c:\\tmp\\"},
      {"T:\\", Measured, "T:\\"},
      {"Z:\\100%\\", Measured, "Z:\\100%\\"},
      {"\\\\server\\share\\", Measured, "C:\\"},    // network share
      {"\\\\?\\C:\\Temp\\", Measured, "C:\\"},      // long-path prefix
      {"C:TEMP\\", Measured, "C:\\"},                  // drive-relative
      {"C:", Measured, "C:\\"},
      {"C", Measured, "C:\\"},
      {"TEMP\\", Measured, "C:\\"},                    // relative
      {"D:\\TEMP\\", 0, "C:\\"},                     // failed query, stale buffer
      {"D:\\TEMP\\", 260, "C:\\"},                   // did not fit
      {"D:\\TEMP\\", 4000, "C:\\"},
  };
  for (const Case& c : cases) {
    char folder[PathBufferSize];
    std::memset(folder, 'x', sizeof folder);  // the query's buffer need not be terminated
    std::uint32_t length = c.length;
    if (length == Measured) {
      length = static_cast<std::uint32_t>(std::strlen(c.answer));
      // The extra byte copies the terminator, which a successful query leaves behind the text.
      std::memcpy(folder, c.answer, length + 1);
    } else {
      std::memcpy(folder, c.answer, std::strlen(c.answer));  // unterminated, stale
    }
    SettleTemporaryFolder(folder, length);
    EXPECT_STREQ(folder, c.expected) << c.answer << " / " << c.length;
  }
}

TEST(TemporaryFolder, FolderFillingTheWholeBufferIsKept) {
  char folder[PathBufferSize];
  // The root takes 3 characters, the letters PathBufferSize - 5 and the closing backslash 1. That
  // makes PathBufferSize - 1, which leaves one byte for the terminator: the longest answer that
  // fits.
  std::string answer = "E:\\" + std::string(PathBufferSize - 5, 'a') + "\\";
  ASSERT_EQ(answer.size(), PathBufferSize - 1);
  std::memcpy(folder, answer.c_str(), answer.size() + 1);
  SettleTemporaryFolder(folder, static_cast<std::uint32_t>(answer.size()));
  EXPECT_EQ(std::string(folder), answer);
}

TEST(TemporaryFolder, DriveFolderTest) {
  struct Case {
    const char* path;
    bool expected;
  };
  // The third character must be a backslash: "C:" ends too early and "C:/" has the wrong slash.
  // The empty and one-character strings require the check to stop at the terminator.
  const Case cases[] = {
      {"C:\\", true},  {"C:\\Temp\\", true}, {"\\\\server\\share\\", false},
      {"C:", false},   {"C:/", false},       {"", false},
      {"C", false},    {"/tmp/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDriveFolder(c.path), c.expected) << c.path;
}

TEST(Drive, IsTheLetterAndAColonOnly) {
  struct Case {
    const char* folder;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\", "C:"}, {"D:\\TEMP\\", "D:"}, {"c:\\tmp\\", "c:"}, {"Z:\\a\\b\\c\\", "Z:"},
  };
  for (const Case& c : cases) {
    // Three bytes are just enough for the letter, the colon and the terminator. The filling proves
    // that MakeDriveString writes the terminator itself, which a zeroed array would hide.
    char drive[3] = {'?', '?', '?'};
    MakeDriveString(c.folder, drive);
    EXPECT_STREQ(drive, c.expected);
  }
}

TEST(Drive, NetworkTemporaryFolderEndsOnDriveC) {
  char folder[PathBufferSize] = "\\\\server\\share\\";
  // 15 is the length of \\server\share\, so the query counts as successful and the folder is
  // replaced for its form alone. The drive must be derived after this call, because the share name
  // has no drive letter to take.
  SettleTemporaryFolder(folder, 15);
  char drive[3];
  MakeDriveString(folder, drive);
  EXPECT_STREQ(folder, "C:\\");
  EXPECT_STREQ(drive, "C:");
}

TEST(FreeSpace, RunGoesOnFromTenMebibytes) {
  struct Case {
    double freeBytes;
    bool enough;
  };
  // The limit is 10 * 1048576 = 10485760 bytes and belongs to the accepted side. The row
  // 10485759.5 would pass wrongly if the figure were rounded up before the comparison.
  const Case cases[] = {
      {10485760.0, true}, {10485761.0, true}, {1e15, true}, {10485759.0, false},
      {10485759.5, false}, {0.0, false}, {1048576.0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasEnoughFreeSpace(c.freeBytes), c.enough) << c.freeBytes;
}

TEST(FreeSpace, ClusterProductDoesNotOverflow) {
  struct Case {
    std::uint32_t sectorsPerCluster, bytesPerSector, freeClusters;
    double expected;
  };
  // Three 32-bit factors can need 96 bits, so even a 64-bit integer would not hold the last row.
  // Hence the result is a double.
  const Case cases[] = {
      {8, 512, 1000, 4096000.0},
      {0, 512, 1000, 0.0},
      {8, 512, 0, 0.0},
      // 2^6 * 2^12 * 2^20 = 2^38: wraps to 0 in 32-bit arithmetic.
      {64, 4096, 0x100000, 274877906944.0},
      {128, 4096, 0xFFFFFFFFu, 2251799813160960.0},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 7.922816245892411e28},
  };
  for (const Case& c : cases) {
    // The last product has more digits than a double holds, so the comparison allows a few units
    // in the last place.
    EXPECT_DOUBLE_EQ(FreeBytesFromClusters(c.sectorsPerCluster, c.bytesPerSector, c.freeClusters),
                     c.expected);
  }
}

TEST(NoSpaceMessage, FormatsDriveAndBothFigures) {
  const char* english = GetLocalizedText(MessageNoSpace, 0x0409);
  struct Case {
    const char* drive;
    double freeBytes;
    const char* expected;
  };
  // Each figure is bytes / 1048576 rounded to one decimal. 9961471 bytes are 9.499999 and read
  // 9.5, while 52428 bytes are 0.049999 and read 0.0.
  const Case cases[] = {
      // One byte short of the minimum still reads 10.0 available.
      {"C:", 10485759.0,
       "Insufficient space on drive C: to run setup!\n(10.0 MB required, only 10.0 MB available)"},
      // A failed query.
      {"C:", 0.0,
       "Insufficient space on drive C: to run setup!\n(10.0 MB required, only 0.0 MB available)"},
      {"T:", 8388608.0,
       "Insufficient space on drive T: to run setup!\n(10.0 MB required, only 8.0 MB available)"},
      {"d:", 1572864.0,
       "Insufficient space on drive d: to run setup!\n(10.0 MB required, only 1.5 MB available)"},
      {"E:", 9961472.0 - 1.0,
       "Insufficient space on drive E: to run setup!\n(10.0 MB required, only 9.5 MB available)"},
      {"E:", 52428.0,
       "Insufficient space on drive E: to run setup!\n(10.0 MB required, only 0.0 MB available)"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FormatNoSpaceMessage(english, c.drive, c.freeBytes), c.expected) << c.freeBytes;
  }
}

TEST(NoSpaceMessage, EveryLanguageGetsTheSameFigures) {
  struct Case {
    std::uint16_t language;
    const char* expected;
  };
  // Accented letters are single bytes here, not UTF-8. The French text is split after \xE9 because
  // the following c is a hex digit and would be taken into the escape.
  const Case cases[] = {
      {0x0407,
       "Nicht gen\xFCgend freier Platz auf Laufwerk C:, um Setup laufen zu lassen!\n"
       "(10.0 MB ben\xF6tigt, nur 3.2 MB vorhanden)"},
      {0x040C,
       "Espace insuffisant pour lancer l'installation sur le disque C: !\n"
       "(10.0 Mo n\xE9"
       "cessaires, seulement 3.2 Mo de disponible)"},
      {0x0410,
       "Spazio insufficiente sul disco C: per lanciare l'installazione!\n"
       "(richiesti 10.0 MB, disponibili solo 3.2 MB)"},
  };
  for (const Case& c : cases) {
    // 3.2 * 1048576 bytes read 3.2 again, with a decimal point in each of these languages.
    EXPECT_STREQ(FormatNoSpaceMessage(GetLocalizedText(MessageNoSpace, c.language), "C:",
                                      3.2 * 1048576.0),
                 c.expected);
  }
}

}  // namespace
