#pragma once
// The first-run arrangement: which of the apps open now share a workspace, on which display,
// and which float. Pure data and arithmetic; the tour plans from the worker's inventory.
#include <velloran/app/carried.hpp>
#include <velloran/workspace/id.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran::onboarding_plan {

using app::ArrangedApp;
using app::ArrangedSlot;
using app::Inventory;
using app::Lane;
using app::OpenApp;
using app::OpenWindow;
using workspace::WorkspaceId;

enum class Screen : std::uint8_t { Main = 0, Secondary = 1 };

// Also the planning order.
enum class Role : std::uint8_t { Browser = 0, Developer = 1, Communication = 2, Documents = 3, Media = 4, Other = 5 };

struct PlannedWorkspace {
  std::vector<std::string> apps;  // one entry per tile, in placement order
  Screen screen = Screen::Main;
  WorkspaceId workspace;
  bool operator==(const PlannedWorkspace&) const = default;
};

// An app is either floating or has tiles, never both; `floating` holds each id once.
struct Plan {
  std::vector<PlannedWorkspace> workspaces;  // main display first, each in its lane's order
  std::vector<std::string> floating;
  bool operator==(const Plan&) const = default;

  // Fewer than two tiles in all.
  bool is_trivial() const;
  // Apps that float by default but were planned onto a workspace: each needs a tiling rule.
  std::vector<std::string> tile_rules(const Inventory& inventory) const;
  // Floating apps that would otherwise tile: each needs a floating rule.
  std::vector<std::string> float_rules(const Inventory& inventory) const;
  // In order of first appearance: tiles first, then the floating apps without tiles.
  std::vector<ArrangedApp> arrangement() const;
  void set_floating(std::string_view bundle_id, bool floating, const Inventory& inventory);
  // Moves the tile at `index` of `from` to the end of `to`; false when nothing moved.
  bool move_tile(WorkspaceId from, std::size_t index, WorkspaceId to);
  // The planned workspace after `current`, wrapping; none when it would be `current` itself.
  std::optional<WorkspaceId> next_workspace(WorkspaceId current) const;
};

Plan plan(const Inventory& inventory);
// The built-in table (ASCII case ignored, whole ids), and the JetBrains prefix.
std::optional<Role> known_role(std::string_view bundle_id);
// The table first, then the app's category, else other.
Role role(std::string_view bundle_id, const std::optional<std::string>& category);

// x, y, width, height in the unit square.
using UnitRect = std::array<float, 4>;
std::vector<UnitRect> dwindle(std::size_t count);

}  // namespace velloran::onboarding_plan
