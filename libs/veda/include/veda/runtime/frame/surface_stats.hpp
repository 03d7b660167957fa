#pragma once
// Per-surface statistics: redraws, presents, skipped frames and failed acquires counted, turned
// into per-second rates once a second, published for tooling, and a report of a surface that
// spins.
#include <base/clock.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace veda::frame::surface_stats {

struct Pacing {
  enum class Tag : std::uint32_t { Idle = 0, DisplayLink = 1, Unpaced = 2, Vsync = 3, DisplayLinkFailed = 4 };
  Tag tag = Tag::Idle;
  std::int32_t code = 0;  // DisplayLinkFailed only
  bool operator==(const Pacing&) const = default;
};
// "idle", "display link", "unpaced", "vsync", "display link failed ({})".
std::string to_string(const Pacing& pacing);

// The counters, in their order.
enum Counter : std::size_t { REDRAWS, UNPACED, PRESENTS, SKIPPED, OCCLUDED, TIMEOUT, OUTDATED, LOOP_TURNS, WAKES };
inline constexpr std::size_t COUNTERS = 9;
using Counts = std::array<std::uint64_t, COUNTERS>;

struct SurfaceStats {
  std::string label;
  Pacing pacing;
  std::optional<base::Instant> window_end;
  Counts totals{};
  Counts rates{};
};

struct SharedStats {
  mutable std::mutex mutex;
  SurfaceStats stats;
};

// A copy; the rates read 0 when the last full window ended more than 2 s before `now`.
SurfaceStats read(const SharedStats& shared, base::Instant now);

class SurfaceMeter {
 public:
  SurfaceMeter(std::string label, std::shared_ptr<SharedStats> shared, base::Instant now);

  void set_pacing(Pacing pacing);
  // Publishes the totals; at a window boundary the rates, and once per meter the spin report
  // (also printed), which it answers.
  std::optional<std::string> tick(base::Instant now);
  std::optional<std::string> redraw(bool paced, base::Instant now);
  std::optional<std::string> skipped(base::Instant now);
  void count(Counter counter) { ++counts_[counter]; }
  void saw_event() { event_seen_ = true; }

  std::uint32_t spin_state() const { return spin_state_; }
  const Counts& counts() const { return counts_; }
  const std::shared_ptr<SharedStats>& shared() const { return shared_; }
  // The statistics line of the last full window.
  const std::string& last_line() const { return line_; }

 private:
  std::uint32_t spin_state_ = 0;
  std::uint32_t spin_count_ = 0;
  Pacing pacing_;
  base::Instant window_start_;
  std::shared_ptr<SharedStats> shared_;
  Counts counts_{};
  Counts snapshot_{};
  bool event_seen_ = false;
  std::string line_;
};

}  // namespace veda::frame::surface_stats
