// The archive format walk and its checks (pure logic).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/rv_archive_format.h"
#include "tests/archive/archive_builder.h"

namespace {

// Offsets and sizes in the format are 32 bits wide, so the check functions take a 32-bit length;
// the cast would cut a vector of 4 GiB or more.
std::uint32_t Size(const std::vector<std::uint8_t>& v) { return static_cast<std::uint32_t>(v.size()); }

// Begin must succeed before Next is called; if it fails, the list stays empty and only the fault
// tells why. The names in the returned entries point into the archive's own bytes, so the vector
// passed in must outlive the result.
std::vector<ArchiveEntry> WalkAll(const std::vector<std::uint8_t>& archive, ArchiveFault* fault) {
  std::vector<ArchiveEntry> entries;
  RvArchiveDirectory directory(archive.data(), Size(archive));
  if (directory.Begin()) {
    ArchiveEntry entry;
    while (directory.Next(entry)) entries.push_back(entry);
  }
  *fault = directory.GetFault();
  return entries;
}

TEST(ArchiveFormat, EmptyArchiveIsEightBytes) {
  const std::vector<std::uint8_t> archive = ArchiveBuilder().Build();
  // The first four bytes hold the directory offset, 4, because no data comes between header and
  // directory; the next four are the entry count, 0.
  ASSERT_EQ(archive, (std::vector<std::uint8_t>{4, 0, 0, 0, 0, 0, 0, 0}));
  RvArchiveDirectory directory(archive.data(), Size(archive));
  ASSERT_TRUE(directory.Begin());
  EXPECT_EQ(directory.GetDirectoryOffset(), 4u);
  EXPECT_EQ(directory.GetEntryCount(), 0u);
  ArchiveEntry entry;
  // With a count of zero the first Next already ends the walk, and that is no fault. The position
  // has then passed the offset and the count, 4 + 4 = 8 bytes.
  EXPECT_FALSE(directory.Next(entry));
  EXPECT_EQ(directory.GetFault(), ArchiveFaultNone);
  EXPECT_EQ(directory.GetPosition(), 8u);
  EXPECT_EQ(CheckArchiveLayout(archive.data(), Size(archive), nullptr), ArchiveFaultNone);
}

TEST(ArchiveFormat, SingleEntryLayout) {
  ArchiveBuilder builder;
  builder.Add("Data\\readme.txt", "hello, archive");
  const std::vector<std::uint8_t> archive = builder.Build();
  const std::uint32_t compressedSize = static_cast<std::uint32_t>(builder.entries[0].data.size());
  const std::uint32_t nameLength = 15;
  // The sum is the offset header (4), the data, the entry count (4) and one entry: a name length
  // byte plus six 32-bit fields make 25, and the 15 bytes of the name follow no terminator.
  EXPECT_EQ(archive.size(), 4 + compressedSize + 4 + 25 + nameLength);
  EXPECT_EQ(ReadArchiveUInt32(archive.data()), 4 + compressedSize);

  ArchiveFault fault;
  const std::vector<ArchiveEntry> entries = WalkAll(archive, &fault);
  ASSERT_EQ(fault, ArchiveFaultNone);
  // An ASSERT, since the lines below index entries[0] and would read outside an empty vector.
  ASSERT_EQ(entries.size(), 1u);
  // The name carries no terminating NUL, so the string must be built with its explicit length.
  EXPECT_EQ(std::string(entries[0].name, entries[0].nameLength), "Data\\readme.txt");
  EXPECT_EQ(entries[0].dataOffset, 4u);
  EXPECT_EQ(entries[0].compressedSize, compressedSize);
  EXPECT_EQ(entries[0].uncompressedSize, 14u);
  EXPECT_EQ(entries[0].createdTime, 1000u);
  EXPECT_EQ(entries[0].writtenTime, 2000u);
  EXPECT_EQ(entries[0].accessedTime, 3000u);
  // Data starts right after the header, and 0x78 0x9C is the usual two-byte zlib header, so the
  // stored bytes are a zlib stream and not raw deflate.
  EXPECT_EQ(archive[4], 0x78);
  EXPECT_EQ(archive[5], 0x9C);
  EXPECT_EQ(CheckArchiveLayout(archive.data(), Size(archive), nullptr), ArchiveFaultNone);
}

// The name length is stored in a single byte, so 255 is the largest value it can express. Read as
// a signed char, 0xFF would become -1, which this test would show.
TEST(ArchiveFormat, LongestNameIs255Bytes) {
  const std::string name(255, 'n');
  ArchiveBuilder builder;
  builder.Add(name, "x");
  const std::vector<std::uint8_t> archive = builder.Build();
  ArchiveFault fault;
  const std::vector<ArchiveEntry> entries = WalkAll(archive, &fault);
  ASSERT_EQ(fault, ArchiveFaultNone);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].nameLength, 255u);
  EXPECT_EQ(std::string(entries[0].name, 255), name);
  EXPECT_EQ(archive[builder.entries[0].entryOffset], 0xFF);
  EXPECT_EQ(CheckArchiveLayout(archive.data(), Size(archive), nullptr), ArchiveFaultNone);
}

TEST(ArchiveFormat, EmptyFileIsAnEightByteStream) {
  const std::vector<std::uint8_t> stream = Deflate("");
  // Two bytes of zlib header, the final empty deflate block (03 00) and the Adler-32 of no data,
  // which is 1 and is stored big-endian. An empty file therefore still has a compressed size of 8,
  // not 0.
  EXPECT_EQ(stream, (std::vector<std::uint8_t>{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
  ArchiveBuilder builder;
  builder.Add("empty.dat", "");
  const std::vector<std::uint8_t> archive = builder.Build();
  ArchiveFault fault;
  const std::vector<ArchiveEntry> entries = WalkAll(archive, &fault);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].compressedSize, 8u);
  EXPECT_EQ(entries[0].uncompressedSize, 0u);
}

TEST(ArchiveFormat, ReadsLittleEndianAtAnyAddress) {
  // The values start at indexes 1 and 5, behind a filler byte: 78 56 34 12 reads as 0x12345678.
  // The second has its top bit set, so a sign error while the bytes are combined would show.
  const std::uint8_t bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ReadArchiveUInt32(bytes + 1), 0x12345678u);
  EXPECT_EQ(ReadArchiveUInt32(bytes + 5), 0xFFFFFFFEu);
  std::uint8_t out[7] = {};
  // Writing at out + 3 fills exactly the last four of the seven bytes, lowest byte first: D4 lands
  // in out[3] and A1 in out[6].
  WriteArchiveUInt32(out + 3, 0xA1B2C3D4u);
  EXPECT_EQ(out[3], 0xD4);
  EXPECT_EQ(out[6], 0xA1);
  EXPECT_EQ(ReadArchiveUInt32(out + 3), 0xA1B2C3D4u);
}

// Names of lengths 1 to 8 put the fixed fields of the entries at offsets of
// every remainder modulo 4, odd ones included.
TEST(ArchiveFormat, FixedFieldsAtOddOffsets) {
  ArchiveBuilder builder;
  const char* names[] = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff", "ggggggg", "hhhhhhhh"};
  for (const char* name : names) builder.Add(name, std::string(name) + " content");
  std::vector<std::uint8_t> archive = builder.Build();
  // Distinct values in every byte of the size and time fields show any
  // misread or shifted byte.
  for (std::size_t i = 0; i < builder.entries.size(); ++i) {
    // The uncompressed size is followed by the created, written and accessed times, 4 bytes apart.
    // The size itself is left alone, as it is compared with the content below; adding i, at most
    // 7, carries into no other byte and tells the entries apart.
    const std::size_t base = builder.UncompressedSizeField(i);
    Poke(archive, base + 4, 0x11223300u + static_cast<std::uint32_t>(i));
    Poke(archive, base + 8, 0x44556600u + static_cast<std::uint32_t>(i));
    Poke(archive, base + 12, 0x778899A0u + static_cast<std::uint32_t>(i));
  }
  std::vector<std::size_t> remainders;
  ArchiveFault fault;
  const std::vector<ArchiveEntry> entries = WalkAll(archive, &fault);
  ASSERT_EQ(fault, ArchiveFaultNone);
  ASSERT_EQ(entries.size(), 8u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // An entry takes 25 bytes plus its name, so this field moves on by 26 + n from an entry with a
    // name of n bytes to the next. For n = 1 to 7 the steps modulo 4 are 3, 0, 1, 2, 3, 0, 1,
    // which reach all four remainders.
    remainders.push_back(builder.DataOffsetField(i) % 4);
    EXPECT_EQ(std::string(entries[i].name, entries[i].nameLength), names[i]);
    EXPECT_EQ(entries[i].dataOffset, builder.entries[i].dataOffset);
    EXPECT_EQ(entries[i].compressedSize, builder.entries[i].data.size());
    EXPECT_EQ(entries[i].uncompressedSize, builder.entries[i].content.size());
    EXPECT_EQ(entries[i].createdTime, 0x11223300u + i);
    EXPECT_EQ(entries[i].writtenTime, 0x44556600u + i);
    EXPECT_EQ(entries[i].accessedTime, 0x778899A0u + i);
  }
  // std::unique drops only neighbouring duplicates, so the remainders must be sorted first.
  std::sort(remainders.begin(), remainders.end());
  remainders.erase(std::unique(remainders.begin(), remainders.end()), remainders.end());
  EXPECT_EQ(remainders.size(), 4u) << "fields did not fall on every byte alignment";
  EXPECT_EQ(CheckArchiveLayout(archive.data(), Size(archive), nullptr), ArchiveFaultNone);
}

// Every strict prefix of a valid archive is refused: no read may run past
// the given size.
TEST(ArchiveBounds, EveryTruncationIsRefused) {
  ArchiveBuilder builder;
  builder.Add("one.txt", "first file").Add("Dir\\two.txt", "second file, a little longer");
  const std::vector<std::uint8_t> archive = builder.Build();
  ASSERT_EQ(CheckArchiveBounds(archive.data(), Size(archive), nullptr), ArchiveFaultNone);
  // The directory stands at the end, so even one missing byte cuts into it. Lengths 0 to 3 cannot
  // hold the directory offset, and at length 0 the data pointer may be null, so the size has to be
  // tested before any read.
  for (std::size_t length = 0; length < archive.size(); ++length) {
    // A copy of exactly length bytes, so that AddressSanitizer sees any
    // read beyond it.
    std::vector<std::uint8_t> prefix(archive.begin(), archive.begin() + length);
    EXPECT_NE(CheckArchiveBounds(prefix.data(), Size(prefix), nullptr), ArchiveFaultNone)
        << "prefix of " << length << " bytes";
  }
}

TEST(ArchiveBounds, FieldsThatPointOutsideAreRefused) {
  struct Case {
    const char* what;
    int field;  // 0 directoryOffset, 1 entryCount, 2 dataOffset, 3 compressedSize
    std::uint32_t value;
    ArchiveFault expected;
  };
  // Several values catch a check that adds in 32 bits: 0xFFFFFFFE + 4 gives 2, and a data offset
  // plus a size of 0xFFFFFFFF gives one less than the offset, both seemingly inside the archive.
  const Case cases[] = {
      {"directory offset at the very end", 0, 0xFFFFFFFCu, ArchiveFaultDirectoryOutside},
      {"directory offset wraps when 4 is added", 0, 0xFFFFFFFEu, ArchiveFaultDirectoryOutside},
      {"directory offset just past the size", 0, 1000, ArchiveFaultDirectoryOutside},
      {"entry count larger than the directory", 1, 3, ArchiveFaultEntryOutside},
      {"entry count of 2^32 - 1", 1, 0xFFFFFFFFu, ArchiveFaultEntryOutside},
      {"data offset beyond the end", 2, 0x7FFFFFFFu, ArchiveFaultDataOutside},
      {"data offset plus size wraps", 2, 0xFFFFFFF8u, ArchiveFaultDataOutside},
      {"compressed size beyond the end", 3, 0x10000u, ArchiveFaultDataOutside},
      {"compressed size of 2^32 - 1", 3, 0xFFFFFFFFu, ArchiveFaultDataOutside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveBuilder builder;
    builder.Add("a.txt", "alpha").Add("b.txt", "beta");
    std::vector<std::uint8_t> archive = builder.Build();
    const std::uint32_t directoryOffset = ReadArchiveUInt32(archive.data());
    // Indexed by Case::field. The entry count is the first field of the directory, so it lies at
    // the directory offset itself; the two data fields are those of the second entry.
    const std::size_t offsets[] = {0, directoryOffset, builder.DataOffsetField(1),
                                   builder.CompressedSizeField(1)};
    Poke(archive, offsets[c.field], c.value);
    // 99 is no index in this archive, so a check that never sets the entry cannot pass as having
    // reported entry 1.
    std::uint32_t faultEntry = 99;
    EXPECT_EQ(CheckArchiveBounds(archive.data(), Size(archive), &faultEntry), c.expected);
    if (c.field >= 2) {
      EXPECT_EQ(faultEntry, 1u);
    }
  }
}

TEST(ArchiveBounds, DataInsideButOutOfOrderIsAccepted) {
  // The launcher finds data only through dataOffset: order and contiguity
  // are writer invariants, not conditions for reading.
  ArchiveBuilder builder;
  builder.Add("a.txt", "alpha").Add("b.txt", "beta");
  std::vector<std::uint8_t> archive = builder.Build();
  // Entry 0 now describes the same bytes as entry 1. Both ranges lie inside the archive, which
  // satisfies the bounds check, but the first data no longer starts at offset 4, which the layout
  // check demands.
  Poke(archive, builder.DataOffsetField(0), builder.entries[1].dataOffset);
  Poke(archive, builder.CompressedSizeField(0), static_cast<std::uint32_t>(builder.entries[1].data.size()));
  EXPECT_EQ(CheckArchiveBounds(archive.data(), Size(archive), nullptr), ArchiveFaultNone);
  EXPECT_EQ(CheckArchiveLayout(archive.data(), Size(archive), nullptr), ArchiveFaultDataNotContiguous);
}

TEST(ArchiveNames, AcceptedNames) {
  // Near misses of the refused forms. A device name counts only as the whole part before the dot,
  // with exactly one digit after COM or LPT, and two dots are refused only as a complete path
  // component.
  const char* names[] = {
      "a",
      "setup.exe",
      "Data\\readme.txt",
      "Help\\Deutsch\\Vardeck Hilfe.chm",
      "..a",
      "a..b",
      ".hidden",
      "CONSOLE.txt",
      "COM10",
      "LPT",
      "nul_file",
      "x\\con1\\y",
      "\xE4rger.txt",
  };
  for (const char* name : names) {
    // A null result means the name is accepted; any other pointer is a refusal.
    EXPECT_EQ(CheckArchiveEntryName(name, std::strlen(name)), nullptr) << name;
  }
}

TEST(ArchiveNames, RefusedNames) {
  // The explicit lengths keep the embedded NUL and what follows it. Measured with strlen, this
  // name would shrink to "a", which is acceptable.
  const std::string withNul("a\0b", 3);
  const std::string dotDotNul("..\0x", 4);
  // The rules apply to every path component, not only the last. Windows drops trailing dots and
  // blanks, so "Folder." would name the same directory as "Folder", and it treats device names as
  // reserved in any case and with an extension.
  const std::string names[] = {
      "",
      "C:\\Windows\\evil.dll",
      "C:evil.dll",
      "file.txt:stream",
      "\\rooted.txt",
      "\\\\server\\share\\x",
      "Data/readme.txt",
      "/etc/passwd",
      "Data\\\\double.txt",
      "Data\\",
      ".",
      "..",
      "..\\outside.txt",
      "Data\\..\\..\\outside.txt",
      "Data\\.\\file.txt",
      "CON",
      "con",
      "Data\\prn.txt",
      "AUX.tar.gz",
      "nul",
      "NUL .txt",
      "COM1",
      "com9.log",
      "LPT1",
      "lpt0",
      "COM\xB9",
      "ends in dot.",
      "ends in blank ",
      "Folder.\\file.txt",
      "Folder \\file.txt",
      withNul,
      dotDotNul,
  };
  for (const std::string& name : names) {
    EXPECT_NE(CheckArchiveEntryName(name.data(), name.size()), nullptr) << "'" << name << "'";
  }
}

// Windows refuses these characters in file names, and * and ? would turn
// the cleanup script's lines into wildcards: each refuses the name wherever
// it stands, and so does every control character.
TEST(ArchiveNames, WindowsForbiddenAndControlCharactersAreRefused) {
  std::vector<char> refused = {'*', '?', '<', '>', '|', '"'};  // tab is 0x09 below
  for (int c = 0x01; c <= 0x1F; ++c) refused.push_back(static_cast<char>(c));
  for (const char c : refused) {
    // The character is tried inside a longer component, as the entire last component and as the
    // entire first one.
    for (const std::string& where : {std::string("x") + c + ".txt", std::string("Data\\") + c,
                                     std::string(1, c) + "\\file.txt"}) {
      EXPECT_NE(CheckArchiveEntryName(where.data(), where.size()), nullptr)
          << "character 0x" << std::hex << static_cast<int>(static_cast<unsigned char>(c));
    }
  }
  // Neighbours of the refused ones that Windows accepts.
  const char* accepted[] = {"a b.txt", "it's [1] {x} (y) #%&+,;=@^`~!$.txt", "\x7F.txt",
                            "\x80\x9C\xE9\xFC\xDF\xC6\xFF.txt"};
  // 0x7F and the bytes from 0x80 up are accepted. Where char is signed the latter are negative, so
  // a plain comparison with 0x20 would wrongly take them for control characters.
  for (const char* name : accepted) {
    EXPECT_EQ(CheckArchiveEntryName(name, std::strlen(name)), nullptr) << name;
  }
}

TEST(ArchiveNames, BadNameRefusesTheArchive) {
  ArchiveBuilder builder;
  // The bad name stands between two good ones, so the reported index 1 must come from the walk and
  // matches neither the first nor the last entry.
  builder.Add("good.txt", "fine").Add("..\\evil.txt", "bad").Add("late.txt", "fine");
  const std::vector<std::uint8_t> archive = builder.Build();
  std::uint32_t faultEntry = 0;
  EXPECT_EQ(CheckArchiveBounds(archive.data(), Size(archive), &faultEntry), ArchiveFaultBadName);
  EXPECT_EQ(faultEntry, 1u);
}

TEST(ArchiveLayout, WriterInvariants) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the builder is
    // passed in to locate the fields to overwrite.
    void (*damage)(ArchiveBuilder&, std::vector<std::uint8_t>&);
    ArchiveFault expected;
  };
  const Case cases[] = {
      {"trailing byte after the directory",
       [](ArchiveBuilder&, std::vector<std::uint8_t>& a) { a.push_back(0); },
       ArchiveFaultTrailingBytes},
      {"gap between the data of two entries",
       [](ArchiveBuilder& b, std::vector<std::uint8_t>& a) {
         // Entry 0 now ends one byte before entry 1 begins.
         Poke(a, b.CompressedSizeField(0), static_cast<std::uint32_t>(b.entries[0].data.size() - 1));
       },
       ArchiveFaultDataNotContiguous},
      {"first data not at offset 4",
       [](ArchiveBuilder& b, std::vector<std::uint8_t>& a) { Poke(a, b.DataOffsetField(0), 5); },
       ArchiveFaultDataNotContiguous},
      {"last data end before the directory",
       [](ArchiveBuilder& b, std::vector<std::uint8_t>& a) {
         // The last entry has no successor to compare with, so its end is measured against the
         // directory offset, here one byte further on.
         Poke(a, b.CompressedSizeField(2), static_cast<std::uint32_t>(b.entries[2].data.size() - 1));
       },
       ArchiveFaultDataNotBeforeDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveBuilder builder;
    builder.Add("a.txt", "alpha alpha").Add("b.txt", "beta beta").Add("c.txt", "gamma gamma");
    std::vector<std::uint8_t> archive = builder.Build();
    // The archive must pass before it is damaged; otherwise the fault below could have another
    // cause.
    ASSERT_EQ(CheckArchiveLayout(archive.data(), Size(archive), nullptr), ArchiveFaultNone);
    c.damage(builder, archive);
    EXPECT_EQ(CheckArchiveLayout(archive.data(), Size(archive), nullptr), c.expected);
  }
}

TEST(ArchiveLayout, NamesMustDifferWithoutRegardToCase) {
  ArchiveBuilder builder;
  builder.Add("Data\\Readme.TXT", "one").Add("other.txt", "two").Add("data\\readme.txt", "three");
  const std::vector<std::uint8_t> archive = builder.Build();
  std::uint32_t faultEntry = 0;
  // Names that differ only in case are a matter for the layout check alone. It reports the later
  // one of the pair, index 2, past the unrelated entry between them, so comparing only neighbours
  // would miss the clash.
  EXPECT_EQ(CheckArchiveBounds(archive.data(), Size(archive), nullptr), ArchiveFaultNone);
  EXPECT_EQ(CheckArchiveLayout(archive.data(), Size(archive), &faultEntry), ArchiveFaultDuplicateName);
  EXPECT_EQ(faultEntry, 2u);
}

}  // namespace
