#pragma once
// How a node enters and leaves.
#include <dovu_diradi/spring.hpp>

#include <array>
#include <cstdint>

namespace dovu_diradi::transition {

// A reveal by a growing clip: edge 0 right, 1 left, 2 bottom, 3 top; 255 no reveal.
struct Slide {
  float width = 0;
  std::uint8_t edge = 255;
  // Two absent slides are equal whatever their widths.
  bool operator==(const Slide& other) const {
    if (edge == 255 || other.edge == 255) return edge == other.edge;
    return edge == other.edge && width == other.width;
  }
};

// What the node looks like at the far end of its entry or exit.
struct Look {
  Slide slide;
  float opacity = 1;
  float scale = 1;
  std::array<float, 2> anchor{0.5f, 0.5f};
  std::array<float, 4> shift{};  // x, y in points, then x, y as fractions of the size
  float blur = 0;
  float factor = 1;
  bool flag = false;
  bool operator==(const Look&) const = default;
};

struct Transition {
  spring::Spring enter_spring;
  spring::Spring exit_spring;
  Look enter;
  Look exit;
  std::uint8_t flags = 0;  // set: a leaving node is presented as not engaged

  // a's springs and flag byte; looks combined side by side.
  static Transition combined(const Transition& a, const Transition& b);
  bool operator==(const Transition&) const = default;
};

}  // namespace dovu_diradi::transition
