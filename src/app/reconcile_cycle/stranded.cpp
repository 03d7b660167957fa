// Windows of shown workspaces that ended up where no display shows them: tiles are put
// back by re-applying just their placements, floating windows are nudged inside.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/window_server.hpp>

#include <platform/services.hpp>

#include <algorithm>
#include <atomic>

namespace velloran::app::runtime {

namespace {


bool centre_on_any(const Rect& frame, std::span<const Rect> screens) {
  return std::ranges::any_of(screens, [&](const Rect& s) { return s.contains_center(frame); });
}

std::int32_t clamp_into(std::int32_t origin, std::int32_t lo, std::int32_t span, std::int32_t size) {
  const std::int64_t hi = std::int64_t{lo} + std::max<std::int64_t>(std::int64_t{span} - size, 0);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(origin, lo, hi));
}

}  // namespace

void WorkspaceRuntime::recover_stranded_visible(const std::vector<ResolvedWorkspace>& visible,
                                                const DisplayOutputs& outputs, const live::FrameMap& all_frames,
                                                const CancelFlag& cancel, std::uint64_t& retries) {
  if (all_frames.empty()) return;
  const auto screens = outputs.screens();
  std::vector<const ResolvedWorkspace*> admitted;
  for (const auto& entry : visible) {
    if (in_managed_scope(entry.selector)) admitted.push_back(&entry);
  }

  const bool any_stranded = std::ranges::any_of(admitted, [&](const ResolvedWorkspace* entry) {
    return std::ranges::any_of(workspaces.windows(entry->workspace), [&](const PhysicalWindowId& window) {
      if (parked.contains_key(window)) return false;
      auto listed = all_frames.find(window.window_id);
      return listed != all_frames.end() && !centre_on_any(listed->second, screens);
    });
  });
  if (!any_stranded) return;
  const auto fresh = macos::ax::window_server_frame_map(services.window_server, true);
  if (!fresh) return;

  for (const auto* entry : admitted) {
    if (cancelled(cancel)) return;
    const auto s = entry->workspace;
    const auto& display = entry->visible_frame;
    const auto settings = settings_for(display, 2);
    auto& engine = workspaces.engine(s);
    engine.fit_minimums(settings, min_sizes);
    auto placements = engine.placements(settings);
    if (workspaces.deck[s.index()].is_monocle()) {
      const auto single = settings.single();
      for (auto& p : placements) {
        p.frame = single;
        engine.evidence.placed[p.slot] = single;
      }
    }
    std::vector<reconcile::Placement> to_apply;
    for (const auto& p : placements) {
      if (!p.window) continue;
      auto stranded_at = stranded_visible_frame(*p.window, screens, *fresh, all_frames);
      if (!stranded_at) continue;
      log::info("recover stranded tiled {} on workspace {} from {} to {}", *p.window, s, *stranded_at, p.frame);
      to_apply.push_back(p);
    }
    if (!to_apply.empty()) {
      auto results = backend->apply_managed(to_apply, settings, cancel);
      record_results(s, results);
      const auto failed = static_cast<std::uint64_t>(std::ranges::count_if(
          results, [](const ApplyResult& r) { return r.outcome != ApplyOutcome::Applied; }));
      if (auto refit = refit_minimum_sizes(s, display, std::move(results), cancel)) {
        retries += refit->first;
      } else {
        retries += failed;
      }
    }

    for (const auto& [window, on] : workspaces.window_table.floats()) {
      if (on != s) continue;
      if (cancelled(cancel)) return;
      auto stranded_at = stranded_visible_frame(window, screens, *fresh, all_frames);
      if (!stranded_at) continue;
      const Rect& c = *stranded_at;
      const Rect moved{clamp_into(c.x, display.x, display.width, c.width),
                       clamp_into(c.y, display.y, display.height, c.height), c.width, c.height};
      const auto outcome = macos::apply::set_position_only(services, window, moved);
      log::info("recover stranded floating {} on workspace {} from {} to {} ({})", window, s, c, moved, outcome);
      if (outcome != ApplyOutcome::Applied && outcome != ApplyOutcome::Gone) ++retries;
    }
  }
}

}  // namespace velloran::app::runtime
