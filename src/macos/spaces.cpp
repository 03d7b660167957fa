#include <velloran/macos/spaces.hpp>

#include <platform/main_loop.hpp>

#include <algorithm>
#include <limits>
#include <mutex>

namespace velloran::macos::spaces {

std::atomic<std::uint64_t> CHANGED_AT{0};
std::atomic<std::uint64_t> GESTURE_AT{0};
std::atomic<bool> PENDING{false};

base::Instant epoch(const base::Clock& clock) {
  static std::once_flag once;
  static base::Instant fixed;
  std::call_once(once, [&] { fixed = clock.now(); });
  return fixed;
}

std::uint64_t stamp_between(base::Instant epoch, base::Instant now) {
  if (now <= epoch) return 1;
  // Unsigned, so that even the widest span neither overflows nor wraps.
  std::uint64_t elapsed = static_cast<std::uint64_t>(now.nanos) - static_cast<std::uint64_t>(epoch.nanos);
  if (elapsed == std::numeric_limits<std::uint64_t>::max()) return elapsed;
  return elapsed + 1;
}

std::optional<base::Instant> instant_of(std::uint64_t stamp, base::Instant epoch) {
  if (stamp == 0) return std::nullopt;
  std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                       static_cast<std::uint64_t>(epoch.nanos);
  std::uint64_t nanos = std::min(stamp - 1, room);
  return base::Instant{static_cast<std::int64_t>(static_cast<std::uint64_t>(epoch.nanos) + nanos)};
}

void record_space_change(const base::Clock& clock) {
  CHANGED_AT.store(stamp_between(epoch(clock), clock.now()));
  PENDING.store(true);
  platform::main_loop::wake();
}

void record_gesture(const base::Clock& clock) {
  GESTURE_AT.store(stamp_between(epoch(clock), clock.now()));
  PENDING.store(true);
  platform::main_loop::wake();
}

}  // namespace velloran::macos::spaces
