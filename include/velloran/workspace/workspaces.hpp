#pragma once
// The whole arrangement in one record: the 36 workspaces' layout engines, where every
// managed window lives, focus memory, display lanes, which workspaces exist, and each
// workspace's full-screen mode. Plain data on the worker thread; nothing here fails.
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>
#include <velloran/runtime/engine.hpp>
#include <velloran/workspace/deck.hpp>
#include <velloran/workspace/display_map.hpp>
#include <velloran/workspace/display_selector.hpp>
#include <velloran/workspace/id.hpp>
#include <velloran/workspace/residency.hpp>
#include <velloran/workspace/scratchpad.hpp>
#include <velloran/workspace/step.hpp>

#include <array>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velloran::workspace {

struct WorkspaceState;

using geometry::Rect;
using model::AppInstanceId;
using model::PhysicalWindowId;
using model::SlotId;

template <class T>
using PerWorkspace = std::array<T, WorkspaceId::COUNT>;

// Answers whether a workspace in front of its old lane stays in front as the new lane's front.
using KeepFront = std::function<bool(WorkspaceId, const DisplaySelector& old_lane, const DisplaySelector& new_lane)>;

// The lane a workspace has when nothing is configured: 6 to 10 secondary, the rest main.
DisplaySelector default_lane(WorkspaceId workspace);

struct Workspaces {
  PerWorkspace<runtime::Engine> engines;
  PerWorkspace<std::optional<SlotId>> last_focused;
  PerWorkspace<std::optional<PhysicalWindowId>> float_focus;
  PerWorkspace<DisplaySelector> lanes;
  DisplayMap displays;
  std::unordered_set<WorkspaceId> enabled;
  WindowTable window_table;
  PerWorkspace<DeckMode> deck;

  // The initial set: empty workspaces, default lanes, fronts 1 (main) and 6 (secondary),
  // workspaces 1 to 10 enabled.
  Workspaces();
  bool operator==(const Workspaces&) const = default;

  runtime::Engine& engine(WorkspaceId w) { return engines[w.index()]; }
  const runtime::Engine& engine(WorkspaceId w) const { return engines[w.index()]; }

  // Residency queries.
  std::optional<Residency> residency(const PhysicalWindowId& window) const;
  std::optional<WorkspaceId> workspace_of(const PhysicalWindowId& window) const;
  std::optional<WorkspaceId> workspace_of_any(const PhysicalWindowId& window) const;
  std::optional<WorkspaceId> floating_workspace_of(const PhysicalWindowId& window) const;
  // workspace_of_any for every window at once, for passes that ask it of many windows.
  std::unordered_map<PhysicalWindowId, WorkspaceId> owners() const;
  bool is_pinned(const PhysicalWindowId& window) const;
  bool is_pinned_by_hand(const PhysicalWindowId& window) const;
  bool is_enabled(WorkspaceId workspace) const;
  // The enabled workspaces in the fixed order.
  std::vector<WorkspaceId> enabled_in_order() const;
  // Bound tiles in leaf order, then the windows floating there in window order.
  std::vector<PhysicalWindowId> windows(WorkspaceId workspace) const;
  bool app_owns_windows(const AppInstanceId& app) const;
  bool app_holds_route(const AppInstanceId& app) const;
  // The one enabled workspace holding the application; none when none or several do.
  std::optional<WorkspaceId> workspace_for_app(const AppInstanceId& app) const;
  std::vector<PhysicalWindowId> floating_windows_for_app(const AppInstanceId& app) const;
  // One instance per slot, in slot order.
  std::vector<AppInstanceId> app_instances(WorkspaceId workspace) const;
  std::vector<std::pair<WorkspaceId, PhysicalWindowId>> inactive_windows_except(
      const std::unordered_set<WorkspaceId>& skip) const;
  // Workspaces with an unresolved slot listing the window as a candidate.
  std::vector<WorkspaceId> replacement_workspaces(const PhysicalWindowId& window) const;
  std::optional<PhysicalWindowId> preferred_focus(WorkspaceId workspace) const;
  std::optional<PhysicalWindowId> preferred_float_focus(WorkspaceId workspace) const;

  // Residency changes. A window that some layout tiles is never floated or stashed: those
  // calls answer false and change nothing, so the table cannot hold a tiled window.
  bool float_window(const PhysicalWindowId& window, WorkspaceId workspace, FloatOrigin origin);
  bool own_floating(const PhysicalWindowId& window, WorkspaceId workspace);
  bool pin(const PhysicalWindowId& window);
  bool unpin(const PhysicalWindowId& window);
  void set_rule_pinned(const PhysicalWindowId& window, bool value);
  void forget_floating(const PhysicalWindowId& window);
  bool hand_float_to(const PhysicalWindowId& old_window, const PhysicalWindowId& new_window);
  void adopt_tile(const PhysicalWindowId& window, WorkspaceId workspace, bool columns, const Rect& canvas,
                  std::optional<SlotId> insertion);
  // The workspace the window left; none when it did not move.
  std::optional<WorkspaceId> move_window_with(const PhysicalWindowId& window, WorkspaceId target, bool columns,
                                              const Rect& take_canvas, const Rect& insert_canvas);
  void remember_focus(WorkspaceId workspace, const PhysicalWindowId& window);
  void remember_shown_focus(WorkspaceId workspace, const PhysicalWindowId& window);
  // Drops lettered workspaces that are neither configured nor used by the current state.
  void retain_named(const std::unordered_set<WorkspaceId>& configured);
  // The lettered workspaces the saved form of this set refers to.
  std::unordered_set<WorkspaceId> named_workspaces_in_use() const;

  // The saved form of the set, as `workspace-state.json` holds it.
  WorkspaceState state() const;
  // Rebuilds a freshly built set from a validated record; entries that no longer fit the
  // configured lanes are dropped.
  void restore(WorkspaceState saved);

  // Display lanes.
  // The workspace that was in front of its lane before (itself when it already was).
  WorkspaceId switch_to(WorkspaceId workspace);
  void switch_on(const std::string& display, WorkspaceId workspace, bool remember, WorkspaceId before);
  void show_on(const std::string& display, WorkspaceId workspace);
  void move_to_display(WorkspaceId workspace, const DisplaySelector& target, std::optional<WorkspaceId> stay);
  void set_assignment_with(WorkspaceId workspace, const DisplaySelector& lane, const KeepFront& keep_front);
  // Enabled and on that lane.
  bool fits_lane(WorkspaceId workspace, const DisplaySelector& lane) const;

  // Scratchpad.
  scratchpad::Scratchpad scratchpad() const;
  bool stash(const PhysicalWindowId& window, std::optional<residency::Size> size);
  void hide_scratchpad(const PhysicalWindowId& window, std::optional<residency::Size> size);
  // Marks a scratchpad window shown on the workspace; false when it is not in the scratchpad.
  bool show_scratchpad(const PhysicalWindowId& window, WorkspaceId workspace);
  std::vector<PhysicalWindowId> clear_scratchpad();

 private:
  // The first workspace, in the fixed order, one of whose slots stands for the window.
  std::optional<WorkspaceId> tiling_workspace(const PhysicalWindowId& window) const;
  bool floats_on(const PhysicalWindowId& window, WorkspaceId workspace) const;
  void clear_float_focus(WorkspaceId workspace, const PhysicalWindowId& window);
};

}  // namespace velloran::workspace
