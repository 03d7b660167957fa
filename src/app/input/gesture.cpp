#include <velloran/app/input.hpp>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace velloran::app::input {

namespace {

// Edges closer than this to where they were are jitter, not a drag.
constexpr std::int64_t MOVE_THRESHOLD = 6;
constexpr std::int64_t RESIZE_ABOVE = 5;
constexpr std::int64_t STILL_SIZE_BELOW = 3;
constexpr std::int64_t MOVE_ABOVE = 5;

int sign(std::int64_t v) { return (v > 0) - (v < 0); }

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

PointerExtent point_box(Pointer p) { return PointerExtent{true, p.x, p.x, p.y, p.y}; }

void widen(PointerExtent& extent, Pointer p) {
  extent.min_x = std::min(extent.min_x, p.x);
  extent.max_x = std::max(extent.max_x, p.x);
  extent.min_y = std::min(extent.min_y, p.y);
  extent.max_y = std::max(extent.max_y, p.y);
}

// The edge at `lead` moved with the pointer and the edge at `trail` followed it.
bool translated(std::int64_t lead, std::int64_t trail, std::int64_t d) {
  return sign(lead) == sign(d) && std::abs(lead) >= MOVE_THRESHOLD && std::abs(d) >= MOVE_THRESHOLD &&
         std::abs(trail) >= MOVE_THRESHOLD && sign(trail) == sign(d);
}

}  // namespace

std::optional<GestureOutcome> Candidate::classify(const geometry::Rect& current, std::optional<Pointer> pointer,
                                                  const PointerExtent& extent, std::optional<Pointer> delta,
                                                  base::Instant pressed_at) {
  const geometry::Rect& f = frame;
  const geometry::Rect& c = current;
  bool translation = false;
  if (delta) {
    translation = translated(std::int64_t{c.x} - f.x, c.right() - f.right(), delta->x) ||
                  translated(std::int64_t{c.y} - f.y, c.bottom() - f.bottom(), delta->y);
  }
  if (translation) {
    moved = true;
  } else if (!moved) {
    std::int64_t size = std::max(std::abs(std::int64_t{c.width} - f.width), std::abs(std::int64_t{c.height} - f.height));
    std::int64_t position = std::max(std::abs(std::int64_t{c.x} - f.x), std::abs(std::int64_t{c.y} - f.y));
    if (size > RESIZE_ABOVE) resized = true;
    if (size < STILL_SIZE_BELOW && position > MOVE_ABOVE) moved = true;
  }
  if (resized) return GestureOutcome{GestureOutcome::Resize{window, current}};
  if (moved && pointer) return GestureOutcome{GestureOutcome::Move{extent, window, pointer->x, pointer->y, pressed_at}};
  return std::nullopt;
}

void GestureTracker::begin_pressed(const std::vector<std::pair<model::PhysicalWindowId, geometry::Rect>>& windows,
                                   std::optional<Pointer> pointer, base::Instant now) {
  reset();
  if (windows.empty()) return;
  state = Pressed{};
  candidates.reserve(windows.size());
  for (const auto& [window, frame] : windows) candidates.push_back(Candidate{frame, window});
  pressed_at = now;
  press_pointer = pointer;
  if (pointer) extent = point_box(*pointer);
}

void GestureTracker::held(std::optional<Pointer> pointer) {
  if (!pointer || idle()) return;
  if (extent.present)
    widen(extent, *pointer);
  else
    extent = point_box(*pointer);
}

std::optional<GestureOutcome> GestureTracker::judge(const FrameMap& frames, std::optional<Pointer> pointer,
                                                    const PointerExtent& widened, bool choose) {
  std::optional<Pointer> delta;
  if (press_pointer && pointer) {
    delta = Pointer{clamp_i32(std::int64_t{pointer->x} - press_pointer->x),
                    clamp_i32(std::int64_t{pointer->y} - press_pointer->y)};
  }
  if (const auto* chosen = std::get_if<Chosen>(&state)) {
    if (chosen->index >= candidates.size()) return std::nullopt;
    Candidate& candidate = candidates[chosen->index];
    auto found = frames.find(candidate.window.window_id);
    if (found == frames.end()) return std::nullopt;
    return candidate.classify(found->second, pointer, widened, delta, pressed_at);
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& candidate = candidates[i];
    auto found = frames.find(candidate.window.window_id);
    if (found == frames.end()) continue;
    if (auto outcome = candidate.classify(found->second, pointer, widened, delta, pressed_at)) {
      if (choose) state = Chosen{i};
      return outcome;
    }
  }
  return std::nullopt;
}

std::optional<GestureOutcome> GestureTracker::finish(const FrameMap& frames, std::optional<Pointer> pointer) {
  std::optional<GestureOutcome> outcome;
  if (!idle()) {
    PointerExtent widened = extent;
    if (widened.present && pointer) widen(widened, *pointer);
    outcome = judge(frames, pointer, widened, false);
  }
  reset();
  return outcome;
}

std::optional<GestureOutcome> GestureTracker::preview(const FrameMap& frames, std::optional<Pointer> pointer) {
  if (idle()) return std::nullopt;
  if (extent.present && pointer) widen(extent, *pointer);
  auto outcome = judge(frames, pointer, extent, true);
  if (!outcome || outcome == last_preview) return std::nullopt;
  last_preview = outcome;
  return outcome;
}

bool admits_action(platform::cg::InputState& input, const WorkerAction& action, bool four_finger_swipe,
                   const GestureTracker& gesture, bool button_was_down) {
  const auto* swipe = action.get_if<WorkerAction::Swipe>();
  if (!swipe) return true;
  if (swipe->four_fingers != four_finger_swipe) return false;
  return !left_button_down(input) && !button_was_down && gesture.idle();
}

std::optional<Pointer> HoverTracker::observe(std::optional<Pointer> pointer, base::Instant now) {
  if (!pointer) {
    reset();
    return std::nullopt;
  }
  if (!since) {
    point = *pointer;
    since = now;
    return std::nullopt;
  }
  if (*pointer != point) {
    point = *pointer;
    since = now;
    armed = true;
    return std::nullopt;
  }
  if (!armed || now.saturating_since(*since) < HOVER_REST) return std::nullopt;
  armed = false;
  return point;
}

}  // namespace velloran::app::input
