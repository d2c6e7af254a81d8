// Parallel compression in order; see parallel_deflate.h.
//
// Shared state, under one mutex: the next file to start, the file whose
// output goes to the sink now ("the head"), and for every file a slot with
// its kept output. Only the thread that works on the head file, or that
// has just finished it and moves the head on over files that are done,
// calls the sink, so its calls never overlap and come in order.
#include "vdarc/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "vdarc/pack_progress.h"
#include "vdarc/vdarc_host.h"

namespace {

enum class SlotState { Waiting, Running, Kept, Written };

struct Slot {
  SlotState state = SlotState::Waiting;
  std::vector<std::vector<std::uint8_t>> pieces;  // output kept until its turn
  std::size_t kept = 0;                            // bytes in pieces
  std::uint64_t size = 0;
  std::uint64_t compressedSize = 0;
  std::string error;  // set when the file failed
};

class Deflater {
 public:
  Deflater(const std::vector<std::string>& paths, unsigned threads, std::uint64_t maxFileSize,
           const char* tooLarge, DeflateSink& sink, PackProgress* progress)
      : paths_(paths),
        slots_(paths.size()),
        stopAt_(paths.size()),
        perFileLimit_(std::max<std::size_t>(BufferedOutputLimit / threads, OutputPieceSize)),
        maxFileSize_(maxFileSize),
        tooLarge_(tooLarge),
        sink_(sink),
        progress_(progress) {}

  int level = Z_DEFAULT_COMPRESSION;  // zlib's, for every file

  // One thread's work: files, one after the other, until none are left.
  void Work() {
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK) {
      Fail(0, "zlib could not start (out of memory?)");
      return;
    }
    std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[InputPieceSize]);
    std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[OutputPieceSize]);
    for (;;) {
      std::size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return next_ >= stopAt_ || kept_ < BufferedOutputLimit; });
        if (next_ >= stopAt_) break;
        index = next_++;
        slots_[index].state = SlotState::Running;
      }
      deflateReset(&stream);
      Compress(index, stream, input.get(), output.get());
    }
    deflateEnd(&stream);
  }

  // The error of the first file in order that failed, or empty.
  std::string FirstError() const {
    for (const Slot& slot : slots_) {
      if (!slot.error.empty()) return slot.error;
    }
    return std::string();
  }

 private:
  // Per file, whether this thread writes its output to the sink already.
  struct Turn {
    std::size_t index;
    bool direct = false;
  };

  void Compress(std::size_t index, z_stream& stream, std::uint8_t* input, std::uint8_t* output) {
    const std::string& path = paths_[index];
    std::string error;
    HostInputFile file;
    if (!file.Open(path, error)) return Fail(index, error);
    Turn turn{index};
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    for (bool end = false; !end;) {
      if (Stopped(index)) return;
      std::size_t got = 0;
      if (!file.Read(input, InputPieceSize, got, error)) return Fail(index, error);
      end = got < InputPieceSize;
      size += got;
      if (size > maxFileSize_) return Fail(index, "'" + path + "': " + tooLarge_);
      if (progress_) progress_->AddBytes(got);
      stream.next_in = input;
      stream.avail_in = static_cast<uInt>(got);
      const int flush = end ? Z_FINISH : Z_NO_FLUSH;
      int result;
      do {
        stream.next_out = output;
        stream.avail_out = static_cast<uInt>(OutputPieceSize);
        result = deflate(&stream, flush);
        if (result == Z_STREAM_ERROR) return Fail(index, "'" + path + "': zlib could not compress it");
        const std::size_t produced = OutputPieceSize - stream.avail_out;
        compressedSize += produced;
        if (produced > 0 && !Emit(turn, output, produced)) return;
      } while (stream.avail_out == 0 || (end && result != Z_STREAM_END));
    }
    Finish(turn, size, compressedSize);
  }

  bool Stopped(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return index > stopAt_;
  }

  // Takes the kept output of the head file out of its slot and writes it;
  // called by the thread whose turn it is, without the lock.
  bool WriteKept(std::size_t index, std::vector<std::vector<std::uint8_t>>& pieces) {
    std::string error;
    for (const std::vector<std::uint8_t>& piece : pieces) {
      if (!sink_.Write(index, piece.data(), piece.size(), error)) {
        Fail(index, error);
        return false;
      }
    }
    pieces.clear();
    return true;
  }

  // Takes the slot's kept pieces (under the lock).
  std::vector<std::vector<std::uint8_t>> TakeKept(Slot& slot) {
    kept_ -= slot.kept;
    slot.kept = 0;
    std::vector<std::vector<std::uint8_t>> pieces;
    pieces.swap(slot.pieces);
    changed_.notify_all();
    return pieces;
  }

  // Hands on a piece of output: straight to the sink on the file's turn,
  // into its slot before; when the slot or all slots together keep too
  // much, waits for the turn.
  bool Emit(Turn& turn, const std::uint8_t* bytes, std::size_t size) {
    std::string error;
    if (!turn.direct) {
      std::vector<std::vector<std::uint8_t>> pieces;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        Slot& slot = slots_[turn.index];
        if (head_ != turn.index) {
          slot.pieces.emplace_back(bytes, bytes + size);
          slot.kept += size;
          kept_ += size;
          if (slot.kept < perFileLimit_ && kept_ < BufferedOutputLimit) return true;
          changed_.wait(lock, [&] { return head_ == turn.index || turn.index > stopAt_; });
          if (turn.index > stopAt_) return false;
          pieces = TakeKept(slot);
          turn.direct = true;
          lock.unlock();
          return WriteKept(turn.index, pieces);
        }
        pieces = TakeKept(slot);
        turn.direct = true;
      }
      if (!WriteKept(turn.index, pieces)) return false;
    }
    if (!sink_.Write(turn.index, bytes, size, error)) {
      Fail(turn.index, error);
      return false;
    }
    return true;
  }

  // The file is compressed: on its turn, ends it and moves the head on
  // over the files after it that are done; before, leaves it to the thread
  // whose turn it is.
  void Finish(Turn& turn, std::uint64_t size, std::uint64_t compressedSize) {
    if (progress_) progress_->AddFile();
    std::size_t index = turn.index;
    std::vector<std::vector<std::uint8_t>> pieces;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Slot& slot = slots_[index];
      slot.size = size;
      slot.compressedSize = compressedSize;
      if (!turn.direct) {
        if (head_ != index) {
          slot.state = SlotState::Kept;
          return;
        }
        pieces = TakeKept(slot);
      }
      slot.state = SlotState::Written;
    }
    std::string error;
    for (;;) {
      if (!WriteKept(index, pieces)) return;
      if (!sink_.EndFile(index, slots_[index].size, slots_[index].compressedSize, error)) {
        return Fail(index, error);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      head_ = index + 1;
      changed_.notify_all();
      if (head_ >= slots_.size() || slots_[head_].state != SlotState::Kept) return;
      index = head_;
      pieces = TakeKept(slots_[index]);
      slots_[index].state = SlotState::Written;
    }
  }

  void Fail(std::size_t index, const std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_[index].error.empty()) slots_[index].error = error;
    stopAt_ = std::min(stopAt_, index);
    changed_.notify_all();
  }

  const std::vector<std::string>& paths_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t head_ = 0;
  std::size_t stopAt_;      // no file from here on starts; those after it stop
  std::size_t kept_ = 0;    // bytes kept in all slots
  const std::size_t perFileLimit_;
  const std::uint64_t maxFileSize_;
  const std::string tooLarge_;
  DeflateSink& sink_;
  PackProgress* progress_;
};

}  // namespace

unsigned DefaultDeflateThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

bool DeflateFilesInOrder(const std::vector<std::string>& paths, unsigned threads, std::uint64_t maxFileSize,
                         const char* tooLarge, DeflateSink& sink, PackProgress* progress,
                         std::string& error, int level) {
  if (paths.empty()) return true;
  if (threads == 0) threads = DefaultDeflateThreads();
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, paths.size()));
  Deflater deflater(paths, threads, maxFileSize, tooLarge, sink, progress);
  deflater.level = level;
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([&deflater] { deflater.Work(); });
  deflater.Work();
  for (std::thread& helper : helpers) helper.join();
  error = deflater.FirstError();
  return error.empty();
}
