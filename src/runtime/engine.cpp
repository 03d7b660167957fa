#include <velloran/layout_tree/fitting.hpp>
#include <velloran/runtime/engine.hpp>

#include <base/arith.hpp>

#include <algorithm>
#include <limits>

namespace velloran::runtime {

using geometry::Axis;
using layout_tree::Node;

namespace {

std::uint64_t bump(std::uint64_t value) { return base::saturating_add(value, 1); }

std::int32_t clamped_gap(const Settings& settings) { return std::max(settings.spacing.inner, 0); }

// The tiles keep at least this much where no window minimum applies.
std::int32_t floor_extent(const Settings& settings) { return base::saturate_i32(std::int64_t{clamped_gap(settings)} + 50); }

// A frame grown by the inner gap the way the canvas is.
Rect grown_by_gap(const Rect& r, std::int32_t gap) {
  std::int32_t half = gap - gap / 2;
  return Rect{base::saturate_i32(std::int64_t{r.x} - half), base::saturate_i32(std::int64_t{r.y} - half),
              base::saturate_i32(std::int64_t{r.width} + gap), base::saturate_i32(std::int64_t{r.height} + gap)};
}

// The axis a root split made from nothing gets: the root's own when it is a split.
Axis root_axis(const LayoutTree& tree) {
  const layout_tree::Split* split = tree.root.as_split();
  return split != nullptr ? split->axis : Axis::Horizontal;
}

bool bound_to(const Slot& slot, const PhysicalWindowId& window) {
  auto bound = slot.bound_window();
  return bound && *bound == window;
}

bool belongs_to(const Slot& slot, const AppInstanceId& app) {
  if (auto bound = slot.bound_window()) return bound->app == app;
  return std::get<model::Unresolved>(slot.binding).previous.app == app;
}

const Slot* find_slot(const model::Model& model, SlotId id) {
  for (const Slot& slot : model.slots) {
    if (slot.id == id) return &slot;
  }
  return nullptr;
}

// The tree laid out on the canvas, shaped into window frames, mapped to the model's slots.
std::vector<Placement> lay_out(const LayoutTree& tree, const Settings& settings, const model::Model& model) {
  layout_tree::Placement tiles;
  layout_tree::place(tree.root, settings.canvas(), tiles);
  tiles = settings.spacing.place(std::move(tiles), settings.spacing.usable(settings.frame));
  std::vector<Placement> out;
  out.reserve(tiles.size());
  for (const auto& [id, frame] : tiles) {
    const Slot* slot = find_slot(model, id);
    if (slot == nullptr) continue;
    out.push_back(Placement{slot->bound_window(), id, frame});
  }
  return out;
}

}  // namespace

const LayoutTree& Engine::effective_tree() const {
  const LayoutTree* fitted = fitted_tree();
  return fitted != nullptr ? *fitted : tree;
}

const LayoutTree* Engine::fitted_tree() const { return fit && fit->fitted ? &*fit->fitted : nullptr; }

bool Engine::has_slot(SlotId id) const { return find_slot(model, id) != nullptr; }

void Engine::prune_focus_order() {
  std::erase_if(focus_order, [&](SlotId id) { return !has_slot(id); });
}

void Engine::commit() {
  fit.reset();
  if (insertion_focus && !has_slot(*insertion_focus)) insertion_focus.reset();
  prune_focus_order();
  pending_ticket.reset();
  revision = bump(revision);
}

std::vector<Placement> Engine::placements(const Settings& settings) const {
  return lay_out(effective_tree(), settings, model);
}

std::vector<Placement> Engine::preview_placements(const Rect& frame) const {
  Settings bare{.frame = frame, .tolerance = 0, .spacing = {}, .layout = config::LayoutMode::Dwindle};
  return placements(bare);
}

std::vector<Placement> Engine::placements_for_tree(const LayoutTree& given, const Settings& settings,
                                                   const MinSizes& min_sizes) const {
  layout_tree::MinimumSizes minimums = slot_minimums(min_sizes, settings.spacing.inner);
  if (!minimums.empty()) {
    if (auto refitted = given.fitted(settings.canvas(), minimums)) return lay_out(*refitted, settings, model);
  }
  return lay_out(given, settings, model);
}

std::vector<Rect> Engine::preview(const Rect& area) const {
  layout_tree::Placement tiles;
  layout_tree::place(effective_tree().root, area, tiles);
  std::vector<Rect> out;
  out.reserve(tiles.size());
  for (const auto& tile : tiles) out.push_back(tile.second);
  return out;
}

std::vector<PhysicalWindowId> Engine::bound_windows() const {
  std::vector<SlotId> leaves;
  layout_tree::collect_slots(tree.root, leaves);
  std::vector<PhysicalWindowId> out;
  for (SlotId id : leaves) {
    const Slot* slot = find_slot(model, id);
    if (slot == nullptr) continue;
    if (auto window = slot->bound_window()) out.push_back(*window);
  }
  return out;
}

std::optional<SlotId> Engine::slot_for_window(const PhysicalWindowId& window) const {
  for (const Slot& slot : model.slots) {
    if (bound_to(slot, window)) return slot.id;
  }
  return std::nullopt;
}

LayoutSnapshot Engine::layout_snapshot() const { return LayoutSnapshot{tree, fit}; }

layout_tree::MinimumSizes Engine::slot_minimums(const MinSizes& min_sizes, std::int32_t inner_gap) const {
  layout_tree::MinimumSizes out;
  if (min_sizes.empty()) return out;
  for (const Slot& slot : model.slots) {
    auto window = slot.bound_window();
    if (!window) continue;
    auto it = min_sizes.find(*window);
    if (it == min_sizes.end()) continue;
    out.emplace(slot.id, std::pair{base::saturate_i32(std::int64_t{it->second.first} + inner_gap),
                                   base::saturate_i32(std::int64_t{it->second.second} + inner_gap)});
  }
  return out;
}

bool Engine::fit_minimums(const Settings& settings, const MinSizes& min_sizes) {
  layout_tree::MinimumSizes minimums = slot_minimums(min_sizes, settings.spacing.inner);
  if (min_sizes.empty() || minimums.empty()) {
    bool had_fitted = fitted_tree() != nullptr;
    fit.reset();
    return had_fitted;
  }
  const Rect canvas = settings.canvas();
  if (fit && fit->canvas == canvas && fit->minimums == minimums) return false;

  std::optional<LayoutTree> refitted = tree.fitted(canvas, minimums);
  const LayoutTree* before = fitted_tree();
  bool changed = (before != nullptr) != refitted.has_value() || (before != nullptr && *before != *refitted);
  fit = DisplayFit{std::move(refitted), std::move(minimums), canvas};
  return changed;
}

bool Engine::toggle_axis() {
  bool flipped = false;
  if (layout_tree::Split* split = tree.root.as_split()) {
    split->axis = layout_tree::other_axis(split->axis);
    split->auto_axis = false;
    flipped = true;
  }
  commit();
  return flipped;
}

bool Engine::swap_windows(const PhysicalWindowId& first, const PhysicalWindowId& second) {
  auto b = slot_for_window(second);
  if (!b) return false;
  auto a = slot_for_window(first);
  if (!a) return false;
  LayoutTree copy = tree;
  if (!copy.swap(*a, *b)) return false;
  tree = std::move(copy);
  commit();
  return true;
}

bool Engine::create_implicit_split(const PhysicalWindowId& window, navigation::Direction direction) {
  auto slot = slot_for_window(window);
  if (!slot) return false;
  LayoutTree copy = tree;
  if (!copy.create_implicit_split(*slot, direction)) return false;
  // A split that would only move weights is not a new arrangement.
  if (layout_tree::fitting::same_shape(copy.root, tree.root)) return false;
  tree = std::move(copy);
  commit();
  return true;
}

void Engine::commit_layout_tree(LayoutTree given) {
  tree = std::move(given);
  commit();
}

void Engine::restore_layout(LayoutTree given) {
  given.sync_shown(root_axis(given), model.slots, std::nullopt, true, Rect{}, nullptr);
  tree = std::move(given);
  commit();
}

void Engine::restore_layout_snapshot(const LayoutSnapshot& snapshot) {
  tree = snapshot.tree;
  fit = snapshot.fit;
  pending_ticket.reset();
  revision = bump(revision);
}

bool Engine::rebind_window(const PhysicalWindowId& old_window, const PhysicalWindowId& new_window) {
  for (Slot& slot : model.slots) {
    if (!bound_to(slot, old_window)) continue;
    slot.binding = model::Bound{new_window};
    commit();
    return true;
  }
  return false;
}

void Engine::remember_insertion_focus(const PhysicalWindowId& window) {
  if (auto slot = slot_for_window(window)) {
    insertion_focus = *slot;
    std::erase(focus_order, *slot);
    focus_order.insert(focus_order.begin(), *slot);
  } else {
    insertion_focus.reset();
  }
  prune_focus_order();
}

namespace {

// One sizing operation on a tree copy: the slot, the canvas, the slot minimums, the floor.
template <class Op>
bool size_with(Engine& engine, const PhysicalWindowId& window, const Settings& settings, const MinSizes& min_sizes,
               Op op) {
  auto slot = engine.slot_for_window(window);
  if (!slot) return false;
  const Rect canvas = settings.canvas();
  layout_tree::MinimumSizes minimums = engine.slot_minimums(min_sizes, settings.spacing.inner);
  const bool on_fitted = engine.fit && engine.fit->fitted;
  LayoutTree copy = on_fitted ? *engine.fit->fitted : engine.tree;
  if (!op(copy, *slot, canvas, &minimums, floor_extent(settings))) return false;
  if (!on_fitted || layout_tree::fitting::same_shape(engine.fit->fitted->root, engine.tree.root)) {
    engine.commit_layout_tree(std::move(copy));
  } else {
    // The fit reshaped the tree; the base keeps its shape and only the fitted copy moves.
    engine.fit->fitted = std::move(copy);
    engine.pending_ticket.reset();
    engine.revision = bump(engine.revision);
  }
  return true;
}

}  // namespace

bool Engine::resize_window(const PhysicalWindowId& window, const Rect& requested, const Settings& settings,
                           const MinSizes& min_sizes) {
  const Rect grown = grown_by_gap(requested, clamped_gap(settings));
  return size_with(*this, window, settings, min_sizes,
                   [&](LayoutTree& t, SlotId slot, const Rect& canvas, const layout_tree::MinimumSizes* m,
                       std::int32_t floor) { return t.resize_within(slot, grown, canvas, m, floor); });
}

bool Engine::resize_focused_tile(const PhysicalWindowId& window, bool grow, std::int32_t step,
                                 const Settings& settings, const MinSizes& min_sizes) {
  return size_with(*this, window, settings, min_sizes,
                   [&](LayoutTree& t, SlotId slot, const Rect& canvas, const layout_tree::MinimumSizes* m,
                       std::int32_t floor) { return t.resize_by_within(slot, grow, step, canvas, m, floor); });
}

bool Engine::resize_focused_tile_to(const PhysicalWindowId& window, bool height, std::int32_t size,
                                    const Settings& settings, const MinSizes& min_sizes) {
  const Axis axis = height ? Axis::Vertical : Axis::Horizontal;
  const std::int32_t extent = base::saturate_i32(std::int64_t{size} + clamped_gap(settings));
  return size_with(*this, window, settings, min_sizes,
                   [&](LayoutTree& t, SlotId slot, const Rect& canvas, const layout_tree::MinimumSizes* m,
                       std::int32_t floor) { return t.resize_to_within(slot, axis, extent, canvas, m, floor); });
}

bool Engine::balance_focused_parent(const PhysicalWindowId& window, const Settings& settings,
                                    const MinSizes& min_sizes) {
  return size_with(*this, window, settings, min_sizes,
                   [&](LayoutTree& t, SlotId slot, const Rect& canvas, const layout_tree::MinimumSizes* m,
                       std::int32_t floor) { return t.balance_within(slot, canvas, m, floor); });
}

std::optional<Slot> Engine::take_slot_with(const PhysicalWindowId& window, bool columns, const Rect& canvas) {
  auto it = std::find_if(model.slots.begin(), model.slots.end(), [&](const Slot& s) { return bound_to(s, window); });
  if (it == model.slots.end()) return std::nullopt;
  Slot taken = std::move(*it);
  model.slots.erase(it);
  tree.sync_shown(root_axis(tree), model.slots, std::nullopt, columns, canvas, fitted_tree());
  evidence.placed.erase(taken.id);
  evidence.observed.erase(taken.id);
  commit();
  return taken;
}

void Engine::insert_slot_with(Slot slot, bool columns, const Rect& canvas, std::optional<SlotId> insertion) {
  if (has_slot(slot.id)) slot.id = model.next_slot_id;
  model.next_slot_id = std::max(model.next_slot_id, bump(slot.id));
  std::erase(focus_order, slot.id);
  model.slots.push_back(std::move(slot));
  tree.sync_shown(root_axis(tree), model.slots, insertion, columns, canvas, fitted_tree());
  commit();
}

bool Engine::forget_app_with(const AppInstanceId& app, bool columns, const Rect& canvas) {
  model.continuity.erase(app);
  std::size_t removed = std::erase_if(model.slots, [&](const Slot& s) { return belongs_to(s, app); });
  if (removed == 0) return false;
  std::erase_if(evidence.placed, [&](const auto& entry) { return !has_slot(entry.first); });
  std::erase_if(evidence.observed, [&](const auto& entry) { return !has_slot(entry.first); });
  tree.sync_shown(root_axis(tree), model.slots, std::nullopt, columns, canvas, fitted_tree());
  commit();
  return true;
}

CycleTicket Engine::begin_cycle() {
  revision = bump(revision);
  cycle = bump(cycle);
  pending_ticket = CycleTicket{cycle, revision};
  return *pending_ticket;
}

std::expected<reconcile::Reconciliation, StaleCycle> Engine::accept(
    std::uint64_t cycle_number, std::uint64_t at_revision, const observation::NativeObservation& observation,
    const Settings& settings) {
  const CycleTicket presented{cycle_number, at_revision};
  if (!pending_ticket || observation.cycle != cycle_number || *pending_ticket != presented) {
    return std::unexpected(StaleCycle{presented, revision});
  }
  pending_ticket.reset();

  reconcile::Reconciliation result = reconcile::reconcile(model, observation, evidence, settings);

  const bool columns = settings.layout == config::LayoutMode::Columns;
  if (tree.sync_shown(root_axis(tree), result.model.slots, insertion_focus, columns, settings.canvas(),
                      fitted_tree())) {
    fit.reset();
    if (insertion_focus && find_slot(result.model, *insertion_focus) == nullptr) insertion_focus.reset();
  }

  result.placements = lay_out(effective_tree(), settings, result.model);
  evidence.record(observation, result);
  model = result.model;
  prune_focus_order();
  return result;
}

}  // namespace velloran::runtime

fmt::format_context::iterator fmt::formatter<velloran::runtime::CycleTicket>::format(
    const velloran::runtime::CycleTicket& v, fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "CycleTicket", base::field("cycle", v.cycle),
                            base::field("revision", v.revision));
}

fmt::format_context::iterator fmt::formatter<velloran::runtime::StaleCycle>::format(
    const velloran::runtime::StaleCycle& v, fmt::format_context& ctx) const {
  return base::write_struct(ctx.out(), "StaleCycle", base::field("ticket", v.ticket),
                            base::field("current_revision", v.current_revision));
}
