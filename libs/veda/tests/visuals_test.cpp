#include <veda/el/direction.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/scroll.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/visuals.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/sequence.hpp>
#include <dovu_diradi/transition.hpp>
#include <gtest/gtest.h>
#include <rivi_rodu/icon.hpp>
#include <rizo_zozod/pixels.hpp>
#include <zevo_zovi/live.hpp>
#include <zevo_zovi/shape.hpp>

#include <cmath>
#include <functional>
#include <vector>

namespace el = veda::el;
using el::El;
using zevo_zovi::Color;

namespace {

const Color VIS_A{1, 0, 0, 1};
const Color VIS_B{0, 1, 0, 1};
const Color VIS_C{0, 0, 1, 1};

TEST(VisualBuilders, RadiiBordersAndInteractionColours) {
  const El box = El().corners(8, 8, 0, 0);
  EXPECT_TRUE(std::isnan(box.visual.radius));
  EXPECT_EQ(box.visual.box().radii, (std::array<float, 4>{8, 8, 0, 0}));
  const El nan = El().radius(NAN);
  EXPECT_TRUE(std::isnan(nan.visual.radius));
  EXPECT_TRUE(std::isnan(nan.visual.box().radii[3]));

  struct Sides {
    std::array<float, 4> in;
    float width;
    std::optional<std::array<float, 4>> stored;
  };
  const Sides sides[] = {
      {{0, 0, 1, 0}, 1, std::array<float, 4>{0, 0, 1, 0}},
      {{2, 2, 2, 2}, 2, std::nullopt},
      {{INFINITY, -3, 1, NAN}, 1, std::array<float, 4>{0, 0, 1, 0}},
  };
  for (const Sides& c : sides) {
    SCOPED_TRACE(c.width);
    const El e = El().border_gradient(VIS_A, VIS_B, 1).border_sides(c.in[0], c.in[1], c.in[2], c.in[3], VIS_C);
    EXPECT_EQ(e.visual.box().border_width, c.width);
    EXPECT_EQ(e.visual.box().border_color, VIS_C);
    EXPECT_EQ(e.visual.cold->border_sides, c.stored);
    EXPECT_FALSE(e.visual.cold->border_bottom_color);
  }
  const El plain = El().border_sides(1, 2, 3, 4, VIS_A).border_gradient(VIS_A, VIS_B, 2).border(VIS_C, 1);
  EXPECT_FALSE(plain.visual.cold->border_sides);
  EXPECT_FALSE(plain.visual.cold->border_bottom_color);
  EXPECT_EQ(El().border_dash(4, 2).visual.cold->border_dash, (std::pair<float, float>{4, 2}));
  EXPECT_FALSE(El().border_dash(4, 2).border_dash(4, 0).visual.cold->border_dash);

  const El lit = El().hover(VIS_A).press(VIS_B).hover(Color{});
  EXPECT_EQ(lit.visual.box().hover_color, Color{});  // a box exists: zero switches it off
  EXPECT_EQ(lit.visual.box().press_color, VIS_B);

  el::visual::Visual v;
  v.set_border_color(Color{});
  EXPECT_FALSE(v.shared);
  v.set_border_color(VIS_A);
  EXPECT_EQ(v.box().border_color, VIS_A);
}

TEST(VisualBuilders, GradientStopsAreNormalised) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, Color>> in;
    std::vector<std::pair<float, Color>> out;
  };
  std::vector<std::pair<float, Color>> twenty, sixteen;
  for (int i = 19; i >= 0; --i) twenty.emplace_back(i / 20.0f, Color{0, 0, 0, static_cast<float>(i)});
  for (int i = 0; i < 16; ++i) sixteen.emplace_back(i / 20.0f, Color{0, 0, 0, static_cast<float>(i)});
  const Case cases[] = {
      {"bad and out of range", {{0.5f, VIS_A}, {NAN, VIS_B}, {-1.0f, VIS_C}}, {{0.0f, VIS_C}, {0.5f, VIS_A}}},
      {"one stop", {{0.3f, VIS_A}}, {{0.0f, VIS_A}, {1.0f, VIS_A}}},
      {"stable at one position", {{0.5f, VIS_A}, {2, VIS_B}, {0.5f, VIS_C}}, {{0.5f, VIS_A}, {0.5f, VIS_C}, {1, VIS_B}}},
      {"at most sixteen", twenty, sixteen},
      {"none left", {{INFINITY, VIS_A}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = el::visuals::normalize_gradient_stops({}, c.in);
    if (c.out.empty()) {
      EXPECT_FALSE(g);
    } else {
      ASSERT_TRUE(g);
      EXPECT_EQ(g->stops, c.out);
    }
  }
  const El lin = El().linear_gradient(0.5f, {{0, VIS_A}, {1, VIS_B}});
  EXPECT_EQ(lin.visual.cold->stop_gradient->kind, 1u);
  EXPECT_EQ(lin.visual.cold->stop_gradient->angle, 0.5f);
  EXPECT_FALSE(El(lin).linear_gradient(0, {{NAN, VIS_A}}).visual.cold->stop_gradient);
  const El rad = El().radial_gradient(0.5f, 0.25f, 10, 20, {{0, VIS_A}});
  EXPECT_EQ(rad.visual.cold->stop_gradient->kind, 0u);
  EXPECT_EQ(rad.visual.cold->stop_gradient->radius_y, 20);
  EXPECT_FALSE(El(rad).radial_gradient(0.5f, 0.5f, 0, 20, {{0, VIS_A}}).visual.cold->stop_gradient);
  EXPECT_EQ(El().gradient(VIS_A, VIS_B).visual.cold->two_stop_gradient->second, VIS_B);
}

TEST(VisualBuilders, ClipsOpacityBlurShadowsAndShapes) {
  EXPECT_EQ(El().clip_fade(-4, 8, 100000, 0).visual.cold->clip_fade, (std::array<float, 4>{0, 8, 65504, 0}));
  El soft;
  soft.set_clip_soft(-4);
  EXPECT_EQ(soft.visual.cold->clip_fade, (std::array<float, 4>{-4, -4, -4, -4}));
  El parent = El().child(El());
  parent.visual.cold.deref_mut().clip_on_child = true;
  parent = std::move(parent).clip_fade(1, 2, 3, 4);
  EXPECT_FALSE(parent.visual.cold->clip_fade);
  EXPECT_EQ(parent.children[0].visual.cold->clip_fade, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(El().clip_rounded(NAN).visual.cold->clip_radius, 0.0f);

  EXPECT_EQ(El().layer_opacity(0.5f).layer_opacity(0.5f).visual.cold->layer_opacity, 0.25f);
  EXPECT_EQ(El().mirror_in_rtl().backdrop_blur(INFINITY).visual.cold->backdrop_blur, 0.0f);
  EXPECT_EQ(El().backdrop_blur(-2).backdrop_blur(6).visual.cold->backdrop_blur, 6.0f);
  EXPECT_FALSE(El().blur(0).visual.cold.present());
  EXPECT_EQ(El().mirror_in_rtl().blur(NAN).visual.cold->blur, 0.0f);
  EXPECT_EQ(El().blur(-3).blur(4).visual.cold->blur, 4.0f);
  EXPECT_EQ(El().group_opacity(0.4f, 1).group_color(VIS_A).visual.cold->group_opacity,
            (std::pair<float, float>{0.4f, 1}));

  const El shadowed = El().shadow(1.5f, 3, VIS_A).box_shadow({.x = 1, .y = 2, .blur = 0, .spread = 1, .color = VIS_B, .inset = true});
  ASSERT_EQ(shadowed.visual.cold->shadows.size(), 2u);
  EXPECT_EQ(shadowed.visual.cold->shadows[0], (el::visuals::Shadow{0, 1.5f, 3, 0, VIS_A, false}));
  EXPECT_TRUE(shadowed.visual.cold->shadows[1].inset);
  EXPECT_EQ(El().outline(VIS_A, 2, -1).visual.cold->outline, (el::visuals::Outline{VIS_A, 2, -1}));

  zevo_zovi::shape::Shape drawing;
  drawing.ops.push_back({zevo_zovi::shape::Fill{{{0, 0}, {1, 0}, {0, 1}}, VIS_A}});
  El drawn = El().shape(drawing);
  EXPECT_EQ(*drawn.visual.cold->shape, drawing);
  drawn = std::move(drawn).shape({});
  EXPECT_FALSE(drawn.visual.cold->shape);

  const auto image = rizo_zozod::pixels::Pixels::make();
  const El shown = El().pixels(image);
  EXPECT_EQ(shown.visual.cold->pixels->frame, image.frame);  // the same buffer
  EXPECT_FALSE(shown.visual.cold->image_mode);
}

TEST(VisualBuilders, ColorMarksTextAndIcons) {
  const El t = el::text("hi").color(VIS_A);
  EXPECT_EQ(t.text->color, VIS_A);
  EXPECT_TRUE(t.text->color_set);
  static const rivi_rodu::icon::IconSource CHECK{"check", "<path/>", 16};
  const El i = el::icon(CHECK, 12);
  EXPECT_EQ(i.role, 3);
  EXPECT_EQ(i.visual.cold->icon, &CHECK);
  EXPECT_FALSE(i.visual.cold->icon_color_set);
  EXPECT_EQ(veda_layout::style::to_style(i.style).width, flexgrid::Dim::length(12));
  const El tinted = El(i).color(VIS_B);
  EXPECT_EQ(tinted.visual.cold->icon_color, VIS_B);
  EXPECT_TRUE(tinted.visual.cold->icon_color_set);
  EXPECT_FALSE(i.visual.cold->icon_color_set);
}

TEST(VisualBuilders, MirroringSwapsLeftForRight) {
  struct Case {
    const char* name;
    std::function<El()> build;
    std::function<void(const el::visual::Visual&)> check;
  };
  const Case cases[] = {
      {"corner radii", [] { return El().corners(1, 2, 3, 4); },
       [](const el::visual::Visual& v) { EXPECT_EQ(v.box().radii, (std::array<float, 4>{2, 1, 4, 3})); }},
      {"border sides", [] { return El().border_sides(1, 2, 3, 4, VIS_A); },
       [](const el::visual::Visual& v) { EXPECT_EQ(v.cold->border_sides, (std::array<float, 4>{1, 4, 3, 2})); }},
      {"fade clip", [] { return El().clip_fade(1, 2, 3, 4); },
       [](const el::visual::Visual& v) { EXPECT_EQ(v.cold->clip_fade, (std::array<float, 4>{3, 2, 1, 4})); }},
      {"angled gradient", [] { return El().linear_gradient(0.5f, {{0, VIS_A}}); },
       [](const el::visual::Visual& v) { EXPECT_EQ(v.cold->stop_gradient->angle, -0.5f); }},
      {"corner clip",
       [] {
         El e;
         e.visual.cold.deref_mut().clip_corners = std::array<float, 4>{1, 2, 3, 4};
         return e;
       },
       [](const el::visual::Visual& v) { EXPECT_EQ(v.cold->clip_corners, (std::array<float, 4>{2, 1, 4, 3})); }},
      {"uniform radius collapses", [] { return El().corners(5, 5, 5, 5); },
       [](const el::visual::Visual& v) { EXPECT_EQ(v.radius, 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    El e = c.build();
    el::direction::mirror_visual(e.visual);
    c.check(e.visual);
  }
  // Nothing to mirror: the rare part stays shared and unchanged.
  const El radial = El().radial_gradient(0.2f, 0.5f, 4, 4, {{0, VIS_A}}).shadow(1, 2, VIS_A);
  El copy = radial;
  el::direction::mirror_visual(copy.visual);
  EXPECT_TRUE(same(copy.visual.cold, radial.visual.cold));
}

TEST(MotionBuilders, SpringsOffsetsDelaysAndBindings) {
  EXPECT_TRUE(El().motion(1e-6f, 0).visual.cold->motion);
  EXPECT_FALSE(El().motion(1e-6f, 0).motion(0.3f, 0).visual.cold->motion);
  EXPECT_FALSE(El().motion(1e-6f, 0.1f).visual.cold.present());
  EXPECT_FALSE(El().token_motion(1e-6f, 0).visual.cold.present());
  EXPECT_EQ(El().token_motion(0.4f, 0.2f).cold->motion, (std::pair<float, float>{0.4f, 0.2f}));
  EXPECT_EQ(El().motion_intent(32).motion_intent(1).visual.cold->motion_intent, 33);
  EXPECT_EQ(El().offset(INFINITY, 3).visual.cold->offset, (std::array<float, 2>{0, 3}));
  EXPECT_EQ(El().enter_delay(-1).visual.cold->enter_delay, 0.0f);
  EXPECT_EQ(El().enter_delay(INFINITY).visual.cold->enter_delay, 0.0f);
  EXPECT_EQ(El().enter_delay(0.2f).visual.cold->enter_delay, 0.2f);
  EXPECT_EQ(El().lead(0.2f, 0, 0.3f, 0).cold->lead, (std::array<float, 4>{0.2f, 0, 0.3f, 0}));

  const El instant = El().scale_motion({1e-6f, 0});
  EXPECT_EQ(instant.visual.cold->scale_motion->curve.tag(), 3);  // not a spring of 1e-6 s
  const El sprung = El().offset_motion({0.3f, 0.1f}).opacity_motion({0.2f, 0});
  EXPECT_EQ(sprung.visual.cold->offset_motion->curve, (dovu_diradi::curve::Curve{dovu_diradi::spring::Spring{0.3f, 0.1f}}));
  EXPECT_EQ(sprung.cold->opacity_motion->curve.tag(), 0);

  dovu_diradi::transition::Transition fade;
  fade.exit.opacity = 0;
  EXPECT_EQ(El().transition(fade).child_exit(fade).cold->transition->exit.opacity, 0);
  const auto seq = dovu_diradi::sequence::Sequence::make({{{}, 0, 0, 0}, {{}, 0.5, 1, 1}});
  EXPECT_EQ(*El().sequence(seq).cold->looping, dovu_diradi::looping::LoopSpec::sequence(seq));
  EXPECT_TRUE(El().hover_motion_within({}, {}).visual.cold->hover_motion_within);

  auto first = zevo_zovi::live::Source::make();
  auto second = zevo_zovi::live::Source::make();
  El bound;
  bound.bind_live({.last = std::nullopt, .source = first, .prop = 2});
  bound.bind_live({.last = std::nullopt, .source = zevo_zovi::live::Source::make(), .prop = 5});
  bound.bind_live({.last = std::nullopt, .source = second, .prop = 2});
  ASSERT_EQ(bound.cold->live.size(), 2u);
  EXPECT_EQ(bound.cold->live[0].source, second);
  EXPECT_EQ(first.use_count(), 1);  // the replaced binding let go of its source
  EXPECT_FALSE(*bound.cold == *El(bound).cold);  // bound elements never compare equal
}

TEST(ScrollBuilders, EdgesWatchersAndAnchors) {
  EXPECT_EQ(El().scroll_margin(-4).cold->scroll_edges.margin, 0.0f);
  EXPECT_EQ(El().scroll_margin(NAN).cold->scroll_edges.margin, 0.0f);
  const El faded = El().scroll_margin(6).scroll_edge_fade(100000);
  EXPECT_EQ(faded.cold->scroll_edges.fade_width, 65504.0f);
  EXPECT_EQ(faded.cold->scroll_edges.margin, 6.0f);
  EXPECT_EQ(El().scroll_edge_fade(-1).cold->scroll_edges.fade_width, 0.0f);

  El area;
  area.set_scroll(1);
  EXPECT_FALSE(area.style.cold);  // only the hot bits change
  const auto style = veda_layout::style::to_style(area.style);
  EXPECT_EQ(style.overflow_x, flexgrid::Overflow::Hidden);
  EXPECT_EQ(style.overflow_y, flexgrid::Overflow::Scroll);
  EXPECT_EQ(area.cold->scroll_mode, 1);
  El boxed = El().equal_columns(2);
  boxed.set_scroll(2);
  EXPECT_EQ(boxed.style.cold->overflow_y, flexgrid::Overflow::Scroll);
  EXPECT_EQ(*El().set_wheel_scrolls("list").cold->wheel_target, "list");

  std::vector<int> calls;
  using Watch = el::Fn<void(const el::layout_watch::ScrollPos&)>;
  const El watched = El().chain_scroll_offset(Watch::make([&](const auto&) { calls.push_back(1); }))
                         .chain_scroll_offset(Watch::make([&](const auto&) { calls.push_back(2); }));
  const char report = 0;  // the watchers here never look at the report
  (*watched.handlers->scroll_watch)(reinterpret_cast<const el::layout_watch::ScrollPos&>(report));
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));

  const El anchored = El().anchored_fit("menu-button", 1, 2, 4);
  EXPECT_EQ(veda_layout::style::to_style(anchored.style).position, flexgrid::Position::Absolute);
  EXPECT_EQ(anchored.cold->anchor, (el::anchor::Anchor{.key = "menu-button", .gap = 4, .fit = true, .byte_a = 0, .byte_b = 0, .align = 2, .side = 1}));
  EXPECT_NE(El().anchored("k", 0, 0, 0).cold->anchor, El().anchored("k", 1, 0, 0).cold->anchor);

  struct Case {
    const char* name;
    el::scroll::FadeStyle style;
    std::optional<std::array<float, 2>> packed;
  };
  const Case cases[] = {
      {"first group", {{1, {0, 0.5f, 1, 1, 0, NAN}}, std::nullopt}, std::array<float, 2>{13132800, 200}},
      {"second group", {{0, {}}, el::scroll::FadeStyle::Second{1, {-1, 2, 0.005f, 0, 0, 0}}},
       std::array<float, 2>{0 + 256 * 200 + 65536 * 1, 0}},
      {"both off", {{0, {}}, el::scroll::FadeStyle::Second{0, {}}}, std::nullopt},
      {"first off, second absent", {{0, {1, 1, 1, 1, 1, 1}}, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.packed_stops(), c.packed);
  }
}

}  // namespace
