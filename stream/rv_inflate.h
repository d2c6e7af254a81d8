// The zlib decompression layer: RvInflater holds one zlib stream, an input
// buffer and a state; RvInflateCopier pumps a whole zlib stream from an input
// stream into an output stream; RvInflateInputStream delivers the
// decompressed bytes of a source stream to its reader.
//
// Every failure of this layer is an RvStreamException thrown by value whose
// text is "Zlib-Fehler" (codes -5, -9, -10, -11; see rv_stream.h). Damaged or
// truncated data raise nothing: decompression stops where it cannot go on.
// ReachedStreamEnd tells afterwards whether it stopped at the clean end of
// the zlib stream.
#ifndef VARDECK_STREAM_RV_INFLATE_H
#define VARDECK_STREAM_RV_INFLATE_H

#include <zlib.h>

#include <cstdint>

#include "stream/rv_stream.h"

class RvInflater {
 public:
  enum State : std::int32_t { StateClosed = 0, StateOpen = 2, StateEnded = 3 };

  explicit RvInflater(std::uint32_t inBufferSize);  // raises -10
  // Releases the input buffer, and zlib's state too when a decompression was
  // begun but not ended (for example when an exception left Copy).
  virtual ~RvInflater();

  void Begin();                                      // raises -11, -5
  // Decompressed bytes placed in buffer; raises -11 before Begin and passes
  // on whatever source.Read raises.
  std::uint32_t Read(void* buffer, std::uint32_t size, RvInputStream& source);
  void End(RvInputStream& source);                   // raises -11, -9

  State GetState() const { return state; }
  // True when the last decompression stopped because zlib reported the end
  // of its stream (Z_STREAM_END: the trailer's Adler-32 matched); false while
  // it runs, after damaged or truncated data, and after an early End.
  bool ReachedStreamEnd() const { return lastResult == Z_STREAM_END; }

 private:
  RvInflater(const RvInflater&) = delete;
  RvInflater& operator=(const RvInflater&) = delete;

  z_stream zstream;
  std::uint8_t* inBuffer;
  std::uint32_t inBufferSize;
  State state;
  int lastResult;
};

class RvInflateCopier : public RvInflater, public RvStreamCopier {
 public:
  RvInflateCopier();  // input buffer of 113 bytes
  ~RvInflateCopier() override;
  std::uint32_t Copy(RvOutputStream& output, RvInputStream& input,
                     std::uint32_t count) override;
  std::uint32_t AltCopy(RvOutputStream& output, RvInputStream& input,
                        std::uint32_t count) override;  // returns 0
};

class RvInflateInputStream : public RvInflater, public RvInputStream {
 public:
  explicit RvInflateInputStream(RvInputStream& source);  // 100-byte buffer, Begin
  // Ends the decompression; a failing End is swallowed (no exception leaves
  // the destructor).
  ~RvInflateInputStream() override;
  std::uint32_t Read(void* buffer, std::uint32_t size) override;

 private:
  RvInputStream& source;
};

#endif
