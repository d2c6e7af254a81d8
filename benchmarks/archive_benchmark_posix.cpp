#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "benchmarks/archive_benchmark_platform.h"

std::string BenchmarkScratchFolder() {
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/vdarc_bench_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  // RvFile takes the launcher's backslash paths as plain names here, so the
  // pipeline's files get names with backslashes in the current directory:
  // that is made the scratch folder, which holds everything of the run.
  if (chdir(buffer.data()) != 0) {
    std::perror("chdir");
    std::exit(1);
  }
  return std::string(buffer.data()) + "/";
}

// Relative to the scratch folder, which is the current directory.
RvString BenchmarkWorkPath(const std::string&, const char* name) {
  return RvString((std::string(name) + "\\").c_str());
}

std::string BenchmarkHostPath(const char* path) {
  std::string host(path);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

// The name as given (a file that RvFile made) and in the host's form (one
// that stdio made).
void RemoveBenchmarkFile(const std::string& path) {
  unlink(path.c_str());
  unlink(BenchmarkHostPath(path.c_str()).c_str());
}

void RemoveBenchmarkFolder(const char* path) { rmdir(BenchmarkHostPath(path).c_str()); }

int RunBenchmarkSelf(const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> argv;
    static char self[] = "archive_benchmark";
    argv.push_back(self);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

std::uint64_t StatusField(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  std::uint64_t kib = 0;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      kib = std::strtoull(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kib * 1024;
}

}  // namespace

std::uint64_t BenchmarkCurrentMemory() { return StatusField("VmRSS"); }
std::uint64_t BenchmarkPeakMemory() { return StatusField("VmHWM"); }
