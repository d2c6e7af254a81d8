#include "launcher/run_folder.h"

#include <cstring>

RvString RunFolderName(const std::uint8_t (&random)[RunFolderRandomBytes]) {
  static const char digits[] = "0123456789abcdef";
  char name[3 + 2 * RunFolderRandomBytes + 1] = {'V', 'D', 'K'};
  for (std::size_t i = 0; i < RunFolderRandomBytes; ++i) {
    name[3 + 2 * i] = digits[random[i] >> 4];
    name[4 + 2 * i] = digits[random[i] & 0x0F];
  }
  name[sizeof name - 1] = '\0';
  return RvString(name);
}

RvString FileNamePart(const char* path) {
  const char* last = std::strrchr(path, '\\');
  return RvString(last ? last + 1 : path);
}
