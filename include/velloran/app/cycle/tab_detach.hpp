#pragma once
// A native tab being torn into a window of its own: the press is done, the window the
// application makes for it is awaited, claimed for the target workspace and settled.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <base/clock.hpp>
#include <base/debug_format.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_set>

namespace velloran::app::cycle::tabs {

// How long after the press a new window may still be claimed.
inline constexpr base::Duration CLAIM_WINDOW = std::chrono::milliseconds(800);
// How soon a cycle runs again while a window is awaited.
inline constexpr base::Duration PENDING_RERUN = std::chrono::milliseconds(15);
// Frames this close count as the same place.
inline constexpr std::int32_t SAME_PLACE_POINTS = 8;

enum class DetachPhase : std::uint8_t { Pending, Claimed };

// Who gets the keyboard focus after a claim the user does not follow.
enum class Refocus : std::uint8_t {
  Stays,   // the window that keeps the source's place
  Window,  // `refocus_window`
  None,
};

struct PendingDetach {
  DetachPhase phase = DetachPhase::Pending;
  model::PhysicalWindowId claimed;  // Claimed only
  model::PhysicalWindowId stays;    // Claimed only
  Refocus refocus = Refocus::None;
  model::PhysicalWindowId refocus_window;
  base::Instant deadline;
  model::AppInstanceId app;
  model::PhysicalWindowId source;
  // On-screen windows just before the press; none when that read failed.
  std::optional<std::unordered_set<std::uint32_t>> known_windows;
  std::optional<geometry::Rect> source_frame;
  bool follow = false;
  workspace::WorkspaceId workspace;

  bool operator==(const PendingDetach&) const = default;
};

// The last settled claim, for commands that run right after it.
struct RecentDetach {
  model::PhysicalWindowId claimed;
  model::PhysicalWindowId stays;
  base::Instant at;

  // Still usable: less than CLAIM_WINDOW old.
  bool fresh_at(base::Instant now) const { return now.saturating_since(at) < CLAIM_WINDOW; }
  bool operator==(const RecentDetach&) const = default;
};

// The focus the command found before it pressed, handed back when no tab came loose.
struct KeyedFocus {
  std::optional<model::PhysicalWindowId> window;
  bool tracker_flag = false;
  bool operator==(const KeyedFocus&) const = default;
};

// The window a claim sends to its workspace.
struct DetachClaim {
  model::PhysicalWindowId window;
  workspace::WorkspaceId workspace;
  bool operator==(const DetachClaim&) const = default;
};

}  // namespace velloran::app::cycle::tabs
