// The compression level option; see pack_level.h.
#include "vdarc/pack_level.h"

// Reads the compression level option for the commands that pack, and holds its usage text.
const char LevelOptionUsage[] =
    "  --level N                  zlib level: 1 fastest ... 9 smallest (default 6);\n"
    "                             every level gives archives the launcher reads\n";

bool ReadLevelValue(const std::string& option, const std::string& value, int& level, std::string& error) {
  if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
    error = option + " needs a level from 1 to 9, not '" + value + "'";
    return false;
  }
  level = value[0] - '0';
  return true;
}
