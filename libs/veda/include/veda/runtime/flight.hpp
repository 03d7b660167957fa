#pragma once
// The rule by which a name picks nodes: text flights, node and element queries and growth
// joins all select with it.
#include <veda/render/instance.hpp>
#include <dovu_diradi/animated.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veda::flight {

// Whether `name` selects the node with this path and key: a node without a key never; a name
// equal to the key always; otherwise the name must end with "/" and the key, the path's last
// segment must be the key's and the name's head must match the path's head as a keyed suffix.
bool selects(std::string_view name, std::string_view path, std::optional<std::string_view> key);

// The glyphs of a text flying from where it was to where it shows up next. Rectangles are
// [x, y, width, height] in points, clips [x0, y0, x1, y1].
struct TextFlight {
  std::string name;  // the selector the flight was requested for
  std::string text;
  std::vector<render::instance::Instance> glyphs;  // in device pixels
  dovu_diradi::animated::Animated progress = dovu_diradi::animated::Animated::make(0.0f);
  std::array<float, 4> source{};
  std::array<float, 4> source_clip{};
  std::array<float, 4> current{};
  double start = 0;  // motion time of the capture
  std::array<float, 4> from{};
  std::array<float, 4> from_clip{};
  float scale = 0;  // device pixels per point at capture
  float opacity = 1.0f;
  float spare = 0;

  // A flight captured at motion time `start`; its progress springs from 0 to 1 in 0.32 s.
  static TextFlight make(std::string name, std::string text, const std::array<float, 4>& source,
                         const std::array<float, 4>& source_clip, std::vector<render::instance::Instance> glyphs,
                         float scale, double start);
};

// A fade as the painter carries it before packing: signed widths and the edges the ramps
// start at, left, top, right, bottom, in points.
struct Fade {
  std::array<float, 4> widths{};
  std::array<float, 4> edges{};
};

// One captured glyph placed at the flight's `current` rectangle: positions are scaled about
// the source origin by current width / source width; colour is multiplied by `opacity`; clip
// and fade (in points) go to device pixels at `scale`.
render::instance::Instance transformed(const render::instance::Instance& glyph, const std::array<float, 4>& source,
                                       const std::array<float, 4>& current, const std::array<float, 4>& clip,
                                       const Fade& fade, float scale, float opacity);

}  // namespace veda::flight
