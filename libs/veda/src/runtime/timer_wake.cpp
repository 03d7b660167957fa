#include <veda/runtime/motion/timer_wake.hpp>

#include <zevo_zovi/live.hpp>

#include <algorithm>
#include <compare>

namespace veda::runtime::motion::timer_wake {

FrameState::FrameState() { live.wake = zevo_zovi::live::Wake::make(nullptr); }
FrameState::FrameState(FrameState&&) noexcept = default;
FrameState& FrameState::operator=(FrameState&&) noexcept = default;
FrameState::~FrameState() = default;

void FrameState::add_wake(double at) {
  // A total order, so a NaN deadline has one place and is never duplicated.
  auto less = [](double a, double b) { return std::strong_order(a, b) < 0; };
  auto it = std::lower_bound(wakes.begin(), wakes.end(), at, less);
  if (it != wakes.end() && std::strong_order(*it, at) == 0) return;
  wakes.insert(it, at);
}

void FrameState::drop_wakes_until(double now) {
  auto it = wakes.begin();
  while (it != wakes.end() && *it <= now) ++it;
  wakes.erase(wakes.begin(), it);
}

}  // namespace veda::runtime::motion::timer_wake
