// The progress line of long packing work, on a terminal only: how many files
// and bytes are read of how many, the rate and the time left, one line on
// stderr redrawn in place (carriage return) a few times a second and ended
// with a line break when the work ends. Where stderr is not a terminal (a
// pipe, a log file) nothing is shown, so that such output stays as it is.
#ifndef VARDECK_VDARC_PACK_PROGRESS_H
#define VARDECK_VDARC_PACK_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class PackProgress {
 public:
  // Work on files files of bytes bytes in all. Shows itself when stderr is
  // a terminal (HostStderrIsTerminal) and the work has files to do.
  PackProgress(std::uint64_t files, std::uint64_t bytes);
  // Ends the line (Finish).
  ~PackProgress();
  PackProgress(const PackProgress&) = delete;
  PackProgress& operator=(const PackProgress&) = delete;

  // Counts bytes read and files done; both may be called from any thread.
  void AddBytes(std::uint64_t bytes) { bytes_.fetch_add(bytes, std::memory_order_relaxed); }
  void AddFile() { files_.fetch_add(1, std::memory_order_relaxed); }

  // Draws the line a last time and ends it with a line break; nothing more
  // is drawn afterwards. Called again, it does nothing.
  void Finish();

  // The line for the counts given, after seconds of work (pure; the rate
  // and the time left are left out in the first moments, when they would
  // be guesses).
  static std::string Describe(std::uint64_t files, std::uint64_t totalFiles, std::uint64_t bytes,
                              std::uint64_t totalBytes, double seconds);

  // What redraws line over the one drawn before, which was drawnLength
  // characters long: a carriage return, line, and blanks over the rest of
  // a longer earlier line. Sets drawnLength to line's length (pure).
  static std::string Redraw(const std::string& line, std::size_t& drawnLength);

 private:
  void Draw();
  void Run();

  const std::uint64_t totalFiles_;
  const std::uint64_t totalBytes_;
  std::atomic<std::uint64_t> files_{0};
  std::atomic<std::uint64_t> bytes_{0};
  const std::chrono::steady_clock::time_point start_;
  std::size_t drawnLength_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool shown_ = false;
  std::thread drawer_;
};

#endif
