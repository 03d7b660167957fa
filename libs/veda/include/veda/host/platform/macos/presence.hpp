#pragma once
// How a panel is shown, hidden, faded and prewarmed, as a pure machine: a step takes an event
// and answers the effects to perform on the panel window, so a stale fade completion, a show
// overlapping a hide and a prewarm resolve by rule, never by asking the window.
#include <base/clock.hpp>
#include <zevo_zovi/machine.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace veda::platform::macos::presence {

struct Hidden {
  bool presumed = false;
  bool operator==(const Hidden&) const = default;
};
struct Shown {
  bool presumed = false;
  bool operator==(const Shown&) const = default;
};
struct FadingIn {
  bool presumed = false;
  std::uint32_t generation = 0;
  bool operator==(const FadingIn&) const = default;
};
struct FadingOut {
  bool was_shown = false;
  bool then = false;  // the presumed value once the fade ends
  std::uint32_t generation = 0;
  bool operator==(const FadingOut&) const = default;
};
using Phase = std::variant<Hidden, Shown, FadingIn, FadingOut>;

// Zero means no fade.
using Fade = base::Duration;

struct Show {
  Fade fade{};
};
struct Hide {
  Fade fade{};
};
struct BeginPrewarm {};
struct EndPrewarm {};
struct FadeDone {
  std::uint32_t generation = 0;
};
struct SetCaptureExclusion {
  bool excluded = false;
};
using Event = std::variant<Show, Hide, BeginPrewarm, EndPrewarm, FadeDone, SetCaptureExclusion>;

struct SetSharing {
  bool excluded = false;
  bool operator==(const SetSharing&) const = default;
};
struct JoinActiveSpace {
  bool operator==(const JoinActiveSpace&) const = default;
};
struct OrderFront {
  bool clear_alpha = false;
  bool operator==(const OrderFront&) const = default;
};
struct OrderOut {
  bool operator==(const OrderOut&) const = default;
};
struct SetAlpha {
  double value = 0;
  bool operator==(const SetAlpha&) const = default;
};
struct IgnoreMouse {
  bool operator==(const IgnoreMouse&) const = default;
};
struct Presume {
  bool on = false;
  bool operator==(const Presume&) const = default;
};
struct FadeTo {
  std::optional<Fade> duration;
  std::uint32_t generation = 0;
  double alpha = 0;
  bool operator==(const FadeTo&) const = default;
};
struct ResignKey {
  bool operator==(const ResignKey&) const = default;
};
// Effects 0 to 8, in their order.
using Effect = std::variant<SetSharing, JoinActiveSpace, OrderFront, OrderOut, SetAlpha, IgnoreMouse, Presume, FadeTo,
                            ResignKey>;
using Effects = zevo_zovi::machine::Effects<Effect>;

struct Presence {
  Phase phase = Hidden{};
  std::uint32_t serial = 0;
  bool capture_excluded = false;
  bool presume_visible = false;  // written only by the Presume effect

  static Effects step(Presence& presence, const Event& event);
  // On screen or on its way there (fading out counts while it had been shown).
  bool visible() const;
  bool shown_or_fading_in() const {
    return std::holds_alternative<Shown>(phase) || std::holds_alternative<FadingIn>(phase);
  }
  bool operator==(const Presence&) const = default;
};

}  // namespace veda::platform::macos::presence
