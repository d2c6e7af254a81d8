// What extract needs of vdarc's Windows host beyond writing files: the
// stored times of an entry put on its file, through the file's own handle
// (no path is opened again), and the target of a link, which is not read
// back on Windows.
#include "platform/rv_windows.h"
#include "vdarc/vdarc_host.h"

namespace {

// Seconds since 1970-01-01 UTC as a FILETIME (100 ns steps since 1601).
FILETIME FileTimeOf(std::uint32_t seconds) {
  const unsigned long long ticks = 116444736000000000ULL + static_cast<unsigned long long>(seconds) * 10000000ULL;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

}  // namespace

bool HostOutputFile::SetTimes(std::uint32_t written, std::uint32_t accessed, std::string& error) {
  const FILETIME writtenTime = FileTimeOf(written);
  const FILETIME accessedTime = FileTimeOf(accessed);
  if (!SetFileTime(handle_.Get(), nullptr, &accessedTime, &writtenTime)) {
    error = "cannot set the times of '" + path_ + "': error " + std::to_string(GetLastError());
    return false;
  }
  return true;
}

bool ReadHostLinkTarget(const std::string&, std::string&) { return false; }
