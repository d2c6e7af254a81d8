// What the POSIX backend of RvFile guarantees where POSIX has no Win32
// equivalent: share modes as flock() locks, range locks as open file
// description locks with a per-descriptor record, 32-bit positions, and
// the write failures of pipes and full devices.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/rv_file.h"
#include "stream_test_support.h"

namespace {

using stream_test::PointerCode;
using stream_test::ReadWholeFile;
using stream_test::TempFolder;
using stream_test::WriteWholeFile;

class RvFilePosixTest : public ::testing::Test {
 protected:
  TempFolder folder;
};

// Runs action in a child process and returns its exit status.
template <class Action>
int InChild(Action action) {
  // The child gets copies of the parent's objects and descriptors. Test expectations that fail
  // there would not reach the parent, so the action returns its verdict as a number.
  const pid_t child = fork();
  if (child == 0) {
    // _exit runs no destructors and no exit handlers, so the child's copies of the fixture and the
    // test program do not clean up what the parent still uses.
    _exit(action());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which cannot be mistaken for the 0 that stands for
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RvFilePosixTest, ExclusiveOpenKeepsOtherProcessesOut) {
  const std::string name = folder.File("held.txt");
  RvFile holder(name.c_str(), 0x1001);
  holder.Write("kept", 4);
  // The child inherits holder's descriptor, but its own Open makes a new open file description.
  // flock() treats that as a different owner, so the two conflict.
  const int child = InChild([&] {
    RvFile other;
    return other.Open(name.c_str(), 0x1001) == 0 ? 0 : 1;
  });
  EXPECT_EQ(child, 0) << "the other process could open the held file";
  // The flags 0x1001 would empty an existing file. The contents survive only if the lock is
  // obtained before anything is truncated.
  EXPECT_EQ(ReadWholeFile(name), "kept");
}

struct ShareCase {
  const char* what;
  std::uint32_t first;
  std::uint32_t second;
  bool secondOpens;
};

TEST_F(RvFilePosixTest, ShareFieldIsTheNearestFlockForm) {
  // Share values 0x00 and 0x10 behave as an exclusive flock() and 0x20, 0x30 and 0x40 as a shared
  // one. flock() knows no separate read and write sharing, so 0x1031 followed by 0x0020 opens
  // although the first shares writing only.
  const ShareCase cases[] = {
      {"none, then anything", 0x1002, 0x0040, false},
      {"exclusive, then anything", 0x1012, 0x0040, false},
      {"sharing, then none", 0x1022, 0x0000, false},
      {"sharing, then exclusive", 0x1042, 0x0011, false},
      {"read sharing, then read sharing", 0x1020, 0x0020, true},
      {"write sharing, then read sharing", 0x1031, 0x0020, true},
      {"read-write sharing, then write sharing", 0x1042, 0x0031, true},
  };
  for (const ShareCase& c : cases) {
    const std::string name = folder.File("share.txt");
    // Both objects go at the end of the row, which releases the locks before the next row uses the
    // same name.
    RvFile first(name.c_str(), c.first);
    RvFile second;
    EXPECT_EQ(second.Open(name.c_str(), c.second), c.secondOpens ? 1 : 0) << c.what;
  }
}

TEST_F(RvFilePosixTest, ShareGuardIsAdvisory) {
  // Programs that take no flock() lock are not kept out.
  const std::string name = folder.File("advisory.txt");
  RvFile holder(name.c_str(), 0x1001);
  const int fd = open(name.c_str(), O_RDONLY);
  EXPECT_NE(fd, -1);
  if (fd != -1) close(fd);
}

TEST_F(RvFilePosixTest, RangeLocksReachOtherProcesses) {
  const std::string name = folder.File("ranges.bin");
  RvFile holder(name.c_str(), 0x1042);
  holder.Write("0123456789", 10);
  ASSERT_EQ(holder.LockRange(3, 4), 0);
  // Bytes 3 to 6 are held, so byte 5 is refused while bytes 0 to 2 are free. The child has to open
  // the file itself: the inherited descriptor shares the parent's open file description, to which
  // the lock belongs.
  const int child = InChild([&] {
    RvFile other(name.c_str(), 0x0042);
    const bool refused = other.LockRange(5, 1) == -1;
    const bool besides = other.LockRange(0, 3) == 0;
    return refused && besides ? 0 : 1;
  });
  EXPECT_EQ(child, 0);
}

TEST_F(RvFilePosixTest, ReadOnlyDescriptorsTakeSharedRangeLocks) {
  const std::string name = folder.File("readers.bin");
  WriteWholeFile(name, "0123456789");
  RvFile reader1(name.c_str(), RvFile::AccessRead | RvFile::ShareReadWrite);
  RvFile reader2(name.c_str(), RvFile::AccessRead | RvFile::ShareReadWrite);
  RvFile writer(name.c_str(), RvFile::AccessReadWrite | RvFile::ShareReadWrite);
  // An exclusive range lock needs a descriptor open for writing, so read-only ones take shared
  // locks. Two of these may cover the same bytes, but each keeps the writer out.
  EXPECT_EQ(reader1.LockRange(0, 5), 0);
  EXPECT_EQ(reader2.LockRange(0, 5), 0);
  EXPECT_EQ(writer.LockRange(2, 1), -1);
  EXPECT_NE(reader1.UnlockRange(0, 5), 0);
  EXPECT_NE(reader2.UnlockRange(0, 5), 0);
  EXPECT_EQ(writer.LockRange(2, 1), 0);
  // Now the writer holds byte 2 exclusively, so a shared lock over bytes 0 to 4 is refused.
  EXPECT_EQ(reader1.LockRange(0, 5), -1);
}

TEST_F(RvFilePosixTest, ZeroLengthRangeIsRecordedButLocksNothing) {
  const std::string name = folder.File("zero.bin");
  RvFile first(name.c_str(), 0x1042);
  RvFile second(name.c_str(), 0x3042);
  // To fcntl() a length of 0 means up to the end of the file, so a zero size must not be handed on
  // as it stands. Locking bytes 0 to 9 through second shows that nothing was locked.
  EXPECT_EQ(first.LockRange(4, 0), 0);
  EXPECT_EQ(second.LockRange(0, 10), 0);
  EXPECT_NE(first.UnlockRange(4, 0), 0);
  EXPECT_EQ(PointerCode([&] { first.UnlockRange(4, 0); }), FileCodeUnlockFailed);
}

TEST_F(RvFilePosixTest, LocksBelongToTheDescriptorNotTheObject) {
  // As Win32 locks belong to the handle: an object adopting the descriptor
  // sees the locks taken through the owner.
  const std::string name = folder.File("per-handle.bin");
  RvFile owner(name.c_str(), 0x1042);
  ASSERT_EQ(owner.LockRange(0, 8), 0);
  RvFile adopted(owner.GetHandle());
  // Both objects use one open file description, and the kernel never sets such a lock against
  // itself. The refusal therefore comes from the record kept for the descriptor.
  EXPECT_EQ(adopted.LockRange(4, 1), -1);
  EXPECT_NE(adopted.UnlockRange(0, 8), 0);
  EXPECT_EQ(PointerCode([&] { owner.UnlockRange(0, 8); }), FileCodeUnlockFailed);
}

TEST_F(RvFilePosixTest, ReusedDescriptorStartsWithoutLocks) {
  const std::string first = folder.File("first.bin");
  const std::string second = folder.File("second.bin");
  const int fd = open(first.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_NE(fd, -1);
  {
    // The adopting object leaves fd open when it goes, so the range is still on record when
    // close() is called directly below.
    RvFile adopted(fd);
    ASSERT_EQ(adopted.LockRange(0, 5), 0);
  }
  close(fd);  // closed behind RvFile's back
  // POSIX hands out the lowest free descriptor number, so this open normally gets fd again.
  RvFile reopened(second.c_str(), 0x1042);
  if (reopened.GetHandle() != fd) {
    GTEST_SKIP() << "the descriptor number was not reused";
  }
  // A record left over from the first file would refuse this range, so success shows that the new
  // open began with an empty one.
  EXPECT_EQ(reopened.LockRange(0, 5), 0);
  EXPECT_EQ(PointerCode([&] { reopened.UnlockRange(1, 1); }), FileCodeUnlockFailed);
}

TEST_F(RvFilePosixTest, PositionsBeyondFourGigabytesAreRefused) {
  const std::string name = folder.File("far.bin");
  RvFile file(name.c_str(), 0x1002);
  EXPECT_EQ(file.Seek(0x7FFFFFFF, 0), 0x7FFFFFFFu);
  // Offsets are signed 32-bit values, so it takes two moves to get this far: 0x7FFFFFFF +
  // 0x7FFFFFFF = 0xFFFFFFFE. Ten more would need a 33rd bit.
  EXPECT_EQ(file.Seek(0x7FFFFFFF, 1), 0xFFFFFFFEu);
  EXPECT_EQ(PointerCode([&] { file.Seek(10, 1); }), FileCodePositionFailed);
  EXPECT_EQ(file.GetPosition(), 0xFFFFFFFEu);  // the old position is kept
}

TEST(RvFilePosixDevices, FullDeviceRaisesWriteFailure) {
  RvFile full;
  // Writes to /dev/full fail with "no space left" while opening it succeeds, which gives a write
  // failure without filling a disk.
  if (full.Open("/dev/full", RvFile::AccessWrite | RvFile::ShareReadWrite) == 0) {
    GTEST_SKIP() << "no /dev/full";
  }
  EXPECT_EQ(PointerCode([&] { full.Write("x", 1); }), FileCodeWriteFailed);
}

TEST(RvFilePosixDevices, ShortWriteRaisesThree) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Without O_NONBLOCK the filling loop would wait forever as soon as the pipe is full, since
  // nobody reads from it.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  // Fill the pipe almost to the brim, then ask for more than fits.
  const char byte = 'p';
  long written = 0;
  for (;;) {
    const ssize_t n = write(ends[1], &byte, 1);
    if (n != 1) break;
    ++written;
    if (written > (1 << 22)) break;
  }
  // Free one page: a write larger than that goes in only partly.
  std::vector<char> drain(4096);
  ASSERT_EQ(read(ends[0], drain.data(), drain.size()), 4096);
  // 12288 bytes meet 4096 free ones. A write that small enough pipes must take whole or not at all
  // would fail outright, so the size has to exceed that atomic limit to be taken in part.
  const std::vector<char> big(3 * 4096, 'q');
  RvFile writer(static_cast<RvFile::Handle>(ends[1]));
  const std::int32_t code = PointerCode([&] { writer.Write(big.data(), 3 * 4096); });
  EXPECT_EQ(code, FileCodeShortWrite);
  EXPECT_EQ(PointerCode([&] { writer.GetPosition(); }), FileCodePositionFailed);  // pipes have none
  // Close closes an adopted descriptor too, so only the reading end is left to close by hand.
  writer.Close();
  close(ends[0]);
}

}  // namespace
