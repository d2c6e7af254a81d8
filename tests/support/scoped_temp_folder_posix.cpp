// ScopedTempFolder on POSIX.
#include "tests/support/scoped_temp_folder.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// Counts across both constructors and is raised before each try, so the first name ends in "-1"
// and two folders of one process differ even with the same prefix.
int serial = 0;

}  // namespace

const char ScopedTempFolder::Separator = '/';

ScopedTempFolder::ScopedTempFolder(const std::string& prefix) {
  const char* temp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset: Create adds no separator to an empty parent, so the folder
  // would otherwise land in the current directory.
  Create(temp != nullptr && *temp != '\0' ? temp : "/tmp", prefix);
}

ScopedTempFolder::ScopedTempFolder(const std::string& parent, const std::string& prefix) {
  Create(parent, prefix);
}

void ScopedTempFolder::Create(std::string parent, const std::string& prefix) {
  if (!parent.empty() && parent.back() != '/') parent += '/';
  const std::string process = std::to_string(static_cast<long>(getpid()));
  for (int attempt = 1;; ++attempt) {
    const std::string candidate = parent + prefix + process + "-" + std::to_string(++serial);
    if (mkdir(candidate.c_str(), 0700) == 0) {
      path_ = candidate;
      return;
    }
    // Saved before the message is built, since the string operations may change errno.
    const int error = errno;
    if (error != EEXIST) {
      throw std::runtime_error("ScopedTempFolder: cannot create \"" + candidate +
                               "\": " + std::strerror(error));
    }
    if (attempt == MaxTries) {
      throw std::runtime_error("ScopedTempFolder: " + std::to_string(MaxTries) +
                               " names taken, the last \"" + candidate + "\"");
    }
  }
}

ScopedTempFolder::~ScopedTempFolder() {
  std::error_code error;
  // The overload with an error code keeps the destructor from throwing. A folder that is already
  // gone is not an error.
  std::filesystem::remove_all(path_, error);
  if (error) {
    std::fprintf(stderr, "ScopedTempFolder: \"%s\" could not be removed: %s\n", path_.c_str(),
                 error.message().c_str());
  }
}
