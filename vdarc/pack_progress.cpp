// The progress line; see pack_progress.h.
#include "vdarc/pack_progress.h"

#include <cstdio>

#include "vdarc/vdarc_host.h"

namespace {

// Shows the progress of packing on a terminal. The packing threads only raise two atomic counters;
// a thread of its own wakes at this interval, turns them into a line and draws it over the last
// one. Finish stops that thread through stop_ and wake_, then draws the final counts itself.
const auto RedrawInterval = std::chrono::milliseconds(250);

std::string Mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

std::string Duration(double seconds) {
  // Rounded before it is split, so 59.6 seconds give 1:00 and not 0:60; 3725 seconds give 1:02:05.
  const unsigned long long whole = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

PackProgress::PackProgress(std::uint64_t files, std::uint64_t bytes)
    : totalFiles_(files), totalBytes_(bytes), start_(std::chrono::steady_clock::now()) {
  shown_ = files > 0 && HostStderrIsTerminal();
  // Started last, when the members that Run uses are set up.
  if (shown_) drawer_ = std::thread([this] { Run(); });
}

PackProgress::~PackProgress() { Finish(); }

std::string PackProgress::Describe(std::uint64_t files, std::uint64_t totalFiles, std::uint64_t bytes,
                                   std::uint64_t totalBytes, double seconds) {
  std::string line = "packing: " + std::to_string(files) + " of " + std::to_string(totalFiles) +
                     (totalFiles == 1 ? " file, " : " files, ") + Mebibytes(bytes) + " of " + Mebibytes(totalBytes) + " MiB";
  if (seconds >= 1.0 && bytes > 0) {
    const double rate = static_cast<double>(bytes) / seconds;
    line += ", " + Mebibytes(static_cast<std::uint64_t>(rate)) + " MiB/s";
    const std::uint64_t left = totalBytes > bytes ? totalBytes - bytes : 0;
    line += files >= totalFiles ? ", done in " + Duration(seconds)
                                : ", " + Duration(static_cast<double>(left) / rate) + " left";
  }
  return line;
}

std::string PackProgress::Redraw(const std::string& line, std::size_t& drawnLength) {
  std::string text = "\r" + line;
  // Blanks over what a longer line before left.
  if (line.size() < drawnLength) text.append(drawnLength - line.size(), ' ');
  drawnLength = line.size();
  return text;
}

void PackProgress::Draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::string text = Redraw(Describe(files_.load(), totalFiles_, bytes_.load(), totalBytes_, seconds),
                                  drawnLength_);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void PackProgress::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, RedrawInterval, [this] { return stop_; })) Draw();
}

void PackProgress::Finish() {
  if (!shown_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that Run cannot miss it between testing stop_ and going to sleep.
    stop_ = true;
  }
  wake_.notify_all();
  // Joined before the last Draw, because both threads would otherwise use drawnLength_ at once.
  drawer_.join();
  Draw();
  std::fputs("\n", stderr);
  std::fflush(stderr);
  shown_ = false;
}
