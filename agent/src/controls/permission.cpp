#include <velloran_agent/controls/layout.hpp>
#include <velloran_agent/controls/permission.hpp>

#include <dovu_diradi/easing.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/transition.hpp>
#include <veda_kit/controls/actions.hpp>

#include <algorithm>
#include <string>
#include <utility>

namespace velloran_agent::controls {
namespace {

namespace actions = veda_kit::controls::actions;
namespace easing = dovu_diradi::easing;
namespace sequence = dovu_diradi::sequence;

constexpr float MOTION = 0.16f;

easing::Easing bezier(float x1, float y1, float x2, float y2) { return easing::Easing{easing::CubicBezier{x1, y1, x2, y2}}; }

// Enters and leaves on a spring without bounce, fully shown at both ends, revealed over
// `width` points from the right edge.
dovu_diradi::transition::Transition presence(float duration, float width) {
  dovu_diradi::transition::Transition t;
  t.enter_spring = dovu_diradi::spring::Spring::make(duration, 0);
  t.exit_spring = t.enter_spring;
  t.enter.slide = {width, 0};
  t.exit = t.enter;
  return t;
}

El allow_button(const Kit& kit, std::string_view key, bool neutral, Press press) {
  return button(kit, key, "Allow", neutral, std::move(press)).motion(MOTION, 0);
}

El control_row(std::string_view key, float gap) {
  El row = El().key(std::string(key) + "-control");
  layout::center_items(row);
  layout::gap(row, gap);
  return row;
}

}  // namespace

PermissionView permission_view(bool granted, bool pending) {
  if (granted) return pending ? PermissionView::JustGranted : PermissionView::Granted;
  return pending ? PermissionView::Waiting : PermissionView::Ask;
}

namespace grant_beats {

const std::vector<std::array<float, 2>>& curve() {
  static const std::vector<std::array<float, 2>> points = [] {
    const auto spring = dovu_diradi::spring::Spring::make(0.3f, 0.16f);
    std::vector<std::array<float, 2>> p;
    for (int i = 0; i <= 48; ++i) {
      const float x = static_cast<float>(i) / 48.0f;
      p.push_back({x, spring.sample(0, 0, 1, x * 0.45f).first});
    }
    p.back() = {1, 1};
    return p;
  }();
  return points;
}

const sequence::Sequence& beats() {
  static const sequence::Sequence seq = [] {
    std::vector<easing::Stop> stops;
    for (const auto& [x, y] : curve()) stops.push_back({x, y});
    easing::Piecewise piecewise{zevo_zovi::Rc<std::vector<easing::Stop>>::make(std::move(stops))};
    return sequence::Sequence::make({
        {bezier(0.42f, 0, 0.58f, 1), 0, 1, 1},
        {bezier(0.42f, 0, 1, 1), 0.14, 1, 0.94f},
        {easing::Easing{std::move(piecewise)}, 0.59, 1, 1},
    });
  }();
  return seq;
}

const sequence::Sequence& fade_in() {
  static const sequence::Sequence seq = sequence::Sequence::make({
      {bezier(0.42f, 0, 0.58f, 1), 0, 0, 1},
      {bezier(0.42f, 0, 0.58f, 1), 0.1, 0, 1},
      {bezier(0, 0, 0.58f, 1), 0.15, 1, 1},
  });
  return seq;
}

}  // namespace grant_beats

// Keyframed rather than a pulse loop: a lone keyframed dot is redrawn by rewriting its one
// instance, while a pulse rebuilds and repaints the whole window every frame for as long as
// the permission is awaited.
const dovu_diradi::looping::LoopSpec& waiting_pulse() {
  static const dovu_diradi::looping::LoopSpec spec = [] {
    constexpr int HALF = 24;
    constexpr float FROM = 1.0f;
    constexpr float TO = 0.45f;
    const easing::CubicBezier ease{0.42f, 0, 0.58f, 1};
    std::vector<dovu_diradi::cycle::CycleStop> stops;
    for (int i = 0; i <= 2 * HALF; ++i) {
      const float x = static_cast<float>(i) / static_cast<float>(2 * HALF);
      const float triangle = 2 * std::min(x, 1 - x);
      const float e = i == 0 || i == 2 * HALF ? 0 : i == HALF ? 1 : ease.eval_with_slope(triangle).first;
      stops.push_back({x, FROM + (TO - FROM) * e});
    }
    dovu_diradi::cycle::Cycle c;
    c.stops = zevo_zovi::Rc<std::vector<dovu_diradi::cycle::CycleStop>>::make(std::move(stops));
    c.period = 2;
    dovu_diradi::looping::LoopSpec s;
    s.kind.v = dovu_diradi::looping::CycleLoop{c, FROM};
    s.period = 2;
    return s;
  }();
  return spec;
}

El check_mark(const Kit& kit) {
  El mark = El().key("mark");
  layout::size(mark, 9, 16);
  El dot = status_dot(kit.palette.success.fg).absolute(9.2f, 9.15f).motion(MOTION, 0);
  layout::size(dot, 0, 0);
  mark.push_child(std::move(dot));

  El ink = El().key("ink").absolute(8.6f, 4.6f).transition(presence(0.42f, 3)).sequence(grant_beats::fade_in());
  layout::size(ink, 6.8f, 6.8f);
  ink.push_child(veda::el::icon(*kit.icon_check_small, 16)
                     .key("check")
                     .absolute(-4.6f, -4.6f)
                     .color(kit.palette.success.fg));
  mark.push_child(std::move(ink));
  return mark;
}

El allowed_pill(const Kit& kit, std::string_view key, bool neutral) {
  const actions::Skin skin = actions::skin(kit, neutral ? actions::NEUTRAL : actions::CONTRAST);
  El pill = El().key(key).label("Allowed");
  layout::height(pill, 28);
  pill.style.set_pad_left(12);
  layout::center_items(pill);
  pill.visual.radius = kit.radius_md;
  Color fill = skin.fill;
  fill.a = 0;
  pill.visual.background = fill;
  const auto& layers = neutral ? kit.elevation.button_neutral : kit.elevation.button_contrast;
  for (veda::el::visuals::Shadow s : layers) {
    s.color.a = 0;
    pill = std::move(pill).box_shadow(s);
  }
  if (!neutral) pill = std::move(pill).gradient(Color{}, Color{});
  const auto style = kit.body_medium;
  const Color success = kit.palette.success.fg;
  pill.push_child(veda::el::text("Allow").font(style).color(success).key("label").motion(0.3f, 0));
  pill.push_child(veda::el::text("ed")
                      .font(style)
                      .color(success)
                      .key("suffix")
                      .transition(presence(0.4f, 2))
                      .sequence(grant_beats::fade_in()));
  return pill;
}

El permission_control(const Kit& kit, std::string_view key, PermissionView view, bool neutral, Press press) {
  switch (view) {
    case PermissionView::Ask: {
      El row = control_row(key, 12).motion(MOTION, 0);
      row.push_child(allow_button(kit, key, neutral, std::move(press)));
      return row;
    }
    case PermissionView::Waiting: {
      El row = control_row(key, 12).motion(MOTION, 0);
      El mark = El().key("mark");
      layout::size(mark, 8, 8);
      mark.push_child(status_dot(kit.palette.text_accent).absolute(0, 0).looping(waiting_pulse()).a11y_hidden());
      row.push_child(std::move(mark));
      row.push_child(allow_button(kit, key, true, std::move(press)));
      return row;
    }
    case PermissionView::JustGranted: {
      El row = control_row(key, 6).motion(MOTION, 0).sequence(grant_beats::beats());
      row.push_child(check_mark(kit));
      row.push_child(allowed_pill(kit, key, neutral).motion(MOTION, 0));
      return row;
    }
    case PermissionView::Granted:
      break;
  }
  El row = control_row(key, 6);
  row.style.set_pad_right(4);
  const Color success = kit.palette.success.fg;
  row.push_child(veda::el::icon(*kit.icon_check_small, 16).key("check").color(success));
  row.push_child(veda::el::text("Allowed").font(kit.body_medium).color(success).key("label"));
  return row;
}

}  // namespace velloran_agent::controls
