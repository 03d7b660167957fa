#pragma once
// The practice state of the try-it step, and its page.
#include <velloran_agent/controls/keycaps.hpp>
#include <velloran_agent/onboarding/demo.hpp>

#include <velloran/shortcuts.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velloran_agent::onboarding::try_it {

// A cap's id is its kind: "command", "control", "option", "shift", "modifier" or "action".
using Held = controls::keycaps::Held;

struct Flash {
  std::uint64_t from_stage = 0;  // the stage just completed
  double at = 0;                 // frame time, seconds
  bool operator==(const Flash&) const = default;
};

inline constexpr double CHORD_HIGHLIGHT = 0.14;
inline constexpr double DEMO_FLASH = 0.72;

struct Play {
  std::optional<Flash> flash;
  demo::Demo demo;
  std::optional<std::uint8_t> last;  // the practice chord pressed last
  double last_at = 0;
  // The modifier keys held now: command, control, option, shift.
  std::array<bool, 4> held{};
  bool operator==(const Play&) const = default;

  // The chord's caps, modifiers first, lit while held or just pressed.
  std::vector<Held> caps(std::uint8_t action, const velloran::shortcuts::Chord& chord) const;
  // No flash, no last chord, the demo at its start.
  void reset();
};

}  // namespace velloran_agent::onboarding::try_it
