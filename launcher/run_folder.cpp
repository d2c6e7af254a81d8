#include "launcher/run_folder.h"

#include <cstring>

RvString RunFolderName(const std::uint8_t (&random)[RunFolderRandomBytes]) {
  static const char digits[] = "0123456789abcdef";
  char name[3 + 2 * RunFolderRandomBytes + 1] = {'V', 'D', 'K'};
  for (std::size_t i = 0; i < RunFolderRandomBytes; ++i) {
    // High half first: byte 0x3A becomes 3a.
    name[3 + 2 * i] = digits[random[i] >> 4];
    name[4 + 2 * i] = digits[random[i] & 0x0F];
  }
  name[sizeof name - 1] = '\0';
  return RvString(name);
}

const char FrontEndTemporaryFolderName[] = "Temp";

const char RunRecordName[] = "run.txt";

RvString RunRecordLine(char kind, std::uint32_t processId, std::uint64_t startTime) {
  static const char digits[] = "0123456789abcdef";
  char time[17];
  // Takes the highest four bits first (shift 60) and the lowest last (shift 0), so leading zeros
  // are kept.
  for (int i = 0; i < 16; ++i) time[i] = digits[(startTime >> (60 - 4 * i)) & 0x0F];
  time[16] = '\0';
  RvString line;
  line.Format("%c %lu %s\r\n", kind, static_cast<unsigned long>(processId), time);
  return line;
}

bool ParseRunRecord(const char* text, std::size_t length, std::vector<RunRecordEntry>& entries) {
  entries.clear();
  std::size_t at = 0;
  while (at < length) {
    RunRecordEntry entry;
    entry.kind = text[at];
    if (entry.kind != 'L' && entry.kind != 'H' && entry.kind != 'F') return false;
    if (++at >= length || text[at] != ' ') return false;
    ++at;
    std::uint64_t id = 0;
    std::size_t digits = 0;
    // Ten digits at most reach 9999999999, which cannot overflow 64 bits; the range test below
    // then refuses values over 32 bits.
    while (at < length && text[at] >= '0' && text[at] <= '9' && digits < 10) {
      id = id * 10 + static_cast<std::uint64_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || id > 0xFFFFFFFFu || at >= length || text[at] != ' ') return false;
    ++at;
    entry.processId = static_cast<std::uint32_t>(id);
    for (int i = 0; i < 16; ++i, ++at) {
      if (at >= length) return false;
      const char c = text[at];
      std::uint64_t value = 0;
      if (c >= '0' && c <= '9') {
        value = static_cast<std::uint64_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value = static_cast<std::uint64_t>(c - 'a' + 10);
      } else {
        return false;
      }
      // Sixteen digits of four bits fill the 64 bits exactly.
      entry.startTime = entry.startTime << 4 | value;
    }
    if (at + 2 > length || text[at] != '\r' || text[at + 1] != '\n') return false;
    at += 2;
    entries.push_back(entry);
  }
  // First the launcher, once; then the hand-off and the front end, once
  // each and in this order.
  static const char order[] = "LHF";
  if (entries.empty() || entries.size() > 3) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Matching by position allows just L, LH and LHF, so a repeated or skipped kind fails.
    if (entries[i].kind != order[i]) return false;
  }
  return true;
}

bool RunRecordProvesDead(const std::vector<RunRecordEntry>& entries, ProcessAliveFn alive,
                         void* context) {
  bool handOff = false;
  bool frontEnd = false;
  for (const RunRecordEntry& entry : entries) {
    if (entry.kind == 'H') {
      handOff = true;
      continue;
    }
    if (entry.kind == 'F') frontEnd = true;
    if (alive(entry.processId, entry.startTime, context)) return false;
  }
  return !entries.empty() && (!handOff || frontEnd);
}

bool ProcessMayRun(std::uint32_t processId, std::uint64_t recordedStart,
                   const ProcessProbe& probe) {
  if (processId == 0) return false;
  if (!probe.opened) return probe.openError != ProbeNoSuchProcess;
  if (probe.startTime == 0) return true;
  if (probe.startTime != recordedStart) return false;  // the id was given to another process
  if (!probe.exitCodeRead) return true;
  return probe.stillActive;
}

bool IsRunFolderName(const char* name) {
  if (std::strncmp(name, "VDK", 3) != 0) return false;
  for (std::size_t i = 0; i < 2 * RunFolderRandomBytes; ++i) {
    const char c = name[3 + i];
    // A short name fails here on its terminator, before anything past its end is read.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return name[3 + 2 * RunFolderRandomBytes] == '\0';
}

bool IsBatchFileName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < 4) return false;
  const char* end = name + length - 4;
  return end[0] == '.' && (end[1] | 0x20) == 'b' && (end[2] | 0x20) == 'a' &&
         (end[3] | 0x20) == 't';
}

bool IsRunFolderItemName(const char* name, bool folder) {
  if (folder) {
    if (std::strcmp(name, FrontEndTemporaryFolderName) == 0) return true;
    if (std::strncmp(name, "VDKSetup", 8) != 0 || name[8] == '\0') return false;
    for (const char* c = name + 8; *c; ++c) {
      if (*c < '0' || *c > '9') return false;
    }
    return true;
  }
  const std::size_t length = std::strlen(name);
  if (length < 5) return false;
  const char* end = name + length - 4;
  return end[0] == '.' && (end[1] | 0x20) == 'e' && (end[2] | 0x20) == 'x' &&
         (end[3] | 0x20) == 'e';
}

namespace {

bool BeforeBoot(std::uint64_t time, std::uint64_t bootTime) {
  return time != 0 && bootTime > BootTimeMargin && time < bootTime - BootTimeMargin;
}

}  // namespace

SweepVerdict JudgeRunFolder(const RunFolderFacts& facts, ProcessAliveFn alive, void* context) {
  if (!facts.ownerMatches) return SweepVerdict::Leave;
  switch (facts.record) {
    case RunFolderFacts::Record::Unreadable:
      return SweepVerdict::Leave;
    case RunFolderFacts::Record::Read: {
      std::vector<RunRecordEntry> entries;
      if (!ParseRunRecord(facts.recordText, facts.recordLength, entries)) {
        return SweepVerdict::Leave;
      }
      if (BeforeBoot(entries.front().startTime, facts.bootTime)) return SweepVerdict::Remove;
      if (!RunRecordProvesDead(entries, alive, context)) return SweepVerdict::Leave;
      const bool handOff = entries.size() > 1;  // the order is L, H, F
      return handOff ? SweepVerdict::Empty : SweepVerdict::Remove;
    }
    case RunFolderFacts::Record::Absent:
      break;
  }
  bool ours = !facts.listing.empty();
  for (const FolderEntry& entry : facts.listing) {
    if (!IsRunFolderItemName(entry.name, entry.folder)) ours = false;
  }
  if (ours) return SweepVerdict::Remove;
  return BeforeBoot(facts.createdAt, facts.bootTime) ? SweepVerdict::Remove : SweepVerdict::Leave;
}
