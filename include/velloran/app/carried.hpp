#pragma once
// Records that the engine's messages carry between threads, in the shape the messages need.
// The modules that build them (displays, gestures, runtime status, HUD, inventory) fill them.
#include <velloran/app/runtime/debug.hpp>
#include <velloran/geometry.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/model.hpp>
#include <velloran/status_item/records.hpp>
#include <velloran/workspace/id.hpp>

#include <base/clock.hpp>

#include <cstdint>
#include <optional>
#include <variant>
#include <string>
#include <vector>

namespace velloran::app {

using workspace::WorkspaceId;

using macos::displays::DisplayOutput;
using macos::displays::DisplayOutputs;

// The box of every pointer position seen during one press.
struct PointerExtent {
  bool present = false;
  std::int32_t min_x = 0;
  std::int32_t max_x = 0;
  std::int32_t min_y = 0;
  std::int32_t max_y = 0;
  bool operator==(const PointerExtent&) const = default;
};

namespace gesture {
// The window was dragged to another place.
struct Move {
  PointerExtent extent;
  model::PhysicalWindowId window;
  std::int32_t x = 0;  // the pointer
  std::int32_t y = 0;
  std::optional<base::Instant> pressed_at;
  bool operator==(const Move&) const = default;
};
// The window was resized by its edges.
struct Resize {
  model::PhysicalWindowId window;
  geometry::Rect frame;  // after the drag
  bool operator==(const Resize&) const = default;
};
}  // namespace gesture

// What a left-button drag of a window amounts to.
struct GestureOutcome {
  using Move = gesture::Move;
  using Resize = gesture::Resize;
  std::variant<Move, Resize> value;
  bool operator==(const GestureOutcome&) const = default;
};

// One tile of a HUD workspace miniature.
struct UiHudTile {
  std::optional<std::string> bundle_id;
  std::uint64_t slot = 0;
  geometry::Rect frame;
  bool operator==(const UiHudTile&) const = default;
};

struct UiHudWorkspace {
  WorkspaceId workspace;
  bool fullscreen_layout = false;
  std::vector<UiHudTile> tiles;   // at most 16
  std::vector<std::string> apps;  // floating windows' bundle ids, at most 8
  bool operator==(const UiHudWorkspace&) const = default;
};

struct UiHudDisplay {
  std::string uuid;
  std::vector<UiHudWorkspace> workspaces;
  std::vector<WorkspaceId> order;
  std::optional<WorkspaceId> active;
  std::optional<WorkspaceId> previous;
  bool portrait = false;
  bool operator==(const UiHudDisplay&) const = default;
};

// One HUD event.
struct UiHudEvent {
  std::vector<UiHudDisplay> displays;
  std::uint8_t kind = 0;  // 0 shown workspace, 1 moved window, 2 layout axis, 3 fullscreen layout
  bool kind_flag = false;
  WorkspaceId workspace;
  bool operator==(const UiHudEvent&) const = default;
};

// What the main thread shows after a cycle or an action.
struct CycleStatus {
  std::optional<model::AppInstanceId> frontmost;
  std::vector<WorkspaceId> active_workspaces;
  std::vector<status_item::WorkspaceLayout> layouts;
  std::vector<status_item::DisplayWorkspaces> workspace_menu;
  std::optional<UiHudEvent> hud;
  std::optional<base::Instant> retry_at;
  std::uint64_t failed = 0;
  bool operator==(const CycleStatus&) const = default;
};

// The runtime's picture for the control command "debug".
using runtime::debug::RuntimeDebug;

// One slot the setup tour chose for an application window.
struct ArrangedSlot {
  bool floating = false;
  WorkspaceId workspace;  // ignored for a floating slot
  bool operator==(const ArrangedSlot&) const = default;
};

// The tour's arrangement of one application.
struct ArrangedApp {
  std::string bundle_id;
  std::vector<ArrangedSlot> placements;
  bool operator==(const ArrangedApp&) const = default;
};

// An open window of the setup inventory.
struct OpenWindow {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool tileable = false;
  bool operator==(const OpenWindow&) const = default;
};

struct OpenApp {
  std::string bundle_id;
  std::vector<OpenWindow> windows;
  std::optional<std::string> category;  // the bundle's app category; the worker leaves it absent
  bool operator==(const OpenApp&) const = default;
};

// The workspaces a display offers the tour.
struct Lane {
  std::vector<WorkspaceId> workspaces;
  std::int32_t width = 0;  // the display's visible-frame width
  bool operator==(const Lane&) const = default;
};

// The open applications and display lanes, for the setup tour.
struct Inventory {
  std::vector<OpenApp> apps;
  Lane main;
  std::optional<Lane> secondary;
  bool operator==(const Inventory&) const = default;

  // Appends the window to its application's entry, creating the entry at the end.
  void add_window(const std::string& bundle_id, OpenWindow window) {
    for (auto& app : apps) {
      if (app.bundle_id == bundle_id) {
        app.windows.push_back(window);
        return;
      }
    }
    apps.push_back(OpenApp{bundle_id, {window}, std::nullopt});
  }
};

}  // namespace velloran::app
