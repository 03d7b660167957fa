#pragma once
// Small builders the tour's pages share.
#include <velloran_agent/controls/layout.hpp>

#include <dovu_diradi/transition.hpp>
#include <veda/el/el.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <zevo_zovi/color.hpp>

#include <string_view>

namespace velloran_agent::onboarding::view::parts {

using veda::el::El;
using veda_kit::tokens::kit::Kit;
using zevo_zovi::Color;
namespace layout = controls::layout;

inline El text_el(std::string_view content, const zevo_zovi::tok::TextStyle& style, Color colour, std::string_view key) {
  return veda::el::text(content).font(style).color(colour).key(key);
}

inline Color alpha(Color c, float a) {
  c.a = a;
  return c;
}

inline dovu_diradi::transition::Look faded(float scale = 1) {
  dovu_diradi::transition::Look look;
  look.opacity = 0;
  look.scale = scale;
  return look;
}

// Opacity 0 and scale 0.96 about the centre both ways, with the given springs.
inline dovu_diradi::transition::Transition zoom_fade(float enter, float exit, float blur) {
  dovu_diradi::transition::Transition t;
  t.enter_spring = {enter, 0};
  t.exit_spring = {exit, 0};
  t.enter = faded(0.96f);
  t.enter.blur = blur;
  t.exit = t.enter;
  return t;
}

inline El row() { return El(); }
inline El column() {
  El e;
  layout::column(e);
  return e;
}

}  // namespace velloran_agent::onboarding::view::parts
