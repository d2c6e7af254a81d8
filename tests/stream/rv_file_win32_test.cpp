// RvFile where the real Win32 platform decides: share modes against other
// openers and other processes, and LockFile against other handles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "stream/rv_file.h"
#include "stream_test_support.h"

namespace {

using stream_test::CatchPointer;
using stream_test::PointerCode;
using stream_test::ReadWholeFile;
using stream_test::TempFolder;
using stream_test::WriteWholeFile;

// The fixture is built anew for each test, so tests can use fixed file names without sharing a
// folder object.
class RvFileWin32Test : public ::testing::Test {
 protected:
  TempFolder folder;
};

// Starts this test program again, running only the child test `filter`,
// with VARDECK_HELD_FILE naming the file; returns the child's exit code.
DWORD RunChildTest(const std::string& filter, const std::string& file) {
  char self[MAX_PATH];
  if (GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) {
    return 0xFFFFFFFF;
  }
  std::string command = "\"" + std::string(self) + "\" --gtest_filter=" + filter;
  SetEnvironmentVariableA("VARDECK_HELD_FILE", file.c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessA(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process);
  SetEnvironmentVariableA("VARDECK_HELD_FILE", nullptr);
  if (!started) {
    return 0xFFFFFFFF;
  }
  const ScopedHandle thread(process.hThread);
  const ScopedHandle child(process.hProcess);
  DWORD code = 0xFFFFFFFF;
  if (WaitForSingleObject(child.Get(), 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(child.Get(), &code);
  }
  return code;
}

TEST_F(RvFileWin32Test, HeldFileCannotBeOpenedByAnyone) {
  const std::string name = folder.File("held.txt");
  RvFile holder(name.c_str(), 0x1001);
  holder.Write("kept", 4);

  // By this program through RvFile, with every kind of flags...
  const std::uint32_t others[] = {0x1001, 0x0000, 0x0040, 0x3042, 0x0022};
  for (std::uint32_t flags : others) {
    auto failure = CatchPointer([&] { RvFile second(name.c_str(), flags); });
    ASSERT_TRUE(failure) << std::hex << flags;
    EXPECT_EQ(failure->code, FileCodeOpenFailed);
    EXPECT_STREQ(failure->text, name.c_str());
  }
  // ...by a plain platform open...
  const ScopedHandle raw(CreateFileA(name.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(raw.IsValid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // ...and by another process.
  EXPECT_EQ(RunChildTest("RvFileWin32Child.OpenOfTheHeldFileFails", name), 0u);

  holder.Close();
  EXPECT_EQ(ReadWholeFile(name), "kept");
  EXPECT_EQ(RunChildTest("RvFileWin32Child.OpenOfTheHeldFileSucceeds", name), 0u);
}

TEST(RvFileWin32Child, OpenOfTheHeldFileFails) {
  const char* name = std::getenv("VARDECK_HELD_FILE");
  if (name == nullptr) GTEST_SKIP() << "run by HeldFileCannotBeOpenedByAnyone";
  EXPECT_EQ(PointerCode([&] { RvFile other(name, 0x1001); }), FileCodeOpenFailed);
}

TEST(RvFileWin32Child, OpenOfTheHeldFileSucceeds) {
  const char* name = std::getenv("VARDECK_HELD_FILE");
  if (name == nullptr) GTEST_SKIP() << "run by HeldFileCannotBeOpenedByAnyone";
  // PointerCode gives 0 when nothing is raised, so 0 here means the open succeeded.
  EXPECT_EQ(PointerCode([&] { RvFile other(name, RvFile::AccessRead); }), 0);
}

struct ShareCase {
  const char* what;
  std::uint32_t first;
  std::uint32_t second;
  bool secondOpens;
};

// Windows checks both directions: the second's access against the first's share mode, and the
// first's access against the second's. With 0x1041 then 0x0020 the first would admit a reader, but
// it is writing itself and the second shares only reading, so the second is refused.
TEST_F(RvFileWin32Test, ShareModesDecideTheSecondOpen) {
  const ShareCase cases[] = {
      {"read sharing admits a reader", 0x1020, 0x0020, true},
      {"read sharing refuses a writer", 0x1020, 0x0021, false},
      {"write sharing admits a writer", 0x1031, 0x0031, true},
      {"write sharing refuses a reader", 0x1031, 0x0030, false},
      {"the second must share what the first does", 0x1040, 0x0020, true},
      {"the second refusing the first's writing", 0x1041, 0x0020, false},
      {"exclusive refuses a reader", 0x1010, 0x0040, false},
  };
  for (const ShareCase& c : cases) {
    const std::string name = folder.File("share.txt");
    // Every first value carries 0x1000 because this open has to make the file; the second values
    // lack it and open what is there.
    RvFile first(name.c_str(), c.first);
    RvFile second;
    EXPECT_EQ(second.Open(name.c_str(), c.second), c.secondOpens ? 1 : 0) << c.what;
  }
}

TEST_F(RvFileWin32Test, LockedRangeRefusesOtherHandles) {
  const std::string name = folder.File("locks.bin");
  RvFile first(name.c_str(), 0x1042);
  first.Write("0123456789", 10);
  // Five bytes from offset 2 are bytes 2 to 6, so the other handle's try at byte 3 falls inside
  // and gets -1.
  ASSERT_EQ(first.LockRange(2, 5), 0);
  RvFile second(name.c_str(), 0x0042);
  EXPECT_EQ(second.LockRange(3, 1), -1);
  // A lock belongs to the handle that took it, so even the exact range cannot be released through
  // second.
  EXPECT_EQ(PointerCode([&] { second.UnlockRange(2, 5); }), FileCodeUnlockFailed);
  EXPECT_NE(first.UnlockRange(2, 5), 0);
  EXPECT_EQ(second.LockRange(3, 1), 0);
  // The roles are now swapped: second holds byte 3, which lies inside the range 0 to 9 that first
  // asks for.
  EXPECT_EQ(first.LockRange(0, 10), -1);
  EXPECT_NE(second.UnlockRange(3, 1), 0);
}

TEST_F(RvFileWin32Test, UnlockOfAnUnlockedRangeRaisesSix) {
  const std::string name = folder.File("unlocked.bin");
  RvFile file(name.c_str(), 0x1042);
  file.Write("abcdef", 6);
  EXPECT_EQ(PointerCode([&] { file.UnlockRange(0, 6); }), FileCodeUnlockFailed);
  ASSERT_EQ(file.LockRange(0, 6), 0);
  EXPECT_EQ(PointerCode([&] { file.UnlockRange(0, 3); }), FileCodeUnlockFailed);  // must match the lock
  // The refused partial unlock left the whole lock in place, so the full range can still be
  // released.
  EXPECT_NE(file.UnlockRange(0, 6), 0);
}

TEST_F(RvFileWin32Test, KeepContentsOpensTheExistingFile) {
  const std::string name = folder.File("kept.txt");
  WriteWholeFile(name, "old contents");
  {
    RvFile file(name.c_str(), RvFile::AccessWrite | RvFile::OpenCreate | RvFile::OpenKeepContents);
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_EQ(file.GetLength(), 12u);
    // Writing starts at position 0, so three bytes replace "old" and the other nine of the twelve
    // stay.
    file.Write("OLD", 3);
  }
  EXPECT_EQ(ReadWholeFile(name), "OLD contents");
  { RvFile file(name.c_str(), 0x1001); }
  // Without OpenKeepContents, merely opening with 0x1001 and closing again empties the file.
  EXPECT_EQ(ReadWholeFile(name), "");
}

// A file's short (8.3) alias names the same file: a new file under the
// alias of an existing one is refused, and the existing file keeps its
// bytes, while the plain creation empties it through the alias.
TEST_F(RvFileWin32Test, NewFileUnderTheShortAliasOfAnExistingOneFails) {
  const std::string name = folder.File("abcdefghij.txt");
  WriteWholeFile(name, "first");
  char alias[MAX_PATH] = {};
  ASSERT_NE(GetShortPathNameA(name.c_str(), alias, MAX_PATH), 0u) << name;
  ASSERT_STRNE(alias, name.c_str()) << "no short name";
  auto failure = CatchPointer(
      [&] { RvFile file(alias, RvFile::AccessWrite | RvFile::OpenCreate | RvFile::OpenNew); });
  ASSERT_TRUE(failure) << alias;
  EXPECT_EQ(failure->code, FileCodeOpenFailed);
  EXPECT_EQ(ReadWholeFile(name), "first");
  { RvFile file(alias, RvFile::AccessWrite | RvFile::OpenCreate); }
  EXPECT_EQ(ReadWholeFile(name), "");
}

TEST_F(RvFileWin32Test, EmptyObjectHoldsTheInvalidHandleValue) {
  RvFile empty;
  EXPECT_EQ(reinterpret_cast<HANDLE>(empty.GetHandle()), INVALID_HANDLE_VALUE);
}

TEST_F(RvFileWin32Test, WritesGoStraightIntoAPipe) {
  // No buffering: each Write is one WriteFile, visible to the reader at once.
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
  RvFile writer(reinterpret_cast<RvFile::Handle>(writeEnd));
  DWORD available = 0;
  writer.Write("abc", 3);
  ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 3u);
  writer.Write("defg", 4);
  ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 7u);
  // Closing the only write end is what makes the second Read below fail; with it open, that Read
  // would wait for more data.
  writer.Close();
  RvFile reader(reinterpret_cast<RvFile::Handle>(readEnd));
  char buffer[16];
  // The pipe is a byte stream, so one Read drains both Writes: 3 + 4 = 7 bytes into a buffer of
  // 16.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), 7u);
  EXPECT_EQ(PointerCode([&] { reader.Read(buffer, sizeof buffer); }), FileCodeReadFailed);  // broken pipe
  reader.Close();
}

}  // namespace
