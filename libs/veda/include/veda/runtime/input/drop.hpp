#pragma once
// Files dragged over the window from other applications.
#include <veda/el/records.hpp>
#include <veda/el/states.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace veda::runtime::input::action {
struct Queued;
}

namespace veda::runtime::input::drop {

// A position in window points; none when the host had no pointer position for the event.
using Position = std::optional<std::array<float, 2>>;

// One step of an external file drag: 0 Enter, 1 Move, 2 Drop, 3 Leave.
struct FileEvent {
  struct Enter {
    std::vector<std::filesystem::path> paths;
    Position position;
    bool operator==(const Enter&) const = default;
  };
  struct Move {
    bool operator==(const Move&) const = default;
  };
  struct Drop {
    std::vector<std::filesystem::path> paths;
    Position position;
    bool operator==(const Drop&) const = default;
  };
  struct Leave {
    bool operator==(const Leave&) const = default;
  };

  std::variant<Enter, Move, Drop, Leave> v;
  std::uint8_t tag() const { return static_cast<std::uint8_t>(v.index()); }
  bool operator==(const FileEvent&) const = default;
};

// An external drag over the window.
struct DragRecord {
  std::vector<std::filesystem::path> paths;  // as delivered when they entered
  std::optional<std::pair<std::string, bool>> aim;  // the drop target's key path, and whether it accepts
  Position position;                                // the last known pointer position
  bool move_pending = false;                        // a Files move is queued and has not run
};

// The element last told that a drag hovers over it.
struct HoverRecord {
  std::string path;
  bool accepted = false;  // picks the hover callback over the rejected-hover one
  el::Fn<void(States, bool, el::Tx&)> callback;  // taken when the hover began; may be empty
};

// The file drag member of the pointer state. Holding Queued items, it needs the action
// header wherever it is made or destroyed.
struct FileDrag {
  std::vector<action::Queued> held;  // file actions kept back until the tree is rebuilt
  std::optional<DragRecord> drag;
  std::optional<HoverRecord> hover;
  bool release = false;  // the frame step put held actions back; read by the next hold decision
};

// Where a drop would land: the paths split by the target's accept test, and its node.
struct Target {
  std::vector<std::filesystem::path> accepted;
  std::vector<std::filesystem::path> rejected;
  std::size_t node = 0;
};

}  // namespace veda::runtime::input::drop
