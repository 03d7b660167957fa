#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/visuals.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/sequence.hpp>
#include <dovu_diradi/transition.hpp>
#include <rizo_zozod/pixels.hpp>
#include <zevo_zovi/live.hpp>
#include <zevo_zovi/shape.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veda::el::visuals {

std::optional<RadialGradient> normalize_gradient_stops(RadialGradient geometry,
                                                       std::vector<std::pair<float, zevo_zovi::Color>> stops) {
  std::erase_if(stops, [](const auto& stop) { return !std::isfinite(stop.first); });
  for (auto& stop : stops) stop.first = std::clamp(stop.first, 0.0f, 1.0f);
  if (stops.empty()) return std::nullopt;
  if (stops.size() == 1) {
    const zevo_zovi::Color c = stops[0].second;
    stops = {{0.0f, c}, {1.0f, c}};
  } else {
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (stops.size() > 16) stops.resize(16);
  }
  geometry.stops = std::move(stops);
  return geometry;
}

}  // namespace veda::el::visuals

namespace veda::el {
namespace {

using zevo_zovi::Color;
constexpr float VISUAL_MAX_FADE = 65504;  // the largest finite 16-bit float
constexpr std::pair<float, float> INSTANT_SPRING{1e-6f, 0.0f};

visual::VisualCold& vcold(El& el) { return el.visual.cold.deref_mut(); }

// Removes the stop gradient without creating the rare part.
void drop_stop_gradient(El& el) {
  if (el.visual.cold.present()) vcold(el).stop_gradient.reset();
}

// The element whose rare part takes a fade clip: the first child when the element clips on it.
El& fade_target(El& el) {
  if (!el.children.empty() && el.visual.cold->clip_on_child) return el.children.front();
  return el;
}

dovu_diradi::curve::Anim anim_of(dovu_diradi::spring::Spring spring) {
  dovu_diradi::curve::Anim anim;
  if (spring.duration == INSTANT_SPRING.first && spring.bounce == INSTANT_SPRING.second)
    anim.curve = dovu_diradi::curve::Curve{dovu_diradi::curve::Instant{}};
  else
    anim.curve = dovu_diradi::curve::Curve{spring};
  return anim;
}

}  // namespace

El&& El::border(Color color, float width) && {
  visual.set_border(color, width);
  if (visual.cold.present()) {
    auto& c = vcold(*this);
    c.border_bottom_color.reset();
    c.border_sides.reset();
  }
  return std::move(*this);
}

El&& El::border_sides(float top, float right, float bottom, float left, Color color) && {
  std::array<float, 4> sides{top, right, bottom, left};
  for (float& w : sides) w = std::isfinite(w) ? std::max(w, 0.0f) : 0.0f;
  visual.set_border(color, *std::max_element(sides.begin(), sides.end()));
  const bool equal = sides[1] == sides[0] && sides[2] == sides[0] && sides[3] == sides[0];
  if (equal && !visual.cold.present()) return std::move(*this);
  auto& c = vcold(*this);
  c.border_bottom_color.reset();
  if (equal)
    c.border_sides.reset();
  else
    c.border_sides = sides;
  return std::move(*this);
}

El&& El::border_gradient(Color top, Color bottom, float width) && {
  visual.set_border(top, width);
  auto& c = vcold(*this);
  c.border_bottom_color = bottom;
  c.border_sides.reset();
  return std::move(*this);
}

El&& El::border_dash(float dash, float gap) && {
  const auto usable = [](float v) { return v > 0 && v <= std::numeric_limits<float>::max(); };
  if (usable(dash) && usable(gap))
    vcold(*this).border_dash = std::pair{dash, gap};
  else if (visual.cold.present())
    vcold(*this).border_dash.reset();
  return std::move(*this);
}

El&& El::radius(float r) && {
  visual.set_radii({r, r, r, r});
  return std::move(*this);
}

El&& El::corners(float top_left, float top_right, float bottom_right, float bottom_left) && {
  visual.set_radii({top_left, top_right, bottom_right, bottom_left});
  return std::move(*this);
}

El&& El::hover(Color color) && {
  if (color == Color{} && !visual.shared) return std::move(*this);
  visual.box_mut().hover_color = color;
  return std::move(*this);
}

El&& El::press(Color color) && {
  if (color == Color{} && !visual.shared) return std::move(*this);
  visual.box_mut().press_color = color;
  return std::move(*this);
}

El&& El::color(Color c) && {
  if (text) {
    auto& spec = text.make_mut();
    spec.color = c;
    spec.color_set = true;
  }
  if (visual.cold.present() && visual.cold->icon != nullptr) {
    auto& vc = vcold(*this);
    vc.icon_color = c;
    vc.icon_color_set = true;
  }
  if (cold.present() && cold->input) sync_input_rich();
  return std::move(*this);
}

El&& El::gradient(Color top, Color bottom) && {
  vcold(*this).two_stop_gradient = zevo_zovi::Boxed<std::pair<Color, Color>>::make(top, bottom);
  return std::move(*this);
}

El&& El::linear_gradient(float angle, std::vector<std::pair<float, Color>> stops) && {
  std::optional<visuals::RadialGradient> g;
  if (std::isfinite(angle)) g = visuals::normalize_gradient_stops({.stops = {}, .kind = 1, .angle = angle}, std::move(stops));
  if (!g) {
    drop_stop_gradient(*this);
    return std::move(*this);
  }
  vcold(*this).stop_gradient = zevo_zovi::Boxed<visuals::RadialGradient>::make(std::move(*g));
  return std::move(*this);
}

El&& El::radial_gradient(float center_x, float center_y, float radius_x, float radius_y,
                       std::vector<std::pair<float, Color>> stops) && {
  std::optional<visuals::RadialGradient> g;
  const bool usable = std::isfinite(center_x) && std::isfinite(center_y) && std::isfinite(radius_x) &&
                      std::isfinite(radius_y) && radius_x > 0 && radius_y > 0;
  if (usable)
    g = visuals::normalize_gradient_stops(
        {.stops = {}, .kind = 0, .angle = 0, .center_x = center_x, .center_y = center_y, .radius_x = radius_x, .radius_y = radius_y},
        std::move(stops));
  if (!g) {
    drop_stop_gradient(*this);
    return std::move(*this);
  }
  vcold(*this).stop_gradient = zevo_zovi::Boxed<visuals::RadialGradient>::make(std::move(*g));
  return std::move(*this);
}

El&& El::box_shadow(visuals::Shadow s) && {
  vcold(*this).shadows.push_back(s);
  return std::move(*this);
}

El&& El::shadow(float y, float blur, Color c) && {
  vcold(*this).shadows.push_back(visuals::Shadow{.x = 0, .y = y, .blur = blur, .spread = 0, .color = c, .inset = false});
  return std::move(*this);
}

El&& El::outline(Color c, float width, float offset) && {
  vcold(*this).outline = visuals::Outline{.color = c, .width = width, .offset = offset};
  return std::move(*this);
}

El&& El::clip_rounded(float r) && {
  auto& c = vcold(*this);
  c.clip_radius = r > 0 ? r : 0.0f;
  c.clip_corners.reset();
  return std::move(*this);
}

El&& El::clip_fade(float left, float top, float right, float bottom) && {
  const auto clamp = [](float w) { return std::clamp(w, 0.0f, VISUAL_MAX_FADE); };
  vcold(fade_target(*this)).clip_fade = std::array<float, 4>{clamp(left), clamp(top), clamp(right), clamp(bottom)};
  return std::move(*this);
}

El& El::set_clip_soft(float width) & {
  vcold(fade_target(*this)).clip_fade = std::array<float, 4>{width, width, width, width};
  return *this;
}

El&& El::group_opacity(float rest, float active) && {
  vcold(*this).group_opacity = std::pair{rest, active};
  return std::move(*this);
}

El&& El::layer_opacity(float factor) && {
  const float f = std::clamp(factor, 0.0f, 1.0f);
  if (!(f < 1) && !visual.cold.present()) return std::move(*this);
  vcold(*this).layer_opacity *= f;
  return std::move(*this);
}

El&& El::group_color(Color c) && {
  vcold(*this).group_color = c;
  return std::move(*this);
}

El&& El::backdrop_blur(float r) && {
  const float blur = std::isfinite(r) ? std::max(r, 0.0f) : 0.0f;
  if (blur == 0 && !visual.cold.present()) return std::move(*this);
  vcold(*this).backdrop_blur = blur;
  return std::move(*this);
}

El&& El::shape(zevo_zovi::shape::Shape s) && {
  if (s.ops.empty()) {
    if (visual.cold.present()) vcold(*this).shape.reset();
    return std::move(*this);
  }
  vcold(*this).shape = std::make_shared<const zevo_zovi::shape::Shape>(std::move(s));
  return std::move(*this);
}

El&& El::pixels(const rizo_zozod::pixels::Pixels& p) && {
  auto& c = vcold(*this);
  c.pixels = zevo_zovi::Boxed<rizo_zozod::pixels::Pixels>::make(p);
  c.image_mode.reset();
  return std::move(*this);
}

El&& El::mirror_in_rtl() && {
  vcold(*this).mirror_in_rtl = true;
  return std::move(*this);
}

El&& El::motion(float duration, float bounce) && {
  cold.deref_mut().motion = std::pair{duration, bounce};
  const bool instant = duration == INSTANT_SPRING.first && bounce == INSTANT_SPRING.second;
  if (instant)
    vcold(*this).motion = true;
  else if (visual.cold->motion)
    vcold(*this).motion = false;
  return std::move(*this);
}

El&& El::token_motion(float duration, float bounce) && {
  cold.deref_mut().motion = std::pair{duration, bounce};
  if (visual.cold->motion) vcold(*this).motion = false;
  return std::move(*this);
}

El&& El::motion_intent(std::uint16_t bits) && {
  if (bits == 0) return std::move(*this);
  vcold(*this).motion_intent |= bits;
  return std::move(*this);
}

El&& El::lead(float a, float b, float c, float d) && {
  cold.deref_mut().lead = std::array<float, 4>{a, b, c, d};
  return std::move(*this);
}

El&& El::offset(float x, float y) && {
  const float fx = std::isfinite(x) ? x : 0.0f;
  const float fy = std::isfinite(y) ? y : 0.0f;
  if (fx == 0 && fy == 0 && !visual.cold.present()) return std::move(*this);
  vcold(*this).offset = {fx, fy};
  return std::move(*this);
}

El&& El::transition(const dovu_diradi::transition::Transition& t) && {
  cold.deref_mut().transition = zevo_zovi::Boxed<dovu_diradi::transition::Transition>::make(t);
  return std::move(*this);
}

El&& El::matched(std::string id) && {
  auto& rare = cold.deref_mut();
  rare.matched = zevo_zovi::Rc<std::string>::make(std::move(id));
  rare.matched_spring.reset();
  return std::move(*this);
}

El&& El::matched(std::string id, dovu_diradi::spring::Spring spring) && {
  auto& rare = cold.deref_mut();
  rare.matched = zevo_zovi::Rc<std::string>::make(std::move(id));
  rare.matched_spring = std::pair{spring.duration, spring.bounce};
  return std::move(*this);
}

El&& El::child_exit(const dovu_diradi::transition::Transition& t) && {
  vcold(*this).child_exit = zevo_zovi::Boxed<dovu_diradi::transition::Transition>::make(t);
  return std::move(*this);
}

El&& El::enter_delay(float seconds) && {
  vcold(*this).enter_delay = std::isfinite(seconds) ? std::max(seconds, 0.0f) : 0.0f;
  return std::move(*this);
}

El&& El::looping(const dovu_diradi::looping::LoopSpec& spec) && {
  cold.deref_mut().looping = zevo_zovi::Boxed<dovu_diradi::looping::LoopSpec>::make(spec);
  return std::move(*this);
}

El&& El::sequence(const dovu_diradi::sequence::Sequence& seq) && {
  return std::move(*this).looping(dovu_diradi::looping::LoopSpec::sequence(seq));
}

El&& El::scale_motion(dovu_diradi::spring::Spring spring) && {
  vcold(*this).scale_motion = zevo_zovi::Boxed<dovu_diradi::curve::Anim>::make(anim_of(spring));
  return std::move(*this);
}

El&& El::offset_motion(dovu_diradi::spring::Spring spring) && {
  vcold(*this).offset_motion = zevo_zovi::Boxed<dovu_diradi::curve::Anim>::make(anim_of(spring));
  return std::move(*this);
}

El&& El::rotation(float radians) && {
  const float r = std::isfinite(radians) ? radians : 0.0f;
  if (r == 0 && !visual.cold.present()) return std::move(*this);
  vcold(*this).rotation = r;
  return std::move(*this);
}

El&& El::rotation_motion(dovu_diradi::spring::Spring spring) && {
  vcold(*this).rotation_motion = zevo_zovi::Boxed<dovu_diradi::curve::Anim>::make(anim_of(spring));
  return std::move(*this);
}

El&& El::blur(float radius) && {
  const float r = std::isfinite(radius) ? std::max(radius, 0.0f) : 0.0f;
  if (r == 0 && !visual.cold.present()) return std::move(*this);
  vcold(*this).blur = r;
  return std::move(*this);
}

El&& El::blur_motion(dovu_diradi::spring::Spring spring) && {
  vcold(*this).blur_motion = zevo_zovi::Boxed<dovu_diradi::curve::Anim>::make(anim_of(spring));
  return std::move(*this);
}

El&& El::opacity_motion(dovu_diradi::spring::Spring spring) && {
  cold.deref_mut().opacity_motion = zevo_zovi::Boxed<dovu_diradi::curve::Anim>::make(anim_of(spring));
  return std::move(*this);
}

El&& El::hover_motion_within(const dovu_diradi::curve::Anim& enter, const dovu_diradi::curve::Anim& leave) && {
  vcold(*this).hover_motion_within =
      zevo_zovi::Rc<std::pair<dovu_diradi::curve::Anim, dovu_diradi::curve::Anim>>::make(enter, leave);
  return std::move(*this);
}

El& El::bind_live(zevo_zovi::live::Bound bound) & {
  auto& live = cold.deref_mut().live;
  for (auto& existing : live) {
    if (existing.prop == bound.prop) {
      existing = std::move(bound);
      return *this;
    }
  }
  live.push_back(std::move(bound));
  return *this;
}

}  // namespace veda::el
