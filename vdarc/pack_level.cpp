// The compression level option; see pack_level.h.
#include "vdarc/pack_level.h"

// Reads the compression level option for the commands that pack, and holds its usage text.
const char LevelOptionUsage[] =
    "  --level N                  zlib level: 1 fastest ... 9 smallest (default 6);\n"
    "                             every level gives archives the launcher reads\n";

bool TakeLevelOption(const std::vector<std::string>& args, std::size_t* i, int& level, std::string& error) {
  const std::string& arg = args[*i];
  if (arg != "--level") return false;
  error.clear();
  if (*i + 1 >= args.size()) {
    error = arg + " needs a level from 1 to 9";
    return true;
  }
  const std::string& value = args[*i + 1];
  // One character from 1 to 9 is all that passes, so "0", "10", "+6" and an empty value are
  // refused and level keeps its value.
  if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
    error = arg + " needs a level from 1 to 9, not '" + value + "'";
    return true;
  }
  level = value[0] - '0';
  *i += 2;
  return true;
}
