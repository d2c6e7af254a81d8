// What vdarc's commands share: the exit codes, the shape of a command, its
// one error type, and the reading of a payload's options and problems. A
// new command is a function of type VdarcCommand in a file of its own
// (declared in commands.h), its command line a table of options
// (vdarc_options.h), plus one line in the command table of vdarc.cpp.
#ifndef VARDECK_VDARC_VDARC_COMMAND_H
#define VARDECK_VDARC_VDARC_COMMAND_H

#include <cstddef>
#include <string>
#include <vector>

#include "vdarc/payload.h"
#include "vdarc/vdarc_options.h"

// vdarc's exit codes.
constexpr int VdarcSuccess = 0;      // done
constexpr int VdarcFailure = 1;      // the work failed; the reason is on stderr
constexpr int VdarcUsageError = 2;   // wrong command line; usage on stderr

// A command. args are the arguments after the command's name, as the host
// gives them (host paths; names inside an archive taken from them go through
// Utf8FromHost, vdarc/vdarc_host.h). The command prints its results on
// stdout and every warning and error on stderr, each line starting with
// "vdarc: ", and returns an exit code. It may raise VdarcError: of kind
// Failure (exit code 1, message printed by vdarc) or Usage (exit code 2,
// message and usage printed by vdarc).
using VdarcCommand = int (*)(const std::vector<std::string>& args);

// What stops a command:
//   - Failure, a failure of the work: vdarc prints "vdarc: MESSAGE" and
//     exits with 1;
//   - Usage, a wrong command line: vdarc prints "vdarc: MESSAGE" and its
//     whole usage text, and exits with 2. A command with a usage of its own
//     (make-setup) sets command and usage: then vdarc prints
//     "vdarc COMMAND: MESSAGE" and that usage only.
// The PE reader raises PeFormatError (vdarc/pe_image.h), a VdarcError of
// kind Failure. The host and packing layers return bool with an error text:
// library-level results, which the commands turn into VdarcError.
enum class VdarcErrorKind { Usage, Failure };
struct VdarcError {
  VdarcErrorKind kind;
  std::string message;
  const char* command = nullptr;
  const char* usage = nullptr;
};

// Raise VdarcError of kind Failure and of kind Usage (vdarc's whole usage).
[[noreturn]] void Fail(const std::string& message);
[[noreturn]] void FailUsage(const std::string& message);

// The options of a payload, for a command that reads one: "--add ARCHIVE
// NAME FILE" (a file added to an archive as if it stood in that archive's
// folder; without its three values a usage error, "--add needs ARCHIVE NAME
// FILE"), "--allow-missing-front-end" and "--x64-front-end".
std::vector<CommandOption> PayloadCommandOptions(PayloadOptions& options);

// Prints the payload's warnings, then its errors, on stderr, one line each:
// "SPEAKER: warning: ..." and "SPEAKER: ...", where speaker is "vdarc" or,
// for a command that names itself in its lines, "vdarc COMMAND". Returns
// true when it has no errors.
bool ReportPayloadProblems(const Payload& payload, const char* speaker = "vdarc");

// A message as vdarc prints it: one line that cannot forge further lines,
// every control character (0x00-0x1F, 0x7F) that a name in it carries
// shown as <XX> (two upper-case hex digits), as list shows names.
std::string EscapeMessage(const std::string& message);

// count with its noun: "1 entry", "2 entries", "0 entries".
std::string CountOf(unsigned long long count, const char* one, const char* many);

// The usage lines of PayloadCommandOptions' options, for a command's usage text.
extern const char PayloadOptionsUsage[];

#endif
