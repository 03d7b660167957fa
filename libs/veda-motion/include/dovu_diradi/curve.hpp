#pragma once
// Timing curves and the animation request built on them.
#include <dovu_diradi/easing.hpp>
#include <dovu_diradi/spring.hpp>

#include <cstdint>
#include <variant>

namespace dovu_diradi::curve {

struct Eased {
  float duration = 0;
  easing::Easing easing;
  bool operator==(const Eased&) const = default;
};
struct Decay {
  float rate = 0;
  bool operator==(const Decay&) const = default;
};
struct Instant {
  bool operator==(const Instant&) const = default;
};
struct Cubic {
  float duration = 0;
  float end_velocity = 0;
  bool operator==(const Cubic&) const = default;
};

// 0 Spring, 1 Eased, 2 Decay, 3 Instant, 4 Cubic.
struct Curve {
  std::variant<spring::Spring, Eased, Decay, Instant, Cubic> v;
  std::int32_t tag() const { return static_cast<std::int32_t>(v.index()); }
  bool operator==(const Curve&) const = default;
};

// 0 Inherit the running velocity, 1 Zero, 2 Given (the velocity carried here).
struct StartVelocity {
  enum class Kind : std::int32_t { Inherit = 0, Zero = 1, Given = 2 };
  Kind kind = Kind::Inherit;
  float velocity = 0;
  std::int32_t tag() const { return static_cast<std::int32_t>(kind); }
  // The velocity counts only for Given.
  bool operator==(const StartVelocity& other) const;
};

// 0 Auto (Additive for eased curves, Replace for the others), 1 Replace, 2 Additive.
enum class AnimMode : std::uint8_t { Auto = 0, Replace = 1, Additive = 2 };

// One animation request.
struct Anim {
  StartVelocity velocity;
  Curve curve{Instant{}};
  std::uint64_t token = 0;  // 0: none; otherwise reported back on completion
  float delay = 0;
  AnimMode mode = AnimMode::Auto;
  bool operator==(const Anim&) const = default;
};

}  // namespace dovu_diradi::curve
