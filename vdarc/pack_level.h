// The compression level option of pack, pack-payload and make-setup.
#ifndef VARDECK_VDARC_PACK_LEVEL_H
#define VARDECK_VDARC_PACK_LEVEL_H

#include <cstddef>
#include <string>
#include <vector>

// Reads "--level N" at args[*i] into level (N from 1, fastest, to 9,
// smallest; zlib's levels) and advances *i past it. Returns false, leaving
// *i, when args[*i] is not the option; returns true with a message in
// error when N is missing or not such a number (a wrong command line).
// Without the option the level stays zlib's default (6).
bool TakeLevelOption(const std::vector<std::string>& args, std::size_t* i, int& level, std::string& error);

// The usage line of the option, for a command's usage text.
extern const char LevelOptionUsage[];

#endif
