// vdarc list: every entry of an archive, or of each archive of a setup,
// with the setup's version information.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/rv_archive_entry.h"
#include "archive/rv_archive_format.h"
#include "vdarc/archive_container.h"
#include "vdarc/commands.h"
#include "vdarc/payload.h"
#include "vdarc/setup_face.h"
#include "vdarc/vdarc_command.h"

namespace {

std::string FormatTime(std::uint32_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  long long days = seconds / 86400;
  const unsigned secondOfDay = seconds % 86400;
  days += 719468;
  const long long era = days / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", year, month, day,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

// Prints the entries of one archive, after its bounds are checked.
void ListEntries(const ArchiveView& archive) {
  CheckOrFail(archive, false);
  RvArchiveDirectory directory(archive.data, archive.size);
  directory.Begin();
  std::printf("%10s %10s  %-19s  %-19s  %-19s  %s\n", "size", "packed", "created (UTC)",
              "written (UTC)", "accessed (UTC)", "name");
  ArchiveEntry entry;
  while (directory.Next(entry)) {
    std::printf("%10lu %10lu  %s  %s  %s  %s\n", static_cast<unsigned long>(entry.uncompressedSize),
                static_cast<unsigned long>(entry.compressedSize),
                FormatTime(entry.createdTime).c_str(), FormatTime(entry.writtenTime).c_str(),
                FormatTime(entry.accessedTime).c_str(), EscapeArchiveName(EntryName(entry)).c_str());
  }
  std::printf("%s\n", CountOf(directory.GetEntryCount(), "entry", "entries").c_str());
}

}  // namespace

int List(const std::vector<std::string>& args) {
  const std::string& path = OneArchiveOperand(args, "list");
  const ArchiveContainer container = ReadContainer(path);
  if (!container.setup) {
    ListEntries(container.archives[0]);
    return VdarcSuccess;
  }
  for (const ArchiveView& archive : container.archives) {
    std::printf("archive %s (type %s, language %s, %lu bytes)\n", archive.resource.name.c_str(),
                archive.resource.type.c_str(), archive.resource.language.c_str(),
                static_cast<unsigned long>(archive.size));
    ListEntries(archive);
    std::printf("\n");
  }
  const std::string version = DescribeSetupVersion(container.bytes);
  if (!version.empty()) std::printf("%s\n", version.c_str());
  std::printf("%s: %s\n", path.c_str(), CountOf(container.archives.size(), "archive", "archives").c_str());
  return VdarcSuccess;
}
