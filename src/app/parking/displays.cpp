// Following the displays: noting each new list, carrying floating windows with a
// workspace whose display moved, and re-parking hidden windows for the new layout.
#include "common.hpp"

#include <velloran/app/runtime/runtime.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>

#include <algorithm>

namespace velloran::app::parking {

std::optional<geometry::Rect> display_for_frame(const geometry::Rect& frame, std::span<const geometry::Rect> displays) {
  for (const auto& d : displays) {
    if (d.contains_center(frame)) return d;
  }
  std::optional<geometry::Rect> best;
  std::int64_t best_area = 0;
  for (const auto& d : displays) {
    const std::int64_t across = std::min(d.right(), frame.right()) - std::max<std::int64_t>(d.x, frame.x);
    const std::int64_t down = std::min(d.bottom(), frame.bottom()) - std::max<std::int64_t>(d.y, frame.y);
    if (across <= 1 || down <= 0) continue;
    const std::int64_t area = across * down;
    if (!best || area >= best_area) {
      best = d;
      best_area = area;
    }
  }
  return best;
}

bool overlaps_display(const geometry::Rect& frame, const geometry::Rect& display) {
  return geometry::shows_on(frame, std::span<const geometry::Rect>(&display, 1));
}

}  // namespace velloran::app::parking

namespace velloran::app::runtime {

namespace {

namespace apply = macos::apply;
using parking::detail::centre_on_any;
using parking::detail::server_bounds;

bool display_lists_differ(const DisplayOutputs& a, const DisplayOutputs& b) {
  if (a.outputs.size() != b.outputs.size()) return true;
  for (std::size_t i = 0; i < a.outputs.size(); ++i) {
    if (a.outputs[i].visible_frame != b.outputs[i].visible_frame) return true;
  }
  return false;
}

std::int32_t clamp_into(std::int64_t value, std::int32_t lo, std::int32_t span, std::int32_t size) {
  const std::int64_t hi = std::int64_t{lo} + std::max<std::int64_t>(std::int64_t{span} - size, 0);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, lo, hi));
}

// Bounds in the full window-server list, else the Accessibility frame.
std::optional<Rect> current_frame(platform::Services& services, const PhysicalWindowId& window) {
  if (auto listed = server_bounds(services, window)) return listed;
  if (auto ax = apply::frame(services, window)) return *ax;
  return std::nullopt;
}

}  // namespace

std::optional<Rect> WorkspaceRuntime::display_for_frame(const Rect& frame, std::span<const Rect> rects) {
  return parking::display_for_frame(frame, rects);
}

std::optional<Rect> WorkspaceRuntime::window_display_output(const PhysicalWindowId& window,
                                                            std::span<const DisplayOutput> outputs) {
  std::vector<Rect> rects;
  rects.reserve(outputs.size());
  for (const auto& d : outputs) rects.push_back(d.visible_frame);
  if (auto frame = current_frame(services, window)) {
    if (auto shown = display_for_frame(*frame, rects)) return shown;
  }
  if (auto recovery = parked.get(window)) return display_for_frame(*recovery, rects);
  return std::nullopt;
}

Rect WorkspaceRuntime::restore_target(const Rect& frame) const {
  if (!displays.current) return frame;
  const auto rects = displays.current->visible_frames();
  return geometry::onto_displays(frame, rects, displays.current->main_output().visible_frame);
}

std::optional<std::string> WorkspaceRuntime::recovery_display(const Rect& frame) const {
  if (!displays.current) return std::nullopt;
  auto shown = display_for_frame(frame, displays.current->visible_frames());
  if (!shown) return std::nullopt;
  for (const auto& d : displays.current->outputs) {
    if (d.visible_frame == *shown) return d.id;
  }
  return std::nullopt;
}

std::optional<Rect> WorkspaceRuntime::stranded_visible_frame(const PhysicalWindowId& window,
                                                             std::span<const Rect> display_frames,
                                                             const std::unordered_map<std::uint32_t, Rect>& fresh,
                                                             const std::unordered_map<std::uint32_t, Rect>& all) {
  if (parked.contains_key(window)) return std::nullopt;
  if (auto it = fresh.find(window.window_id); it != fresh.end()) {
    if (centre_on_any(it->second, display_frames)) return std::nullopt;
    return it->second;
  }
  auto it = all.find(window.window_id);
  if (it == all.end()) return std::nullopt;
  const Rect& f = it->second;
  if (centre_on_any(f, display_frames) || geometry::shows_on(f, display_frames)) return std::nullopt;
  if (!apply::frame(services, window)) return std::nullopt;
  if (backend->confirms_set_aside(window)) return std::nullopt;
  return f;
}

void WorkspaceRuntime::note_outputs(const DisplayOutputs& outputs) {
  if (displays.current && display_lists_differ(*displays.current, outputs)) {
    const DisplayOutputs& old = *displays.current;
    displays.departed_frames.clear();
    for (const auto& d : old.outputs) {
      const bool stays = std::ranges::any_of(outputs.outputs, [&](const DisplayOutput& n) { return n.id == d.id; });
      if (!stays) displays.departed_frames.push_back(d.visible_frame);
    }
    log::info("displays changed: re-parking hidden windows");
    focus.choice.reset();
    displays.changed_unseen = true;
    const bool waiting = !parked.awaiting_display().empty();
    parked.advance_generation();
    if (waiting) {
      displays.previous.reset();
    } else {
      displays.previous = old;
    }
    for (auto& applied : applied_frames) applied.clear();

    // Floating windows travel with a shown workspace whose display moved or resized.
    const auto before = visible_workspaces(old);
    const auto after = visible_workspaces(outputs);
    note_left_behind(before, after);
    const auto old_rects = old.visible_frames();
    for (const auto& now_shown : after) {
      auto was = std::ranges::find_if(before, [&](const ResolvedWorkspace& r) { return r.workspace == now_shown.workspace; });
      if (was == before.end() || was->visible_frame == now_shown.visible_frame) continue;
      const Rect from = was->visible_frame;
      const Rect to = now_shown.visible_frame;
      for (const auto& [window, on] : workspaces.window_table.floats()) {
        if (on != now_shown.workspace || workspaces.is_pinned(window) || parked.contains_key(window)) continue;
        auto frame = current_frame(services, window);
        if (!frame) continue;
        if (display_for_frame(*frame, old_rects) != from) continue;
        const Rect target{clamp_into(std::int64_t{to.x} + (std::int64_t{frame->x} - from.x), to.x, to.width, frame->width),
                          clamp_into(std::int64_t{to.y} + (std::int64_t{frame->y} - from.y), to.y, to.height,
                                     frame->height),
                          frame->width, frame->height};
        const auto outcome = apply::set_position_only(services, window, target);
        log::info("displays changed: carry floating {} with workspace {} to {} ({})", window, now_shown.workspace,
                  target, outcome);
      }
    }
  }
  displays.current = outputs;
}

void WorkspaceRuntime::note_left_behind(const std::vector<ResolvedWorkspace>& before,
                                        const std::vector<ResolvedWorkspace>& after) {
  displays.left_behind.clear();
  std::vector<ResolvedWorkspace> gone;
  for (const auto& entry : before) {
    const bool departed = std::ranges::find(displays.departed_frames, entry.visible_frame) != displays.departed_frames.end();
    const bool still_shown =
        std::ranges::any_of(after, [&](const ResolvedWorkspace& r) { return r.workspace == entry.workspace; });
    if (departed && !still_shown) gone.push_back(entry);
  }
  for (const auto& tile : navigation_tiles_for(gone)) displays.left_behind.insert_or_assign(tile.window, tile.frame);
}

std::optional<Rect> WorkspaceRuntime::left_behind_frame(const PhysicalWindowId& window) const {
  if (parked.contains_key(window)) return std::nullopt;
  auto it = displays.left_behind.find(window);
  if (it == displays.left_behind.end()) return std::nullopt;
  return it->second;
}

void WorkspaceRuntime::follow_displays(const DisplayOutputs& outputs) {
  note_outputs(outputs);
  const auto waiting = parked.awaiting_display();
  if (waiting.empty()) return;

  const auto screens = outputs.screens();
  std::unordered_set<WorkspaceId> shown;
  for (const auto& r : visible_workspaces(outputs)) shown.insert(r.workspace);
  const auto rects = outputs.visible_frames();
  std::vector<Rect> previous_rects;
  std::vector<Rect> previous_screens;
  if (displays.previous) {
    previous_rects = displays.previous->visible_frames();
    previous_screens = displays.previous->screens();
  }

  for (const auto& window : waiting) {
    if (parked.is_exempt(window) || workspaces.is_pinned(window)) {
      parked.stamp(window);
      continue;
    }
    const DisplayOutput* target_display = nullptr;
    const auto* residency = workspaces.window_table.find(window);
    const auto* stashed = residency ? std::get_if<workspace::residency::Stashed>(residency) : nullptr;
    if (stashed && !stashed->shown) {
      target_display = &outputs.main_output();
    } else {
      auto home = workspaces.workspace_of_any(window);
      if (!home || shown.contains(*home)) {
        parked.stamp(window);
        continue;
      }
      target_display = &outputs.resolve(workspaces.lanes[home->index()]);
    }

    auto current = server_bounds(services, window);
    if (!current) continue;
    const Rect target = geometry::parked_frame_clear_of(target_display->visible_frame, rects, screens, *current);

    if (displays.previous) {
      auto same = std::ranges::find_if(displays.previous->outputs, [&](const DisplayOutput& d) {
        return d.visible_frame == target_display->visible_frame;
      });
      if (same != displays.previous->outputs.end()) {
        const Rect old_target =
            geometry::parked_frame_clear_of(same->visible_frame, previous_rects, previous_screens, *current);
        if (old_target == target && current->x == target.x && current->y <= target.y &&
            !geometry::shows_on(*current, screens)) {
          parked.stamp(window);
          continue;
        }
      }
    }

    const auto outcome = apply::set_parked_position(services, window, target, screens);
    log::info("displays changed: re-park {} at {} ({})", window, target, outcome);
    if (outcome == ApplyOutcome::Applied) {
      parked.park_applied(window, clock.now());
      parked.stamp(window);
    }
  }
}

}  // namespace velloran::app::runtime
