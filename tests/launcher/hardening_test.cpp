// The hardening helpers on the real Win32 API (under Wine in the test runs).
//
// What Wine does and does not show. Wine parses and prints security
// descriptor strings and accepts SetSecurityInfo and descriptors given to
// CreateDirectoryA, but it does not keep a descriptor with the file: reading
// it back gives one made up from the Unix file mode, and no access is ever
// checked against the ACEs. So the descriptor itself is checked ACE by ACE
// through the system's own parser, the calls must succeed, and the
// read-back from the file system is checked only on Windows (skipped under
// Wine, which is detected by its ntdll export wine_get_version).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/hardening.h"
#include "harness/file_contents_win32.h"
#include "platform/rv_windows.h"
#include "platform/scoped_handle.h"
#include "tests/support/scoped_temp_folder.h"
#include <aclapi.h>
#include <sddl.h>

namespace {

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteFile(const std::string& path, const char* text) {
  const ScopedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.IsValid()) << path;
  DWORD written = 0;
  ::WriteFile(file.Get(), text, lstrlenA(text), &written, nullptr);
}

// One access-allowed ACE as the system reports it.
struct Ace {
  BYTE type;
  BYTE flags;
  DWORD mask;
  std::string sid;  // in string form, e.g. S-1-5-32-544
  bool operator==(const Ace& o) const {
    return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid;
  }
};

std::ostream& operator<<(std::ostream& os, const Ace& ace) {
  return os << "{type " << int(ace.type) << ", flags 0x" << std::hex << int(ace.flags)
            << ", mask 0x" << ace.mask << std::dec << ", " << ace.sid << "}";
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

#define SKIP_UNDER_WINE()                                                         \
  if (RunningUnderWine())                                                         \
  GTEST_SKIP() << "Wine does not keep security descriptors of files; the calls " \
                  "succeeded, the read-back is checked on Windows only"

// The DACL of a security descriptor, as the system's own functions see it.
struct DaclReadBack {
  bool ok = false;
  bool isProtected = false;
  std::vector<Ace> aces;
  std::string sddl;
};

DaclReadBack DescribeDacl(PSECURITY_DESCRIPTOR sd) {
  DaclReadBack result;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present) return result;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  result.isProtected = (control & SE_DACL_PROTECTED) != 0;
  if (dacl) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* raw = nullptr;
      if (!GetAce(dacl, i, &raw)) break;
      auto* header = static_cast<ACE_HEADER*>(raw);
      Ace ace{header->AceType, header->AceFlags, 0, ""};
      if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        ace.mask = allowed->Mask;
        char* sid = nullptr;
        if (ConvertSidToStringSidA(&allowed->SidStart, &sid)) {
          ace.sid = sid;
          LocalFree(sid);
        }
      }
      result.aces.push_back(ace);
    }
  }
  char* text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text,
                                                           nullptr)) {
    result.sddl = text;
    LocalFree(text);
  }
  result.ok = true;
  return result;
}

// The DACL of a file system object as read back through the system.
DaclReadBack ReadDacl(const std::string& path) {
  ScopedHandle handle(CreateFileA(path.c_str(), READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.IsValid()) return DaclReadBack();
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD error = GetSecurityInfo(handle.Get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &sd);
  handle.Close();
  if (error != ERROR_SUCCESS || !sd) return DaclReadBack();
  DaclReadBack result = DescribeDacl(sd);
  LocalFree(sd);
  return result;
}

// The DACL that a descriptor string stands for, parsed by the system.
DaclReadBack ParseSddl(const char* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd,
                                                            nullptr)) {
    return DaclReadBack();
  }
  DaclReadBack result = DescribeDacl(sd);
  LocalFree(sd);
  return result;
}

const char kAdministrators[] = "S-1-5-32-544";
const char kSystem[] = "S-1-5-18";
const BYTE kFolderInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

std::vector<Ace> ExpectedAces(BYTE flags) {
  return {{ACCESS_ALLOWED_ACE_TYPE, flags, FILE_ALL_ACCESS, kAdministrators},
          {ACCESS_ALLOWED_ACE_TYPE, flags, FILE_ALL_ACCESS, kSystem}};
}

// Every descriptor that the run gives what it creates: the run folder, the
// work folder and the script. Wine keeps none of them with the file (see
// above), so what is checked where the suite runs is the descriptor itself,
// as the system's own parser builds it from the string that the creation
// calls hand it.
TEST(HardeningDescriptor, GrantsFullControlToAdministratorsAndSystemOnly) {
  struct Case {
    const char* what;
    const char* sddl;
    BYTE flags;
    const char* owner;  // nullptr: the creator's default owner
  } cases[] = {
      {"work folder", kAdministratorsOnlyFolderSddl, kFolderInherit, nullptr},
      {"script", kAdministratorsOnlyFileSddl, 0, nullptr},
      {"run folder", kRunFolderSddl, kFolderInherit, kAdministrators},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DaclReadBack dacl = ParseSddl(c.sddl);
    ASSERT_TRUE(dacl.ok) << c.sddl;
    EXPECT_TRUE(dacl.isProtected) << dacl.sddl;
    // Exactly these two entries, in this order: none for Users, Everyone,
    // Authenticated Users, the creator or anybody else.
    EXPECT_EQ(dacl.aces, ExpectedAces(c.flags)) << dacl.sddl;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl, SDDL_REVISION_1, &sd,
                                                                     nullptr));
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
    std::string ownerText;
    char* text = nullptr;
    if (owner && ConvertSidToStringSidA(owner, &text)) {
      ownerText = text;
      LocalFree(text);
    }
    LocalFree(sd);
    EXPECT_EQ(ownerText, c.owner ? c.owner : "");
  }
}

// The descriptor of path, read back from the file system, is the
// Administrators-only one with the given ACE flags.
void ExpectAdministratorsOnly(const std::string& path, BYTE flags) {
  DaclReadBack dacl = ReadDacl(path);
  ASSERT_TRUE(dacl.ok) << path;
  EXPECT_TRUE(dacl.isProtected) << dacl.sddl;
  EXPECT_EQ(dacl.aces, ExpectedAces(flags)) << dacl.sddl;
}

TEST(HardeningCreateFile, CreatesAndHoldsOnlyWhatDoesNotExistYet) {
  for (bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "protected" : "plain");
    ScopedTempFolder temp("vardeck hardening ");
    std::string existingFile = temp.Child("0.bat");
    WriteFile(existingFile, "planted");
    std::string existingFolder = temp.Child("1.bat");
    ASSERT_TRUE(CreateDirectoryA(existingFolder.c_str(), nullptr));
    struct Case {
      const char* what;
      std::string path;
      DWORD error;  // 0: created
    } cases[] = {
        {"a new name", temp.Child("2.bat"), 0},
        {"a new name with blanks, '!' and '%'", temp.Child("a !b! %c%.bat"), 0},
        {"an existing file", existingFile, ERROR_FILE_EXISTS},
        {"an existing folder", existingFolder, ERROR_FILE_EXISTS},
        {"a name below a missing folder", temp.Child("missing\\3.bat"), ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SetLastError(0);
      ScopedHandle file = CreateFileExclusive(c.path.c_str(), protect);
      if (c.error != 0) {
        EXPECT_FALSE(file.IsValid());
        EXPECT_EQ(GetLastError(), c.error);
        continue;
      }
      ASSERT_TRUE(file.IsValid()) << GetLastError();
      // Held without sharing: nobody else opens it while the launcher writes.
      const ScopedHandle other(CreateFileA(c.path.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
      EXPECT_FALSE(other.IsValid());
      DWORD written = 0;
      EXPECT_TRUE(::WriteFile(file.Get(), "cd \\\r\n", 6, &written, nullptr));
      EXPECT_TRUE(file.Close());
      EXPECT_EQ(ReadWholeFile(c.path), "cd \\\r\n");
    }
    // What was there before is left as it was.
    EXPECT_EQ(ReadWholeFile(existingFile), "planted");
    EXPECT_TRUE(IsFolder(existingFolder));
  }
  EXPECT_FALSE(CreateFileExclusive(nullptr, false).IsValid());
}

TEST(HardeningCreateFile, ProtectedFileReadsBackAsAdministratorsOnly) {
  // The protected file carries its descriptor from its creation on.
  ScopedTempFolder temp("vardeck hardening ");
  const std::string path = temp.Child("0.bat");
  ASSERT_TRUE(CreateFileExclusive(path.c_str(), true).IsValid());
  SKIP_UNDER_WINE();
  ExpectAdministratorsOnly(path, 0);
}

TEST(HardeningHoldFolder, CreatesOnlyWhatDoesNotExistYet) {
  ScopedTempFolder temp("vardeck hardening ");
  std::string existingFolder = temp.Child("existing folder");
  ASSERT_TRUE(CreateDirectoryA(existingFolder.c_str(), nullptr));
  std::string existingFile = temp.Child("existing file");
  WriteFile(existingFile, "planted");
  struct Case {
    const char* what;
    std::string path;
    DWORD error;  // 0: created
  } cases[] = {
      {"a new name", temp.Child("VDKSetup0"), 0},
      {"a new name with blanks, '!' and '%'", temp.Child("VDK !Setup! %1%"), 0},
      {"an existing folder", existingFolder, ERROR_ALREADY_EXISTS},
      {"an existing file", existingFile, ERROR_ALREADY_EXISTS},
      {"a name below a missing folder", temp.Child("missing\\VDKSetup1"), ERROR_PATH_NOT_FOUND},
  };
  for (bool protect : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (protect ? ", protected" : ", plain"));
      SetLastError(0);
      ScopedHandle folder = CreateAndHoldFolderExclusive(c.path.c_str(), protect);
      if (c.error != 0) {
        EXPECT_FALSE(folder.IsValid());
        EXPECT_EQ(GetLastError(), c.error);
        continue;
      }
      ASSERT_TRUE(folder.IsValid()) << GetLastError();
      EXPECT_TRUE(IsFolder(c.path));
      EXPECT_TRUE(folder.Close());
      EXPECT_TRUE(RemoveDirectoryA(c.path.c_str()));
    }
  }
  EXPECT_EQ(ReadWholeFile(existingFile), "planted");
  EXPECT_FALSE(CreateAndHoldFolderExclusive(nullptr, false).IsValid());
}

TEST(HardeningHoldFolder, ProtectedFolderReadsBackAsAdministratorsOnly) {
  // The protected folder carries its descriptor from its creation on.
  ScopedTempFolder temp("vardeck hardening ");
  const std::string path = temp.Child("VDKSetup0");
  ASSERT_TRUE(CreateAndHoldFolderExclusive(path.c_str(), true).IsValid()) << GetLastError();
  SKIP_UNDER_WINE();
  ExpectAdministratorsOnly(path, kFolderInherit);
}

TEST(HardeningHoldFolder, HeldFolderCannotBeMovedOrDeletedButIsUsable) {
  ScopedTempFolder temp("vardeck hardening ");
  const std::string path = temp.Child("VDKSetup0");
  const std::string moved = temp.Child("VDKSetup0 moved");
  ScopedHandle folder = CreateAndHoldFolderExclusive(path.c_str(), true);
  ASSERT_TRUE(folder.IsValid()) << GetLastError();
  // Inside, everything goes on as usual.
  ASSERT_TRUE(CreateDirectoryA((path + "\\Data").c_str(), nullptr));
  WriteFile(path + "\\Data\\file.txt", "x");
  ASSERT_TRUE(RemoveDirectoryA((path + "\\Data").c_str()) == FALSE) << "not empty";
  ASSERT_TRUE(DeleteFileA((path + "\\Data\\file.txt").c_str()));
  ASSERT_TRUE(RemoveDirectoryA((path + "\\Data").c_str()));
  // The folder itself stays where it is, under its name.
  EXPECT_FALSE(MoveFileExA(path.c_str(), moved.c_str(), 0));
  EXPECT_FALSE(RemoveDirectoryA(path.c_str()));
  {
    const ScopedHandle forDeletion(CreateFileA(path.c_str(), DELETE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                   FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                               nullptr));
    EXPECT_FALSE(forDeletion.IsValid());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  }
  EXPECT_TRUE(IsFolder(path));
  // Let go, it can be moved and removed.
  EXPECT_TRUE(folder.Close());
  EXPECT_TRUE(MoveFileExA(path.c_str(), moved.c_str(), 0)) << GetLastError();
  EXPECT_TRUE(RemoveDirectoryA(moved.c_str()));
}

TEST(HardeningElevation, ProcessWhoseManifestRequiresAdministratorIsElevated) {
  // This test program carries the launcher's manifest (requireAdministrator).
  // A non-elevated token cannot be produced for it under Wine, which starts
  // every process with the full administrator token.
  EXPECT_TRUE(IsProcessElevated());
}

TEST(HardeningDllSearch, RestrictsToTheSystemFolder) {
  // Wine and every supported Windows have SetDefaultDllDirectories, so the
  // full restriction must take effect, and a system DLL loaded by name is
  // still found afterwards.
  EXPECT_TRUE(RestrictDllSearch());
  HMODULE version = LoadLibraryA("version.dll");
  EXPECT_NE(version, nullptr);
  if (version) FreeLibrary(version);
}

}  // namespace
