// RvMemoryInputStream: hands out the bytes of a memory block once, from the
// first to the last. It borrows the block, which must stay readable while the
// stream is used. Read never raises.
#ifndef VARDECK_STREAM_RV_MEMORY_INPUT_STREAM_H
#define VARDECK_STREAM_RV_MEMORY_INPUT_STREAM_H

#include <cstdint>

#include "stream/rv_stream.h"

class RvMemoryInputStream : public RvInputStream {
 public:
  RvMemoryInputStream(const void* data, std::uint32_t size);
  std::uint32_t Read(void* buffer, std::uint32_t size) override;

 private:
  const std::uint8_t* cursor;
  std::uint32_t remaining;
};

#endif
