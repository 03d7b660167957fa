#pragma once
// Tiles of a fullscreen-layout workspace that left it by hiding or minimising, and
// whether the emptied workspace holds its mode until one of them comes back.
#include <velloran/model.hpp>

#include <unordered_set>

namespace velloran::app::cycle::deck {

struct SetAsideTiles {
  std::unordered_set<model::PhysicalWindowId> windows;
  bool holding = false;  // the workspace emptied; its deck mode waits for a window to return
  bool operator==(const SetAsideTiles&) const = default;
};

}  // namespace velloran::app::cycle::deck
