#pragma once
// The layout state of one workspace: its slots and their windows, the tree that arranges
// them, a cached refit to the windows' minimum sizes, the focus order, and the evidence of
// where each slot was last placed. Pure data; owned by the worker thread.
#include <velloran/direction.hpp>
#include <velloran/geometry.hpp>
#include <velloran/layout_tree/layout_tree.hpp>
#include <velloran/model.hpp>
#include <velloran/observation.hpp>
#include <velloran/reconcile/reconcile.hpp>
#include <velloran/reconcile/settings.hpp>

#include <base/debug_format.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velloran::runtime {

using geometry::Rect;
using layout_tree::LayoutTree;
using model::AppInstanceId;
using model::PhysicalWindowId;
using model::Slot;
using model::SlotId;
using reconcile::Placement;
using reconcile::Settings;

// Observed minimum (width, height) per window, in points.
using MinSizes = std::unordered_map<PhysicalWindowId, std::pair<std::int32_t, std::int32_t>>;

// The base tree as last refitted to its windows' minimum sizes on one canvas.
struct DisplayFit {
  std::optional<LayoutTree> fitted;  // none when the base tree already fits
  layout_tree::MinimumSizes minimums;
  Rect canvas;
  bool operator==(const DisplayFit&) const = default;
};

// Issued to one reconcile pass; only that pass may commit its result.
struct CycleTicket {
  std::uint64_t cycle = 0;
  std::uint64_t revision = 0;
  bool operator==(const CycleTicket&) const = default;
};

// A pass whose ticket no longer matches: its result is discarded.
struct StaleCycle {
  CycleTicket ticket;
  std::uint64_t current_revision = 0;
  bool operator==(const StaleCycle&) const = default;
};

// What a repeating resize gesture restores between steps.
struct LayoutSnapshot {
  LayoutTree tree;
  std::optional<DisplayFit> fit;
  bool operator==(const LayoutSnapshot&) const = default;
};

struct Engine {
  std::optional<SlotId> insertion_focus;
  std::optional<CycleTicket> pending_ticket;
  model::Model model;
  std::vector<SlotId> focus_order;  // most recent first
  LayoutTree tree;
  std::optional<DisplayFit> fit;
  reconcile::ReconciliationEvidence evidence;
  std::uint64_t revision = 0;
  std::uint64_t cycle = 0;

  Engine() { model.next_slot_id = 1; }
  bool operator==(const Engine&) const = default;

  // The fitted tree when the fit holds one, else the base tree.
  const LayoutTree& effective_tree() const;

  // Placement and preview.
  std::vector<Placement> placements(const Settings& settings) const;
  // Gap-free, uncapped placements on the frame (the HUD's tiles).
  std::vector<Placement> preview_placements(const Rect& frame) const;
  // Placements of a caller's tree, refitted to the minimums first when there are any.
  std::vector<Placement> placements_for_tree(const LayoutTree& tree, const Settings& settings,
                                             const MinSizes& min_sizes) const;
  // The effective tree's bare tiles on the area, in leaf order.
  std::vector<Rect> preview(const Rect& area) const;
  // The base tree's leaves mapped to their bound windows.
  std::vector<PhysicalWindowId> bound_windows() const;
  std::optional<SlotId> slot_for_window(const PhysicalWindowId& window) const;
  LayoutSnapshot layout_snapshot() const;

  // Minimum sizes.
  // Per bound slot with a known minimum: that minimum plus the inner gap.
  layout_tree::MinimumSizes slot_minimums(const MinSizes& min_sizes, std::int32_t inner_gap) const;
  // Refreshes the fit; whether the effective tree changed. Does not commit.
  bool fit_minimums(const Settings& settings, const MinSizes& min_sizes);

  // Layout edits; each answers whether anything changed.
  bool toggle_axis();
  bool swap_windows(const PhysicalWindowId& first, const PhysicalWindowId& second);
  bool create_implicit_split(const PhysicalWindowId& window, navigation::Direction direction);
  void commit_layout_tree(LayoutTree tree);
  // Brings a saved tree in line with the slots and makes it the base tree.
  void restore_layout(LayoutTree tree);
  void restore_layout_snapshot(const LayoutSnapshot& snapshot);
  bool rebind_window(const PhysicalWindowId& old_window, const PhysicalWindowId& new_window);
  void remember_insertion_focus(const PhysicalWindowId& window);

  // Sizing, on a copy of the effective tree.
  bool resize_window(const PhysicalWindowId& window, const Rect& requested, const Settings& settings,
                     const MinSizes& min_sizes);
  bool resize_focused_tile(const PhysicalWindowId& window, bool grow, std::int32_t step, const Settings& settings,
                           const MinSizes& min_sizes);
  bool resize_focused_tile_to(const PhysicalWindowId& window, bool height, std::int32_t size,
                              const Settings& settings, const MinSizes& min_sizes);
  bool balance_focused_parent(const PhysicalWindowId& window, const Settings& settings, const MinSizes& min_sizes);

  // Slots.
  std::optional<Slot> take_slot_with(const PhysicalWindowId& window, bool columns, const Rect& canvas);
  void insert_slot_with(Slot slot, bool columns, const Rect& canvas, std::optional<SlotId> insertion);
  bool forget_app_with(const AppInstanceId& app, bool columns, const Rect& canvas);

  // Reconcile.
  CycleTicket begin_cycle();
  std::expected<reconcile::Reconciliation, StaleCycle> accept(std::uint64_t cycle, std::uint64_t revision,
                                                              const observation::NativeObservation& observation,
                                                              const Settings& settings);

 private:
  void commit();
  void prune_focus_order();
  bool has_slot(SlotId id) const;
  const LayoutTree* fitted_tree() const;
};

}  // namespace velloran::runtime

template <>
struct fmt::formatter<velloran::runtime::CycleTicket> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::runtime::CycleTicket& v, fmt::format_context& ctx) const;
};
template <>
struct fmt::formatter<velloran::runtime::StaleCycle> : base::DebugFormatter {
  fmt::format_context::iterator format(const velloran::runtime::StaleCycle& v, fmt::format_context& ctx) const;
};
