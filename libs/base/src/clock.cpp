#include <base/clock.hpp>

#include <thread>

namespace base {

Instant RealClock::now() const {
  return Instant{std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch()).count()};
}

std::uint64_t RealClock::unix_millis() const {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

void RealClock::sleep_for(Duration d) {
  if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

Clock& real_clock() {
  // Never destroyed: detached threads may still read it while the process exits.
  static auto* clock = new RealClock;
  return *clock;
}

Instant VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::uint64_t VirtualClock::unix_millis() const {
  std::lock_guard lock(mutex_);
  return wall_millis_;
}

void VirtualClock::advance(Duration d) {
  if (d <= Duration::zero()) return;
  std::lock_guard lock(mutex_);
  now_ = now_ + d;
  wall_remainder_nanos_ += d.count();
  wall_millis_ += static_cast<std::uint64_t>(wall_remainder_nanos_ / 1'000'000);
  wall_remainder_nanos_ %= 1'000'000;
}

void VirtualClock::set_unix_millis(std::uint64_t millis) {
  std::lock_guard lock(mutex_);
  wall_millis_ = millis;
  wall_remainder_nanos_ = 0;
}

}  // namespace base
