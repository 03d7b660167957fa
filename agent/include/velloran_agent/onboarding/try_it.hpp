#pragma once
// The practice state of the try-it step, and its page.
#include <velloran_agent/controls/keycaps.hpp>
#include <velloran_agent/onboarding/demo.hpp>
#include <velloran_agent/onboarding/flow.hpp>

#include <velloran/shortcuts.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veda::el {
class El;
}
namespace veda::el::tx {
class Tx;
}
namespace veda::input {
struct PhysicalInput;
}
namespace veda_kit::tokens::kit {
struct Kit;
}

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

// The try step's page: heading, practice desktop, prompt card and the two options.
veda::el::El view(const Ui& ui, const veda_kit::tokens::kit::Kit& kit, const flow::Flow& flow, const Play& play,
                  bool reduced_motion, float hairline);
// The practice desktop's key input: true when the input was used.
bool on_input(Ui& ui, const veda::input::PhysicalInput& input, veda::el::tx::Tx& tx);
// The base modifier choices of the picker: option; control and option; command, control and option.
std::optional<std::size_t> modifier_segment(const velloran::shortcuts::Modifiers& base);

}  // namespace velloran_agent::onboarding::try_it
