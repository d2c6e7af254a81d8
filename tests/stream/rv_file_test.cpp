// RvFile against real files, on every platform. What only the real Win32
// platform decides is in rv_file_win32_test.cpp; what the POSIX backend
// guarantees in its place is in rv_file_posix_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "stream/rv_file.h"
#include "stream_test_support.h"

namespace {

using stream_test::CatchPointer;
using stream_test::PointerCode;
using stream_test::ReadWholeFile;
using stream_test::TempFolder;
using stream_test::WriteWholeFile;

// GoogleTest builds one fixture object per test, and parameterised cases share it through
// OpenFlags.
class RvFileTest : public ::testing::Test {
 protected:
  // A fixture member outlives the locals of the test body, so each RvFile declared there is
  // destroyed before the folder object.
  TempFolder folder;
};

// ---- construction and open flags --------------------------------------------

TEST_F(RvFileTest, CreatesWritesAndReadsBack) {
  const std::string name = folder.File("script.bat");
  {
    // The inner block ends the file's life before ReadWholeFile looks at it. 0x1001 asks for
    // writing and creation and grants no sharing, so the handle has to be gone first.
    RvFile file(name.c_str(), 0x1001);
    EXPECT_TRUE(file.OwnsHandle());
    EXPECT_NE(file.GetHandle(), RvFile::NoHandle);
    EXPECT_EQ(file.Write("@echo off\r\n", 11), 11u);
    EXPECT_EQ(file.Write("del x\r\n", 7), 7u);
  }
  EXPECT_EQ(ReadWholeFile(name), "@echo off\r\ndel x\r\n");

  RvFile reader(name.c_str(), RvFile::AccessRead);
  char buffer[32] = {};
  EXPECT_EQ(reader.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "@ech");
  // The two writes left 11 + 7 = 18 bytes. Four are already consumed, so a request for 32 returns
  // the remaining 14.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 14u);  // short near the end
  EXPECT_EQ(std::string(buffer, 14), "o off\r\ndel x\r\n");
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0u);  // at the end: 0, no failure
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0u);
}

TEST_F(RvFileTest, FailedCreateRaisesSevenWithTheNameAsGiven) {
  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  // Both paths fail on a missing folder, but one uses the platform's separator and the other a
  // forward slash. Comparing the text with each shows that the name is reported unchanged, not
  // normalised.
  const std::string names[] = {
      folder.File("no such folder") + separator + "deeper" + separator + "file.txt",
      folder.File("no such folder") + "/file.txt",
  };
  for (const std::string& name : names) {
    auto failure = CatchPointer([&] { RvFile file(name.c_str(), 0x1001); });
    ASSERT_TRUE(failure) << name;
    EXPECT_EQ(failure->code, FileCodeOpenFailed);
    ASSERT_NE(failure->text, nullptr);
    EXPECT_STREQ(failure->text, name.c_str());
    // This compares addresses, not characters: the failure must not point into the caller's
    // string, which may be gone by the time the failure is handled.
    EXPECT_NE(failure->text, name.c_str());  // its own copy
  }
}

TEST_F(RvFileTest, EmptyNameRaisesSevenWithAnEmptyText) {
  // The constructor gets an empty string, not a null pointer. The failure must still carry a
  // non-null text, so that a handler can print it without a check.
  auto failure = CatchPointer([] { RvFile file("", 0x1001); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, FileCodeOpenFailed);
  ASSERT_NE(failure->text, nullptr);
  EXPECT_STREQ(failure->text, "");
}

TEST_F(RvFileTest, FolderIsNotAFile) {
  const std::string name = folder.File("");
  RvFile file;
  // Open reports a refusal by returning 0, while the constructor raises for the same folder path.
  // Callers of Open must test the result.
  EXPECT_EQ(file.Open(name.c_str(), RvFile::AccessRead), 0);
  EXPECT_EQ(PointerCode([&] { RvFile other(name.c_str(), 0x1001); }), FileCodeOpenFailed);
}

struct FlagCase {
  const char* what;
  // The low hex digit selects the access and the next one the sharing. 0x1000 creates, 0x2000
  // keeps existing contents and 0x4000 demands a new file, the last two in full only together with
  // 0x1000.
  std::uint32_t flags;
  bool exists;            // the file is there before, holding "old contents"
  // Expected result of Open, which also decides whether the object ends up owning a handle.
  bool opens;
  const char* contents;   // after the open and close; null: no file
};

class OpenFlags : public RvFileTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(OpenFlags, MapToCreationAndAccess) {
  const FlagCase& c = GetParam();
  const std::string name = folder.File("target.txt");
  if (c.exists) {
    WriteWholeFile(name, "old contents");
  }
  {
    // The file is closed at the end of this block, before the contents are checked, because many
    // rows grant no sharing.
    RvFile file;
    EXPECT_EQ(file.Open(name.c_str(), c.flags), c.opens ? 1 : 0) << c.what;
    EXPECT_EQ(file.OwnsHandle(), c.opens) << c.what;
    EXPECT_EQ(file.GetHandle() != RvFile::NoHandle, c.opens) << c.what;
  }
  // A null expectation means that a refused open must not leave a newly made file behind.
  if (c.contents == nullptr) {
    EXPECT_FALSE(std::filesystem::exists(name)) << c.what;
  } else {
    EXPECT_EQ(ReadWholeFile(name), c.contents) << c.what;
  }
}

// Rows pair the same flags with a present and a missing file where that changes the outcome. For
// example 0x7001 is 0x4000 + 0x2000 + 0x1000 + 1: the demand for a new file wins over keeping, so
// an existing file is refused and stays intact. The rows with undefined access or sharing also
// carry the create bit, yet expect the old contents or no file at all, so such flags must be
// refused before the disk is touched.
INSTANTIATE_TEST_SUITE_P(
    Flags, OpenFlags,
    ::testing::Values(
        FlagCase{"read existing", 0x0000, true, true, "old contents"},
        FlagCase{"read missing", 0x0000, false, false, nullptr},
        FlagCase{"write existing only", 0x0001, true, true, "old contents"},
        FlagCase{"write missing only", 0x0001, false, false, nullptr},
        FlagCase{"create replaces", 0x1001, true, true, ""},
        FlagCase{"create makes", 0x1001, false, true, ""},
        FlagCase{"create keeping contents", 0x3001, true, true, "old contents"},
        FlagCase{"create keeping, missing", 0x3001, false, true, ""},
        FlagCase{"keep without create needs the file", 0x2001, false, false, nullptr},
        FlagCase{"keep without create opens", 0x2002, true, true, "old contents"},
        FlagCase{"read and write, sharing", 0x1042, true, true, ""},
        FlagCase{"exclusive share", 0x1011, true, true, ""},
        FlagCase{"create new makes", 0x5001, false, true, ""},
        FlagCase{"create new refuses an existing file", 0x5001, true, false, "old contents"},
        FlagCase{"create new ignores keep", 0x7001, true, false, "old contents"},
        FlagCase{"create new ignores keep, missing", 0x7001, false, true, ""},
        FlagCase{"new without create needs the file", 0x4001, false, false, nullptr},
        FlagCase{"new without create opens", 0x4001, true, true, "old contents"},
        FlagCase{"other bits ignored", 0x1001 | 0x8000 | 0x0100 | 0x0008 | 0x80000000u, true,
                 true, ""},
        FlagCase{"undefined access", 0x1003, true, false, "old contents"},
        FlagCase{"undefined share 0x50", 0x1051, true, false, "old contents"},
        FlagCase{"undefined share 0x60", 0x1061, false, false, nullptr},
        FlagCase{"undefined share 0x70", 0x3071, true, false, "old contents"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(RvFileTest, AccessIsEnforced) {
  const std::string name = folder.File("data.bin");
  WriteWholeFile(name, "0123456789");
  char buffer[4];
  {
    RvFile reader(name.c_str(), RvFile::AccessRead);
    // A write on a read-only handle raises; it does not return a short count of 0.
    EXPECT_EQ(PointerCode([&] { reader.Write("x", 1); }), FileCodeWriteFailed);
  }
  {
    // Without the create flag the existing ten bytes survive the open, which the final comparison
    // relies on.
    RvFile writer(name.c_str(), RvFile::AccessWrite);
    EXPECT_EQ(PointerCode([&] { writer.Read(buffer, sizeof buffer); }), FileCodeReadFailed);
    // The refused read did not move the position, so these bytes land at offset 0 and give
    // "ab23456789".
    EXPECT_EQ(writer.Write("ab", 2), 2u);  // the object stays usable
  }
  EXPECT_EQ(ReadWholeFile(name), "ab23456789");
  RvFile both(name.c_str(), RvFile::AccessReadWrite);
  EXPECT_EQ(both.Read(buffer, 2), 2u);
  // The read moved the position to 2, so XY replaces the bytes at 2 and 3, and the next read
  // starts at 4 and yields "45".
  EXPECT_EQ(both.Write("XY", 2), 2u);  // one position for reading and writing
  EXPECT_EQ(both.Read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "45");
  both.Close();
  EXPECT_EQ(ReadWholeFile(name), "abXY456789");
}

// ---- no buffering ------------------------------------------------------------

TEST_F(RvFileTest, EveryWriteReachesTheFileAtOnce) {
  const std::string name = folder.File("unbuffered.txt");
  // Read sharing is needed because the loop reads the file back by name while this handle is still
  // open.
  RvFile file(name.c_str(), RvFile::AccessWrite | RvFile::ShareRead | RvFile::OpenCreate);
  std::string expected;
  const char* pieces[] = {"a", "bc", "def\r\n", "0123456789"};
  for (const char* piece : pieces) {
    const auto size = static_cast<std::uint32_t>(std::string(piece).size());
    ASSERT_EQ(file.Write(piece, size), size);
    expected += piece;
    // The size is checked after each piece, growing 1, 3, 8, 18, with no close or flush in
    // between. Data held back in a buffer would show up here as a smaller size.
    EXPECT_EQ(std::filesystem::file_size(name), expected.size());
    EXPECT_EQ(ReadWholeFile(name), expected);
  }
}

TEST(RvFileWithoutHandle, SizeZeroTouchesNothing) {
  RvFile empty;
  // Neither a handle nor a buffer exists here, so a size of zero has to return before either one
  // is used.
  EXPECT_EQ(empty.Read(nullptr, 0), 0u);
  EXPECT_EQ(empty.Write(nullptr, 0), 0u);
}

TEST(RvFileWithoutHandle, EveryOtherOperationFails) {
  RvFile empty;
  char buffer[4];
  EXPECT_EQ(PointerCode([&] { empty.Read(buffer, 4); }), FileCodeReadFailed);
  EXPECT_EQ(PointerCode([&] { empty.Write("abcd", 4); }), FileCodeWriteFailed);
  EXPECT_EQ(PointerCode([&] { empty.GetPosition(); }), FileCodePositionFailed);
  EXPECT_EQ(PointerCode([&] { empty.Seek(0, 0); }), FileCodePositionFailed);
  EXPECT_EQ(PointerCode([&] { empty.GetLength(); }), FileCodePositionFailed);
  // A failed lock is an expected outcome and comes back as -1, whereas a failed unlock raises.
  EXPECT_EQ(empty.LockRange(0, 1), -1);
  EXPECT_EQ(PointerCode([&] { empty.UnlockRange(0, 1); }), FileCodeUnlockFailed);
  // PointerCode gives 0 when nothing was raised, so closing an object without a handle is a silent
  // no-op.
  EXPECT_EQ(PointerCode([&] { empty.Close(); }), 0);  // nothing to close
  EXPECT_FALSE(empty.OwnsHandle());
}

// ---- positions ---------------------------------------------------------------

struct SeekCase {
  std::int32_t offset;
  // 0 counts from the start, 1 from the current position and 2 from the end; other values are
  // refused.
  int origin;
  std::uint32_t expected;  // 0xFFFFFFFF: raises code 4
};

TEST_F(RvFileTest, SeekFromEveryOrigin) {
  const std::string name = folder.File("hundred.bin");
  WriteWholeFile(name, std::string(100, 'x'));
  RvFile file(name.c_str(), RvFile::AccessReadWrite);
  // The order of the rows matters, since they share one file and origin 1 builds on the row
  // before. From 10, moving by 5 gives 15; later 20 past the end gives 120, and -120 returns to 0.
  // That is why -1 from the current position is refused: it would lead before the start.
  const SeekCase cases[] = {
      {10, 0, 10},  {5, 1, 15},  {-3, 2, 97},  {0, 2, 100},         {20, 2, 120},
      {-120, 1, 0}, {0, 0, 0},   {-1, 0, 0xFFFFFFFF},               {-1, 1, 0xFFFFFFFF},
      {-101, 2, 0xFFFFFFFF},     {0, 3, 0xFFFFFFFF},                {0, 4, 0xFFFFFFFF},
      {0, -1, 0xFFFFFFFF},       {7, 0, 7},   {0x7FFFFFFF, 0, 0x7FFFFFFF},
      {0, 0, 0},
  };
  for (const SeekCase& c : cases) {
    if (c.expected == 0xFFFFFFFF) {
      // Taken before the refused move, so that the check below holds whatever position the earlier
      // rows left.
      const std::uint32_t before = file.GetPosition();
      EXPECT_EQ(PointerCode([&] { file.Seek(c.offset, c.origin); }), FileCodePositionFailed)
          << c.offset << " from " << c.origin;
      EXPECT_EQ(file.GetPosition(), before) << "a refused move keeps the position";
    } else {
      EXPECT_EQ(file.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
      EXPECT_EQ(file.GetPosition(), c.expected);
    }
  }
  EXPECT_EQ(file.GetLength(), 100u);  // moving beyond the end writes nothing
}

TEST_F(RvFileTest, PositionOxFFFFFFFFCountsAsAFailure) {
  // 0xFFFFFFFF is the platform's failure value, so a move there raises code 4
  // even where the platform allows it. Nothing is written: the file stays
  // empty whatever the file system.
  const std::string name = folder.File("far.bin");
  RvFile file(name.c_str(), 0x1002);
  EXPECT_EQ(file.Seek(0x7FFFFFFF, 0), 0x7FFFFFFFu);
  // The offset is signed, so one move covers at most 0x7FFFFFFF. Two of them add up to 0xFFFFFFFE,
  // the highest position that can still be reported, and one more byte reaches the failure value.
  EXPECT_EQ(file.Seek(0x7FFFFFFF, 1), 0xFFFFFFFEu);
  EXPECT_EQ(file.GetPosition(), 0xFFFFFFFEu);
  EXPECT_EQ(PointerCode([&] { file.Seek(1, 1); }), FileCodePositionFailed);
  // The refused move leaves the object usable, and the far positions have not lengthened the file.
  EXPECT_EQ(file.Seek(0, 0), 0u);
  EXPECT_EQ(file.GetLength(), 0u);
}

TEST_F(RvFileTest, GetLengthLeavesThePosition) {
  const std::string name = folder.File("length.bin");
  RvFile file(name.c_str(), 0x1002);
  EXPECT_EQ(file.GetLength(), 0u);
  file.Write("0123456789abcdef", 16);
  EXPECT_EQ(file.GetPosition(), 16u);
  EXPECT_EQ(file.GetLength(), 16u);
  EXPECT_EQ(file.GetPosition(), 16u);
  // Position 5 lies away from both ends, so a GetLength that left the file at the start or the end
  // would be noticed.
  file.Seek(5, 0);
  EXPECT_EQ(file.GetLength(), 16u);
  EXPECT_EQ(file.GetPosition(), 5u);
  char c = 0;
  // Reading a byte confirms the true file position, not just the one reported: offset 5 holds the
  // character '5'.
  EXPECT_EQ(file.Read(&c, 1), 1u);
  EXPECT_EQ(c, '5');
}

// A file whose Seek is replaced: GetLength must go through it.
class ScriptedSeekFile : public RvFile {
 public:
  std::uint32_t Seek(std::int32_t offset, int origin) override {
    // Calls are recorded in order and never cleared, so the test checks their count before it
    // calls GetLength again.
    calls.push_back({offset, origin});
    if (origin == 1) return here;
    if (origin == 2) return 1234;
    // A move from the start normally answers with the offset asked for. A non-zero backSkew
    // imitates a file that does not return to its old position.
    return static_cast<std::uint32_t>(offset) + backSkew;
  }
  struct Call {
    std::int32_t offset;
    int origin;
  };
  std::vector<Call> calls;
  std::uint32_t here = 77;
  std::uint32_t backSkew = 0;
};

TEST(RvFileLength, GoesThroughTheVirtualSeek) {
  // No file is opened. A GetLength that bypassed the override would fail for want of a handle.
  ScriptedSeekFile file;
  EXPECT_EQ(file.GetLength(), 1234u);
  // The three calls are: ask for the position, move to the end for the length, and go back. The
  // assertion also guards the indexing below.
  ASSERT_EQ(file.calls.size(), 3u);
  EXPECT_EQ(file.calls[0].offset, 0);
  EXPECT_EQ(file.calls[0].origin, 1);
  EXPECT_EQ(file.calls[1].offset, 0);
  EXPECT_EQ(file.calls[1].origin, 2);
  EXPECT_EQ(file.calls[2].offset, 77);
  EXPECT_EQ(file.calls[2].origin, 0);

  // Going back to 77 now answers 78. GetLength must raise instead of returning a length while the
  // position is wrong.
  file.backSkew = 1;  // the position does not come back
  EXPECT_EQ(PointerCode([&] { file.GetLength(); }), FileCodePositionFailed);

  RvSeekable& seekable = file;  // also through the positioning interface
  file.backSkew = 0;
  EXPECT_EQ(seekable.GetLength(), 1234u);
}

// ---- states and handles --------------------------------------------------------

TEST_F(RvFileTest, DestroyingAnAdoptedHandleLeavesItOpen) {
  const std::string name = folder.File("adopted.txt");
  RvFile owner(name.c_str(), 0x1001);
  {
    // Built from a bare handle, the object uses it without owning it, so its destructor must leave
    // it open.
    RvFile adopted(owner.GetHandle());
    EXPECT_FALSE(adopted.OwnsHandle());
    EXPECT_EQ(adopted.Write("one ", 4), 4u);
  }
  // Both objects use the same handle and therefore one position, so this text follows "one "
  // instead of overwriting it.
  EXPECT_EQ(owner.Write("two", 3), 3u);  // still open
  owner.Close();
  EXPECT_EQ(ReadWholeFile(name), "one two");
}

TEST_F(RvFileTest, CloseOnAnAdoptedHandleClosesIt) {
  const std::string name = folder.File("adopted.txt");
  RvFile owner(name.c_str(), 0x1001);
  RvFile adopted(owner.GetHandle());
  // An explicit Close acts on whatever handle is held, owned or not. The owner is not told and
  // keeps a stale value.
  adopted.Close();
  EXPECT_EQ(adopted.GetHandle(), RvFile::NoHandle);
  EXPECT_EQ(PointerCode([&] { adopted.Close(); }), 0);  // now empty: nothing to do
  // The owner's handle is gone: its close is refused (code 8) and leaves it
  // without handle all the same.
  EXPECT_EQ(PointerCode([&] { owner.Write("x", 1); }), FileCodeWriteFailed);
  // No other file is opened in between, since the platform could reuse the handle value and this
  // close would then hit an unrelated file.
  EXPECT_EQ(PointerCode([&] { owner.Close(); }), FileCodeCloseFailed);
  EXPECT_EQ(owner.GetHandle(), RvFile::NoHandle);
  EXPECT_FALSE(owner.OwnsHandle());
  EXPECT_EQ(PointerCode([&] { owner.Close(); }), 0);  // not retried
}

TEST_F(RvFileTest, DestructorSwallowsAFailedClose) {
  const std::string name = folder.File("gone.txt");
  // Allocated on the heap so that the destructor runs at a chosen point, after the handle was
  // closed behind its back.
  auto* owner = new RvFile(name.c_str(), 0x1001);
  RvFile(owner->GetHandle()).Close();
  delete owner;  // its close fails; nothing may escape and nothing may leak
  SUCCEED();
}

TEST_F(RvFileTest, OpenForgetsTheOldHandleWithoutClosingIt) {
  const std::string first = folder.File("first.txt");
  const std::string second = folder.File("second.txt");
  RvFile file(first.c_str(), 0x1001);
  // Open drops the held handle without closing it, so a caller who still needs it has to save it
  // first, as here.
  const RvFile::Handle old = file.GetHandle();
  ASSERT_EQ(file.Open(second.c_str(), 0x1001), 1);
  // The first file is still open, so its handle value cannot have been given to the second.
  EXPECT_NE(file.GetHandle(), old);
  {
    RvFile rescued(old);
    EXPECT_EQ(rescued.Write("still open", 10), 10u);
    // The explicit Close is required: an adopting object's destructor would leave the handle open.
    rescued.Close();
  }
  // A failed Open leaves the object empty, forgetting the second handle too.
  const RvFile::Handle held = file.GetHandle();
  EXPECT_EQ(file.Open(folder.File("missing").c_str(), RvFile::AccessRead), 0);
  EXPECT_EQ(file.GetHandle(), RvFile::NoHandle);
  EXPECT_FALSE(file.OwnsHandle());
  // The failed Open dropped this handle as well, so a temporary adopts it just to close it.
  RvFile(held).Close();
  EXPECT_EQ(ReadWholeFile(first), "still open");
}

TEST_F(RvFileTest, SecondOpenOfAnExclusiveFileFails) {
  const std::string name = folder.File("held.txt");
  RvFile holder(name.c_str(), 0x1001);
  holder.Write("kept", 4);
  // These flags would empty the file if the open went through, so the refusal must come before any
  // truncation.
  auto failure = CatchPointer([&] { RvFile second(name.c_str(), 0x1001); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, FileCodeOpenFailed);
  EXPECT_STREQ(failure->text, name.c_str());
  RvFile reader;
  // Sharing offered by the newcomer does not help, because the first holder granted none.
  EXPECT_EQ(reader.Open(name.c_str(), RvFile::AccessRead | RvFile::ShareReadWrite), 0);
  holder.Close();
  // The refused open did not empty the file, and once it is free again it
  // opens.
  EXPECT_EQ(ReadWholeFile(name), "kept");
  // A refusal would raise out of the constructor and fail the test, so no further check is needed.
  RvFile again(name.c_str(), 0x1001);
}

TEST_F(RvFileTest, SharingOpensCoexist) {
  const std::string name = folder.File("shared.txt");
  RvFile writer(name.c_str(), RvFile::AccessReadWrite | RvFile::ShareReadWrite | RvFile::OpenCreate);
  // Opened without the create flag, so it joins the existing file and does not replace it.
  RvFile other(name.c_str(), RvFile::AccessReadWrite | RvFile::ShareReadWrite);
  writer.Write("abc", 3);
  char buffer[3];
  // Each open has its own position: the writer stands at 3, while this one still reads from 0.
  EXPECT_EQ(other.Read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

// ---- range locks -----------------------------------------------------------------

TEST_F(RvFileTest, LockAndUnlockRanges) {
  const std::string name = folder.File("locks.bin");
  RvFile file(name.c_str(), 0x1042);
  file.Write("0123456789", 10);
  // The two calls report success differently: LockRange gives 0, UnlockRange a non-zero value.
  EXPECT_EQ(file.LockRange(0, 4), 0);
  EXPECT_EQ(file.LockRange(6, 100), 0);      // beyond the end is fine
  // Bytes 2 to 5 collide with the held bytes 0 to 3. Even the handle that owns a lock cannot lock
  // over it.
  EXPECT_EQ(file.LockRange(2, 4), -1);       // overlaps a range held
  EXPECT_NE(file.UnlockRange(0, 4), 0);
  EXPECT_EQ(PointerCode([&] { file.UnlockRange(0, 4); }), FileCodeUnlockFailed);   // no longer locked
  // The lock covers 100 bytes from 6. It can be released only with that same offset and length,
  // not in parts.
  EXPECT_EQ(PointerCode([&] { file.UnlockRange(6, 50); }), FileCodeUnlockFailed);  // not the range locked
  EXPECT_EQ(PointerCode([&] { file.UnlockRange(20, 5); }), FileCodeUnlockFailed);  // never locked
  EXPECT_NE(file.UnlockRange(6, 100), 0);
  EXPECT_EQ(file.LockRange(2, 4), 0);  // free again
  EXPECT_NE(file.UnlockRange(2, 4), 0);
  EXPECT_EQ(file.Write("x", 1), 1u);  // still usable
}

TEST_F(RvFileTest, RangeLockedByAnotherHandleCannotBeLocked) {
  const std::string name = folder.File("contended.bin");
  const std::uint32_t flags = RvFile::AccessReadWrite | RvFile::ShareReadWrite | RvFile::OpenCreate;
  RvFile first(name.c_str(), flags);
  // Keeping the contents matters because the shared flags include creation, which would otherwise
  // empty the file on each further open.
  RvFile second(name.c_str(), flags | RvFile::OpenKeepContents);
  first.Write("0123456789", 10);
  // The first handle now holds bytes 2 to 6. The next attempts hit byte 4 and byte 2, while a
  // range starting at 7 is free.
  ASSERT_EQ(first.LockRange(2, 5), 0);
  EXPECT_EQ(second.LockRange(4, 1), -1);
  EXPECT_EQ(second.LockRange(0, 3), -1);
  EXPECT_EQ(second.LockRange(7, 3), 0);  // next to it, not overlapping
  EXPECT_EQ(PointerCode([&] { second.UnlockRange(2, 5); }), FileCodeUnlockFailed);  // not its lock
  EXPECT_NE(first.UnlockRange(2, 5), 0);
  EXPECT_EQ(second.LockRange(4, 1), 0);
  first.Close();  // closing one handle leaves the other's locks alone
  RvFile third(name.c_str(), flags | RvFile::OpenKeepContents);
  // The second handle took byte 4 after the first released it, and the first one's close must not
  // have dropped that lock.
  EXPECT_EQ(third.LockRange(4, 1), -1);
  // The second handle still holds two ranges here and never unlocks them, so only the close can
  // free byte 4.
  second.Close();  // closing releases the handle's locks
  EXPECT_EQ(third.LockRange(4, 1), 0);
}

}  // namespace
