#pragma once
// The live preview of a window drag: what the last drag step proposed, so the next step
// can reuse it and a leftover preview can be thrown away.
#include <velloran/app/carried.hpp>
#include <velloran/app/commands/drag.hpp>
#include <velloran/layout_tree/layout_tree.hpp>
#include <velloran/model.hpp>
#include <velloran/workspace/id.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace velloran::app::commands::gesture {

using model::PhysicalWindowId;
using workspace::WorkspaceId;

// The last step stopped offering targets until the pointer moves on.
struct Frozen {
  bool operator==(const Frozen&) const = default;
};

// A tile being moved with the button down.
struct MovePreview {
  std::optional<layout_tree::LayoutTree> tree;  // the proposed layout
  std::int32_t x = 0;                           // the pointer
  std::int32_t y = 0;
  std::variant<drag::DropTarget, Frozen> last = drag::DropTarget{};
  std::optional<PointerExtent> extent;
  PhysicalWindowId window;
  WorkspaceId workspace;
  bool operator==(const MovePreview&) const = default;
};

// A tile being resized by its edges.
struct ResizePreview {
  PhysicalWindowId window;
  WorkspaceId workspace;
  bool operator==(const ResizePreview&) const = default;
};

struct GestureOverlay {
  std::variant<MovePreview, ResizePreview> value;

  const PhysicalWindowId& window() const {
    return std::visit([](const auto& s) -> const PhysicalWindowId& { return s.window; }, value);
  }
  WorkspaceId workspace() const {
    return std::visit([](const auto& s) { return s.workspace; }, value);
  }
  bool operator==(const GestureOverlay&) const = default;
};

}  // namespace velloran::app::commands::gesture
