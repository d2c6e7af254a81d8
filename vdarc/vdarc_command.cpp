// The payload options and problem report that vdarc's commands share.
#include "vdarc/vdarc_command.h"

#include <cstdio>

#include "vdarc/vdarc_host.h"

// Supplies what the commands have in common: raising errors, reading payload options, reporting
// payload problems and forming messages. The option table writes straight into the caller's
// PayloadOptions while the command line is parsed. Problems found later in the payload are printed
// with control characters escaped, and the result tells the caller whether to go on.
const char PayloadOptionsUsage[] =
    "  --add ARCHIVE NAME FILE    also pack FILE into ARCHIVE as NAME, as if it\n"
    "                             stood in that archive's folder\n"
    "  --allow-missing-front-end  accept a payload without Zelstart.exe and\n"
    "                             holdpid.exe in SETUPFUNDA, or without FUNDA,\n"
    "                             QUILLET or VDVERSION: a test payload that\n"
    "                             cannot install, not for shipping\n"
    "  --x64-front-end            Zelstart.exe and holdpid.exe must be x86-64\n"
    "                             programs, not 32-bit x86 ones (the payload of\n"
    "                             the 64-bit test build of the launcher)\n";

// Leaves command and usage at their null defaults, as FailUsage does.
void Fail(const std::string& message) { throw VdarcError{VdarcErrorKind::Failure, message}; }

void FailUsage(const std::string& message) { throw VdarcError{VdarcErrorKind::Usage, message}; }

std::vector<CommandOption> PayloadCommandOptions(PayloadOptions& options) {
  std::vector<CommandOption> table{FlagOption("--allow-missing-front-end", options.allowMissingFrontEnd),
                                   FlagOption("--x64-front-end", options.x64FrontEnd)};
  // The handler keeps a reference to options, so options must outlive the returned table. The 3 is
  // the number of values the handler reads.
  table.push_back({{"--add"}, 3,
                   [&options](const std::string&, const std::string* values) {
                     // Only the middle value becomes a name inside an archive, so only it is
                     // converted to UTF-8; the file's path stays as the host gave it.
                     options.added.push_back(PayloadAddedFile{values[0], Utf8FromHost(values[1]), values[2]});
                   },
                   [](const std::string&) { FailUsage("--add needs ARCHIVE NAME FILE"); }});
  return table;
}

bool ReportPayloadProblems(const Payload& payload, const char* speaker) {
  for (const std::string& warning : payload.warnings) {
    std::fprintf(stderr, "%s: warning: %s\n", speaker, EscapeMessage(warning).c_str());
  }
  for (const std::string& error : payload.errors) {
    std::fprintf(stderr, "%s: %s\n", speaker, EscapeMessage(error).c_str());
  }
  // Warnings alone still give true.
  return payload.errors.empty();
}
std::string CountOf(unsigned long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string EscapeMessage(const std::string& message) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(message.size());
  for (const char c : message) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the cast keeps UTF-8 text intact.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += '<';
      // The high digit comes first: a line feed, 0x0A, becomes <0A>.
      out += hex[b >> 4];
      out += hex[b & 0xF];
      out += '>';
    } else {
      out += c;
    }
  }
  return out;
}
