/*
 * Serves reads by copying from a cursor into a borrowed block and counting down what remains; at 0
 * each further read returns 0.
 */
#include "stream/rv_memory_input_stream.h"

#include <cstring>

RvMemoryInputStream::RvMemoryInputStream(const void* data, std::uint32_t size)
    : cursor(static_cast<const std::uint8_t*>(data)), remaining(size) {}

std::uint32_t RvMemoryInputStream::Read(void* buffer, std::uint32_t size) {
  const std::uint32_t count = size > remaining ? remaining : size;
  if (count != 0) {
    std::memcpy(buffer, cursor, count);
    cursor += count;
    remaining -= count;
  }
  return count;
}
