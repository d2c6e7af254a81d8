// What vdarc's commands share: the exit codes, the shape of a command, and
// the reading of a payload's options and problems. A new command is a
// function of type VdarcCommand plus one line in the command table of
// vdarc.cpp.
#ifndef VARDECK_TOOLS_VDARC_COMMAND_H
#define VARDECK_TOOLS_VDARC_COMMAND_H

#include <cstddef>
#include <string>
#include <vector>

#include "tools/payload_names.h"

// vdarc's exit codes.
constexpr int VdarcSuccess = 0;      // done
constexpr int VdarcFailure = 1;      // the work failed; the reason is on stderr
constexpr int VdarcUsageError = 2;   // wrong command line; usage on stderr

// A command. args are the arguments after the command's name, as the host
// gives them (host paths; names inside an archive taken from them go through
// Utf8FromHost, tools/vdarc_host.h). The command prints its results on
// stdout and every warning and error on stderr, each line starting with
// "vdarc: ", and returns an exit code. It may raise VdarcError (exit code 1,
// message printed by vdarc) or VdarcUsage (exit code 2, message and usage
// printed by vdarc).
using VdarcCommand = int (*)(const std::vector<std::string>& args);

struct VdarcError {
  std::string message;
};
struct VdarcUsage {
  std::string message;
};

// Reads one payload option at args[*i] into options and advances *i past it
// and its values: "--add ARCHIVE NAME FILE" (a file added to an archive as
// if it stood in that archive's folder) or "--allow-missing-front-end".
// Returns false, leaving *i, when args[*i] is no payload option; raises
// VdarcUsage when an option lacks its values.
bool TakePayloadOption(const std::vector<std::string>& args, std::size_t* i,
                       PayloadOptions& options);

// Prints the payload's warnings and errors on stderr ("vdarc: warning: ..."
// and "vdarc: ..."). Returns true when it has no errors.
bool ReportPayloadProblems(const Payload& payload);

// The usage lines of TakePayloadOption's options, for a command's usage text.
extern const char PayloadOptionsUsage[];

#endif
