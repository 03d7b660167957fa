#pragma once
// The press-repeat timer of an element held under a still pointer.
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace veda::runtime::input::press_repeat {

struct Arm {
  std::string path;
  double due = 0;
};
struct Disarm {};
struct DueCheck {
  std::uint32_t token = 0;
  double now = 0;
};
using Event = std::variant<Arm, Disarm, DueCheck>;

// Wake the runtime at a time; or the repeat of an element came due.
struct Wake {
  double at = 0;
  bool operator==(const Wake&) const = default;
};
struct Fire {
  std::string path;
  bool operator==(const Fire&) const = default;
};
using Effect = std::variant<Wake, Fire>;

struct PressRepeat {
  std::optional<std::string> path;  // the armed element; none when disarmed
  double due = 0;                   // runtime clock seconds
  std::uint32_t token = 0;          // of the current arming
  std::uint32_t counter = 0;        // tokens are drawn from it

  zevo_zovi::machine::Effects<Effect> step(Event event);
  bool operator==(const PressRepeat&) const = default;
};

}  // namespace veda::runtime::input::press_repeat
