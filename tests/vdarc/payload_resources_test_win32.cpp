// A built setup holds every archive that the launcher unpacks where the
// launcher's own lookup finds it: under the name it asks for, of the type it
// asks for, stored in the layout's language only, whole (the strict layout
// check passes), and the front end's archive carries the front end and the
// waiter under the names the launcher and the cleanup script use.
//
// VARDECK_SETUP_FILE names the setup (a Windows path, or a Unix path that
// Wine reaches through drive Z:): in CTest the launcher that the CMake
// payload build made; make_setup_test.py runs it on a setup of make-setup.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/payload_layout.h"
#include "archive/rv_archive_format.h"
#include "archive/rv_archive_lookup.h"
#include "platform/rv_windows.h"

namespace {

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
  reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
  return TRUE;
}

std::string SetupPath() {
  const char* value = std::getenv("VARDECK_SETUP_FILE");
  std::string path = value ? value : "";
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

TEST(PayloadResources, TheLauncherFindsEveryArchiveItUnpacks) {
  const std::string path = SetupPath();
  ASSERT_FALSE(path.empty()) << "VARDECK_SETUP_FILE is not set";
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << path << ": error " << GetLastError();

  for (const char* name : UnpackedArchiveNames) {
    const void* archive = nullptr;
    std::uint32_t size = 0;
    EXPECT_TRUE(FindArchiveResource(module, name, &archive, &size)) << name;
    if (archive == nullptr) continue;
    std::uint32_t faultEntry = 0;
    EXPECT_EQ(CheckArchiveLayout(static_cast<const std::uint8_t*>(archive), size, &faultEntry),
              ArchiveFaultNone)
        << name << ", entry " << faultEntry;
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, ArchiveResourceType, name, CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{ArchiveResourceLanguage}) << name;

    if (std::string(name) != FrontEndArchiveName) continue;
    std::vector<std::string> names;
    RvArchiveDirectory directory(static_cast<const std::uint8_t*>(archive), size);
    ArchiveEntry entry;
    if (directory.Begin()) {
      while (directory.Next(entry)) names.emplace_back(entry.name, entry.nameLength);
    }
    for (const char* program : {SetupFrontEndName, WaiterProgramName}) {
      bool found = false;
      for (const std::string& n : names) found = found || lstrcmpiA(n.c_str(), program) == 0;
      EXPECT_TRUE(found) << program << " is not in " << name;
    }
  }
  FreeLibrary(module);
}

}  // namespace
