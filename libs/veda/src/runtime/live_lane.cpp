#include <veda/runtime/motion/live_latch.hpp>

#include <zevo_zovi/live.hpp>

namespace veda::runtime::motion::live_latch {

bool LiveLane::pending() const {
  const auto fired = [&] { return wake && (wake->flags.load(std::memory_order_acquire) & 1) != 0; };
  switch (state) {
    case HIDDEN:
      return false;
    case IDLE:
      return fired();
    case BUSY:
      return true;
    default:
      return held != 0 || fired();
  }
}

}  // namespace veda::runtime::motion::live_latch
