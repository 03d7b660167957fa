#include <veda/el/visual.hpp>


namespace veda::el::visual {

VisualCold::VisualCold() = default;
VisualCold::VisualCold(const VisualCold&) = default;
VisualCold& VisualCold::operator=(const VisualCold&) = default;
VisualCold::~VisualCold() = default;

Visual::Visual(const Visual&) = default;
Visual& Visual::operator=(const Visual&) = default;

namespace {

// Made at compile time: box() is asked for every node, and a local static would be guarded.
constinit const VisualBox ZERO_BOX{};

}  // namespace

const VisualBox& Visual::box() const { return shared ? *shared : ZERO_BOX; }

}  // namespace veda::el::visual

#include <cmath>

namespace veda::el::visual {

VisualBox& Visual::box_mut() {
  if (!shared) shared = zevo_zovi::Rc<VisualBox>::make();
  return shared.make_mut();
}

void Visual::set_border(zevo_zovi::Color color, float width) {
  if (width == 0 && color == zevo_zovi::Color{} && !shared) return;
  auto& b = box_mut();
  b.border_color = color;
  b.border_width = width;
}

void Visual::set_border_color(zevo_zovi::Color color) {
  if (color == box().border_color) return;
  box_mut().border_color = color;
}

void Visual::set_radii(std::array<float, 4> radii) {
  if (!std::isnan(radii[0]) && radii[1] == radii[0] && radii[2] == radii[0] && radii[3] == radii[0]) {
    radius = radii[0];
    return;
  }
  radius = NAN;
  box_mut().radii = radii;
}

}  // namespace veda::el::visual
