#pragma once
// The worker's window-memory state: the remembered windows, the recalls open for
// relaunched applications, and what this run learnt about applications and windows.
#include <velloran/geometry.hpp>
#include <velloran/journal/record.hpp>
#include <velloran/model.hpp>
#include <velloran/observation.hpp>
#include <velloran/window_memory/memory.hpp>
#include <velloran/workspace/id.hpp>

#include <base/clock.hpp>
#include <base/debug_format.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velloran::app::memory {

using velloran::journal::PlacementSource;
using window_memory::RememberedWindow;

// A bundle identifier that may be recorded and recalled.
inline bool is_known_bundle(std::string_view bundle_id) { return !bundle_id.empty() && bundle_id != "unknown"; }

inline constexpr std::size_t IDENTITY_DOCUMENT_CHARS = 1024;
inline constexpr std::size_t RECORDED_TITLE_CHARS = 512;
inline constexpr std::size_t RECORDED_WINDOWS = 32;
inline constexpr std::int64_t RECORD_AFTER_SECONDS = 10;
inline constexpr std::int64_t RECALL_OPEN_SECONDS = 60;
inline constexpr std::int64_t LAUNCH_AFTER_LOAD_SECONDS = 60;
inline constexpr std::int64_t RELAUNCH_SECONDS = 30;
inline constexpr std::int64_t PLACEMENT_KEEP_SECONDS = 120;

// Where a window was recently placed, and by whom.
struct Placement {
  base::Instant at;
  PlacementSource source = PlacementSource::Active;
  workspace::WorkspaceId workspace;
  bool operator==(const Placement&) const = default;
};

// The last observed identity of a window.
struct WindowIdentity {
  observation::SharedText document;  // trimmed, at most 1024 characters
  observation::SharedText title;     // as observed; absent when blank

  // Texts compare by content.
  bool operator==(const WindowIdentity& other) const;
};

// What a recall hands to a claimed window.
struct RecalledPlacement {
  geometry::Rect frame;
  workspace::WorkspaceId workspace;
  bool floating = false;
  bool operator==(const RecalledPlacement&) const = default;
};

// One relaunched application instance being matched to its remembered windows.
struct Recall {
  std::string bundle_id;
  std::vector<RememberedWindow> remaining;  // unclaimed, in memory order
  base::Instant opened;
  std::unordered_map<model::PhysicalWindowId, RecalledPlacement> claimed;
  bool operator==(const Recall&) const = default;
};

// A changed placement set and the instant since which it has been seen unchanged.
struct PendingMemory {
  std::vector<RememberedWindow> windows;
  base::Instant since;
  bool operator==(const PendingMemory&) const = default;
};

struct MemoryState {
  window_memory::WindowMemory window_memory;
  std::unordered_map<model::AppInstanceId, Recall> recalls;
  std::map<std::string, PendingMemory, std::less<>> pending_memory;
  std::unordered_map<model::AppInstanceId, std::string> app_bundles;
  std::unordered_set<model::AppInstanceId> apps_with_windows;
  std::map<std::string, base::Instant, std::less<>> departures;
  std::unordered_set<std::string> bundles_seen;
  std::unordered_map<model::PhysicalWindowId, Placement> recent_placements;
  std::unordered_map<model::PhysicalWindowId, WindowIdentity> identities;
  std::optional<base::Instant> loaded_at;
  // Bundles whose windows the user floated or tiled since the last recording pass.
  std::unordered_set<std::string> record_now;

  MemoryState() = default;
  // A fresh state around the memory loaded at start-up.
  static MemoryState loaded(window_memory::WindowMemory memory, base::Instant at);

  // The placement the open recall of the window's application claimed for it.
  std::optional<RecalledPlacement> recalled(const model::PhysicalWindowId& window) const;

  bool operator==(const MemoryState&) const = default;
};

// Trimmed and cut to `limit` characters; the same shared text when nothing changes.
observation::SharedText normalize_arc(const observation::SharedText& text, std::size_t limit);

// The same placements (workspace, frame, floating) in any order; texts play no part.
bool same_placement_set(const std::vector<RememberedWindow>& a, const std::vector<RememberedWindow>& b);

// Whole seconds from `earlier` to `now`, 0 when `now` is not later.
inline std::int64_t whole_seconds_since(base::Instant now, base::Instant earlier) {
  return std::chrono::duration_cast<std::chrono::seconds>(now.saturating_since(earlier)).count();
}

}  // namespace velloran::app::memory

template <>
struct fmt::formatter<velloran::app::memory::RecalledPlacement> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::app::memory::RecalledPlacement& v,
                                       fmt::format_context& ctx) const;
};
