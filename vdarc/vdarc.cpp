// vdarc: builds, lists, verifies and unpacks "VDArc" archives, and packs a
// whole setup payload. The usage text below is its manual; every command
// follows vdarc/vdarc_command.h (results on stdout, warnings and errors on
// stderr, exit codes 0 / 1 / 2).
#include <zlib.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "stream/rv_stream.h"
#include "vdarc/archive_writer.h"
#include "vdarc/commands.h"
#include "vdarc/make_setup.h"
#include "vdarc/pack_level.h"
#include "vdarc/setup_face.h"
#include "vdarc/vdarc_command.h"
#include "vdarc/vdarc_main.h"

namespace {

// Turns a command line into one call of a command function, and what that function returns or
// throws into an exit code. VdarcMain wraps Run, which looks up the first argument in a table and
// hands the remaining ones to the function found there. Exceptions that get as far as VdarcMain
// become a message on stderr there, with usage text where the command line was at fault. Help and
// version are ordinary entries of the same table.
const char versionText[] = "vdarc " VARDECK_VERSION " (\"VDArc\" archives of the Vardeck setup launcher; zlib ";

// This is a printf format, not plain text: PrintUsage fills its four %s places, so a literal
// percent sign added here must be written as two. A new %s needs a matching argument there, in the
// same position.
const char usageText[] =
    "usage: vdarc pack [DIR] [--add FILE]... [--add-as NAME FILE]... -o ARCHIVE [--threads N]\n"
    "                  [--level N]\n"
    "       vdarc pack-payload PAYLOAD_DIR -o OUT_DIR [--rc RC_FILE] [--depfile FILE]\n"
    "                          [--add ARCHIVE NAME FILE]... [--allow-missing-front-end]\n"
    "                          [--threads N] [--level N]\n"
    "       vdarc list ARCHIVE|SETUP\n"
    "       vdarc verify ARCHIVE|SETUP\n"
    "       vdarc extract [--overwrite] [--archive NAME] ARCHIVE|SETUP DIR\n"
    "       vdarc make-setup LAUNCHER PAYLOAD_DIR -o SETUP [--allow-missing-front-end]\n"
    "                        [--from-setup] [--threads N] [--level N] [setup options]\n"
    "       vdarc --help | --version\n"
    "\n"
    "pack          packs every file below DIR (names relative to DIR, with\n"
    "              backslashes), plus FILE under its own file name (--add) or\n"
    "              under NAME (--add-as), into ARCHIVE (replaced if it exists);\n"
    "              entries are sorted by name\n"
    "pack-payload  packs every sub-folder of PAYLOAD_DIR into OUT_DIR/NAME.vdarc\n"
    "              (NAME: the folder's name in capitals) after checking the whole\n"
    "              payload as the launcher unpacks it; writes nothing when a check\n"
    "              fails. --rc writes a resource script that embeds the archives,\n"
    "              --depfile a make-style list of everything read.\n"
    "list          prints every entry: sizes, the three times (UTC) and the name\n"
    "              (in UTF-8; control characters and '<' shown as <XX>)\n"
    "verify        checks the directory, the names and every compressed stream\n"
    "extract       unpacks every entry below DIR, with its stored last-write\n"
    "              time; refuses to replace an existing file unless --overwrite\n"
    "              is given (then existing files are replaced), names that\n"
    "              differ only in case (as Windows compares them, letters\n"
    "              outside ASCII too), and a symbolic link below DIR on the way\n"
    "              to an entry; on failure removes the files and folders it\n"
    "              created\n"
    "              A SETUP (a .exe that make-setup or the build made, signed or\n"
    "              not) holds several archives: list prints each one's resource\n"
    "              name, type, language and size, then its entries; verify\n"
    "              checks every archive; extract unpacks each below DIR/NAME (a\n"
    "              payload folder that make-setup takes again), or with\n"
    "              --archive NAME only that one, below DIR itself\n"
    "make-setup    writes SETUP: LAUNCHER with its archives replaced by one per\n"
    "              sub-folder of PAYLOAD_DIR (named after it in capitals), under\n"
    "              the same checks as pack-payload; its version information,\n"
    "              icon and splash picture from the setup options below; never\n"
    "              onto one of its inputs (LAUNCHER, a payload file, a file\n"
    "              inside PAYLOAD_DIR, the icon or picture); a LAUNCHER that\n"
    "              make-setup made only with --from-setup (make-setup --help)\n"
    "\n"
    "pack, pack-payload and make-setup compress on every processor the process\n"
    "may run on (a large file in 1 MiB pieces, as pigz does), in fixed memory,\n"
    "and show their progress on stderr when it is a terminal. An output is\n"
    "written as a temporary beside it (without a name where the file system\n"
    "allows, otherwise .vdarc.PID-N.part, which a later run in that folder\n"
    "removes once its process has ended) and put in place when complete;\n"
    "only a regular file is replaced. pack-payload puts all of its outputs in\n"
    "place or none.\n"
    "Each entry stores its file's last-write time as all three of its times;\n"
    "with SOURCE_DATE_EPOCH set (seconds since 1970), no later time. The same\n"
    "files (a copy with cp -a too) and epoch give the same bytes for any N.\n"
    "%s"
    "%s"
    "\n"
    "Names inside archives are Windows-1252. pack and pack-payload convert the\n"
    "UTF-8 names of the file system and refuse what Windows does not allow\n"
    "(* ? < > | \" : and control characters, a trailing dot or blank, device\n"
    "names such as CON or LPT1, names that differ only in case); pack-payload\n"
    "also refuses names that collide in the launcher's one work folder, names\n"
    "of an unpacked archive longer than 197 bytes (or with a folder part longer\n"
    "than 185: the launcher's longest work folder takes 62 of the 259\n"
    "characters of a Windows path), a payload without FUNDA, SETUPFUNDA,\n"
    "QUILLET or VDVERSION, and a SETUPFUNDA without Zelstart.exe and\n"
    "holdpid.exe, or with ones that 32-bit Windows cannot start. All packing\n"
    "commands refuse files larger than 4294967295 bytes (4 GiB - 1) and\n"
    "symbolic links that lead outside the folder packed (links inside it are\n"
    "followed; each file is read as the listing saw it, or refused), and warn\n"
    "about empty folders, which archives cannot carry. Identical files are\n"
    "each stored in full. make-setup refuses a setup whose image would pass\n"
    "1.75 GiB, the most the 32-bit launcher can load.\n"
    "\n"
    "Options of pack-payload:\n"
    "%s"
    "\n"
    "Setup options of make-setup (vdarc list shows the version information):\n"
    "%s"
    "\n"
    "Exit code: 0 success, 1 failure (reason on stderr), 2 wrong command line.\n";

// The arguments follow the order of the %s places in usageText: threads, level, payload options,
// setup options. The caller picks the stream, so that requested help goes to stdout and the usage
// after a mistake to stderr.
void PrintUsage(std::FILE* stream) {
  std::fprintf(stream, usageText, ThreadsOptionUsage, LevelOptionUsage, PayloadOptionsUsage, SetupFaceUsage);
}

// The arguments are ignored, so further words after --help change nothing and the result is still
// success.
int Help(const std::vector<std::string>&) {
  PrintUsage(stdout);
  return VdarcSuccess;
}

int Version(const std::vector<std::string>&) {
  // versionText ends inside an open parenthesis; the zlib version and the closing one are added
  // here. zlibVersion() reports the library in use at run time, which may differ from the header
  // compiled against.
  std::printf("%s%s)\n", versionText, zlibVersion());
  return VdarcSuccess;
}

// The commands. To add one, write a VdarcCommand and give it a line here.
const struct {
  // Compared with the first argument as a whole and with regard to case; abbreviations do not
  // match. Several names may share one function, as the three spellings of help do.
  const char* name;
  VdarcCommand run;
} commands[] = {
    {"pack", Pack},
    {"pack-payload", PackPayload},
    {"list", List},
    {"verify", Verify},
    {"extract", Extract},
    {"make-setup", MakeSetup},
    {"--help", Help},
    {"-h", Help},
    {"help", Help},
    {"--version", Version},
};

// Returns the command's own exit code unchanged. Both a missing and an unknown command print the
// whole usage on stderr and give VdarcUsageError; exceptions pass through to VdarcMain.
int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("vdarc: no command given\n", stderr);
    PrintUsage(stderr);
    return VdarcUsageError;
  }
  const std::string name = argv[1];
  // The check of argc above keeps this range valid: with only the program name, argv + 2 would lie
  // beyond argv + argc. With a command and nothing after it, the range is empty and so is args.
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& command : commands) {
    // name is a std::string, so this compares the text and not two pointers.
    if (name == command.name) return command.run(args);
  }
  // The name comes straight from the command line, so a line break in it is shown as <0A> instead
  // of starting a new line of output.
  std::fprintf(stderr, "vdarc: unknown command '%s'\n", EscapeMessage(name).c_str());
  PrintUsage(stderr);
  return VdarcUsageError;
}

// Gives "stream failure 3" for code 3 without a text, and "stream failure 3: TEXT" with one. The
// text pointer may be null, and appending a null pointer to a string is undefined, hence the test.
std::string DescribeStreamException(const RvStreamException& e) {
  std::string text = "stream failure " + std::to_string(e.code);
  if (e.text) text += std::string(": ") + e.text;
  return text;
}

}  // namespace

// The outermost handler for the commands. VdarcError carries its own kind and so chooses between
// exit codes 1 and 2; the stream and standard exceptions caught below always count as failures of
// the work.
int VdarcMain(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const VdarcError& e) {
    // A failure prints its message alone: the command line was accepted, so usage text would only
    // bury the reason.
    if (e.kind == VdarcErrorKind::Failure) {
      std::fprintf(stderr, "vdarc: %s\n", EscapeMessage(e.message).c_str());
      return VdarcFailure;
    }
    // Both pointers are printed through %s, so both must be set. An error raised by FailUsage
    // leaves them null and takes the other branch, with the whole usage.
    if (e.command != nullptr && e.usage != nullptr) {
      std::fprintf(stderr, "vdarc %s: %s\n%s", e.command, EscapeMessage(e.message).c_str(), e.usage);
    } else {
      std::fprintf(stderr, "vdarc: %s\n", EscapeMessage(e.message).c_str());
      PrintUsage(stderr);
    }
    return VdarcUsageError;
  } catch (RvStreamException* e) {
    // A handler for a reference does not match a thrown pointer, so stream exceptions need two
    // handlers, one for each way of throwing them.
    std::fprintf(stderr, "vdarc: %s\n", DescribeStreamException(*e).c_str());
    // Whoever catches the pointer owns the object, which must therefore have been made with new.
    // It is deleted only after its text has been printed.
    delete e;
  } catch (const RvStreamException& e) {
    std::fprintf(stderr, "vdarc: %s\n", DescribeStreamException(e).c_str());
  } catch (const std::exception& e) {
    // Catches what the standard library throws, such as std::bad_alloc when memory runs out.
    std::fprintf(stderr, "vdarc: %s\n", EscapeMessage(e.what()).c_str());
  }
  // Reached only from the three handlers above that do not return; a VdarcError has already left
  // with its own code.
  return VdarcFailure;
}
