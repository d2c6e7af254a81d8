#include "demo/zelstart/setup_request.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// Assembles the value byte by byte, lowest first, so p needs no alignment.
std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

const char kLineEnd[] = "\r\n";

}  // namespace

std::string CommandLineTail(const char* commandLine) {
  if (commandLine == nullptr) return std::string();
  const char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    // Without a closing quotation mark p already stands on the terminator and must not move past
    // it; the tail is then empty.
    if (*p == '"') ++p;
  } else {
    while (static_cast<unsigned char>(*p) > ' ') ++p;
  }
  while (IsSeparator(*p)) ++p;
  return std::string(p);
}

bool FindQuotedValue(const std::string& tail, const std::string& key, std::string* value) {
  const std::string prefix = key + "=\"";
  std::size_t i = 0;
  const std::size_t n = tail.size();
  while (i < n) {
    while (i < n && IsSeparator(tail[i])) ++i;
    if (i >= n) break;
    // i is at the start of an argument here. Near the end compare sees fewer characters than
    // prefix has and simply reports a difference.
    if (tail.compare(i, prefix.size(), prefix) == 0) {
      std::size_t start = i + prefix.size();
      std::size_t close = tail.find('"', start);
      // An unclosed value ends the search; later text would belong to it.
      if (close == std::string::npos) return false;
      *value = tail.substr(start, close - start);
      return true;
    }
    // Skip this argument; quoted parts may contain blanks.
    bool quoted = false;
    while (i < n && (quoted || !IsSeparator(tail[i]))) {
      if (tail[i] == '"') quoted = !quoted;
      ++i;
    }
  }
  return false;
}

bool ReadArchiveDirectory(const std::uint8_t* data, std::size_t size,
                          std::vector<std::string>* names) {
  names->clear();
  if (data == nullptr || size < 8) return false;
  const std::uint64_t directoryOffset = ReadU32(data);
  // The sum is 64-bit, so an offset near 4294967295 cannot wrap around and pass.
  if (directoryOffset < 4 || directoryOffset + 4 > size) return false;
  std::uint64_t count = ReadU32(data + directoryOffset);
  std::uint64_t pos = directoryOffset + 4;
  // Every entry takes at least 25 bytes; a count that cannot fit is refused
  // before anything is read or reserved.
  if (count > (size - pos) / 25) return false;
  // Names collect here and are swapped in at the end, so a failure halfway leaves names empty.
  std::vector<std::string> found;
  found.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t k = 0; k < count; ++k) {
    if (pos + 1 > size) return false;
    const std::uint64_t nameLength = data[pos];
    // One length byte, the name and 24 fixed bytes: "a.txt" takes 30. Names longer than the
    // minimum can still overrun, despite the count check above.
    if (pos + 1 + nameLength + 24 > size) return false;
    const std::uint8_t* fields = data + pos + 1 + nameLength;
    const std::uint64_t dataOffset = ReadU32(fields);
    const std::uint64_t compressedSize = ReadU32(fields + 4);
    if (dataOffset < 4 || dataOffset + compressedSize > directoryOffset) return false;
    found.emplace_back(reinterpret_cast<const char*>(data + pos + 1),
                       static_cast<std::size_t>(nameLength));
    pos += 1 + nameLength + 24;
  }
  if (pos != size) return false;
  names->swap(found);
  return true;
}

SetupRequest ParseSetupRequest(const std::string& tail) {
  SetupRequest request;
  request.tail = tail;
  // The flag is kept apart from the value, so ResourceFile="" is listed as an empty path and not
  // as "(none)".
  request.hasResourceFile = FindQuotedValue(tail, "ResourceFile", &request.resourceFile);
  request.hasCleanUp = FindQuotedValue(tail, "CleanUp", &request.cleanUp);
  return request;
}

std::string FormatArchiveListing(const SetupRequest& request) {
  std::string out;
  out += "ResourceFile: ";
  out += request.hasResourceFile ? request.resourceFile : std::string("(none)");
  out += kLineEnd;
  out += "CleanUp: ";
  out += request.hasCleanUp ? request.cleanUp : std::string("(none)");
  out += kLineEnd;
  if (!request.resourceError.empty()) {
    out += "Error: " + request.resourceError + kLineEnd;
  }
  out += "Archives: " + std::to_string(request.archives.size()) + kLineEnd;
  for (const ArchiveListing& archive : request.archives) {
    if (!archive.readable) {
      out += archive.name + ": unreadable" + kLineEnd;
      continue;
    }
    const std::size_t count = archive.entries.size();
    out += archive.name + ": " + std::to_string(count) + (count == 1 ? " entry" : " entries") +
           kLineEnd;
    for (const std::string& entry : archive.entries) out += "  " + entry + kLineEnd;
  }
  return out;
}

std::string FormatReport(const SetupRequest& request) {
  return request.tail + kLineEnd + FormatArchiveListing(request);
}

CleanupStart CleanupStartFor(const std::string& interpreter, const std::string& script,
                             unsigned long pid) {
  CleanupStart start;
  std::string name = script;
  const std::size_t slash = script.find_last_of("\\/");
  if (slash != std::string::npos) {
    start.folder = script.substr(0, slash);
    name = script.substr(slash + 1);
    const std::size_t above = start.folder.find_last_of("\\/");
    const bool root = start.folder.size() == 2 && start.folder[1] == ':';
    if (!root && above != std::string::npos &&
        start.folder.find('%', above + 1) == std::string::npos) {
      name = script.substr(above + 1);
      start.folder = script.substr(0, above);
    }
    // A drive root keeps its backslash: "C:" alone would mean the drive's
    // current folder.
    if (start.folder.size() == 2 && start.folder[1] == ':') start.folder += '\\';
  }
  start.commandLine =
      "\"" + interpreter + "\" /d /e:on /v:off /c \"\"" + name + "\" " + std::to_string(pid) + "\"";
  return start;
}

std::string WrapCommandLine(const std::string& tail, std::size_t columns) {
  // The fields: runs of characters up to a blank outside quotation marks.
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : tail) {
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(field);

  std::string out;
  std::string line;
  for (const std::string& f : fields) {
    const std::size_t indent = out.empty() ? 0 : 2;
    if (!line.empty() && indent + line.size() + 1 + f.size() > columns) {
      out += std::string(indent, ' ') + line + kLineEnd;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + f;
  }
  if (!line.empty()) out += std::string(out.empty() ? 0 : 2, ' ') + line;
  return out;
}
