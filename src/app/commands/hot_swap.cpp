// Installing a configuration that changed on disk, between two commands. Floating
// windows of workspaces whose display changed go with their workspace.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/config/configure_workspaces.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>

#include <algorithm>

namespace velloran::app::runtime {

namespace {

// The seven values that decide frames; the height cap only counts behind its lab.
spacing::Spacing effective_spacing(const config::Config& config) {
  auto s = config.spacing;
  if (!config.labs.single_window_height) s.single_window_max_height = 0;
  return s;
}

std::int32_t clamp_onto(std::int64_t moved, std::int32_t origin, std::int32_t extent, std::int32_t size) {
  const std::int64_t room = std::max<std::int64_t>(std::int64_t{extent} - size, 0);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, origin, std::int64_t{origin} + room));
}

// The same offset from the new display's corner, kept inside it where the size allows.
Rect translate(const Rect& frame, const Rect& from, const Rect& to) {
  return Rect{clamp_onto(std::int64_t{frame.x} + (std::int64_t{to.x} - from.x), to.x, to.width, frame.width),
              clamp_onto(std::int64_t{frame.y} + (std::int64_t{to.y} - from.y), to.y, to.height, frame.height),
              frame.width, frame.height};
}

}  // namespace

void WorkspaceRuntime::replace_config(config::Config next) {
  if (effective_spacing(next) != effective_spacing(config)) {
    for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) refit_pending.insert(WorkspaceId::from_index(i));
  }

  const std::optional<DisplayOutputs> list = displays.current;
  std::vector<Rect> old_frames;
  std::vector<WorkspaceId> shown_before;
  if (list) {
    for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
      old_frames.push_back(output_for(workspaces, WorkspaceId::from_index(i), *list));
    }
    for (const auto& r : visible_workspaces(*list)) shown_before.push_back(r.workspace);
  }

  // A shown workspace stays in front when its old and new lanes are the same display.
  const workspace::KeepFront stay = [&](WorkspaceId w, const DisplaySelector& current,
                                        const DisplaySelector& configured) {
    if (!list || std::ranges::find(shown_before, w) == shown_before.end()) return false;
    const auto* a = list->resolve_exact(current);
    const auto* b = list->resolve_exact(configured);
    return a != nullptr && b != nullptr && a->id == b->id;
  };
  config::configure_workspaces_with(next, workspaces, stay);
  config = std::move(next);
  unmovable_stale.unmovable.clear();
  if (!list) return;

  std::vector<WorkspaceId> shown_after;
  for (const auto& r : visible_workspaces(*list)) shown_after.push_back(r.workspace);
  std::vector<Rect> display_frames;
  for (const auto& d : list->outputs) display_frames.push_back(d.visible_frame);

  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    const auto w = WorkspaceId::from_index(i);
    const Rect from = old_frames[i];
    const Rect to = output_for(workspaces, w, *list);
    if (to == from) continue;
    const bool shown = std::ranges::find(shown_after, w) != shown_after.end();
    for (const auto& [window, on] : workspaces.window_table.floats()) {
      if (on != w || parked.is_exempt(window) || workspaces.is_pinned(window)) continue;
      if (auto saved = parked.get(window)) {
        if (display_for_frame(*saved, display_frames) != from) continue;
        const auto moved = translate(*saved, from, to);
        const bool recorded = record_recovery(window, moved);
        log::info("config reload: workspace {} moved displays; parked floating {} restores at {} (recorded {})", w,
                  window, moved, recorded);
        continue;
      }
      auto frame = backend->window_server_frame(window);
      if (!frame) {
        if (auto read = macos::apply::frame(services, window)) frame = *read;
      }
      if (!frame || display_for_frame(*frame, display_frames) != from) continue;
      ApplyOutcome outcome;
      if (shown) {
        outcome = macos::apply::set_position_only(services, window, translate(*frame, from, to));
      } else {
        Rect toward = from;
        outcome = park_window_toward(window, toward, parking::RecoveryMove{parking::TranslateFrame{from, to}}, *list);
      }
      log::info("config reload: workspace {} moved displays; carry floating {} ({})", w, window, outcome);
    }
  }
}

}  // namespace velloran::app::runtime
