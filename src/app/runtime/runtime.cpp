#include <velloran/app/runtime/runtime.hpp>

#include <velloran/config/configure_workspaces.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/pass.hpp>
#include <velloran/window_memory/memory.hpp>

#include <platform/services.hpp>

#include <algorithm>
#include <atomic>

namespace velloran::app::runtime {

namespace {

// The display shows the lane exactly, or only through the fallback to the main display.
enum class Reach { None, Exact, Fallback };

Reach reach(const DisplayOutputs& outputs, const DisplaySelector& lane, const DisplayOutput& display) {
  if (const auto* exact = outputs.resolve_exact(lane)) return exact->id == display.id ? Reach::Exact : Reach::None;
  return outputs.main_output().id == display.id ? Reach::Fallback : Reach::None;
}

bool connected(const DisplayOutputs& outputs, const std::string& name) {
  return std::ranges::any_of(outputs.outputs, [&](const DisplayOutput& d) { return d.id == name; });
}

std::optional<std::pair<DisplaySelector, WorkspaceId>> front_for(const workspace::Workspaces& workspaces,
                                                                 const DisplayOutputs& outputs,
                                                                 const DisplayOutput& display) {
  const auto& map = workspaces.displays;
  // Per-display records first: the display's own, else the newest of a display that went
  // away and falls back here. A display that stays keeps showing its workspace when another
  // one is unplugged, however recently that one was switched.
  const std::pair<const std::string, workspace::Front>* best = nullptr;
  if (auto own = map.fronts.find(display.id);
      own != map.fronts.end() && reach(outputs, own->second.lane, display) != Reach::None) {
    best = &*own;
  }
  for (const auto& record : map.fronts) {
    if (best != nullptr && best->first == display.id) break;
    if (reach(outputs, record.second.lane, display) == Reach::None) continue;
    if (record.first != display.id && connected(outputs, record.first)) continue;
    // std::map iterates names in order, so >= lets the last name win a tie.
    if (best == nullptr || record.second.order >= best->second.order) best = &record;
  }
  if (best != nullptr) {
    if (auto front = map.lane(best->second.lane)) return std::pair{best->second.lane, *front};
  }
  std::optional<std::pair<DisplaySelector, WorkspaceId>> fallback;
  for (const auto& [lane, front] : map.active) {
    switch (reach(outputs, lane, display)) {
      case Reach::Exact:
        return std::pair{lane, front};
      case Reach::Fallback:
        if (!fallback) fallback = std::pair{lane, front};
        break;
      case Reach::None:
        break;
    }
  }
  return fallback;
}

bool any_spacing(const config::Config& config) {
  const auto& s = config.spacing;
  return s.inner != 0 || s.top != 0 || s.bottom != 0 || s.left != 0 || s.right != 0 ||
         s.single_window_max_width != 0 || (s.single_window_max_height != 0 && config.labs.single_window_height);
}

// One extent of the fullscreen-layout frame: capped, and centred in what it had.
void cap_extent(std::int32_t& origin, std::int32_t& extent, std::int32_t cap) {
  if (cap <= 0 || cap >= extent) return;
  origin += (extent - cap) / 2;
  extent = cap;
}


}  // namespace

std::optional<WorkspaceId> bound_workspace(const workspace::Workspaces& workspaces, const PhysicalWindowId& window) {
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    if (workspaces.engines[i].slot_for_window(window)) return WorkspaceId::from_index(i);
  }
  return std::nullopt;
}

bool left_button_down(platform::Services& services) {
  return services.input.button_state(platform::cg::EventSourceState::HidSystem, platform::cg::MouseButton::Left);
}

WorkspaceRuntime::WorkspaceRuntime(platform::Services& services, base::Clock& clock,
                                   std::unique_ptr<backend::WorkspaceBackend> backend)
    : services(services), clock(clock), backend(std::move(backend)) {}

std::unique_ptr<WorkspaceRuntime> WorkspaceRuntime::with_backend_config_state(
    platform::Services& services, base::Clock& clock, std::unique_ptr<backend::WorkspaceBackend> backend,
    ManagedDisplays scope, const std::unordered_map<PhysicalWindowId, Rect>& parked_frames, config::Config config,
    std::optional<workspace::WorkspaceState> saved) {
  auto rt = std::make_unique<WorkspaceRuntime>(services, clock, std::move(backend));
  rt->managed_displays = scope;
  rt->config = std::move(config);
  config::configure_workspaces(rt->config, rt->workspaces);
  if (saved) {
    rt->workspaces.restore(std::move(*saved));
    for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
      const auto w = WorkspaceId::from_index(i);
      if (rt->workspaces.deck[i].is_monocle() && rt->in_managed_scope(w)) rt->focus.fullscreen_awaiting_focus.insert(w);
    }
  }
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    for (const auto& app : rt->workspaces.app_instances(WorkspaceId::from_index(i))) rt->app_bundles[i].try_emplace(app);
  }
  // A state loaded from disk is written again only once something changes.
  rt->saved_state = rt->workspaces.state();
  if (any_spacing(rt->config)) {
    for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) rt->refit_pending.insert(WorkspaceId::from_index(i));
  }
  rt->parked = parking::table::ParkTable::from(parked_frames);
  return rt;
}

bool WorkspaceRuntime::is_visible(WorkspaceId workspace, const DisplayOutputs& outputs) const {
  return std::ranges::any_of(visible_workspaces(outputs),
                             [&](const ResolvedWorkspace& r) { return r.workspace == workspace; });
}

std::vector<ResolvedWorkspace> WorkspaceRuntime::visible_workspaces(const DisplayOutputs& outputs) const {
  std::vector<ResolvedWorkspace> shown;
  const auto screens = outputs.screens();
  for (std::size_t i = 0; i < outputs.outputs.size(); ++i) {
    const auto& display = outputs.outputs[i];
    auto front = front_for(workspaces, outputs, display);
    if (!front) continue;
    shown.push_back(ResolvedWorkspace{display.id, front->first, display.visible_frame,
                                      i < screens.size() ? screens[i] : display.visible_frame, front->second});
  }
  return shown;
}

const DisplayOutput& WorkspaceRuntime::display_of(const workspace::Workspaces& workspaces, WorkspaceId workspace,
                                                  const DisplayOutputs& outputs) {
  return outputs.resolve(workspaces.lanes[workspace.index()]);
}

Rect WorkspaceRuntime::output_for(const workspace::Workspaces& workspaces, WorkspaceId workspace,
                                  const DisplayOutputs& outputs) {
  return display_of(workspaces, workspace, outputs).visible_frame;
}

std::vector<WorkspaceId> WorkspaceRuntime::listed_workspaces(const DisplayOutput& display,
                                                             std::optional<WorkspaceId> current,
                                                             const DisplayOutputs* outputs) const {
  std::vector<WorkspaceId> listed;
  if (outputs == nullptr) outputs = displays.current ? &*displays.current : nullptr;
  if (outputs == nullptr) return listed;
  for (auto w : config.ordered_workspaces()) {
    if (!workspaces.is_enabled(w) || !in_managed_scope(w)) continue;
    if (display_of(workspaces, w, *outputs).id != display.id) continue;
    if (current != w && workspaces.windows(w).empty()) continue;
    listed.push_back(w);
  }
  return listed;
}

bool WorkspaceRuntime::in_managed_scope(const DisplaySelector& lane) const {
  switch (managed_displays) {
    case ManagedDisplays::Both:
      return true;
    case ManagedDisplays::Main:
      return lane.is_main();
    case ManagedDisplays::Secondary:
      return lane.is_secondary();
  }
  return false;
}

bool WorkspaceRuntime::in_managed_scope(WorkspaceId workspace) const {
  return in_managed_scope(workspaces.lanes[workspace.index()]);
}

std::expected<DisplaySelector, std::string> WorkspaceRuntime::ensure_managed_workspace(WorkspaceId workspace) const {
  if (!workspaces.is_enabled(workspace)) return std::unexpected(fmt::format("Workspace {} is not configured", workspace));
  if (!in_managed_scope(workspace)) {
    return std::unexpected(fmt::format("Workspace {} is outside the managed display scope", workspace));
  }
  return workspaces.lanes[workspace.index()];
}

reconcile::Settings WorkspaceRuntime::settings_for(const Rect& visible_frame, std::int32_t tolerance) const {
  reconcile::Settings settings;
  settings.frame = visible_frame;
  settings.tolerance = tolerance;
  settings.spacing = config.spacing;
  if (!config.labs.single_window_height) settings.spacing.single_window_max_height = 0;
  settings.layout = config.layout;
  return settings;
}

bool WorkspaceRuntime::columns() const { return config.layout == config::LayoutMode::Columns; }

LayoutOutcome WorkspaceRuntime::apply_layout(WorkspaceId workspace, const Rect& display_frame,
                                             std::optional<PhysicalWindowId> dragged, const CancelFlag& cancel) {
  const auto index = workspace.index();
  // A pending refit applies every frame, even those already within the tolerance.
  const bool exact = !dragged && refit_pending.contains(workspace);
  const auto settings = settings_for(display_frame, exact ? 0 : 2);
  auto& engine = workspaces.engine(workspace);
  engine.fit_minimums(settings, min_sizes);
  auto placements = engine.placements(settings);
  // A full-screen window holds its slot; the screen's frame is its own until it leaves.
  std::erase_if(placements, [&](const reconcile::Placement& p) { return p.window && full_screen_windows.contains(*p.window); });
  for (const auto& p : placements) engine.evidence.placed[p.slot] = p.frame;
  if (workspaces.deck[index].is_monocle()) {
    auto frame = settings.spacing.usable(settings.frame);
    cap_extent(frame.x, frame.width, settings.spacing.single_window_max_width);
    cap_extent(frame.y, frame.height, settings.spacing.single_window_max_height);
    for (auto& p : placements) {
      p.frame = frame;
      engine.evidence.placed[p.slot] = frame;
    }
  }
  // An explicit layout gives frozen windows another chance at their frames.
  std::size_t with_window = 0;
  for (const auto& p : placements) {
    if (!p.window) continue;
    ++with_window;
    apply_attempts[index].erase(*p.window);
  }
  LayoutOutcome outcome;
  outcome.results = dragged ? backend->apply_managed_during_drag(placements, *dragged, settings, cancel)
                            : backend->apply_managed(placements, settings, cancel);
  record_results(workspace, outcome.results);
  std::vector<std::pair<PhysicalWindowId, parking::table::ParkRecord>> unparked;
  for (const auto& result : outcome.results) {
    if (result.outcome != ApplyOutcome::Applied && result.outcome != ApplyOutcome::Constrained) continue;
    recent_moves.erase(result.window);
    if (auto record = parked.remove(result.window)) unparked.emplace_back(result.window, std::move(*record));
  }
  if (!unparked.empty()) persist_removals_or_rollback(std::move(unparked));
  for (const auto& result : outcome.results) {
    if (result.outcome != ApplyOutcome::Applied) ++outcome.failed;
    // A window whose application did not answer in time is placed by a later cycle.
    const bool late = result.outcome == ApplyOutcome::Unavailable && macos::apply::timed_out(result.window.app);
    if ((result.outcome == ApplyOutcome::Gone || result.outcome == ApplyOutcome::Unavailable) && !late) {
      outcome.incomplete = true;
    }
  }
  if (!outcome.results.empty() && outcome.results.size() != with_window) outcome.incomplete = true;
  if (outcome.results.empty()) outcome.incomplete = false;
  return outcome;
}

std::unordered_set<PhysicalWindowId> WorkspaceRuntime::held_windows() const {
  std::unordered_set<PhysicalWindowId> held;
  for (const auto& engine : workspaces.engines) {
    for (const auto& slot : engine.model.slots) {
      if (const auto* bound = std::get_if<model::Bound>(&slot.binding)) {
        held.insert(bound->window);
      } else {
        held.insert(std::get<model::Unresolved>(slot.binding).previous);
      }
    }
  }
  for (const auto& [window, frame] : parked.iter()) held.insert(window);
  return held;
}

std::pair<std::uint64_t, bool> WorkspaceRuntime::layout_workspace(WorkspaceId workspace, const Rect& display_frame,
                                                                  const CancelFlag& cancel) {
  auto outcome = apply_layout(workspace, display_frame, std::nullopt, cancel);
  std::pair<std::uint64_t, bool> summary{outcome.failed, outcome.incomplete};
  bool deferred = std::ranges::any_of(outcome.results,
                                      [](const ApplyResult& r) { return r.outcome == ApplyOutcome::Deferred; });
  if (auto refit = refit_minimum_sizes(workspace, display_frame, std::move(outcome.results), cancel)) summary = *refit;
  if (!deferred && !cancelled(cancel)) refit_pending.erase(workspace);
  return summary;
}

std::uint64_t WorkspaceRuntime::layout_workspace_during_drag(WorkspaceId workspace, const Rect& display_frame,
                                                             const PhysicalWindowId& dragged,
                                                             const CancelFlag& cancel) {
  return apply_layout(workspace, display_frame, dragged, cancel).failed;
}

void WorkspaceRuntime::forget_window(WorkspaceId workspace, const PhysicalWindowId& window) {
  Rect canvas{};
  if (displays.current) canvas = settings_for(output_for(workspaces, workspace, *displays.current), 2).canvas();
  forget_window_on(workspace, window, canvas);
}

void WorkspaceRuntime::forget_window_on(WorkspaceId workspace, const PhysicalWindowId& window, const Rect& canvas) {
  const auto index = workspace.index();
  auto& engine = workspaces.engine(workspace);
  engine.take_slot_with(window, columns(), canvas);
  if (auto& remembered = workspaces.last_focused[index];
      remembered && std::ranges::none_of(engine.model.slots, [&](const model::Slot& s) { return s.id == *remembered; })) {
    remembered.reset();
  }
  if (engine.model.slots.empty()) workspaces.deck[index] = workspace::DeckMode::Off;
  if (!workspaces.deck[index].is_monocle()) focus.fullscreen_awaiting_focus.erase(workspace);
  workspaces.forget_floating(window);
  applied_frames[index].erase(window);
  refused_frames[index].erase(window);
  apply_attempts[index].erase(window);
  settled.erase(window);
  parked.forget_heals(window);
  recent_moves.erase(window);
  min_sizes.erase(window);
}

std::expected<void, std::string> WorkspaceRuntime::persist_workspace_state_if_changed() {
  auto state = workspaces.state();
  if (state == saved_state) return {};
  if (auto queued = backend->persist_workspace_state(state); !queued) return queued;
  saved_state = std::move(state);
  return {};
}

void WorkspaceRuntime::flush_workspace_state() {
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) {
    log::info("failed to persist workspace state: {}", persisted.error());
  }
  backend->flush_state();
}

void WorkspaceRuntime::restore_window_memory(window_memory::WindowMemory loaded) {
  memory = memory::MemoryState::loaded(std::move(loaded), clock.now());
}

std::optional<std::string> WorkspaceRuntime::bundle_id(const AppInstanceId& app) const {
  if (auto it = memory.app_bundles.find(app); it != memory.app_bundles.end()) return it->second;
  for (const auto& bundles : app_bundles) {
    auto it = bundles.find(app);
    if (it == bundles.end()) continue;
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  return std::nullopt;
}

}  // namespace velloran::app::runtime

namespace velloran::app::runtime {

std::expected<CycleStatus, std::string> WorkspaceRuntime::relayout_persist(WorkspaceId workspace,
                                                                           const DisplayOutputs& outputs,
                                                                           const CancelFlag& cancel) {
  const auto [failed, incomplete] = layout_workspace(workspace, output_for(workspaces, workspace, outputs), cancel);
  (void)incomplete;
  if (auto persisted = persist_workspace_state_if_changed(); !persisted) return std::unexpected(persisted.error());
  return status_for_visible(failed, visible_workspaces(outputs), outputs);
}

WorkerResult WorkspaceRuntime::restored(std::uint64_t failed) const {
  WorkerResult::Restored result{failed, std::nullopt};
  if (displays.current) result.debug = debug_state(*displays.current);
  return result;
}

}  // namespace velloran::app::runtime
