/*
 * Reads the steady clock in milliseconds, keeping the low 32 bits.
 */
#include <chrono>

#include "platform/clock.h"

std::uint32_t MillisecondCounter() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
