// Completes the loading of VardeckSetup.exe in rv_string_client where the
// platform loader left it half done.
//
// An executable that a program imports from is mapped like a library, but
// its entry point is never called. Windows also applies its base
// relocations and binds its own imports; Wine 8 does neither for a module
// without the DLL flag: the image stays as in the file (addresses for its
// preferred base, import slots holding name references), so the first call
// into it that reaches a global or a system function crashes. This file
// finds out whether that happened and, only then, does those two steps
// itself. On Windows it changes nothing.
#include "platform/rv_windows.h"

#include <cstdio>
#include <vector>

namespace {

struct ImageView {
  BYTE* base;
  IMAGE_NT_HEADERS* nt;

  template <typename T>
  T* At(DWORD rva) const {
    return reinterpret_cast<T*>(base + rva);
  }
  const IMAGE_DATA_DIRECTORY& Directory(int index) const {
    return nt->OptionalHeader.DataDirectory[index];
  }
};

// Makes every section (and the headers) writable for the fix-ups and puts
// the old protections back afterwards.
class WritableImage {
 public:
  explicit WritableImage(const ImageView& image) {
    Protect(image.base, image.nt->OptionalHeader.SizeOfHeaders);
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(image.nt);
    for (WORD i = 0; i < image.nt->FileHeader.NumberOfSections; ++i, ++section) {
      DWORD size = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
      if (size) Protect(image.base + section->VirtualAddress, size);
    }
  }
  ~WritableImage() {
    for (const Range& r : ranges_) {
      DWORD ignored = 0;
      VirtualProtect(r.address, r.size, r.oldProtection, &ignored);
    }
  }
  WritableImage(const WritableImage&) = delete;
  WritableImage& operator=(const WritableImage&) = delete;

 private:
  struct Range {
    void* address;
    SIZE_T size;
    DWORD oldProtection;
  };
  void Protect(void* address, SIZE_T size) {
    DWORD old = 0;
    if (VirtualProtect(address, size, PAGE_EXECUTE_READWRITE, &old)) {
      ranges_.push_back({address, size, old});
    }
  }
  std::vector<Range> ranges_;
};

bool ApplyBaseRelocations(const ImageView& image) {
  const ULONG_PTR preferred = image.nt->OptionalHeader.ImageBase;
  const ULONG_PTR delta = reinterpret_cast<ULONG_PTR>(image.base) - preferred;
  const IMAGE_DATA_DIRECTORY& dir = image.Directory(IMAGE_DIRECTORY_ENTRY_BASERELOC);
  if (dir.VirtualAddress == 0 || dir.Size == 0) return false;
  BYTE* p = image.At<BYTE>(dir.VirtualAddress);
  BYTE* end = p + dir.Size;
  while (p + sizeof(IMAGE_BASE_RELOCATION) <= end) {
    auto* block = reinterpret_cast<IMAGE_BASE_RELOCATION*>(p);
    if (block->SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION) || p + block->SizeOfBlock > end) {
      return false;
    }
    BYTE* page = image.At<BYTE>(block->VirtualAddress);
    auto* entry = reinterpret_cast<WORD*>(block + 1);
    auto* entriesEnd = reinterpret_cast<WORD*>(p + block->SizeOfBlock);
    for (; entry < entriesEnd; ++entry) {
      const int type = *entry >> 12;
      BYTE* target = page + (*entry & 0x0FFF);
      switch (type) {
        case IMAGE_REL_BASED_ABSOLUTE:
          break;
        case IMAGE_REL_BASED_HIGHLOW:
          *reinterpret_cast<DWORD*>(target) += static_cast<DWORD>(delta);
          break;
        case IMAGE_REL_BASED_DIR64:
          *reinterpret_cast<ULONGLONG*>(target) += static_cast<ULONGLONG>(delta);
          break;
        default:
          return false;
      }
    }
    p += block->SizeOfBlock;
  }
  image.nt->OptionalHeader.ImageBase = reinterpret_cast<ULONG_PTR>(image.base);
  return true;
}

// Binds every import slot that still holds its name reference.
bool BindImports(const ImageView& image) {
  const IMAGE_DATA_DIRECTORY& dir = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (dir.VirtualAddress == 0) return true;
  for (auto* d = image.At<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress); d->Name != 0; ++d) {
    if (d->OriginalFirstThunk == 0) continue;  // cannot tell bound from unbound
    auto* names = image.At<IMAGE_THUNK_DATA>(d->OriginalFirstThunk);
    auto* slots = image.At<IMAGE_THUNK_DATA>(d->FirstThunk);
    HMODULE dll = nullptr;
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (slots->u1.Function != names->u1.AddressOfData) continue;  // already bound
      if (!dll) dll = LoadLibraryA(image.At<char>(d->Name));
      if (!dll) {
        std::printf("cannot load %s for VardeckSetup.exe\n", image.At<char>(d->Name));
        return false;
      }
      FARPROC function;
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
        function = GetProcAddress(dll, MAKEINTRESOURCEA(IMAGE_ORDINAL(names->u1.Ordinal)));
      } else {
        function = GetProcAddress(
            dll, reinterpret_cast<char*>(
                     image.At<IMAGE_IMPORT_BY_NAME>(static_cast<DWORD>(names->u1.AddressOfData))
                         ->Name));
      }
      if (!function) {
        std::printf("VardeckSetup.exe imports a function that %s lacks\n",
                    image.At<char>(d->Name));
        return false;
      }
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(function);
    }
  }
  return true;
}

}  // namespace

// Returns false (after printing why) when the executable is not loaded or
// cannot be completed.
bool CompleteExecutableLoad() {
  HMODULE module = GetModuleHandleA("VardeckSetup.exe");
  if (!module) {
    std::printf("VardeckSetup.exe is not loaded\n");
    return false;
  }
  ImageView image{reinterpret_cast<BYTE*>(module), nullptr};
  image.nt = reinterpret_cast<IMAGE_NT_HEADERS*>(
      image.base + reinterpret_cast<IMAGE_DOS_HEADER*>(image.base)->e_lfanew);
  // A loader that relocates the image also records the new base in its
  // headers; a difference means the relocations were not applied.
  const bool relocate =
      image.nt->OptionalHeader.ImageBase != reinterpret_cast<ULONG_PTR>(image.base);
  WritableImage writable(image);
  if (relocate && !ApplyBaseRelocations(image)) {
    std::printf("cannot relocate VardeckSetup.exe\n");
    return false;
  }
  return BindImports(image);
}
