#pragma once
// Samples another thread of this process: its CPU time, whether it waits, and the return
// addresses of its frame-pointer chain, read while it is interrupted.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace platform::thread_sampler {

inline constexpr std::size_t MAX_FRAMES = 32;

// One sample, filled inside the interrupted thread: no allocation, no lock.
struct Raw {
  std::array<std::uint64_t, MAX_FRAMES> addresses{};
  std::uint32_t count = 0;
  std::uint64_t cpu_us = 0;      // user plus system
  std::uint64_t generation = 0;  // image unloads seen when the sample began
  bool waiting = false;          // not running when the sample began
};

// Called inside the interrupted thread with its sample; must not allocate or lock.
using Capture = void (*)(const Raw& raw, void* context);

// The thread to sample: its kernel id, stack bounds and CPU clock.
struct Target {
  std::int32_t tid = 0;
  std::uint64_t stack_low = 0;
  std::uint64_t stack_high = 0;
  std::int64_t cpu_clock = 0;  // a clockid_t

  // The calling thread; none when its stack bounds cannot be read.
  static std::optional<Target> current();

  // Interrupts the target and, unless `seq` or `start` changed from the expected values by
  // then (its frame ended), calls `capture` there; true when a sample was captured within
  // the time-out.
  bool sample(const std::atomic<std::uint64_t>& seq, std::uint64_t expected_seq,
              const std::atomic<std::uint64_t>& start, std::uint64_t expected_start, Capture capture, void* context,
              std::uint32_t timeout_ms = 50) const;
};

// Images unloaded from the process so far (dlclose); names taken before a change are stale.
std::uint64_t unloads();

}  // namespace platform::thread_sampler
