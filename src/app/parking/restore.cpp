// Bringing parked windows back and keeping the park table and parked-windows.json in
// step: the table changes first, the whole map is written, a failed write puts the table
// back.
#include "common.hpp"

#include <velloran/app/runtime/runtime.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/apply.hpp>
#include <velloran/macos/snapshot.hpp>

#include <base/trace.hpp>

#include <algorithm>
#include <chrono>

namespace velloran::app::runtime {

namespace {

namespace apply = macos::apply;
using parking::table::ParkRecord;

// A restore is complete once the window server shows the window this close to its target.
constexpr std::int64_t RESTORE_REACH = apply::POSITION_SLACK;
// An unparked window that Accessibility cannot reach is kept this long.
constexpr std::int64_t UNREACHABLE_GRACE_SECONDS = 30;

bool near(std::int64_t a, std::int64_t b) { return a - b <= RESTORE_REACH && b - a <= RESTORE_REACH; }

}  // namespace

bool WorkspaceRuntime::record_recovery(const PhysicalWindowId& window, const Rect& frame) {
  if (const ParkRecord* existing = parked.record(window); existing && existing->frame == frame) return true;
  auto display = recovery_display(frame);
  auto previous = parked.insert(window, frame, std::move(display));
  auto written = backend->persist_parked(parked.recovery_frames());
  if (written) {
    // The whole table went out: removals waiting for a write are written too.
    if (deferred_removals) deferred_removals->clear();
    return true;
  }
  if (previous) {
    parked.put_back(window, std::move(*previous));
  } else {
    parked.remove(window);
  }
  log::info("failed to persist parked window: {}", written.error());
  return false;
}

Rect WorkspaceRuntime::restore_target_of(const ParkRecord& record) const {
  const bool display_gone =
      displays.current && record.display &&
      std::ranges::none_of(displays.current->outputs, [&](const DisplayOutput& d) { return d.id == *record.display; });
  if (display_gone) return geometry::onto_displays(record.frame, {}, displays.current->main_output().visible_frame);
  return restore_target(record.frame);
}

ApplyOutcome WorkspaceRuntime::restore_window_unconfirmed(const PhysicalWindowId& window) {
  const ParkRecord* record = parked.record(window);
  if (record == nullptr) return ApplyOutcome::Applied;
  const Rect target = restore_target_of(*record);
  return settle_restore_write(window, target, apply::set_restore_frame(services, window, target));
}

std::vector<ApplyOutcome> WorkspaceRuntime::restore_windows_unconfirmed(std::span<const PhysicalWindowId> windows) {
  std::vector<ApplyOutcome> out(windows.size(), ApplyOutcome::Applied);
  std::vector<std::pair<PhysicalWindowId, Rect>> targets;
  std::vector<std::size_t> sent;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const ParkRecord* record = parked.record(windows[i]);
    if (record == nullptr) continue;
    targets.emplace_back(windows[i], restore_target_of(*record));
    sent.push_back(i);
  }
  if (targets.empty()) return out;
  const auto outcomes = apply::set_restore_frames(services, targets);
  parking::LogLines lines;
  for (std::size_t k = 0; k < sent.size(); ++k)
    out[sent[k]] = settle_restore_write(targets[k].first, targets[k].second, outcomes[k], &lines);
  return out;
}

ApplyOutcome WorkspaceRuntime::restore_window_uncommitted(const PhysicalWindowId& window) {
  const ParkRecord* record = parked.record(window);
  if (record == nullptr) return ApplyOutcome::Applied;

  const Rect target = restore_target_of(*record);

  const auto settled = settle_restore_write(window, target, apply::set_restore_frame(services, window, target));
  if (settled != ApplyOutcome::Applied) return settled;

  if (auto list = macos::ax::window_server_windows(services.window_server, false)) {
    if (auto at = parking::detail::listed_frame(*list, window); at && near(at->x, target.x) && near(at->y, target.y)) {
      inaccessible_since.erase(window);
      parked.remove(window);
      return ApplyOutcome::Applied;
    }
  }
  log::info("restore pending: {} not yet at {} per the window server", window, target);
  return ApplyOutcome::Applied;
}

ApplyOutcome WorkspaceRuntime::settle_restore_write(const PhysicalWindowId& window, const Rect& target,
                                                    ApplyOutcome outcome, parking::LogLines* lines) {
  if (lines)
    lines->info("restore: {} to {} ({})", window, target, outcome);
  else
    log::info("restore: {} to {} ({})", window, target, outcome);
  base::trace::mark("restore: written");
  if (outcome == ApplyOutcome::Gone && !confirm_gone(window)) return ApplyOutcome::Unavailable;
  if (outcome == ApplyOutcome::Applied) {
    parked.restore_written(window, clock.now());
  } else if (outcome == ApplyOutcome::Gone) {
    inaccessible_since.erase(window);
    parked.remove(window);
  }
  return outcome;
}

ApplyOutcome WorkspaceRuntime::restore_window(const PhysicalWindowId& window) {
  std::optional<std::pair<PhysicalWindowId, ParkRecord>> copy;
  if (const ParkRecord* record = parked.record(window)) copy = std::pair{window, *record};
  const auto outcome = restore_window_uncommitted(window);
  if (parked.contains_key(window)) return outcome;
  persist_removals_or_rollback(std::move(copy));
  return outcome;
}

std::uint64_t WorkspaceRuntime::restore_windows(const std::vector<PhysicalWindowId>& windows) {
  std::vector<std::pair<PhysicalWindowId, ParkRecord>> removed;
  for (const auto& window : windows) {
    const ParkRecord* record = parked.record(window);
    if (record == nullptr) continue;
    ParkRecord copy = *record;
    restore_window_uncommitted(window);
    if (!parked.contains_key(window)) removed.emplace_back(window, std::move(copy));
  }
  persist_removals_or_rollback(std::move(removed));
  return static_cast<std::uint64_t>(
      std::ranges::count_if(windows, [&](const PhysicalWindowId& w) { return parked.contains_key(w); }));
}

std::uint64_t WorkspaceRuntime::restore_unowned_windows(const std::vector<PhysicalWindowId>& windows) {
  const base::Instant now = clock.now();
  std::vector<PhysicalWindowId> due;
  for (const auto& window : windows) {
    if (parked.contains_key(window) && parked.restore_due(window, now) && std::ranges::find(due, window) == due.end()) {
      due.push_back(window);
    }
  }
  restore_windows(due);
  for (const auto& window : due) {
    if (parked.contains_key(window)) parked.restore_failed(window, now);
  }
  return static_cast<std::uint64_t>(
      std::ranges::count_if(windows, [&](const PhysicalWindowId& w) { return parked.contains_key(w); }));
}

bool WorkspaceRuntime::confirm_gone(const PhysicalWindowId& window) {
  auto list = macos::ax::window_server_windows(services.window_server, false);
  bool gone = !list || !parking::detail::listed_frame(*list, window) ||
              !macos::is_process_incarnation_running(services, window.app);
  const base::Instant now = clock.now();
  if (!gone && parked.contains_key(window)) {
    if (inaccessible_since.contains(window)) return false;
    log::info(
        "keeping recovery for {}: Accessibility cannot reach it but the window server lists it (another macOS "
        "desktop?); it restores once that desktop is shown",
        window);
    inaccessible_since.insert_or_assign(window, now);
    return false;
  }
  if (!gone) {
    auto [it, first] = inaccessible_since.try_emplace(window, now);
    if (first) log::info("keeping {}: Accessibility cannot find it but the window server still lists it", window);
    if (parking::table::whole_seconds_between(it->second, now) < UNREACHABLE_GRACE_SECONDS) return false;
    log::info("forgetting {}: inaccessible for {}s although the window server lists it", window,
              UNREACHABLE_GRACE_SECONDS);
  }
  inaccessible_since.erase(window);
  return true;
}

bool WorkspaceRuntime::retire_confirmed_gone_window(WorkspaceId workspace, const PhysicalWindowId& window) {
  if (!confirm_gone(window)) return false;
  log::info("forget {} (workspace {}): window closed", window, workspace);
  inaccessible_since.erase(window);
  std::optional<std::pair<PhysicalWindowId, ParkRecord>> removed;
  if (auto record = parked.remove(window)) removed = std::pair{window, std::move(*record)};
  persist_removals_or_rollback(std::move(removed));
  forget_window_on(workspace, window, tiling_canvas(workspace));
  return true;
}

}  // namespace velloran::app::runtime
