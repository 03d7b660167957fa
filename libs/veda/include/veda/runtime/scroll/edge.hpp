#pragma once
// Scroll edge fades: how wide each side's fade is and how far it is pushed out, from the
// distance the content has moved away from that side.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace veda::el::scroll {
struct ScrollEdges;
}

namespace veda::runtime::scroll::edge {

// Widths in this code above it name the custom stops.
inline constexpr float STOPS_CODE = 131072.0f;
inline constexpr float MAX_WIDTH = 65504.0f;

// The settings of one side's fade.
struct Settings {
  float length = 0;  // points; 0 turns every fade off
  bool follow = false;
  bool linear = false;
  bool end_only = false;
  float ramp = 0;  // travel over which a fade slides in; 0 or less: 15 points
  std::optional<std::array<std::pair<float, float>, 3>> stops;
  bool operator==(const Settings&) const = default;
};

// The settings of an area: its own, and the ones its end sides use instead.
struct AreaSettings {
  Settings own;
  std::optional<Settings> end;
};

// An element's edge settings as the fade reads them.
AreaSettings settings_of(const el::scroll::ScrollEdges& edges);

struct Ramp {
  float code = 0;   // the width, negated for linear, + STOPS_CODE for custom stops
  float shift = 0;  // in [0, 0.995]
  bool operator==(const Ramp&) const = default;
};

// One side: `length` in device pixels, `distance` in points.
Ramp edge_ramp(const Settings& settings, float length, double distance, float scale);

// The width a code stands for.
float width_of(float code);

struct EdgeFade {
  std::array<float, 4> widths{};  // left, top, right, bottom; width codes in device pixels
  std::array<float, 4> edges{};
  bool operator==(const EdgeFade&) const = default;
};

}  // namespace veda::runtime::scroll::edge
