#pragma once
// Dragging app chips between the Rules pane's workspaces and onto the floating area.
#include <velloran_agent/map/map.hpp>
#include <velloran_agent/rules/doc.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace velloran_agent {
struct Ui;
}

namespace velloran_agent::map::drag {

// A press counts as a drag once the pointer moved this far along either axis.
inline constexpr float MOVE_THRESHOLD = 3;

// The chip drag in progress, held in `Ui::pending_rule`.
struct Drag {
  Rule rule;                // as read when the press began
  std::uint64_t index = 0;  // the rule's index: the chip that owns the drag
  std::array<float, 2> origin{};  // the chip's top left in map coordinates
  std::array<float, 2> size{};
  std::array<float, 2> grab{};    // the press inside the chip
  std::array<float, 2> offset{};  // the pointer's translation since the press
  std::optional<Place> target;
  bool moved = false;  // never cleared during the drag

  // The pointer in map coordinates.
  std::array<float, 2> pointer() const {
    return {origin[0] + grab[0] + offset[0], origin[1] + grab[1] + offset[1]};
  }
  // The Slack rule of the document dragged over the fourth column (the playground's).
  static std::optional<Drag> fixture(const rules::Doc& doc, float width);
};

enum class Phase : std::uint8_t { Down, Move, Up, Other };

// One drag event of the chip of `rule`, whose spot is `spot`: a down starts the drag, a
// move tracks it, anything else ends it and, when it moved onto a new target, places the rule.
void drag_step(Ui& ui, Phase phase, bool cancelled, const Rule& rule, const DropGrid& grid,
               std::array<float, 2> press, std::array<float, 2> translation, const Rect& spot);

// Whether dropping a rule on the target changes nothing: the same workspace, or the floating
// area for an app that already floats, is pinned or is ignored.
bool is_current(const Place& rule_place, const Place& target);

}  // namespace velloran_agent::map::drag
