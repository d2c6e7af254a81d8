// vdarc's commands, each a VdarcCommand (vdarc/vdarc_command.h gives the
// shape of a command; vdarc.cpp's usage text is their manual), each in a
// file of its own. make-setup, with a usage of its own, is in make_setup.h.
#ifndef VARDECK_VDARC_COMMANDS_H
#define VARDECK_VDARC_COMMANDS_H

#include <string>
#include <vector>

// pack [DIR] [--add FILE]... [--add-as NAME FILE]... -o ARCHIVE: one archive
// of the files below DIR and the ones added (pack.cpp).
int Pack(const std::vector<std::string>& args);

// pack-payload PAYLOAD_DIR -o OUT_DIR [--rc RC_FILE] [--depfile FILE]: every
// archive of a payload, checked whole first, with the resource script and
// the dependency file of the build (pack_payload.cpp).
int PackPayload(const std::vector<std::string>& args);

// list ARCHIVE|SETUP: every entry of an archive, or of each archive of a
// setup (list.cpp).
int List(const std::vector<std::string>& args);

// verify ARCHIVE|SETUP: the layout, the names (two that are one on Windows
// are refused) and every entry's stream, of every archive of a setup
// (verify.cpp).
int Verify(const std::vector<std::string>& args);

// extract [--overwrite] [--archive NAME] ARCHIVE|SETUP DIR: every entry
// below DIR (a setup's archives each below DIR/NAME), with its stored
// last-write and last-access times; refuses, before anything is written,
// names that are one on Windows, links below DIR on the way to an entry,
// and, without --overwrite, existing files (extract.cpp).
int Extract(const std::vector<std::string>& args);

#endif
