#pragma once
// Presses and drags inside text inputs.
#include <veda/runtime/selection/phase.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace veda::runtime::selection::click {

// A queued click step of a text input.
struct Step {
  std::uint8_t kind = 0;  // 2 a pending drag step, 3 a cancelled one
  std::uint8_t clicks = 0;
  bool operator==(const Step&) const = default;
};

struct InputClick {
  // Not dragging; dragging with no target; dragging the input at a path.
  struct NotDragging {
    bool operator==(const NotDragging&) const = default;
  };
  struct NoTarget {
    bool operator==(const NoTarget&) const = default;
  };
  std::deque<std::pair<std::string, Step>> steps;  // waiting for dispatch
  std::optional<std::string> pressed;  // pressed and not yet dragged beyond 4 points
  std::variant<NotDragging, NoTarget, std::string> dragging;
  selectable::phase::SelectUnit unit = selectable::phase::SelectUnit::Char;
  std::uint64_t unit_start = 0;  // the drag's pivot
  std::uint64_t unit_end = 0;
  // Told of every focus change: a press or drag on another input ends.
  void on_focus_change(const std::optional<std::string>& path);
  bool operator==(const InputClick&) const = default;
};

}  // namespace veda::runtime::selection::click
