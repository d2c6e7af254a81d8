// Parallel compression in order; see parallel_deflate.h.
//
// The work is a list of pieces in output order (file 0's pieces, then file
// 1's, ...). Shared state, under one mutex: the next piece to start, the
// next piece to hand on ("the head"), whether a thread is handing on now,
// and per piece its output once compressed. A thread that finishes a piece
// hands on, when no other thread does, every finished piece from the head
// on; so the sink's calls never overlap and come in order.
#include "vdarc/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "vdarc/pack_progress.h"

namespace {

// The zlib header of a stream at level with a 32 KiB window, as zlib writes
// it: deflate (8) with a 32 KiB window (7), the level's class in the flags'
// top bits, and the check bits that make the pair a multiple of 31.
std::array<std::uint8_t, 2> ZlibHeader(int level) {
  const unsigned levelClass = level < 0 || level == 6 ? 2 : level < 2 ? 0 : level < 6 ? 1 : 3;
  const unsigned method = 0x78;
  unsigned flags = levelClass << 6;
  flags += (31 - (method * 256 + flags) % 31) % 31;
  return {static_cast<std::uint8_t>(method), static_cast<std::uint8_t>(flags)};
}

struct Piece {
  std::size_t file = 0;
  std::uint64_t offset = 0;
  std::size_t length = 0;
  bool first = false;
  bool last = false;
  // Set once compressed:
  bool done = false;
  std::vector<std::uint8_t> output;
  std::uint32_t adler = 1;
  std::string error;
};

class Deflater {
 public:
  Deflater(const std::vector<const HostFile*>& files, unsigned threads, DeflateSink& sink,
           PackProgress* progress, int level)
      : files_(files), level_(level), header_(ZlibHeader(level)),
        window_(std::min<std::uint64_t>(std::max<std::uint64_t>(threads, 2) * DeflateWindowPerThread,
                                        DeflateWindowLimit)),
        sink_(sink), progress_(progress) {
    for (std::size_t f = 0; f < files.size(); ++f) {
      const std::uint64_t size = files[f]->size;
      std::uint64_t offset = 0;
      do {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, DeflatePieceSize));
        Piece piece;
        piece.file = f;
        piece.offset = offset;
        piece.length = length;
        piece.first = offset == 0;
        piece.last = offset + length >= size;
        pieces_.push_back(std::move(piece));
        offset += length;
      } while (offset < size);
    }
    stopAt_ = pieces_.size();
  }

  // One thread's work: pieces, one after the other, until none are left.
  void Work() {
    z_stream stream{};
    if (deflateInit2(&stream, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (zlibError_.empty()) zlibError_ = "zlib could not start (out of memory?)";
      stopAt_ = 0;
      changed_.notify_all();
      return;
    }
    std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[DeflatePieceSize + 1]);
    for (;;) {
      std::size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The head always starts; a piece after it only while what lies
        // between the head and it stays within the window.
        changed_.wait(lock, [this] {
          return next_ >= stopAt_ || next_ == head_ || ahead_ + Cost(pieces_[next_]) <= window_;
        });
        if (next_ >= stopAt_) break;
        index = next_++;
        ahead_ += Cost(pieces_[index]);
      }
      Piece& piece = pieces_[index];
      deflateReset(&stream);
      std::vector<std::uint8_t> output;
      std::string error;
      std::uint32_t adler = 1;
      const bool ok = Compress(piece, stream, input.get(), output, adler, error);
      std::unique_lock<std::mutex> lock(mutex_);
      piece.done = true;
      piece.output.swap(output);
      piece.adler = adler;
      if (!ok) {
        piece.error = error;
        stopAt_ = std::min(stopAt_, index);
        changed_.notify_all();
      }
      HandOn(lock);
    }
    deflateEnd(&stream);
  }

  std::size_t PieceCount() const { return pieces_.size(); }

  // Stops the work for a reason of its own (a thread that did not start):
  // no piece starts or is handed on from now on, and the run fails with it.
  void Stop(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopError_.empty()) stopError_ = reason;
    stopAt_ = 0;
    changed_.notify_all();
  }

  // The error of the first piece in order that failed, or empty.
  std::string FirstError() const {
    if (!stopError_.empty()) return stopError_;
    if (!zlibError_.empty()) return zlibError_;
    for (const Piece& piece : pieces_) {
      if (!piece.error.empty()) return piece.error;
    }
    return head_ == pieces_.size() ? std::string() : "packing stopped";
  }

 private:
  // What a piece may hold until its turn: its output, at most about its
  // input, and a little for itself.
  static std::uint64_t Cost(const Piece& piece) { return piece.length + PieceOverhead; }
  static constexpr std::uint64_t PieceOverhead = 16u << 10;

  // Reads and compresses one piece into output (raw deflate; its Adler-32
  // value into adler). False with a message in error.
  bool Compress(const Piece& piece, z_stream& stream, std::uint8_t* input, std::vector<std::uint8_t>& output,
                std::uint32_t& adler, std::string& error) {
    const HostFile& file = *files_[piece.file];
    HostInputFile in;
    const bool opened = file.identity.known ? in.OpenListed(file, error) : in.Open(file.path, error);
    if (!opened || (piece.offset != 0 && !in.Seek(piece.offset, error))) return false;
    // The last piece reads one byte more: a file that grew since it was
    // listed is refused, as is one that shrank.
    const std::size_t want = piece.length + (piece.last ? 1 : 0);
    std::size_t got = 0;
    if (!in.Read(input, want, got, error)) return false;
    if (got != piece.length) {
      error = ChangedWhilePacked(file.path, "its size is not the listed one");
      return false;
    }
    if (progress_) progress_->AddBytes(got);
    adler = static_cast<std::uint32_t>(adler32(1, input, static_cast<uInt>(got)));
    output.resize(deflateBound(&stream, static_cast<uLong>(got)) + 16);
    stream.next_in = input;
    stream.avail_in = static_cast<uInt>(got);
    std::size_t produced = 0;
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      if (produced == output.size()) output.resize(output.size() * 2);
      stream.next_out = output.data() + produced;
      stream.avail_out = static_cast<uInt>(output.size() - produced);
      const int result = deflate(&stream, flush);
      produced = output.size() - stream.avail_out;
      if (result == Z_STREAM_ERROR) {
        error = "'" + file.path + "': zlib could not compress it";
        return false;
      }
      if (piece.last ? result == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    output.resize(produced);
    return true;
  }

  // Hands on every finished piece from the head on, unless another thread
  // does so now; called with the lock held, which it gives up while the
  // sink works.
  void HandOn(std::unique_lock<std::mutex>& lock) {
    if (handingOn_) return;
    handingOn_ = true;
    while (head_ < stopAt_ && pieces_[head_].done) {
      Piece& piece = pieces_[head_];
      std::vector<std::uint8_t> output;
      output.swap(piece.output);
      lock.unlock();
      std::string error;
      const bool ok = Deliver(piece, output, error);
      lock.lock();
      if (!ok) {
        piece.error = error;
        stopAt_ = std::min(stopAt_, head_);
        break;
      }
      ahead_ -= Cost(piece);
      ++head_;
      changed_.notify_all();
    }
    handingOn_ = false;
    changed_.notify_all();
  }

  // Gives one piece to the sink, with the zlib header before a file's first
  // piece and the combined Adler-32 value after its last. Only the thread
  // that hands on calls it, so the running sums need no lock.
  bool Deliver(const Piece& piece, const std::vector<std::uint8_t>& output, std::string& error) {
    if (piece.first) {
      fileAdler_ = 1;
      fileSize_ = 0;
      fileCompressed_ = 0;
      if (!sink_.Write(piece.file, header_.data(), header_.size(), error)) return false;
      fileCompressed_ += header_.size();
    }
    fileAdler_ = static_cast<std::uint32_t>(
        adler32_combine(fileAdler_, piece.adler, static_cast<z_off_t>(piece.length)));
    fileSize_ += piece.length;
    if (!output.empty() && !sink_.Write(piece.file, output.data(), output.size(), error)) return false;
    fileCompressed_ += output.size();
    if (!piece.last) return true;
    const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(fileAdler_ >> 24),
                                     static_cast<std::uint8_t>(fileAdler_ >> 16),
                                     static_cast<std::uint8_t>(fileAdler_ >> 8),
                                     static_cast<std::uint8_t>(fileAdler_)};
    if (!sink_.Write(piece.file, trailer, sizeof trailer, error)) return false;
    fileCompressed_ += sizeof trailer;
    if (progress_) progress_->AddFile();
    return sink_.EndFile(piece.file, fileSize_, fileCompressed_, error);
  }

  const std::vector<const HostFile*>& files_;
  const int level_;
  const std::array<std::uint8_t, 2> header_;
  std::vector<Piece> pieces_;
  const std::uint64_t window_;  // bytes (Cost) from the head on
  DeflateSink& sink_;
  PackProgress* progress_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t head_ = 0;
  std::size_t stopAt_ = 0;  // no piece from here on starts or is handed on
  std::uint64_t ahead_ = 0;  // Cost of the pieces taken and not yet handed on
  bool handingOn_ = false;
  std::string zlibError_;
  std::string stopError_;
  // The file being handed on (Deliver).
  std::uint32_t fileAdler_ = 1;
  std::uint64_t fileSize_ = 0;
  std::uint64_t fileCompressed_ = 0;
};

}  // namespace

unsigned DefaultDeflateThreads() {
  const unsigned cpus = HostUsableProcessors();
  if (cpus != 0) return cpus;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

void (*DeflateBeforeThreadStart)(unsigned helper) = nullptr;

bool DeflateFilesInOrder(const std::vector<const HostFile*>& files, unsigned threads, DeflateSink& sink,
                         PackProgress* progress, std::string& error, int level) {
  if (files.empty()) return true;
  if (threads == 0) threads = DefaultDeflateThreads();
  threads = std::min(threads, DeflateMaxThreads);
  Deflater deflater(files, threads, sink, progress, level);
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, deflater.PieceCount()));
  std::vector<std::thread> helpers;
  helpers.reserve(threads);  // so that adding a started thread cannot fail
  bool started = true;
  for (unsigned i = 1; i < threads && started; ++i) {
    // A thread the system cannot start (std::thread raises) stops the run:
    // those that started end at their next piece and are joined below, so
    // that no joinable thread is left to end the process.
    try {
      if (DeflateBeforeThreadStart) DeflateBeforeThreadStart(i);
      helpers.emplace_back([&deflater] { deflater.Work(); });
    } catch (const std::system_error& e) {
      deflater.Stop("cannot start compression thread " + std::to_string(i + 1) + " of " +
                    std::to_string(threads) + ": " + e.what() + " (fewer threads, -j, may do)");
      started = false;
    } catch (const std::bad_alloc&) {
      deflater.Stop("cannot start compression thread " + std::to_string(i + 1) + " of " +
                    std::to_string(threads) + ": out of memory (fewer threads, -j, may do)");
      started = false;
    }
  }
  if (started) deflater.Work();
  for (std::thread& helper : helpers) helper.join();
  error = deflater.FirstError();
  return error.empty();
}
