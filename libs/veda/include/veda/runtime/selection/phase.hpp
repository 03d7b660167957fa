#pragma once
// The text selection record and the phase the pointer drives it through.
#include <veda/runtime/selection/virtual_selection.hpp>
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace veda::runtime::selection::selectable::phase {

enum class SelectUnit : std::uint8_t { Char = 0, Word = 1, Line = 2 };

// The focus end when it lies in another element than the anchor.
struct Far {
  std::string path;
  std::string text;  // the element's shown text when the end was set
  std::optional<virtual_selection::VirtualEnd> virtual_end;
  bool operator==(const Far&) const = default;
};

struct Selection {
  std::string anchor_path;
  std::string anchor_text;  // an end resolves only while the current text still agrees
  std::optional<virtual_selection::VirtualEnd> anchor_virtual;
  std::optional<Far> far;
  std::uint64_t anchor = 0;  // byte index in the anchor element's text
  std::uint64_t focus = 0;   // in the far element's text, else the anchor's
  std::uint64_t unit_start = 0;
  std::uint64_t unit_end = 0;
  std::uint64_t between = 0;  // what lies between the ends across rows, refreshed on change
  bool operator==(const Selection&) const = default;
};

// 0 Idle, 1 Dragging (the pointer is down and moves the focus end), 2 Settled.
struct Phase {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Dragging {
    Selection selection;
    SelectUnit unit = SelectUnit::Char;
    bool operator==(const Dragging&) const = default;
  };
  struct Settled {
    Selection selection;
    bool operator==(const Settled&) const = default;
  };
  std::variant<Idle, Dragging, Settled> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const Phase&) const = default;
};

// What drives the phase: presses, shift-presses, drags, releases, whole selections and clears.
struct Event {
  struct Press {
    std::string path;
    std::string text;
    std::uint64_t unit_start = 0;
    std::uint64_t unit_end = 0;
    SelectUnit unit = SelectUnit::Char;
  };
  struct Extend {
    std::optional<Far> far;  // none: the new focus is in the anchor element
    std::uint64_t focus = 0;
  };
  struct Drag {
    std::optional<std::pair<std::string, std::string>> far;  // path, text
    std::uint64_t anchor = 0;
    std::uint64_t focus = 0;
  };
  struct Release {};
  struct Set {
    Selection selection;
  };
  struct Clear {};
  std::variant<Press, Extend, Drag, Release, Set, Clear> v;
};

// 1: the ends may have moved to other elements, so everything derived is rebuilt; 0: only
// indices changed.
using Effects = zevo_zovi::machine::Effects<std::uint8_t>;

Effects step(Phase& phase, Event event);

// The stored selection of a phase that has one.
const Selection* selection_of(const Phase& phase);
Selection* selection_of(Phase& phase);

}  // namespace veda::runtime::selection::selectable::phase
