// Embedded archives on Windows: resources of type "VDArc" in a module.
#include "archive/payload_layout.h"
#include "archive/rv_archive_lookup.h"
#include "platform/rv_windows.h"

bool FindArchiveResource(void* module, const char* archiveName, const void** archive,
                         std::uint32_t* size) {
  // GetModuleHandleA(nullptr) returns the handle of the executable that started the process, even
  // when this code runs in a DLL.
  HMODULE handle = module ? static_cast<HMODULE>(module) : GetModuleHandleA(nullptr);
  HRSRC resource = FindResourceA(handle, archiveName, ArchiveResourceType);
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(handle, resource);
  if (!loaded) return false;
  const void* bytes = LockResource(loaded);
  // The outputs are written only past this check, so on false the caller's variables keep their
  // values.
  if (!bytes) return false;
  *archive = bytes;
  *size = SizeofResource(handle, resource);
  return true;
}
