#pragma once
// What the workspace runtime hands the status item: layout miniatures for the button and
// the per-display workspace lists for the menu.
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran::status_item {

// A tile of a miniature in the normalised box (1500 x 1100, or 1100 x 1500 for portrait),
// origin top-left.
struct TileRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const TileRect&) const = default;
};

// One layout miniature of the button.
struct WorkspaceLayout {
  std::string label;                         // "1".."10", "A".."Z"
  std::optional<std::vector<TileRect>> tiles = {};  // absent in the full-screen layout: a filled block
  std::optional<std::string> display = {};   // only for the accessibility description
  bool portrait = false;                     // drawn 11 wide and 15 high
  bool operator==(const WorkspaceLayout&) const = default;
};

// One workspace entry of the menu.
struct MenuWorkspace {
  workspace::WorkspaceId id;
  bool active = false;               // shown on its display
  std::vector<std::int32_t> apps = {};  // distinct pids in window order
  bool operator==(const MenuWorkspace&) const = default;
};

// One display's group of entries.
struct DisplayWorkspaces {
  std::string name;
  std::vector<MenuWorkspace> workspaces;
  bool operator==(const DisplayWorkspaces&) const = default;
};

}  // namespace velloran::status_item
