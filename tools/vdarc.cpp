// vdarc: builds, lists, verifies and unpacks "VDArc" archives.
//
//   vdarc pack [DIR] [--add FILE]... [--add-as NAME FILE]... -o ARCHIVE
//   vdarc list ARCHIVE
//   vdarc verify ARCHIVE
//   vdarc extract ARCHIVE DIR
//
// pack writes the files below DIR (names relative to DIR, folder levels
// separated by backslashes) and the added files, sorted by name byte by
// byte, so that the same files with the same times always give the same
// archive (reading a file may move its access time, which is one of the
// stored times, so a first pack after a change can differ there). Every entry is
// a zlib stream at zlib's default level (header 0x78 0x9C) and carries the
// file's creation, last-write and last-access times. Exit code 0 on success,
// 1 on any failure, 2 for a wrong command line.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/rv_archive_format.h"
#include "stream/rv_file.h"
#include "stream/rv_inflate.h"
#include "stream/rv_memory_input_stream.h"
#include "stream/rv_stream.h"
#include "tools/archive_writer.h"
#include "tools/make_setup.h"
#include "tools/payload_names.h"
#include "tools/vdarc_host.h"

namespace {

// Turns a command line into work on archives held wholly in memory. main calls Run, which parses
// the arguments and hands over to Pack, List, Verify, Extract or RunMakeSetup. List, Verify and
// Extract read the archive with ReadWholeFile and pass it through CheckOrFail before they walk its
// directory, since the walk and InflateEntry rely on offsets and sizes stored in the archive
// itself. Failures travel up to main as exceptions, which it prints before returning 1, while Run
// itself returns 2 for a command line it cannot parse.
const char usageText[] =
    "usage: vdarc pack [DIR] [--add FILE]... [--add-as NAME FILE]... -o ARCHIVE\n"
    "       vdarc list ARCHIVE\n"
    "       vdarc verify ARCHIVE\n"
    "       vdarc extract ARCHIVE DIR\n"
    "       vdarc make-setup LAUNCHER PAYLOAD_DIR -o SETUP [--allow-missing-front-end]\n"
    "       vdarc --help\n"
    "\n"
    "pack     packs every file below DIR (names relative to DIR, with\n"
    "         backslashes), plus FILE under its own file name (--add) or under\n"
    "         NAME (--add-as), into ARCHIVE; entries are sorted by name\n"
    "list     prints every entry: sizes, the three times (UTC) and the name\n"
    "verify   checks the directory, the names and every compressed stream\n"
    "extract  unpacks every entry below DIR\n"
    "make-setup  writes SETUP: LAUNCHER with its archives replaced by one per\n"
    "         sub-folder of PAYLOAD_DIR (named after it in capitals)\n"
    "\n"
    "Exit code: 0 success, 1 failure, 2 wrong command line.\n";

// Raised inside vdarc for a failure with a message of its own.
struct ToolError {
  // Holds neither the "vdarc: " prefix nor a line end, because main adds both.
  std::string message;
};

// Never returns, so callers need no return or else branch after it.
[[noreturn]] void Fail(const std::string& message) { throw ToolError{message}; }

// Maps the numeric code to words and appends the exception's own text when it has one. A code
// without a case here still shows its number, so 5 gives "stream failure 5".
std::string DescribeStreamException(const RvStreamException& e) {
  std::string text;
  switch (e.code) {
    case 1: text = "read failed"; break;
    case 2: text = "write failed"; break;
    case 3: text = "write incomplete (disk full?)"; break;
    case 4: text = "positioning failed"; break;
    case 7: text = "cannot open or create file"; break;
    case 8: text = "close failed"; break;
    default: text = "stream failure " + std::to_string(e.code); break;
  }
  if (e.text) text += std::string(": ") + e.text;
  return text;
}

// An output stream that only counts (verify decompresses into it).
class CountingOutput : public RvOutputStream {
 public:
  // Keeps nothing and reports the whole block as taken, so the copier carries on. The total comes
  // from Copy's return value in InflateEntry, not from this class.
  std::uint32_t Write(const void*, std::uint32_t size) override { return size; }
};

// The length is taken once, before reading, and the buffer is never enlarged. The 32-bit length
// also guarantees that the later casts of archive.size() to 32 bits lose nothing.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  RvFile file(path.c_str(), RvFile::AccessRead | RvFile::ShareRead);
  const std::uint32_t length = file.GetLength();
  std::vector<std::uint8_t> bytes(length);
  std::uint32_t done = 0;
  while (done < length) {
    const std::uint32_t n = file.Read(bytes.data() + done, length - done);
    // A read may deliver less than was asked for, so the loop goes on until the length is reached.
    // Zero bytes before that point would otherwise make it run forever.
    if (n == 0) Fail("'" + path + "' became shorter while it was read");
    done += n;
  }
  file.Close();
  return bytes;
}

// Takes the length from the entry instead of looking for a terminating zero.
std::string EntryName(const ArchiveEntry& entry) {
  return std::string(entry.name, entry.nameLength);
}

// Verify asks for the strict layout check; List and Extract settle for the bounds check. Either
// way the first fault ends the command with the entry's number in the message.
void CheckOrFail(const std::vector<std::uint8_t>& archive, const std::string& path, bool strict) {
  std::uint32_t faultEntry = 0;
  const std::uint32_t size = static_cast<std::uint32_t>(archive.size());
  const ArchiveFault fault = strict ? CheckArchiveLayout(archive.data(), size, &faultEntry)
                                    : CheckArchiveBounds(archive.data(), size, &faultEntry);
  if (fault != ArchiveFaultNone) {
    Fail("'" + path + "': entry " + std::to_string(faultEntry) + ": " + DescribeArchiveFault(fault));
  }
}

// Decompresses one entry into output; true when its stream ends cleanly
// with exactly uncompressedSize bytes.
bool InflateEntry(const std::vector<std::uint8_t>& archive, const ArchiveEntry& entry,
                  RvOutputStream& output) {
  // Reads the compressed bytes in place inside the archive buffer, so dataOffset and
  // compressedSize must have passed CheckOrFail first.
  RvMemoryInputStream input(archive.data() + entry.dataOffset, entry.compressedSize);
  RvInflateCopier copier;
  // Asking for one byte more than declared exposes a stream that is too long. With 100 bytes
  // declared, a stream of 150 can yield 101, which then differs from 100; a limit of exactly 100
  // would hide the surplus.
  const std::uint32_t written = copier.Copy(output, input, entry.uncompressedSize + 1u);
  return copier.ReachedStreamEnd() && written == entry.uncompressedSize;
}

// --- pack ---------------------------------------------------------------------

// Packs the files below folder (when haveFolder) and the added (name, path)
// pairs into one archive at archivePath, after the payload's name rules.
void Pack(const std::string& folder, bool haveFolder,
          const std::vector<std::pair<std::string, std::string>>& added,
          const std::string& archivePath) {
  // The name check works on a list of archives, so the single one is put into a vector. The
  // reference below stays valid because Pack adds no second element.
  std::vector<PayloadArchive> archives(1);
  PayloadArchive& archive = archives[0];
  archive.folder = folder;
  archive.unpacked = false;
  std::string error;
  if (haveFolder) {
    std::vector<HostFile> files;
    if (!ListHostFiles(folder, files, error)) Fail(error);
    // Names from ListHostFiles already use backslashes, so unlike the added names they need no
    // conversion.
    for (const HostFile& file : files) archive.entries.push_back(PayloadEntry{file, std::string()});
  }
  for (const auto& add : added) {
    PayloadEntry entry;
    entry.source.name = add.first;
    // Lets the user type either separator: "data/a.txt" is stored as "data\a.txt".
    std::replace(entry.source.name.begin(), entry.source.name.end(), '/', '\\');
    entry.source.path = add.second;
    // Fills in only the size and the times, so the name and path set above survive. It also
    // rejects a path that is missing or is a folder.
    if (!ReadHostFileInfo(entry.source.path, entry.source, error)) Fail(error);
    archive.entries.push_back(entry);
  }
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  // Runs after both sources are merged, so names from the folder and from --add are checked
  // together.
  CheckPayloadArchives(archives, true, errors, warnings);
  for (const std::string& warning : warnings) std::fprintf(stderr, "vdarc: warning: %s\n", warning.c_str());
  if (!errors.empty()) {
    // Prints all errors but the last, which goes to Fail so that main prints it in the same form
    // and returns 1. With three errors, two are printed here and the third by main.
    for (std::size_t i = 0; i + 1 < errors.size(); ++i) std::fprintf(stderr, "vdarc: %s\n", errors[i].c_str());
    Fail(errors.back());
  }
  std::vector<std::uint8_t> bytes;
  if (!PackArchive(archive.entries, bytes, error)) Fail(error);
  // The archive is complete in memory before the output is touched, so a failed check or a failed
  // packing step leaves an existing file at archivePath as it was.
  if (!WriteHostFile(archivePath, bytes.data(), bytes.size(), true, error)) Fail(error);
}

// --- list, verify, extract ------------------------------------------------------

std::string FormatTime(std::uint32_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  long long days = seconds / 86400;
  const unsigned secondOfDay = seconds % 86400;
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March the leap day comes
  // last, so month lengths need no leap-year case.
  days += 719468;
  // The calendar repeats every 400 years, which is 146097 days. For 2000-02-29, day 11016 becomes
  // 730484, giving era 4 and day 146096, the last day of that era.
  const long long era = days / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days counted so far before dividing by 365. Day 146096 gives (146096 - 100
  // + 4 - 1) / 365 = 399; without the last term it would give 400, a year past the era.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, each run of five months has 153 days, which this formula and the next invert.
  // Day of year 365 gives month index 11 and day 365 - 337 + 1 = 29.
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  // Index 0 is March and index 11 is February. January and February belong to the year that began
  // the March before, so the next line adds 1 for them: 399 + 1600 + 1 = 2000.
  const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", year, month, day,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

void List(const std::string& archivePath) {
  const std::vector<std::uint8_t> archive = ReadWholeFile(archivePath);
  CheckOrFail(archive, archivePath, false);
  RvArchiveDirectory directory(archive.data(), static_cast<std::uint32_t>(archive.size()));
  directory.Begin();
  std::printf("%10s %10s  %-19s  %-19s  %-19s  %s\n", "size", "packed", "created (UTC)",
              "written (UTC)", "accessed (UTC)", "name");
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    // The sizes are cast to unsigned long to match %lu whatever type stands behind the 32-bit
    // integers.
    std::printf("%10lu %10lu  %s  %s  %s  %s\n", static_cast<unsigned long>(entry.uncompressedSize),
                static_cast<unsigned long>(entry.compressedSize),
                FormatTime(entry.createdTime).c_str(), FormatTime(entry.writtenTime).c_str(),
                FormatTime(entry.accessedTime).c_str(), EntryName(entry).c_str());
  }
  std::printf("%lu entries\n", static_cast<unsigned long>(directory.GetEntryCount()));
}

void Verify(const std::string& archivePath) {
  const std::vector<std::uint8_t> archive = ReadWholeFile(archivePath);
  CheckOrFail(archive, archivePath, true);
  RvArchiveDirectory directory(archive.data(), static_cast<std::uint32_t>(archive.size()));
  directory.Begin();
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    CountingOutput output;
    if (!InflateEntry(archive, entry, output)) {
      // The index is read after Next has moved past the entry, so one is taken off to number the
      // entry just tested.
      Fail("'" + archivePath + "': entry " + std::to_string(directory.GetIndex() - 1) + " ('" +
           EntryName(entry) + "'): damaged data or wrong size");
    }
  }
  std::printf("%s: %lu entries, all intact\n", archivePath.c_str(),
              static_cast<unsigned long>(directory.GetEntryCount()));
}

void Extract(const std::string& archivePath, const std::string& folder) {
  const std::vector<std::uint8_t> archive = ReadWholeFile(archivePath);
  CheckOrFail(archive, archivePath, false);
  std::string error;
  // Creates the target folder up front, so an archive without entries still leaves it behind.
  if (!MakeHostFolders(folder, error)) Fail(error);
  RvArchiveDirectory directory(archive.data(), static_cast<std::uint32_t>(archive.size()));
  directory.Begin();
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    std::string relative = EntryName(entry);
    std::replace(relative.begin(), relative.end(), '\\', HostPathSeparator);
    const std::string target = folder + HostPathSeparator + relative;
    // A separator is always found, because target was joined with one just above.
    const std::size_t cut = target.rfind(HostPathSeparator);
    if (!MakeHostFolders(target.substr(0, cut), error)) Fail(error);
    bool intact = false;
    // Opened outside the try block, so when the file cannot be opened the cleanup does not delete
    // whatever stands at target. The pointer lets the file be destroyed before the removal.
    std::unique_ptr<RvFile> out(new RvFile(target.c_str(), RvFile::AccessWrite | RvFile::OpenCreate));
    try {
      intact = InflateEntry(archive, entry, *out);
      // Closed explicitly inside the try block, so an exception raised while closing also removes
      // the file.
      out->Close();
    } catch (...) {
      out.reset();  // closed before it is removed
      RemoveHostFile(target);
      throw;
    }
    out.reset();
    // Damaged data that raises no exception ends here. Only the current file is removed; entries
    // unpacked earlier stay on disk.
    if (!intact) {
      RemoveHostFile(target);
      Fail("'" + archivePath + "': entry '" + EntryName(entry) + "': damaged data or wrong size");
    }
  }
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(usageText, stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(usageText, stdout);
    return 0;
  }
  if (command == "pack") {
    std::string folder;
    bool haveFolder = false;
    std::string output;
    std::vector<std::pair<std::string, std::string>> added;
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      // An option without its value fails this test and, since it starts with a dash, ends in the
      // "unexpected argument" branch. When -o is repeated, the last one counts.
      if (arg == "-o" && i + 1 < argc) {
        output = argv[++i];
      } else if (arg == "--add" && i + 1 < argc) {
        std::string path = argv[++i];
        // Stores only the last path component, so "--add out/a.txt" is packed as "a.txt".
        const std::size_t cut = path.find_last_of("/\\");
        added.emplace_back(cut == std::string::npos ? path : path.substr(cut + 1), path);
      } else if (arg == "--add-as" && i + 2 < argc) {
        // Name and path are taken in separate statements because the order in which one call's
        // arguments are evaluated is not fixed, and two ++i there could swap them.
        std::string name = argv[++i];
        added.emplace_back(name, argv[++i]);
      } else if (!arg.empty() && arg[0] != '-' && !haveFolder) {
        folder = arg;
        haveFolder = true;
      } else {
        std::fprintf(stderr, "vdarc pack: unexpected argument '%s'\n%s", arg.c_str(), usageText);
        return 2;
      }
    }
    if (output.empty() || (!haveFolder && added.empty())) {
      std::fprintf(stderr, "vdarc pack: needs -o ARCHIVE and a folder or --add\n%s", usageText);
      return 2;
    }
    Pack(folder, haveFolder, added, output);
    return 0;
  }
  if (command == "make-setup") {
    // Skips the program name and the command; the result becomes the exit code unchanged.
    return RunMakeSetup(argc - 2, argv + 2);
  }
  // A wrong number of arguments matches no branch and falls through to the usage message at the
  // end.
  if ((command == "list" || command == "verify") && argc == 3) {
    if (command == "list") List(argv[2]); else Verify(argv[2]);
    return 0;
  }
  if (command == "extract" && argc == 4) {
    Extract(argv[2], argv[3]);
    return 0;
  }
  std::fprintf(stderr, "vdarc: wrong command line\n%s", usageText);
  return 2;
}

}  // namespace

// ToolError has no base class, so it needs a handler of its own beside std::exception. Stream
// exceptions are caught both as pointers, which are deleted here, and as objects. Each handler
// falls through to the final return of 1.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const ToolError& e) {
    std::fprintf(stderr, "vdarc: %s\n", e.message.c_str());
  } catch (RvStreamException* e) {
    std::fprintf(stderr, "vdarc: %s\n", DescribeStreamException(*e).c_str());
    delete e;
  } catch (const RvStreamException& e) {
    std::fprintf(stderr, "vdarc: %s\n", DescribeStreamException(e).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vdarc: %s\n", e.what());
  }
  return 1;
}
