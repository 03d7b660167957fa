#pragma once
// Memory of the stale parked windows that could not be, or may not be, moved back: a
// window a rule ignores or whose owner is unknown stays put while it keeps its frame;
// a failed rescue backs off per window. Keyed by window number: a stale window has no
// other identity. Never persisted.
#include <velloran/geometry.hpp>

#include <base/clock.hpp>

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace velloran::app::stale_parked {

using geometry::Rect;

struct RescueFailure {
  base::Instant retry_at;
  Rect frame;
  std::uint32_t attempts = 0;
  bool operator==(const RescueFailure&) const = default;
};

using NumberFrames = std::unordered_map<std::uint32_t, Rect>;

struct UnmovableStale {
  std::vector<Rect> displays;  // visible frames at the last refresh
  std::unordered_map<std::uint32_t, RescueFailure> failures;
  std::unordered_map<std::uint32_t, Rect> unmovable;

  // Forgets everything when the displays changed, and every entry whose window left
  // its recorded frame.
  void refresh(std::span<const Rect> visible_frames, const NumberFrames& frames);
  // Backs the window off: 2, 4, 8, 16, then every 32 seconds.
  void failed(std::uint32_t window, const Rect& frame, base::Instant now);
  void succeeded(std::uint32_t window);
  // A failure record whose retry time is still ahead.
  bool backing_off(std::uint32_t window, base::Instant now) const;

  bool operator==(const UnmovableStale&) const = default;
};

}  // namespace velloran::app::stale_parked
