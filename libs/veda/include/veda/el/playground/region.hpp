#pragma once
// Which part of the open playground has the keyboard: the story list, the stage or the side
// column.
#include <cstdint>
#include <optional>
#include <string>

namespace veda::playground::region {

inline constexpr std::uint8_t LIST = 0, STAGE = 1, SIDE = 2, UNKNOWN = 255;

struct Event {
  enum class Kind : std::uint8_t { Focus = 0, SetRegion = 1, Restore = 2, Saw = 3, SideSlot = 4, Close = 5 };
  Kind kind = Kind::Close;
  std::optional<std::string> key = std::nullopt;
  std::uint8_t region = LIST;
  bool flag = false;  // SideSlot
  bool operator==(const Event&) const = default;
};

struct Keyboard {
  std::optional<std::string> focused;  // the element that last had focus, as reported
  bool side_slot = false;
  std::uint8_t region = LIST;

  // True when the region changed (for SideSlot: when the flag changed).
  bool step(const Event& event);
};

}  // namespace veda::playground::region
