// The zlib decompression layer: RvInflater holds one zlib stream (RFC 1950:
// header, deflate data, Adler-32 trailer; zlib's default memory functions),
// an input buffer and a state, and decompresses from any RvInputStream into
// memory. RvInflateCopier pumps a whole zlib stream from an input stream into
// an output stream; RvInflateInputStream delivers the decompressed bytes of a
// source stream to its reader.
//
// Every failure of this layer is an RvStreamException thrown by value whose
// text is "Zlib-Fehler" (codes -5, -9, -10, -11; see rv_stream.h). Damaged or
// truncated data raise nothing: decompression stops where it cannot go on and
// the output ends there. ReachedStreamEnd tells afterwards whether it stopped
// at the clean end of the zlib stream.
//
// States and what each allows (anything else raises -11):
//   StateClosed (0)  no decompression running          Begin
//   StateOpen   (2)  running; more output may come     Read, End
//   StateEnded  (3)  stopped: the stream ended, or     Read (returns 0), End
//                    zlib reported anything but Z_OK
// Closed -> Begin -> Open -> (Read until zlib stops) -> Ended -> End -> Closed;
// End is allowed straight from Open, which gives up the rest of the stream.
//
// Memory is fixed whatever the amount of data: the input buffer, the
// copier's output buffer (both allocated once, at construction) and zlib's
// state with its 32 KiB window.
#ifndef VARDECK_STREAM_RV_INFLATE_H
#define VARDECK_STREAM_RV_INFLATE_H

#include <zlib.h>

#include <cstdint>

#include "stream/rv_stream.h"

class RvInflater {
 public:
  enum State : std::int32_t { StateClosed = 0, StateOpen = 2, StateEnded = 3 };

  // An inflater in StateClosed whose input buffer holds inBufferSize bytes;
  // raises -10 when the buffer cannot be allocated.
  explicit RvInflater(std::uint32_t inBufferSize);
  // Releases the input buffer, and zlib's state too when a decompression was
  // begun but not ended (for example when an exception left Copy).
  virtual ~RvInflater();

  // Starts a decompression (StateOpen). Raises -11 when not in StateClosed,
  // -5 when zlib's initialisation fails (the state is then unchanged).
  void Begin();
  // Decompresses into buffer until size bytes are there or zlib stops, and
  // returns the number placed there. Input is fetched from source in pieces
  // of the input buffer's size, only when zlib has used up the previous one.
  // When zlib reports anything but Z_OK (the end of the stream, damaged or
  // truncated data) the state becomes StateEnded; the bytes produced up to
  // that point are still returned. In StateEnded, and for size 0, returns 0
  // without touching source or zlib. Raises -11 in StateClosed and passes on
  // whatever source.Read raises (the state then stays StateOpen).
  std::uint32_t Read(void* buffer, std::uint32_t size, RvInputStream& source);
  // Ends the decompression and releases zlib's state (StateClosed; Begin
  // may follow). source is not used. Raises -11 in StateClosed, -9 when
  // zlib's clean-up fails (the state is then unchanged).
  void End(RvInputStream& source);
  // From now on End keeps zlib's state and window, and the next Begin resets
  // them (inflateReset) instead of making them anew: an inflater used for
  // many streams allocates them once. The destructor releases them.
  void KeepStateBetweenStreams() { keepState = true; }

  State GetState() const { return state; }
  // True when the last decompression stopped because zlib reported the end
  // of its stream (Z_STREAM_END: the trailer's Adler-32 matched); false while
  // it runs, after damaged or truncated data, and after an early End. The
  // answer stays through End until the next Begin.
  bool ReachedStreamEnd() const { return lastResult == Z_STREAM_END; }
  // The number of compressed bytes that zlib has used in the last
  // decompression: after a clean end, the length of the zlib stream itself.
  // Input fetched into the buffer but not used (bytes after the stream's end)
  // is not counted. Stays through End until the next Begin.
  std::uint32_t GetConsumedInput() const { return static_cast<std::uint32_t>(zstream.total_in); }

 private:
  RvInflater(const RvInflater&) = delete;
  RvInflater& operator=(const RvInflater&) = delete;

  z_stream zstream;
  std::uint8_t* inBuffer;
  std::uint32_t inBufferSize;
  State state;
  int lastResult;  // zlib's result that stopped the last decompression
  bool keepState = false;
  bool stateKept = false;  // StateClosed with zlib's state still made
};

class RvInflateCopier : public RvInflater, public RvStreamCopier {
 public:
  // The classic piece sizes: 113 bytes of input fetched at a time, at most
  // 100 bytes of output per Write.
  static constexpr std::uint32_t DefaultInBufferSize = 113;
  static constexpr std::uint32_t DefaultPieceSize = 100;

  // A copier that fetches input in pieces of inBufferSize bytes and writes
  // output in pieces of at most pieceSize bytes. Both buffers are allocated
  // here, once, and kept for every Copy. Raises -10 when a buffer cannot be
  // allocated or a size is 0 (a buffer that holds nothing moves nothing).
  explicit RvInflateCopier(std::uint32_t inBufferSize = DefaultInBufferSize,
                           std::uint32_t pieceSize = DefaultPieceSize);
  ~RvInflateCopier() override;
  // Begin, then Read pieces of at most the piece size (fewer when less of
  // count is left), each written to output at once with one Write, until
  // count bytes are delivered or the zlib stream stops; then End. Every
  // piece but the last of a stream fills the output buffer. Count 0 means
  // no limit. Returns the number of bytes written to output. Raises -11
  // unless the copier is in StateClosed. An exception from output.Write or
  // input.Read passes through unchanged and leaves the copier in StateOpen
  // (End, or destruction, cleans up). Both streams are borrowed.
  std::uint32_t Copy(RvOutputStream& output, RvInputStream& input,
                     std::uint32_t count) override;
  // Returns 0 and touches neither stream.
  std::uint32_t AltCopy(RvOutputStream& output, RvInputStream& input,
                        std::uint32_t count) override;

  std::uint32_t GetPieceSize() const { return pieceSize; }

 private:
  std::uint8_t* piece;  // the output buffer, pieceSize bytes
  std::uint32_t pieceSize;
};

class RvInflateInputStream : public RvInflater, public RvInputStream {
 public:
  // A 100-byte input buffer, and Begin at once (raises -10, -5). Borrows
  // source, which must outlive this object.
  explicit RvInflateInputStream(RvInputStream& source);
  // Ends the decompression; a failing End is swallowed (no exception leaves
  // the destructor).
  ~RvInflateInputStream() override;
  // RvInflater::Read(buffer, size, source): the decompressed bytes in
  // order, 0 once the zlib stream has stopped.
  std::uint32_t Read(void* buffer, std::uint32_t size) override;

 private:
  RvInputStream& source;
};

#endif
