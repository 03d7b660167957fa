// Parked windows that should be visible now: those a pin rule now matches, the windows
// of the shown workspaces, and every pinned window.
#include <velloran/app/runtime/runtime.hpp>
#include <velloran/log.hpp>

#include <atomic>
#include <chrono>

namespace velloran::app::runtime {

void WorkspaceRuntime::pin_parked_windows_by_rule() {
  std::vector<std::pair<PhysicalWindowId, Rect>> candidates;
  const auto owners = workspaces.owners();
  for (const auto& [window, frame] : parked.iter()) {
    if (owners.contains(window) && !workspaces.is_pinned(window)) candidates.emplace_back(window, frame);
  }
  for (const auto& [window, frame] : candidates) {
    observation::SharedText title;
    if (auto it = window_titles.find(window); it != window_titles.end() && it->second) {
      title = std::make_shared<const std::string>(*it->second);
    }
    auto disposition = disposition_with_title(window, frame, title);
    if (!disposition || disposition->kind != space_transition::DispositionKind::Pin) continue;
    if (auto tiled = workspaces.workspace_of(window)) {
      forget_window_on(*tiled, window, tiling_canvas(*tiled));
      workspaces.float_window(window, *tiled, workspace::FloatOrigin::Automatic);
    }
    const auto* residency = workspaces.window_table.find(window);
    if (residency == nullptr) continue;
    const bool floating = std::holds_alternative<workspace::residency::Floating>(*residency);
    const auto* stashed = std::get_if<workspace::residency::Stashed>(residency);
    if (!floating && !(stashed && stashed->shown)) continue;
    log::info("pin rule now matches parked {}; showing it", window);
    if (floating) workspaces.set_rule_pinned(window, true);
  }
}

void WorkspaceRuntime::restore_visible(const std::vector<ResolvedWorkspace>& visible, const CancelFlag& cancel,
                                       std::uint64_t& retries) {
  std::vector<PhysicalWindowId> candidates;
  for (const auto& shown : visible) {
    for (const auto& w : workspaces.windows(shown.workspace)) candidates.push_back(w);
  }
  for (const auto& [window, frame] : parked.iter()) {
    if (workspaces.is_pinned(window)) candidates.push_back(window);
  }
  for (const auto& window : candidates) {
    if (cancel && cancel->load(std::memory_order_acquire)) return;
    if (!parked.contains_key(window)) continue;
    const base::Instant now = clock.now();
    const auto last = parked.last_write(window);
    const bool recent = last && parking::table::whole_seconds_between(*last, now) < 1;
    ApplyOutcome outcome;
    if (auto destination = parked.summon_destination(window)) {
      outcome = finish_scratchpad_summon(window, *destination, recent);
    } else if (recent) {
      continue;
    } else {
      outcome = restore_window(window);
    }
    if (outcome != ApplyOutcome::Applied && outcome != ApplyOutcome::Gone) ++retries;
  }
}

}  // namespace velloran::app::runtime
