#include <velloran/workspace/state.hpp>
#include <velloran/workspace/workspaces.hpp>

#include <algorithm>

namespace velloran::workspace {

using residency::Floating;
using residency::Stashed;
using residency::Tiled;

namespace {

// The window a slot stands for: its bound window, or an unresolved slot's previous one.
const PhysicalWindowId& slot_window(const model::Slot& slot) {
  if (const auto* b = std::get_if<model::Bound>(&slot.binding)) return b->window;
  return std::get<model::Unresolved>(slot.binding).previous;
}

bool tiles(const runtime::Engine& engine, const PhysicalWindowId& window) {
  return std::ranges::any_of(engine.model.slots, [&](const model::Slot& s) { return slot_window(s) == window; });
}

bool tiles_app(const runtime::Engine& engine, const AppInstanceId& app) {
  return std::ranges::any_of(engine.model.slots, [&](const model::Slot& s) { return slot_window(s).app == app; });
}

const Floating* as_floating(const Residency* r) { return r == nullptr ? nullptr : std::get_if<Floating>(r); }

bool pinned_floating(const Residency* r) {
  const Floating* f = as_floating(r);
  return f != nullptr && (f->pinned || f->rule_pinned);
}

}  // namespace

DisplaySelector default_lane(WorkspaceId workspace) {
  const std::uint8_t v = workspace.value();
  return v >= 6 && v <= 10 ? DisplaySelector::secondary() : DisplaySelector::main();
}

Workspaces::Workspaces() {
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    const WorkspaceId w = WorkspaceId::from_index(i);
    lanes[i] = default_lane(w);
    if (w.is_numbered()) enabled.insert(w);
  }
  displays = DisplayMap::with_lanes({{DisplaySelector::main(), WorkspaceId::from_index(0)},
                                     {DisplaySelector::secondary(), WorkspaceId::from_index(5)}});
}

std::optional<WorkspaceId> Workspaces::tiling_workspace(const PhysicalWindowId& window) const {
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    if (tiles(engines[i], window)) return WorkspaceId::from_index(i);
  }
  return std::nullopt;
}

bool Workspaces::floats_on(const PhysicalWindowId& window, WorkspaceId workspace) const {
  const Residency* r = window_table.find(window);
  return r != nullptr && residency::floats_on(*r) == workspace;
}

void Workspaces::clear_float_focus(WorkspaceId workspace, const PhysicalWindowId& window) {
  auto& memory = float_focus[workspace.index()];
  if (memory == window) memory.reset();
}

// Queries.

std::optional<Residency> Workspaces::residency(const PhysicalWindowId& window) const {
  if (auto w = tiling_workspace(window)) return Residency{Tiled{*w}};
  if (const Residency* r = window_table.find(window)) return *r;
  return std::nullopt;
}

std::optional<WorkspaceId> Workspaces::workspace_of(const PhysicalWindowId& window) const {
  return tiling_workspace(window);
}

std::optional<WorkspaceId> Workspaces::workspace_of_any(const PhysicalWindowId& window) const {
  if (auto w = tiling_workspace(window)) return w;
  return floating_workspace_of(window);
}

std::optional<WorkspaceId> Workspaces::floating_workspace_of(const PhysicalWindowId& window) const {
  const Residency* r = window_table.find(window);
  return r == nullptr ? std::nullopt : residency::floats_on(*r);
}

std::unordered_map<PhysicalWindowId, WorkspaceId> Workspaces::owners() const {
  std::unordered_map<PhysicalWindowId, WorkspaceId> out;
  std::size_t slots = 0;
  for (const runtime::Engine& e : engines) slots += e.model.slots.size();
  out.reserve(slots + window_table.residency.size());
  // The first workspace in the fixed order that tiles a window owns it, as in tiling_workspace.
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    for (const model::Slot& s : engines[i].model.slots) out.emplace(slot_window(s), WorkspaceId::from_index(i));
  }
  for (const auto& [window, r] : window_table.residency) {
    if (auto w = residency::floats_on(r)) out.emplace(window, *w);
  }
  return out;
}

bool Workspaces::is_pinned(const PhysicalWindowId& window) const { return pinned_floating(window_table.find(window)); }

bool Workspaces::is_pinned_by_hand(const PhysicalWindowId& window) const {
  const Floating* f = as_floating(window_table.find(window));
  return f != nullptr && f->pinned;
}

bool Workspaces::is_enabled(WorkspaceId workspace) const { return enabled.contains(workspace); }

std::vector<WorkspaceId> Workspaces::enabled_in_order() const {
  std::vector<WorkspaceId> out;
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    if (enabled.contains(WorkspaceId::from_index(i))) out.push_back(WorkspaceId::from_index(i));
  }
  return out;
}

std::vector<PhysicalWindowId> Workspaces::windows(WorkspaceId workspace) const {
  std::vector<PhysicalWindowId> out = engine(workspace).bound_windows();
  for (const auto& [window, w] : window_table.floats()) {
    if (w == workspace) out.push_back(window);
  }
  return out;
}

bool Workspaces::app_owns_windows(const AppInstanceId& app) const {
  for (const auto& e : engines) {
    if (tiles_app(e, app)) return true;
  }
  for (const auto& [window, w] : window_table.floats()) {
    if (window.app == app) return true;
  }
  return false;
}

bool Workspaces::app_holds_route(const AppInstanceId& app) const {
  for (const auto& e : engines) {
    if (tiles_app(e, app)) return true;
  }
  for (const auto& [window, r] : window_table.residency) {
    if (window.app != app) continue;
    if (window_table.routed.contains(window) || std::holds_alternative<Stashed>(r)) return true;
    const Floating* f = std::get_if<Floating>(&r);
    if (f != nullptr && f->origin == FloatOrigin::Manual) return true;
  }
  return false;
}

std::optional<WorkspaceId> Workspaces::workspace_for_app(const AppInstanceId& app) const {
  auto holds = [&](WorkspaceId w) {
    if (tiles_app(engine(w), app)) return true;
    for (const auto& [window, r] : window_table.residency) {
      if (window.app != app || residency::floats_on(r) != w) continue;
      if (!pinned_floating(&r)) return true;
    }
    return false;
  };
  std::optional<WorkspaceId> found;
  for (WorkspaceId w : enabled_in_order()) {
    if (!holds(w)) continue;
    if (found) return std::nullopt;
    found = w;
  }
  return found;
}

std::vector<PhysicalWindowId> Workspaces::floating_windows_for_app(const AppInstanceId& app) const {
  std::vector<PhysicalWindowId> out;
  for (const auto& [window, w] : window_table.floats()) {
    if (window.app == app) out.push_back(window);
  }
  return out;
}

std::vector<AppInstanceId> Workspaces::app_instances(WorkspaceId workspace) const {
  std::vector<AppInstanceId> out;
  for (const auto& slot : engine(workspace).model.slots) out.push_back(slot_window(slot).app);
  return out;
}

std::vector<std::pair<WorkspaceId, PhysicalWindowId>> Workspaces::inactive_windows_except(
    const std::unordered_set<WorkspaceId>& skip) const {
  std::vector<std::pair<WorkspaceId, PhysicalWindowId>> out;
  for (WorkspaceId w : enabled_in_order()) {
    if (skip.contains(w)) continue;
    for (const auto& window : windows(w)) out.emplace_back(w, window);
  }
  return out;
}

std::vector<WorkspaceId> Workspaces::replacement_workspaces(const PhysicalWindowId& window) const {
  std::vector<WorkspaceId> out;
  for (std::size_t i = 0; i < WorkspaceId::COUNT; ++i) {
    bool listed = std::ranges::any_of(engines[i].model.slots, [&](const model::Slot& s) {
      const auto* u = std::get_if<model::Unresolved>(&s.binding);
      return u != nullptr && std::ranges::find(u->candidates, window) != u->candidates.end();
    });
    if (listed) out.push_back(WorkspaceId::from_index(i));
  }
  return out;
}

std::optional<PhysicalWindowId> Workspaces::preferred_focus(WorkspaceId workspace) const {
  const auto& id = last_focused[workspace.index()];
  if (!id) return std::nullopt;
  for (const auto& slot : engine(workspace).model.slots) {
    if (slot.id == *id) return slot.bound_window();
  }
  return std::nullopt;
}

std::optional<PhysicalWindowId> Workspaces::preferred_float_focus(WorkspaceId workspace) const {
  const auto& window = float_focus[workspace.index()];
  if (!window) return std::nullopt;
  const Residency* r = window_table.find(*window);
  if (r == nullptr) return std::nullopt;
  if (residency::floats_on(*r) == workspace || pinned_floating(r)) return window;
  return std::nullopt;
}

// Changes.

bool Workspaces::float_window(const PhysicalWindowId& window, WorkspaceId workspace, FloatOrigin origin) {
  if (tiling_workspace(window)) return false;
  Floating entry{.origin = origin, .workspace = workspace};
  if (const Residency* r = window_table.find(window)) {
    if (const Floating* f = std::get_if<Floating>(r)) {
      entry.pinned = f->pinned;
      entry.rule_pinned = f->rule_pinned;
    }
    if (auto old = residency::floats_on(*r); old && *old != workspace) clear_float_focus(*old, window);
  }
  window_table.residency.insert_or_assign(window, Residency{entry});
  return true;
}

bool Workspaces::own_floating(const PhysicalWindowId& window, WorkspaceId workspace) {
  const Residency* r = window_table.find(window);
  if (r == nullptr) return float_window(window, workspace, FloatOrigin::Automatic);
  if (const Floating* f = std::get_if<Floating>(r)) return float_window(window, workspace, f->origin);
  if (const Stashed* s = std::get_if<Stashed>(r); s != nullptr && s->shown == workspace) return true;
  return float_window(window, workspace, FloatOrigin::Manual);
}

bool Workspaces::pin(const PhysicalWindowId& window) {
  Residency* r = window_table.find(window);
  if (r == nullptr) return false;
  if (const Stashed* s = std::get_if<Stashed>(r)) {
    if (!s->shown) return false;
    if (!float_window(window, *s->shown, FloatOrigin::Manual)) return false;
    r = window_table.find(window);
  }
  Floating* f = std::get_if<Floating>(r);
  if (f == nullptr) return false;
  f->pinned = true;
  return true;
}

bool Workspaces::unpin(const PhysicalWindowId& window) {
  Residency* r = window_table.find(window);
  Floating* f = r == nullptr ? nullptr : std::get_if<Floating>(r);
  if (f == nullptr || !f->pinned) return false;
  f->pinned = false;
  return true;
}

void Workspaces::set_rule_pinned(const PhysicalWindowId& window, bool value) {
  Residency* r = window_table.find(window);
  if (Floating* f = r == nullptr ? nullptr : std::get_if<Floating>(r)) f->rule_pinned = value;
}

void Workspaces::forget_floating(const PhysicalWindowId& window) {
  const Residency* r = window_table.find(window);
  if (r == nullptr) return;
  auto w = residency::floats_on(*r);
  if (!w) return;  // hidden scratchpad windows stay
  clear_float_focus(*w, window);
  window_table.remove(window);
}

bool Workspaces::hand_float_to(const PhysicalWindowId& old_window, const PhysicalWindowId& new_window) {
  const Floating* f = as_floating(window_table.find(old_window));
  if (f == nullptr || tiling_workspace(new_window)) return false;
  const Floating copy = *f;
  const bool marked = window_table.routed.contains(old_window);
  forget_floating(old_window);
  window_table.residency.insert_or_assign(new_window, Residency{copy});
  if (marked) window_table.routed.insert(new_window);
  return true;
}

void Workspaces::adopt_tile(const PhysicalWindowId& window, WorkspaceId workspace, bool columns, const Rect& canvas,
                            std::optional<SlotId> insertion) {
  if (tiling_workspace(window)) return;
  forget_floating(window);
  window_table.remove(window);
  runtime::Engine& e = engine(workspace);
  e.insert_slot_with(model::Slot{e.model.next_slot_id, model::Bound{window}}, columns, canvas, insertion);
}

std::optional<WorkspaceId> Workspaces::move_window_with(const PhysicalWindowId& window, WorkspaceId target,
                                                        bool columns, const Rect& take_canvas,
                                                        const Rect& insert_canvas) {
  auto source = tiling_workspace(window);
  if (!source || *source == target) return std::nullopt;
  std::optional<SlotId> anchor = columns ? std::nullopt : last_focused[target.index()];
  runtime::Engine& from = engine(*source);
  auto slot = from.take_slot_with(window, columns, take_canvas);
  if (!slot) return std::nullopt;
  engine(target).insert_slot_with(std::move(*slot), columns, insert_canvas, anchor);

  auto& memory = last_focused[source->index()];
  if (memory && std::ranges::none_of(from.model.slots, [&](const model::Slot& s) { return s.id == *memory; })) {
    memory.reset();
  }
  if (from.model.slots.empty()) deck[source->index()] = DeckMode::Off;
  return source;
}

void Workspaces::remember_focus(WorkspaceId workspace, const PhysicalWindowId& window) {
  if (auto slot = engine(workspace).slot_for_window(window)) {
    last_focused[workspace.index()] = *slot;
    float_focus[workspace.index()].reset();
  } else if (floats_on(window, workspace)) {
    float_focus[workspace.index()] = window;
  }
}

void Workspaces::remember_shown_focus(WorkspaceId workspace, const PhysicalWindowId& window) {
  const Residency* r = window_table.find(window);
  if (pinned_floating(r) && std::get<Floating>(*r).workspace != workspace) {
    float_focus[workspace.index()] = window;
    return;
  }
  remember_focus(workspace, window);
}

std::unordered_set<WorkspaceId> Workspaces::named_workspaces_in_use() const {
  return state().named_workspaces_in_use();
}

void Workspaces::retain_named(const std::unordered_set<WorkspaceId>& configured) {
  const std::unordered_set<WorkspaceId> in_use = named_workspaces_in_use();
  std::erase_if(enabled, [&](WorkspaceId w) { return !w.is_numbered() && !configured.contains(w) && !in_use.contains(w); });
}

}  // namespace velloran::workspace
