#pragma once
// What the runtime remembers between arrangement checks. Nothing of it is saved: the
// first check after every start writes a full snapshot.
#include <velloran/journal/halvorn_tracker.hpp>
#include <velloran/journal/record.hpp>

#include <base/clock.hpp>

#include <chrono>
#include <optional>

namespace velloran::app::journal {

// At most one check per whole second, and a full snapshot every half hour.
inline constexpr auto CHECK_INTERVAL = std::chrono::seconds(1);
inline constexpr auto SNAPSHOT_INTERVAL = std::chrono::seconds(1800);
// A tile this many points off its expected frame on any side is misplaced.
inline constexpr std::int32_t MISPLACED_POINTS = 17;
inline constexpr std::int32_t OVERLAP_POINTS = 3;

struct JournalState {
  std::optional<velloran::journal::Arrangement> arrangement;  // last written
  std::optional<base::Instant> last_snapshot;
  std::optional<base::Instant> last_check;
  velloran::journal::HalvornTracker halvorn_tracker;
};

}  // namespace velloran::app::journal
