#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

namespace base {

using Duration = std::chrono::nanoseconds;

// A point on a monotonic timeline. Differences saturate at zero, so an instant taken
// "before" another never yields a negative wait.
struct Instant {
  std::int64_t nanos = 0;

  constexpr auto operator<=>(const Instant&) const = default;
  constexpr Duration saturating_since(Instant earlier) const {
    if (nanos <= earlier.nanos) return Duration(0);
    // The span can exceed the signed range; count it unsigned and cap it.
    std::uint64_t span = static_cast<std::uint64_t>(nanos) - static_cast<std::uint64_t>(earlier.nanos);
    constexpr std::uint64_t MAX = static_cast<std::uint64_t>(INT64_MAX);
    return Duration(static_cast<std::int64_t>(span > MAX ? MAX : span));
  }
  constexpr Instant operator+(Duration d) const { return Instant{nanos + d.count()}; }
  constexpr Instant operator-(Duration d) const { return Instant{nanos - d.count()}; }
};

// Monotonic and wall time plus sleeping: every module that waits, times out or stamps
// takes one, so tests can run on virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Wall time in milliseconds since 1970-01-01 UTC.
  virtual std::uint64_t unix_millis() const = 0;
  virtual void sleep_for(Duration d) = 0;
};

// The process's real clock.
class RealClock final : public Clock {
 public:
  Instant now() const override;
  std::uint64_t unix_millis() const override;
  void sleep_for(Duration d) override;
};

// The shared real clock.
Clock& real_clock();

// Virtual time for tests: sleeping advances it, nothing waits for real.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(Instant start = Instant{1'000'000'000}, std::uint64_t unix_millis = 1'700'000'000'000)
      : now_(start), wall_millis_(unix_millis) {}

  Instant now() const override;
  std::uint64_t unix_millis() const override;
  void sleep_for(Duration d) override { advance(d); }
  // Moves both timelines forward.
  void advance(Duration d);
  // Sets the wall clock alone (wall time may jump; monotonic time never does).
  void set_unix_millis(std::uint64_t millis);

 private:
  mutable std::mutex mutex_;
  Instant now_;
  std::uint64_t wall_millis_;
  std::int64_t wall_remainder_nanos_ = 0;
};

}  // namespace base
