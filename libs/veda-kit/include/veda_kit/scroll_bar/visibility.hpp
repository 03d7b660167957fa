#pragma once
// When a kit scroll bar shows: a pure machine over the scroller's reports and the pointer's
// asks, covering overlay bars (shown while scrolling or hovered, then faded) and legacy bars
// (shown while the content overflows). It also says whether thumb geometry animates.
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace veda_kit::scroll_bar::visibility {

inline constexpr double FADE_MARGIN = 0.35;
inline constexpr double HOLD = 0.5;
inline constexpr double LINGER = 0.75;

enum class Mode : std::uint8_t { Overlay, Fresh, Unneeded, Fixed };
enum class Fade : std::uint8_t { Hidden, Fading, Shown, ShownUntil };

struct State {
  Mode mode = Mode::Fresh;
  std::optional<double> hold;  // Overlay and Fixed: held until this time
  Fade fade = Fade::Hidden;    // Overlay only
  double until = 0;            // Fading and ShownUntil
  bool operator==(const State&) const = default;

  bool held(double now) const;
  bool visible(double now) const;
};

struct Follow {
  double linger = LINGER;
  double now = 0;
  bool needed = false, overlay = false, moved = false, committed = false, resized = false, range_changed = false,
       changed = false, pressed = false, demand = false;
};
struct Reveal {};
struct Release {
  bool pressed = false, demand = false, area_reveal = false;
  double now = 0;
  double linger = LINGER;
};
using Event = std::variant<Follow, Reveal, Release>;

struct Report {
  bool animate = false, hold_ended = false;
  bool operator==(const Report&) const = default;
};
struct Set {
  float v = 0;
  bool operator==(const Set&) const = default;
};
struct SetNow {
  float v = 0;
  bool operator==(const SetNow&) const = default;
};
struct FadeOut {  // a linear run of the opacity from 1 to 0 over `d` seconds
  double d = 0;
  bool operator==(const FadeOut&) const = default;
};
using Effect = std::variant<Report, Set, SetNow, FadeOut>;
using Effects = zevo_zovi::machine::Effects<Effect>;

Effects step(State& state, const Event& event);

}  // namespace veda_kit::scroll_bar::visibility
