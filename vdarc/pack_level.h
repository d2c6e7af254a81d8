// The compression level option of pack, pack-payload and make-setup.
#ifndef VARDECK_VDARC_PACK_LEVEL_H
#define VARDECK_VDARC_PACK_LEVEL_H

#include <string>

// Reads N of "--level N" (option, as given) into level: N from 1, fastest,
// to 9, smallest (zlib's levels). False with a message in error when it is
// not such a number (a wrong command line); LevelOption (vdarc_options.h)
// is the option itself. Without the option the level stays zlib's default
// (6).
bool ReadLevelValue(const std::string& option, const std::string& value, int& level, std::string& error);

// The usage line of the option, for a command's usage text.
extern const char LevelOptionUsage[];

#endif
