#pragma once
// Files dragged over the window from other applications.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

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

}  // namespace veda::runtime::input::drop
