// vdarc verify and vdarc extract (vdarc/vdarc_command.h gives the shape of
// a command; vdarc.cpp's usage text is their manual).
#ifndef VARDECK_VDARC_EXTRACT_H
#define VARDECK_VDARC_EXTRACT_H

#include <string>
#include <vector>

// verify ARCHIVE|SETUP: the layout, the names (two that are one on Windows
// are refused) and every entry's stream, of every archive of a setup.
int Verify(const std::vector<std::string>& args);

// extract [--overwrite] [--archive NAME] ARCHIVE|SETUP DIR: every entry
// below DIR (a setup's archives each below DIR/NAME), with its stored
// last-write and last-access times; refuses, before anything is written,
// names that are one on Windows, links below DIR on the way to an entry,
// and, without --overwrite, existing files.
int Extract(const std::vector<std::string>& args);

#endif
