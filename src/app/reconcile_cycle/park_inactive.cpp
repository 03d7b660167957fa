// Keeping hidden workspaces hidden: windows still on a display are parked at a corner,
// their recovery frames written in one file write before the first of them moves.
#include <velloran/app/runtime/runtime.hpp>

#include <velloran/geometry.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/snapshot.hpp>

#include <platform/services.hpp>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace velloran::app::runtime {

namespace {


struct ParkJob {
  Rect from;
  PhysicalWindowId window;
  WorkspaceId workspace;
  Rect corner;
};

bool any_ignore_rule(const config::Config& config) {
  return std::ranges::any_of(config.rules, [](const config::WindowRule& rule) {
    return std::holds_alternative<config::RuleAction::Ignore>(rule.action.value);
  });
}

}  // namespace

std::optional<WorkspaceId> WorkspaceRuntime::park_inactive(const std::vector<ResolvedWorkspace>& visible,
                                                           const DisplayOutputs& outputs,
                                                           std::optional<AppInstanceId> frontmost,
                                                           const live::FrameMap& all_frames, const CancelFlag& cancel,
                                                           std::uint64_t& retries) {
  std::unordered_set<WorkspaceId> shown;
  for (const auto& entry : visible) shown.insert(entry.workspace);
  const auto inactive = workspaces.inactive_windows_except(shown);
  const auto display_frames = outputs.visible_frames();
  const auto screens = outputs.screens();
  const auto departed = displays.departed_frames;
  const DriftView view{display_frames, screens, frontmost, all_frames, visible};

  // A window shown again is placed by its workspace from now on.
  std::erase_if(displays.left_behind, [&](const auto& entry) {
    const auto home = workspaces.workspace_of_any(entry.first);
    return !home || shown.contains(*home);
  });

  std::optional<WorkspaceId> hud_workspace;
  auto skipped = [&](const PhysicalWindowId& window) { return parked.is_exempt(window) || workspaces.is_pinned(window); };

  for (const auto& window : workspaces.scratchpad().hidden()) {
    if (cancelled(cancel)) return hud_workspace;
    if (skipped(window)) continue;
    const auto recovery = parked.get(window);
    if (!recovery) continue;
    Rect toward = outputs.main_output().visible_frame;
    if (auto reappeared = repark_drifted_window(window, *recovery, toward, view)) hud_workspace = reappeared;
  }

  const bool ignore_rules = any_ignore_rule(config);
  std::vector<ParkJob> jobs;
  for (const auto& [s, window] : inactive) {
    if (cancelled(cancel)) return hud_workspace;
    if (skipped(window)) continue;
    const auto* exact = outputs.resolve_exact(workspaces.lanes[s.index()]);
    Rect target = exact ? exact->visible_frame : outputs.main_output().visible_frame;

    if (const auto recovery = parked.get(window)) {
      if (!all_frames.empty() && !all_frames.contains(window.window_id) && !parked.awaits_display(window) &&
          macos::is_process_incarnation_running(services, window.app)) {
        auto read = macos::apply::frame(services, window);
        if (!read && read.error() == macos::apply::WindowAccessError::Gone &&
            retire_confirmed_gone_window(s, window)) {
          continue;
        }
      }
      if (auto reappeared = repark_drifted_window(window, *recovery, target, view)) hud_workspace = reappeared;
      continue;
    }

    auto read = macos::apply::frame(services, window);
    if (!read) {
      if (read.error() == macos::apply::WindowAccessError::Gone && confirm_gone(window)) {
        log::info("forget {} (workspace {}): window closed", window, s);
        forget_window_on(s, window, tiling_canvas(s));
      } else {
        ++retries;
      }
      continue;
    }
    inaccessible_since.erase(window);
    Rect current = *read;
    if (auto listed = all_frames.find(window.window_id); listed != all_frames.end()) current = listed->second;

    Rect from = current;
    bool off_screen = false;
    const bool on_display = geometry::shows_on(current, display_frames);
    // A window the window manager moved here from a departed display counts from its tile there.
    const auto behind = on_display ? left_behind_frame(window) : std::nullopt;
    if (on_display && ignore_rules && stale_window_ignored(window, current) == 1) {
      log::info("release {} from workspace {}: ignored", window, s);
      forget_window_on(s, window, tiling_canvas(s));
      continue;
    }
    if (behind || (!on_display && geometry::shows_on(current, departed))) {
      const auto running = macos::running_application(services, window.app);
      const bool out_of_view =
          (running && running->hidden) || macos::apply::cached_window_is_minimized(services.ax, window);
      if (out_of_view && !on_display) {
        off_screen = true;
      } else {
        from = geometry::onto_displays(behind.value_or(current), {}, target);
      }
    } else if (!on_display) {
      off_screen = true;
    }
    if (off_screen) {
      log::info("park skip: {} already off-screen at {}", window, current);
      continue;
    }
    if (auto holding = display_for_frame(current, display_frames)) target = *holding;
    jobs.push_back(ParkJob{from, window, s, geometry::parked_frame_clear_of(target, display_frames, screens, current)});
  }

  if (jobs.size() >= 2) {
    // Back to front: the front-most window moves last, so it never shows behind a parked one.
    std::vector<PhysicalWindowId> windows;
    for (const auto& job : jobs) windows.push_back(job.window);
    windows = order_back_to_front(std::move(windows));
    std::unordered_map<PhysicalWindowId, std::size_t> rank;
    for (std::size_t i = 0; i < windows.size(); ++i) rank.try_emplace(windows[i], i);
    std::ranges::stable_sort(jobs, [&](const ParkJob& a, const ParkJob& b) { return rank[a.window] < rank[b.window]; });
  }
  if (jobs.empty()) return hud_workspace;

  for (const auto& job : jobs) parked.insert(job.window, job.from, recovery_display(job.from));
  if (auto written = backend->persist_parked(parked.recovery_frames()); !written) {
    for (const auto& job : jobs) parked.remove(job.window);
    retries += jobs.size();
    log::info("failed to persist parked windows: {}", written.error());
    return hud_workspace;
  }

  for (const auto& job : jobs) displays.left_behind.erase(job.window);

  std::vector<std::pair<PhysicalWindowId, parking::table::ParkRecord>> removals;
  for (const auto& job : jobs) {
    const auto* kept = parked.record(job.window);
    std::optional<parking::table::ParkRecord> copy;
    if (kept) copy = *kept;
    log::info("park inactive: {} (workspace {}) from {}", job.window, job.workspace, job.from);
    const auto outcome = macos::apply::set_parked_position(services, job.window, job.corner, screens);
    if (outcome == ApplyOutcome::Applied) {
      parked.park_applied(job.window, clock.now());
    } else if (outcome == ApplyOutcome::Gone && confirm_gone(job.window)) {
      if (auto removed = parked.remove(job.window)) removals.emplace_back(job.window, std::move(*removed));
      forget_window_on(job.workspace, job.window, tiling_canvas(job.workspace));
    } else {
      ++retries;
      restore_window_uncommitted(job.window);
      if (copy && !parked.contains_key(job.window)) removals.emplace_back(job.window, std::move(*copy));
    }
  }
  if (!removals.empty()) persist_removals_or_rollback(std::move(removals));
  return hud_workspace;
}

}  // namespace velloran::app::runtime
