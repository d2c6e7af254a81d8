// The run folder of an elevated run: its name, and on Windows the system's
// temporary folder, the exclusive protected creation and the resource copy
// checked against the running image.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "launcher/hardening.h"
#include "launcher/run_folder.h"

#if defined(_WIN32)
#include <cstdio>
#include <vector>

#include "harness/file_contents_win32.h"
#include "platform/rv_windows.h"
#endif

namespace {

TEST(RunFolderName, IsVdkAndTheBytesInLowerCaseHex) {
  struct Case {
    std::uint8_t first, last, fill;
    const char* expected;
  } cases[] = {
      {0x00, 0x00, 0x00, "VDK00000000000000000000000000000000"},
      {0xFF, 0xFF, 0xFF, "VDKffffffffffffffffffffffffffffffff"},
      {0xA5, 0x0F, 0x3C, "VDKa53c3c3c3c3c3c3c3c3c3c3c3c3c3c0f"},
  };
  for (const Case& c : cases) {
    std::uint8_t random[RunFolderRandomBytes];
    for (std::uint8_t& b : random) b = c.fill;
    random[0] = c.first;
    random[RunFolderRandomBytes - 1] = c.last;
    EXPECT_STREQ(RunFolderName(random), c.expected);
  }
}

TEST(FileNamePart, IsWhatFollowsTheLastBackslash) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"C:\\Users\\me\\Downloads\\VardeckSetup.exe", "VardeckSetup.exe"},
      {"C:\\Setup 2 & co.exe", "Setup 2 & co.exe"},
      {"Setup.exe", "Setup.exe"},
      {"C:\\folder\\", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(FileNamePart(c.path), c.expected) << c.path;
}

#if defined(_WIN32)

std::string OwnPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// A fresh folder under the temporary folder, removed (with the files the
// tests put in it) at the end.
class RunFolderPlatform : public testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    for (int i = 0; i < 100 && folder.empty(); ++i) {
      char name[MAX_PATH];
      std::snprintf(name, sizeof name, "%svdk-run-folder-%lu-%d\\", base, GetCurrentProcessId(), i);
      if (CreateDirectoryA(name, nullptr)) folder = name;
    }
    ASSERT_FALSE(folder.empty()) << "no test folder could be created";
  }
  void TearDown() override {
    for (const char* name : {"copy.exe", "other.exe", "taken.exe"}) {
      DeleteFileA((folder + name).c_str());
    }
    RemoveDirectoryA((folder + "run").c_str());
    RemoveDirectoryA(folder.c_str());
  }
  std::string folder;
};

TEST_F(RunFolderPlatform, SystemTemporaryFolderIsTheWindowsFoldersTemp) {
  char folder[260];
  ASSERT_TRUE(SystemTemporaryFolder(folder));
  char windows[MAX_PATH];
  GetSystemWindowsDirectoryA(windows, MAX_PATH);
  std::string expected = windows;
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(std::string(folder), expected + "Temp\\");
  // The environment does not move it.
  SetEnvironmentVariableA("SystemRoot", "C:\\elsewhere");
  char again[260];
  ASSERT_TRUE(SystemTemporaryFolder(again));
  EXPECT_STREQ(again, folder);
}

TEST_F(RunFolderPlatform, CreationIsExclusive) {
  const std::string run = folder + "run";
  ASSERT_TRUE(CreateRunFolderExclusive(run.c_str())) << GetLastError();
  EXPECT_NE(GetFileAttributesA(run.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // A name that exists, as a folder or a file, is never taken.
  EXPECT_FALSE(CreateRunFolderExclusive(run.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  const std::string file = folder + "taken.exe";
  ASSERT_TRUE(WriteWholeFile(file, "x"));
  EXPECT_FALSE(CreateRunFolderExclusive(file.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(RunFolderPlatform, RandomBytesDiffer) {
  std::uint8_t a[RunFolderRandomBytes] = {}, b[RunFolderRandomBytes] = {};
  ASSERT_TRUE(SystemRandomBytes(a, sizeof a));
  ASSERT_TRUE(SystemRandomBytes(b, sizeof b));
  EXPECT_NE(std::string(RunFolderName(a)), std::string(RunFolderName(b)));
}

TEST_F(RunFolderPlatform, CopyOfTheRunningImageIsByteForByte) {
  const std::string copy = folder + "copy.exe";
  DWORD error = 0;
  ASSERT_TRUE(CopyLauncherFile(GetModuleHandleA(nullptr), OwnPath().c_str(), copy.c_str(), error))
      << error;
  EXPECT_EQ(ReadWholeFile(copy), ReadWholeFile(OwnPath()));
}

// The file under the launcher's name is another than the one the process
// runs: the copy is refused and removed again.
TEST_F(RunFolderPlatform, FileThatIsNotTheRunningImageIsRefused) {
  const std::string own = ReadWholeFile(OwnPath());
  ASSERT_GT(own.size(), 4096u);
  // A byte of the resource section, found as the image maps it.
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const DWORD resources = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress;
  ASSERT_NE(resources, 0u) << "the test program carries no resources";
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  DWORD at = 0;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (resources >= section->VirtualAddress &&
        resources < section->VirtualAddress + section->Misc.VirtualSize) {
      at = section->PointerToRawData + (resources - section->VirtualAddress) + 4;
    }
  }
  ASSERT_NE(at, 0u);
  ASSERT_LT(at, own.size());
  std::string changed = own;
  changed[at] = static_cast<char>(changed[at] ^ 0x40);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a byte of the resource section changed", changed},
      {"cut short inside the resource section", own.substr(0, at)},
      {"not a program", std::string(8192, 'x')},
      {"empty", std::string()},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string other = folder + "other.exe";
    ASSERT_TRUE(WriteWholeFile(other, c.bytes));
    const std::string copy = folder + "copy.exe";
    DeleteFileA(copy.c_str());
    DWORD error = 0;
    EXPECT_FALSE(CopyLauncherFile(GetModuleHandleA(nullptr), other.c_str(), copy.c_str(), error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_INVALID));
    EXPECT_EQ(GetFileAttributesA(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "the copy stays";
  }
}

TEST_F(RunFolderPlatform, CopyIntoANameThatExistsFailsAndLeavesItAlone) {
  const std::string taken = folder + "taken.exe";
  ASSERT_TRUE(WriteWholeFile(taken, "someone else's"));
  DWORD error = 0;
  EXPECT_FALSE(CopyLauncherFile(GetModuleHandleA(nullptr), OwnPath().c_str(), taken.c_str(), error));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_EXISTS));
  // Deleting what this call did not create would be wrong: it is the other's.
  EXPECT_EQ(ReadWholeFile(taken), "someone else's");
}

#endif

}  // namespace
