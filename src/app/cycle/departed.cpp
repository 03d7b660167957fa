// Forgetting what left before affinities are decided: floating windows of applications
// that quit, tiles of applications that quit while their workspace was hidden, departed
// applications, and floating windows the observation keeps missing.
#include <velloran/app/runtime/runtime.hpp>

#include "forget.hpp"
#include "slots.hpp"

#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/macos/window_cache.hpp>

#include <algorithm>
#include <set>

namespace velloran::app::runtime {

namespace {

void note_departure(memory::MemoryState& state, const AppInstanceId& app, base::Instant now) {
  state.apps_with_windows.erase(app);
  auto bundle = state.app_bundles.find(app);
  if (bundle == state.app_bundles.end()) return;
  if (memory::is_known_bundle(bundle->second)) state.departures[bundle->second] = now;
  state.app_bundles.erase(bundle);
}

}  // namespace

Rect WorkspaceRuntime::tiling_canvas(WorkspaceId workspace) const {
  if (!displays.current) return Rect{};
  const DisplayOutput& display = display_of(workspaces, workspace, *displays.current);
  return settings_for(display.visible_frame, 2).canvas();
}

void WorkspaceRuntime::forget_exited_floating_apps() {
  const auto floats = workspaces.window_table.floats();
  if (floats.empty()) return;
  std::set<AppInstanceId> apps;
  for (const auto& [window, workspace] : floats) apps.insert(window.app);
  for (const auto& app : apps) {
    if (macos::is_process_incarnation_running(services, app)) continue;
    for (const auto& window : workspaces.floating_windows_for_app(app)) {
      log::info("forget floating {}: app exited", window);
      workspaces.forget_floating(window);
    }
  }
}

void WorkspaceRuntime::forget_exited_apps_on_hidden_workspaces(const std::vector<ResolvedWorkspace>& visible) {
  const base::Instant now = clock.now();
  // Asked once per application for the whole pass.
  std::unordered_map<AppInstanceId, bool> runs;
  auto still_runs = [&](const AppInstanceId& app) {
    if (auto known = runs.find(app); known != runs.end()) return known->second;
    const bool running = macos::running_application(services, app).has_value();
    if (!running) macos::apply::evict_managed_app(app);
    runs.emplace(app, running);
    return running;
  };

  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    const WorkspaceId workspace = WorkspaceId::from_index(i);
    if (std::any_of(visible.begin(), visible.end(), [&](const ResolvedWorkspace& v) { return v.workspace == workspace; })) {
      continue;
    }
    auto& engine = workspaces.engine(workspace);
    std::vector<AppInstanceId> apps;
    for (const model::Slot* slot : cycle::slots_in_layout_order(engine)) {
      const auto& app = cycle::slot_window(*slot).app;
      if (std::find(apps.begin(), apps.end(), app) == apps.end()) apps.push_back(app);
    }
    for (const auto& app : apps) {
      if (still_runs(app)) continue;
      std::vector<PhysicalWindowId> windows;
      for (const model::Slot* slot : cycle::slots_in_layout_order(engine)) {
        const auto& window = cycle::slot_window(*slot);
        if (window.app == app) windows.push_back(window);
      }
      note_departure(memory, app, now);
      const Rect canvas = tiling_canvas(workspace);
      if (engine.forget_app_with(app, columns(), canvas)) {
        auto& focused = focus_slots[i];
        if (focused && std::none_of(engine.model.slots.begin(), engine.model.slots.end(),
                                    [&](const model::Slot& s) { return s.id == *focused; })) {
          focused.reset();
        }
        if (engine.model.slots.empty()) workspaces.deck[i] = workspace::DeckMode::Off;
      }
      for (const auto& window : windows) cycle::forget_on(*this, workspace, window, canvas);
      app_bundles[i].erase(app);
      log::info("workspace {}: forgot {}: app exited while hidden ({} tile(s))", workspace, app, windows.size());
      std::vector<PhysicalWindowId> parked_windows;
      for (const auto& window : windows) {
        if (parked.contains_key(window)) parked_windows.push_back(window);
      }
      if (!parked_windows.empty()) restore_windows(parked_windows);
    }
  }
}

void WorkspaceRuntime::note_absent_departures(const std::unordered_set<AppInstanceId>& present) {
  const base::Instant now = clock.now();
  std::vector<AppInstanceId> gone;
  for (const auto& [app, bundle] : memory.app_bundles) {
    if (!present.contains(app)) gone.push_back(app);
  }
  std::sort(gone.begin(), gone.end());
  for (const auto& app : gone) {
    if (macos::is_process_incarnation_running(services, app)) continue;
    note_departure(memory, app, now);
  }
}

void WorkspaceRuntime::forget_omitted_floating_windows(const observation::Observed& entry,
                                                       cycle::affinity::OnscreenOnce& onscreen) {
  const base::Instant now = clock.now();
  auto forget = [&](const PhysicalWindowId& window) {
    log::info("forget floating {}: not observed and not parked", window);
    workspaces.forget_floating(window);
    omissions.erase(window);
  };
  for (const auto& window : workspaces.floating_windows_for_app(entry.app)) {
    const bool observed = std::any_of(entry.windows.begin(), entry.windows.end(),
                                      [&](const observation::ObservedWindow& w) { return w.window == window; });
    if (observed || parked.contains_key(window)) {
      omissions.erase(window);
      continue;
    }
    const auto& frames = onscreen.get();
    // An unreadable list is no news: the window keeps its workspace until a list says otherwise.
    if (!frames) continue;
    if (!frames->contains(window.window_id)) {
      forget(window);
      continue;
    }
    auto it = omissions.find(window);
    if (it == omissions.end()) {
      log::info("observation omitted floating {}: window server shows it on screen; keeping its workspace", window);
      it = omissions.emplace(window, cycle::omission::Omission{cycle::omission::NotProbed{}, now}).first;
    }
    if (memory::whole_seconds_since(now, it->second.since) >= cycle::omission::GRACE_SECONDS) forget(window);
  }
}

}  // namespace velloran::app::runtime
