#pragma once
// The element's visual fields: inline common ones, the shared box and the rare part.
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/cold.hpp>
#include <zevo_zovi/color.hpp>
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/spring.hpp>
#include <veda/el/visuals.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zevo_zovi::shape {
struct Shape;
}
namespace rizo_zozod::pixels {
struct Pixels;
}
namespace veda_media::native_surface {
class NativeSurface;
}
namespace veda_media {
using native_surface::NativeSurface;
}
namespace rivi_rodu::icon {
struct Icon;
using IconSource = Icon;
}  // namespace rivi_rodu::icon
namespace dovu_diradi::transition {
struct Transition;
}
namespace veda::el::grid {
struct Grid;
}

namespace veda::el::visual {

// The common looks shared between copies of an element; all zero by default (a zero
// hover or press colour means none).
struct VisualBox {
  zevo_zovi::Color border_color;
  zevo_zovi::Color hover_color;
  zevo_zovi::Color press_color;
  std::array<float, 4> radii{};  // top-left, top-right, bottom-right, bottom-left
  float border_width = 0;
  // The press amount animates without a press colour, for looks painted from it.
  bool press_visual = false;
  // While the pointer is over this element, the elements around it do not show hover.
  bool hover_alone = false;
  // Also hovered while it, or an element inside it, holds focus with the ring showing.
  bool hover_with_focus = false;
  // Every element of one share name lights up together.
  std::optional<std::string> hover_share;
  bool operator==(const VisualBox&) const = default;
};

// The rare looks, absent until first written.
struct VisualCold {
  VisualCold();
  VisualCold(const VisualCold&);
  VisualCold& operator=(const VisualCold&);
  ~VisualCold();

  std::vector<visuals::Shadow> shadows;
  zevo_zovi::Boxed<std::pair<zevo_zovi::Color, zevo_zovi::Color>> two_stop_gradient;  // top, bottom
  zevo_zovi::Boxed<visuals::RadialGradient> stop_gradient;
  std::shared_ptr<const zevo_zovi::shape::Shape> shape;
  std::shared_ptr<const grid::Grid> grid;
  zevo_zovi::Boxed<rizo_zozod::pixels::Pixels> pixels;
  std::shared_ptr<veda_media::NativeSurface> video;  // the bound native video surface
  const rivi_rodu::icon::IconSource* icon = nullptr;
  zevo_zovi::Color icon_color{1, 1, 1, 1};
  bool icon_color_set = false;
  std::optional<float> clip_radius;
  std::optional<std::array<float, 4>> clip_corners;  // top-left, top-right, bottom-right, bottom-left
  std::optional<std::array<float, 4>> clip_fade;     // left, top, right, bottom
  bool clip_on_child = false;
  std::optional<std::array<float, 4>> border_sides;  // top, right, bottom, left
  std::optional<std::pair<float, float>> border_dash;  // dash, gap
  std::optional<zevo_zovi::Color> border_bottom_color;
  std::optional<visuals::Outline> outline;
  std::optional<zevo_zovi::Color> group_color;
  std::optional<std::pair<float, float>> group_opacity;  // rest, active
  float layer_opacity = 1;
  float backdrop_blur = 0;
  std::optional<bool> image_mode;
  // How `pixels` fits the box (0 contain, 1 cover, 2 stretch) and where it sits: bit 0 keeps
  // the natural size, the second and third bytes align across and down (0 start, 1 centre,
  // 2 end).
  std::uint8_t image_fit = 0;
  std::uint32_t image_align = 0x010100;
  std::array<float, 2> offset{};  // the drawn offset
  zevo_zovi::Rc<std::pair<dovu_diradi::curve::Anim, dovu_diradi::curve::Anim>> hover_motion_within;
  zevo_zovi::Boxed<dovu_diradi::curve::Anim> scale_motion;
  zevo_zovi::Boxed<dovu_diradi::curve::Anim> offset_motion;
  float rotation = 0;  // radians, clockwise about the box centre
  zevo_zovi::Boxed<dovu_diradi::curve::Anim> rotation_motion;
  zevo_zovi::Boxed<dovu_diradi::transition::Transition> child_exit;
  float enter_delay = 0;
  std::uint16_t motion_intent = 0;  // or-ed in
  bool mirror_in_rtl = false;
  bool motion = false;  // the instant spring: changes apply at once
  std::optional<std::array<float, 2>> zoom_origin;  // fractions; reads as (0.5, 0.5) when absent
  bool device_border = false;
  // The blur radius (points) the commit glides the node's blur to.
  float blur = 0;
  zevo_zovi::Boxed<dovu_diradi::curve::Anim> blur_motion;
  // Paint settings without a builder yet; each default means none.
  std::uint8_t blur_kind = 2;  // 2: the blur paints only through its motion
  visuals::Effect effect;      // kind 2: none
  std::uint32_t effect_tag = 0;  // 0: inherited from the nearest ancestor with one
  std::uint8_t material = 2;     // system material kind, 2: none
  bool hairline = false;         // drawn as a hairline of the thinner side
  float opacity_factor = 1;      // a second factor of the box opacity
  float dash_phase = 0;
  std::vector<visuals::Shadow> sticky_shadows;  // shown by a stuck sticky header
  bool unsnapped = false;  // drawn where motion and layout place it, off the pixel grid
  bool keep_natural = false;  // fitted content keeps its natural size, centred vertically
  bool cache_layer = false;   // the subtree paints into a layer the renderer keeps between frames
  std::int16_t z = 0;         // stacking among siblings: higher paints later
  bool raise = false;         // painted with its subtree after everything else
  // Kept at their defaults by every builder; the painter gives them their use.
  float spare_factor = 1;
  bool spare_flag_1 = true;
  bool spare_flag_2 = true;
};

// The element's inline visual.
struct Visual {
  // Inline: every element makes, moves and drops one, most of them with nothing shared.
  Visual() = default;
  Visual(const Visual&);
  Visual(Visual&&) noexcept = default;
  Visual& operator=(const Visual&);
  Visual& operator=(Visual&&) noexcept = default;
  ~Visual() = default;

  zevo_zovi::Color background;
  zevo_zovi::Rc<VisualBox> shared;  // absent reads as all zero
  zevo_zovi::Cold<VisualCold> cold;
  float radius = 0;  // NaN: the four radii of the box apply
  float opacity = 1;

  const VisualBox& box() const;
  // The shared box, created or made unique.
  VisualBox& box_mut();

  // A zero width and colour on an element without a box store nothing.
  void set_border(zevo_zovi::Color color, float width);
  void set_border_color(zevo_zovi::Color color);
  // Four equal radii live inline in `radius`; others in the box, with `radius` NaN.
  void set_radii(std::array<float, 4> radii);
};

}  // namespace veda::el::visual
