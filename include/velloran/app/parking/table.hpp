#pragma once
// Every parked window: the frame it returns to, the display that frame belongs to, what
// was last written to it and when, plus a per-window on-screen policy and the display
// generation that tells which parked windows still await the current display layout.
// Worker thread only; the table never touches files.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>

#include <base/clock.hpp>
#include <base/debug_format.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace velloran::app::parking::table {

using geometry::Rect;
using model::PhysicalWindowId;

// Parked, nothing outstanding.
struct Settled {
  std::uint8_t repark_count = 0;
  bool operator==(const Settled&) const = default;
};

// A park or re-park was applied at `at`.
struct Parked {
  std::uint8_t repark_count = 0;
  base::Instant at;
  bool operator==(const Parked&) const = default;
};

// A restore or a scratchpad summon was written at `at`.
struct Restored {
  std::optional<Rect> summon;  // destination of a pending summon
  base::Instant at;
  bool operator==(const Restored&) const = default;
};

using ParkPhase = std::variant<Settled, Parked, Restored>;

struct ParkRecord {
  std::optional<std::string> display;  // the display whose area held the frame when recorded
  ParkPhase phase;
  Rect frame;  // the recovery frame
  std::uint64_t display_stamp = 0;
  bool operator==(const ParkRecord&) const = default;
};

// The window un-parked itself at `at`.
struct Healed {
  base::Instant at;
  bool operator==(const Healed&) const = default;
};

// The window kept un-parking itself; it is never parked again.
struct Exempt {
  bool operator==(const Exempt&) const = default;
};

using OnScreenPolicy = std::variant<Healed, Exempt>;

// Why a restore of an unowned parked window is not tried again yet.
struct RestoreBackoff {
  base::Instant retry_at;
  std::uint32_t attempts = 0;
  bool operator==(const RestoreBackoff&) const = default;
};

using FrameMap = std::unordered_map<PhysicalWindowId, Rect>;

class ParkTable {
 public:
  // The table of a loaded parked-window file: settled records without display.
  static ParkTable from(const FrameMap& frames);

  // Records the window; an existing record keeps its phase and stamp. The previous record.
  std::optional<ParkRecord> insert(const PhysicalWindowId& window, const Rect& frame,
                                   std::optional<std::string> display);
  // Puts a record back exactly as it was, without the file (rollbacks).
  void put_back(const PhysicalWindowId& window, ParkRecord record);
  std::optional<ParkRecord> remove(const PhysicalWindowId& window);
  std::optional<Rect> get(const PhysicalWindowId& window) const;
  const ParkRecord* record(const PhysicalWindowId& window) const;
  bool contains_key(const PhysicalWindowId& window) const;
  // Every (window, recovery frame) pair.
  std::vector<std::pair<PhysicalWindowId, Rect>> iter() const;
  // What the parked-window file stores.
  FrameMap recovery_frames() const;
  std::size_t size() const { return records.size(); }
  bool empty() const { return records.empty(); }

  // Phases.
  void park_applied(const PhysicalWindowId& window, base::Instant now);
  void repark_applied(const PhysicalWindowId& window, base::Instant now);
  void stayed_parked(const PhysicalWindowId& window, base::Instant now);
  // A park, re-park, restore or summon written less than 2 whole seconds ago.
  bool settling(const PhysicalWindowId& window, base::Instant now) const;
  std::optional<base::Instant> last_write(const PhysicalWindowId& window) const;
  void restore_written(const PhysicalWindowId& window, base::Instant now);
  void summon_written(const PhysicalWindowId& window, const Rect& destination, base::Instant now);
  void move_summon(const PhysicalWindowId& window, const Rect& destination);
  void cancel_summon(const PhysicalWindowId& window);
  std::optional<Rect> summon_destination(const PhysicalWindowId& window) const;
  std::optional<std::uint8_t> repark_count(const PhysicalWindowId& window) const;

  // Display generations.
  bool awaits_display(const PhysicalWindowId& window) const;
  std::vector<PhysicalWindowId> awaiting_display() const;
  void advance_generation();
  // The window was re-parked or judged in place under the current generation.
  void stamp(const PhysicalWindowId& window);

  // On-screen policies.
  bool is_exempt(const PhysicalWindowId& window) const;
  std::vector<PhysicalWindowId> exempt_windows() const;
  // A parked window reappeared on screen; true when it is now exempt from parking.
  bool note_heal(const PhysicalWindowId& window, base::Instant now);
  void forget_heals(const PhysicalWindowId& window);

  // Restore back-off of windows that no workspace owns.
  bool restore_due(const PhysicalWindowId& window, base::Instant now) const;
  // 2 s after the first failure, doubling to 32 s.
  void restore_failed(const PhysicalWindowId& window, base::Instant now);
  void restore_succeeded(const PhysicalWindowId& window);
  const RestoreBackoff* restore_backoff(const PhysicalWindowId& window) const;

  bool operator==(const ParkTable&) const = default;

  std::unordered_map<PhysicalWindowId, ParkRecord> records;
  std::unordered_map<PhysicalWindowId, OnScreenPolicy> policies;
  std::uint64_t display_generation = 0;  // display changes seen
  std::unordered_map<PhysicalWindowId, RestoreBackoff> restore_retries;
};

// Whole seconds from `earlier` to `later`, zero when `later` is not after it.
std::int64_t whole_seconds_between(base::Instant earlier, base::Instant later);

}  // namespace velloran::app::parking::table

namespace velloran::app::parking {
using table::ParkRecord;
using table::ParkTable;

// How a park adjusts the recovery frame it records.
struct KeepFrame {
  bool operator==(const KeepFrame&) const = default;
};
// A recovery frame on `from` moves to the same place on `to`.
struct TranslateFrame {
  geometry::Rect from;
  geometry::Rect to;
  bool operator==(const TranslateFrame&) const = default;
};
// The recovery frame moves to this origin, keeping its size.
struct PlaceFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PlaceFrame&) const = default;
};
using RecoveryMove = std::variant<KeepFrame, TranslateFrame, PlaceFrame>;

// The display rectangle that shows the frame: the first holding its centre, else the one
// it overlaps most (the later on equal areas).
std::optional<geometry::Rect> display_for_frame(const geometry::Rect& frame, std::span<const geometry::Rect> displays);
// The overlap that makes a frame show on a display: 2 points across, 1 down.
bool overlaps_display(const geometry::Rect& frame, const geometry::Rect& display);
}  // namespace velloran::app::parking

template <>
struct fmt::formatter<velloran::app::parking::table::ParkPhase> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::parking::table::ParkPhase& v,
                                       fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<velloran::app::parking::table::ParkRecord> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::parking::table::ParkRecord& v,
                                       fmt::format_context& ctx) const;
};
