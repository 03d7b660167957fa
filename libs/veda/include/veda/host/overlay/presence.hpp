#pragma once
// When an overlay is on screen and what native resources it holds: the presence machine turns
// show, hide and time events into effects (rest the pacing, hide the panel, let the GPU go).
#include <base/clock.hpp>
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace veda::overlay::presence {

// Keep: the surface and GPU stay while hidden. AtOnce: they go as soon as the overlay hides.
// Hold: the surface goes as the overlay hides; its window, renderer and glyph atlas stay for
// the release delay, so that a show within it builds nothing but a surface.
enum class Release : std::uint8_t { Keep, AtOnce, Hold };
// A configured release delay of zero means at once.
inline Release release_for(base::Duration delay) { return delay.count() == 0 ? Release::AtOnce : Release::Keep; }

struct Hidden {
  std::optional<base::Instant> release_at;
  bool operator==(const Hidden&) const = default;
};
struct Shown {
  bool occluded = false;
  bool operator==(const Shown&) const = default;
};

struct ShownEvent {};
struct HideEvent {
  base::Instant at;
};
struct Tick {
  base::Instant at;
};
using Event = std::variant<ShownEvent, HideEvent, Tick>;

enum class Effect : std::uint8_t { Rest, HidePanel, Release, Park };
using Effects = zevo_zovi::machine::Effects<Effect>;

struct Presence {
  std::variant<Hidden, Shown> state = Hidden{};

  // `hold`: how long a hidden overlay holds its renderer under Hold.
  static Effects step(Presence& presence, const Event& event, Release policy, base::Duration hold = {});
  bool hidden() const { return std::holds_alternative<Hidden>(state); }
  bool shown() const { return std::holds_alternative<Shown>(state); }
  bool occluded() const {
    const auto* s = std::get_if<Shown>(&state);
    return s && s->occluded;
  }
  std::optional<base::Instant> release_at() const {
    const auto* h = std::get_if<Hidden>(&state);
    return h ? h->release_at : std::nullopt;
  }
  bool operator==(const Presence&) const = default;
};

}  // namespace veda::overlay::presence
