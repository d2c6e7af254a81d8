#include "launcher/give_way.h"

std::size_t ChooseRunWindow(std::uint32_t ownLevel, const OtherRunWindow* windows, std::size_t count) {
  if (ownLevel == IntegrityUnknown) return count;
  for (std::size_t i = 0; i < count; ++i) {
    const OtherRunWindow& window = windows[i];
    if (window.processLevel == IntegrityUnknown || window.processLevel < ownLevel) continue;
    if (window.answered) return i;
  }
  return count;
}
