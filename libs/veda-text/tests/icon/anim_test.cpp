#include <rivi_rodu/icon/anim.hpp>
#include <rivi_rodu/icon/color.hpp>
#include <rivi_rodu/icon/reader.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace icon_anim_test {

using namespace rivi_rodu;
using namespace rivi_rodu::icon::anim;
using namespace rivi_rodu::icon::anim::parse;
using icon::Icon;
using icon::IconTransform;

// A 4-unit square whose width grows to 12 over one second and stays.
constexpr Icon PULSE{"pulse",
                     R"~(<svg><rect x="2" y="2" width="4" height="4"><animate attributeName="width" from="4" to="12" dur="1s" fill="freeze"/></rect></svg>)~",
                     16};
// A square turning about the centre for ever.
constexpr Icon SPIN{"spin",
                    R"~(<g><rect x="2" y="2" width="6" height="6"/><animateTransform attributeName="transform" type="rotate" values="0 8 8;360 8 8" dur="1s" repeatCount="indefinite"/></g>)~",
                    16};
// Moves by a thousandth of a unit in ten seconds: sampled as moving, drawn the same.
constexpr Icon CREEP{"creep",
                     R"~(<rect x="2" y="2" width="4" height="4"><animate attributeName="x" from="2" to="2.001" dur="10s"/></rect>)~",
                     16};

const CompiledAnim& compiled(const CompileOutcome& o) { return std::get<CompiledAnim>(o); }

std::optional<Track> track_of(std::string_view element, std::initializer_list<Attr> attrs,
                              std::span<const StackEntry> stack = {}) {
  std::vector<Attr> list(attrs);
  return parse_track(element, list, 0, stack);
}

TEST(AnimCompile, AdmissionAndMarkup) {
  const std::string head = R"~(<rect width="4" height="4"><set attributeName="x" to="1"/></rect>)~";
  const std::string at_limit = head + std::string(32768 - head.size(), ' ');
  struct Case {
    const char* name;
    std::string svg;
    int outcome;  // variant index: 0 compiled, 1 nothing to animate, 2 refused
  };
  const Case cases[] = {
      {"32768 bytes", at_limit, 0},
      {"one byte more", at_limit + " ", 2},
      {"animate only in a comment", R"~(<!-- <animate --><rect width="4" height="4"/>)~", 1},
      {"doctype", "<!DOCTYPE svg>" + head, 2},
      {"xml declaration", R"~(<?xml version="1.0"?>)~" + head, 0},
      {"animate inside defs", R"~(<defs><animate attributeName="x" from="0" to="1" dur="1s"/></defs><rect width="4" height="4"/>)~", 1},
      {"end tag of another case", R"~(<g><rect width="4" height="4"><set attributeName="x" to="1"/></rect></G>)~", 2},
      {"end tag with trailing space", R"~(<g><rect width="4" height="4"><set attributeName="x" to="1"/></rect></g >)~", 0},
      {"rotate with two arguments", R"~(<rect width="4" height="4" transform="rotate(10 2)"><set attributeName="x" to="1"/></rect>)~", 2},
      {"three points", R"~(<polygon points="1 2 3"><set attributeName="opacity" to="1"/></polygon>)~", 2},
      {"unterminated attribute", R"~(<rect width="4><set attributeName="x" to="1"/>)~", 2},
      {"zero byte", head + std::string(1, '\0'), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compile_inner(c.svg, 16).index(), static_cast<std::size_t>(c.outcome));
  }
  EXPECT_TRUE(std::holds_alternative<Failed>(compile_inner(head, 0.5f)));
}

TEST(AnimCompile, StructureNodesAndLayers) {
  auto out = compile_inner(
      R"~(<svg><rect width="4" height="4"><animate attributeName="x" from="0" to="2" dur="1s"/></rect></svg>)~", 16);
  const CompiledAnim& a = compiled(out);
  ASSERT_EQ(a.ops.size(), 3u);
  EXPECT_EQ(a.ops[0].kind, Op::Kind::Group);
  EXPECT_EQ(a.ops[1].kind, Op::Kind::Shape);
  EXPECT_EQ(a.ops[2].kind, Op::Kind::EndGroup);
  ASSERT_EQ(a.tracks.size(), 1u);
  EXPECT_EQ(a.tracks[0].node, 1);
  EXPECT_EQ(a.node_count, 2);
  EXPECT_FALSE(a.endless);

  // A self-closing group emits nothing but takes a node.
  auto skipped = compile_inner(R"~(<g/><rect width="4" height="4"><set attributeName="x" to="1"/></rect>)~", 16);
  EXPECT_EQ(compiled(skipped).ops.size(), 1u);
  EXPECT_EQ(compiled(skipped).tracks[0].node, 1);

  auto groups = [](int translucent, int opacity_tracks) {
    std::string s;
    for (int i = 0; i < translucent; ++i) s += R"~(<g opacity="0.5"/>)~";
    s += "<g>";
    for (int i = 0; i < opacity_tracks; ++i) s += R"~(<set attributeName="opacity" to="1"/>)~";
    s += R"~(<rect width="4" height="4"><set attributeName="x" to="1"/></rect></g>)~";
    return s;
  };
  struct Case {
    int translucent, tracks;
    bool compiles;
  };
  const Case cases[] = {{8, 0, true}, {9, 0, false}, {8, 1, false}, {0, 9, false}, {0, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.translucent << " translucent groups, " << c.tracks << " opacity tracks");
    EXPECT_EQ(std::holds_alternative<CompiledAnim>(compile_inner(groups(c.translucent, c.tracks), 16)), c.compiles);
  }

  // The seventeenth animation element is dropped, the document still compiles.
  std::string many = R"~(<rect width="4" height="4">)~";
  for (int i = 0; i < 17; ++i) many += R"~(<set attributeName="x" to="1"/>)~";
  many += "</rect>";
  EXPECT_EQ(compiled(compile_inner(many, 16)).tracks.size(), 16u);
}

TEST(AnimCompile, NumbersAndGeometry) {
  auto rect = [](std::string attrs) {
    auto out = compile_inner("<rect " + attrs + R"~(><set attributeName="x" to="1"/></rect>)~", 16);
    return std::get<GeomRect>(compiled(out).ops[0].geom.shape);
  };
  EXPECT_EQ(rect(R"~(x="12pxpx")~").x, 12);
  EXPECT_EQ(rect(R"~(x="abc")~").x, 0);
  EXPECT_EQ(rect(R"~(width="-3")~").width, 0);
  EXPECT_EQ(rect(R"~(y="5000")~").y, 4096);
  EXPECT_FALSE(rect(R"~(rx="")~").rx);
  EXPECT_EQ(number_list("1e-3-2", 8), (std::vector<float>{0.001f, -2}));
  EXPECT_EQ(parse_opacity_opt("50%"), 0.5f);
  auto scaled = parse_transform_bounded("scale(100)");
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->a, 64);
  EXPECT_FALSE(parse_transform_bounded("rotate(10 2)"));
}

TEST(AnimTracks, Clocks) {
  struct Case {
    const char* text;
    std::optional<float> seconds;
  };
  const Case cases[] = {{"59:59.5", 3599.5f}, {"1:00:00", 3600}, {"0:60", std::nullopt}, {"90:00", 5400},
                        {"2min", 120},        {"1.5h", 5400},    {"250ms", 0.25f},      {"3", 3},
                        {"5m", std::nullopt}, {"-2s", -2},       {"--2s", std::nullopt}, {"1:2:3:4", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_clock(c.text), c.seconds);
  }
}

TEST(AnimTracks, WhatIsRefusedAndWhatIsRead) {
  struct Case {
    const char* name;
    std::vector<Attr> attrs;
    bool accepted;
  };
  const std::vector<Attr> base = {{"attributeName", "x"}, {"from", "0"}, {"to", "1"}};
  auto with = [&](std::initializer_list<Attr> more) {
    std::vector<Attr> a = base;
    a.insert(a.end(), more);
    return a;
  };
  const Case cases[] = {
      {"dur 16ms", with({{"dur", "16ms"}}), true},
      {"dur 10ms", with({{"dur", "10ms"}}), false},
      {"dur 1:00:01", with({{"dur", "1:00:01"}}), false},
      {"no dur", base, false},
      {"begin -2s", with({{"dur", "1s"}, {"begin", "-2s"}}), true},
      {"begin 3601s", with({{"dur", "1s"}, {"begin", "3601s"}}), false},
      {"begin on an event", with({{"dur", "1s"}, {"begin", "click"}}), false},
      {"repeatCount 0", with({{"dur", "1s"}, {"repeatCount", "0"}}), false},
      {"repeatCount 10000", with({{"dur", "1s"}, {"repeatCount", "10000"}}), true},
      {"repeatCount 10001", with({{"dur", "1s"}, {"repeatCount", "10001"}}), false},
      {"calcMode Linear", with({{"dur", "1s"}, {"calcMode", "Linear"}}), false},
      {"key spline x 1.5", with({{"dur", "1s"}, {"calcMode", "spline"}, {"keySplines", "1.5 0 1 1"}}), false},
      {"from alone", {{"attributeName", "x"}, {"from", "0"}, {"dur", "1s"}}, false},
      {"a transform through animate", {{"attributeName", "transform"}, {"to", "1"}, {"dur", "1s"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_track("animate", c.attrs, 0, {}).has_value(), c.accepted);
  }

  auto times = [](const char* kt, CalcMode mode) { return parse_key_times(kt, 3, mode).has_value(); };
  EXPECT_TRUE(times("0;0.5;0.99995", CalcMode::Linear));
  EXPECT_FALSE(times("0;0.5;0.99", CalcMode::Linear));
  EXPECT_TRUE(times("0;0.5;0.99", CalcMode::Discrete));
  EXPECT_FALSE(times("0.1;0.5;1", CalcMode::Linear));
  EXPECT_FALSE(times("0;0.6;0.5", CalcMode::Discrete));

  auto spline = parse_key_splines("0 10 1 1", 1);
  ASSERT_TRUE(spline);
  EXPECT_EQ((*spline)[0][1], 5);
  EXPECT_EQ(paced_key_times(std::vector<KeyVal>{{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}}),
            (std::vector<float>{0, 0.5f, 1}));

  auto trailing = track_of("animate", {{"attributeName", "x"}, {"values", "0;1;"}, {"dur", "1s"}});
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->values.size(), 2u);
  EXPECT_FALSE(track_of("animate", {{"attributeName", "x"}, {"values", "0"}, {"dur", "1s"}}));

  auto by_scale = track_of("animateTransform", {{"attributeName", "transform"}, {"type", "scale"}, {"by", "1"}, {"dur", "1s"}});
  ASSERT_TRUE(by_scale);
  EXPECT_EQ(by_scale->values[0], (KeyVal{1, 1, 0, 2}));
  EXPECT_EQ(by_scale->values[1], (KeyVal{2, 2, 0, 2}));
  EXPECT_TRUE(by_scale->additive);

  auto rotate = track_of("animateTransform",
                         {{"attributeName", "transform"}, {"type", "rotate"}, {"values", "0 8 8;360 8 8"}, {"dur", "1s"}});
  ASSERT_TRUE(rotate);
  EXPECT_EQ(rotate->values[1], (KeyVal{360, 8, 8, 3}));

  StackEntry circle;
  circle.geom = Geom{GeomCircle{4, 4, 2}};
  circle.target = 0;
  circle.opacity = 0.5f;
  const StackEntry stack[] = {circle};
  EXPECT_FALSE(track_of("animate", {{"attributeName", "rx"}, {"to", "3"}, {"dur", "1s"}}, stack));
  auto fade = track_of("animate", {{"attributeName", "opacity"}, {"to", "1"}, {"dur", "1s"}}, stack);
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->values[0].x, 0.5f);

  auto sum = track_of("animate", {{"attributeName", "opacity"}, {"values", "-0.5;0"}, {"dur", "1s"}, {"additive", "sum"}});
  auto replace = track_of("animate", {{"attributeName", "opacity"}, {"values", "-0.5;0"}, {"dur", "1s"}});
  EXPECT_EQ(sum->values[0].x, -0.5f);
  EXPECT_EQ(replace->values[0].x, 0);
}

TEST(AnimSampling, TimingTable) {
  auto linear = [](const char* extra_name, const char* extra_value) {
    return *track_of("animate", {{"attributeName", "x"}, {"values", "0;10"}, {"dur", "1s"}, {extra_name, extra_value}});
  };
  Track late = linear("begin", "2s");
  Sample before = late.sample(0, 100);
  EXPECT_FALSE(before.value);
  EXPECT_EQ(before.state, SampleState::Holding);
  EXPECT_EQ(before.wake, 102);

  Track twice = *track_of("animate", {{"attributeName", "x"}, {"values", "0;10"}, {"dur", "1s"}, {"repeatCount", "2"}});
  EXPECT_FALSE(twice.sample(2, 2).value);
  EXPECT_EQ(twice.sample(2, 2).state, SampleState::Settled);
  Track frozen = *track_of("animate",
                           {{"attributeName", "x"}, {"values", "0;10"}, {"dur", "1s"}, {"repeatCount", "2.5"}, {"fill", "freeze"}});
  ASSERT_TRUE(frozen.sample(9, 9).value);
  EXPECT_FLOAT_EQ(frozen.sample(9, 9).value->x, 5);

  EXPECT_EQ(linear("repeatCount", "indefinite").sample(5000.25, 0).state, SampleState::Changing);

  Track steps = *track_of("animate", {{"attributeName", "x"}, {"values", "0;5;10"}, {"dur", "3s"}, {"calcMode", "discrete"}});
  Sample mid = steps.sample(1.5, 1.5);
  EXPECT_EQ(mid.value->x, 5);
  EXPECT_EQ(mid.state, SampleState::Holding);
  EXPECT_NEAR(mid.wake, 2, 1e-6);

  Track flat = *track_of("animate", {{"attributeName", "x"}, {"values", "3;3;8"}, {"dur", "2s"}});
  Sample held = flat.sample(0.25, 0.25);
  EXPECT_EQ(held.state, SampleState::Holding);
  EXPECT_NEAR(held.wake, 1, 1e-6);

  Track flag = *track_of("set", {{"attributeName", "x"}, {"to", "4"}});
  EXPECT_EQ(flag.sample(10, 10).state, SampleState::Settled);
  EXPECT_EQ(flag.sample(10, 10).value->x, 4);
}

TEST(AnimSampling, CurvesTransformsAndValues) {
  EXPECT_EQ(cubic_bezier(0.25f, 0.25f, 0.75f, 0.75f, 0.3f), 0.3f);
  EXPECT_FLOAT_EQ(cubic_bezier(0.42f, 0, 0.58f, 1, 0.5f), 0.5f);
  const IconTransform r = key_val_to_transform(AnimAttr::Rotate, {90, 10, 0, 3});
  EXPECT_NEAR(r.a * 20 + r.c * 0 + r.e, 10, 1e-4);
  EXPECT_NEAR(r.b * 20 + r.d * 0 + r.f, 10, 1e-4);
  const IconTransform s = key_val_to_transform(AnimAttr::Scale, {3, 0, 0, 1});
  EXPECT_EQ(s.d, 3);
  EXPECT_EQ(lerp_key_val({0, 0, 0, 1}, {10, 0, 0, 1}, 0.5f), (KeyVal{5, 0, 0, 1}));
  EXPECT_EQ(lerp_key_val({-3e38f, 0, 0, 1}, {3e38f, 0, 0, 1}, 2).x, 3e38f);
}

struct Frame {
  std::vector<std::uint8_t> px, aux;
  std::vector<Layer> layers;
  std::vector<NodeOverrides> overrides;
  std::vector<RenderScope> scopes;
  FrameState draw(const CompiledAnim& a, std::uint32_t n, double t) {
    px.assign(std::size_t{n} * n, 0);
    aux.assign(px.size(), 0);
    return a.render_into(n, px, aux, layers, overrides, scopes, static_cast<float>(n), 0, 0, t, t);
  }
};

TEST(AnimDrawing, LayersOpacityAndOrder) {
  auto group = compile_inner(
      R"~(<g opacity="0.5"><rect width="16" height="16"/><set attributeName="x" to="0" begin="1s"/></g>)~", 16);
  Frame f;
  FrameState st = f.draw(compiled(group), 4, 0);
  EXPECT_EQ(st.state, SampleState::Holding);
  EXPECT_EQ(st.wake, 1);
  EXPECT_EQ(f.px[5], 128);

  auto hidden = compile_inner(
      R"~(<g><rect width="16" height="16"/><animate attributeName="opacity" values="1;0" keyTimes="0;1" dur="1s" fill="freeze"/></g>)~",
      16);
  f.draw(compiled(hidden), 4, 5);
  EXPECT_EQ(f.px[5], 0);
  f.draw(compiled(hidden), 4, 0);
  EXPECT_EQ(f.px[5], 255);

  // The later replacing track wins; an additive one after it adds.
  auto order = compile_inner(R"~(<rect width="4" height="16"><set attributeName="width" to="8"/><set attributeName="width" to="2"/></rect>)~", 16);
  f.draw(compiled(order), 16, 0);
  EXPECT_EQ(f.px[1], 255);
  EXPECT_EQ(f.px[3], 0);

  auto rounded = compile_inner(R"~(<rect width="16" height="16" rx="3"><set attributeName="x" to="0"/></rect>)~", 16);
  f.draw(compiled(rounded), 16, 0);
  EXPECT_LT(f.px[0], 128);
  EXPECT_EQ(f.px[8 * 16 + 8], 255);
  EXPECT_EQ(f.px[0], f.px[15]);
}

TEST(AnimRuntime, PlansSizesAndSharing) {
  AnimatedIcons icons;
  auto plan = [] { return compiled(compile_inner(SPIN.svg, 16)); };
  for (std::uint64_t k = 1; k <= 256; ++k) ASSERT_TRUE(icons.insert_plan(k, plan()));
  EXPECT_FALSE(icons.insert_plan(257, plan()));
  EXPECT_TRUE(icons.insert_plan(1, plan()));

  atlas::Atlas atlas = atlas::Atlas::make();
  EXPECT_FALSE(icons.frame_quad(atlas, 1, 0, {0, 0}, false, 0, 0, 0, 0));
  EXPECT_FALSE(icons.frame_quad(atlas, 1, 2045, {0, 0}, false, 0, 2045, 0, 0));
  EXPECT_TRUE(icons.frame_quad(atlas, 1, 2044, {0, 0}, false, 0, 2044, 0, 0));
  EXPECT_FALSE(icons.frame_quad_in_place(atlas, 2, 16, {0, 0}, false, 0, 16, 0, 0));
  // Endless plans share one entry whatever their start.
  ASSERT_TRUE(icons.frame_quad(atlas, 2, 16, {0, 0}, false, 7, 16, 0.25, 0));
  ASSERT_TRUE(icons.frame_quad(atlas, 2, 16, {0, 0}, false, 9, 16, 0.25, 0.1));
  EXPECT_EQ(icons.slots().size(), 2u);
  EXPECT_TRUE(icons.slots_ready(atlas, 2, 16, false, 3, 16));
  EXPECT_TRUE(icons.is_live_at(2, 5, 0));
}

struct AnimSlots : testing::Test {
  AnimatedIcons icons;
  atlas::Atlas atlas = atlas::Atlas::make();
  void SetUp() override {
    ASSERT_TRUE(icons.insert_plan(1, compiled(compile_inner(PULSE.svg, 16))));
    ASSERT_TRUE(icons.insert_plan(2, compiled(compile_inner(CREEP.svg, 16))));
  }
  std::optional<FrameAnswer> at(std::uint64_t icon, double now) {
    return icons.frame_quad(atlas, icon, 16, {0, 0}, false, 1, 16, now, 0);
  }
};

TEST_F(AnimSlots, UnchangedFrameWritesNothing) {
  auto first = at(2, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->state.state, SampleState::Holding);
  EXPECT_NEAR(first->state.wake, 0.4, 1e-9);
  atlas.page(0).dirty = {};
  // Past the wake the frame is drawn again, and is the same picture.
  auto again = at(2, 0.5);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->quad, first->quad);
  EXPECT_FALSE(atlas.page(0).dirty.pending);
  EXPECT_EQ(icons.slots().begin()->second.drawn_now, 0.5);
}

TEST_F(AnimSlots, AfterAnUploadAChangedFrameGoesToTheOtherSlot) {
  auto first = at(1, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->pending_upload);
  atlas.rows_uploaded(0, 0, atlas::PAGE_SIZE - 1);
  auto second = at(1, 0.5);
  ASSERT_TRUE(second);
  EXPECT_NE(second->quad.uv, first->quad.uv);
  EXPECT_TRUE(second->pending_upload);
  // Not uploaded yet: the same slot takes the next change.
  auto third = at(1, 0.6);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->quad.uv, second->quad.uv);
  // Same time: answered from the cache.
  auto cached = at(1, 0.6);
  EXPECT_EQ(cached->quad, third->quad);
  // Settled after the end: the last frame stays.
  auto settled = at(1, 2);
  EXPECT_EQ(settled->state.state, SampleState::Settled);
  EXPECT_EQ(at(1, 3)->quad, settled->quad);

  // An evicted page leaves the in-place path with nothing to write to.
  atlas.evict_page(0);
  EXPECT_FALSE(icons.frame_quad_in_place(atlas, 1, 16, {0, 0}, false, 1, 16, 4, 0));
}

TEST_F(AnimSlots, FrameStartEvictsUnusedEntriesOverBudget) {
  ASSERT_TRUE(icons.frame_quad(atlas, 1, 1024, {0, 0}, false, 1, 1024, 0, 0));
  ASSERT_TRUE(icons.frame_quad(atlas, 1, 1100, {0, 0}, false, 1, 1100, 0, 0));
  EXPECT_GT(icons.stored_bytes(), FRAME_BUDGET);
  icons.begin_frame();  // both used in the last frame: kept
  EXPECT_EQ(icons.slots().size(), 2u);
  ASSERT_TRUE(icons.frame_quad(atlas, 1, 1024, {0, 0}, false, 1, 1024, 0, 0));
  icons.begin_frame();
  EXPECT_EQ(icons.slots().size(), 1u);
  EXPECT_EQ(icons.stored_bytes(), 1024u * 1024u);
}

TEST(AnimEntry, ClassifiesAndDrawsTheRestingFrame) {
  TextSystem ts = TextSystem::fixed_metrics();
  EXPECT_EQ(ts.icon_kind(PULSE), icon::IconKind::Animated);
  EXPECT_TRUE(ts.icon_anim_live(PULSE, 0.5, 0));
  EXPECT_FALSE(ts.icon_anim_live(PULSE, 2, 0));
  auto frame = ts.animated_icon_quad(PULSE, 16, {1, 2}, false, 1, 16, 0, 0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->quad.rect, (std::array<float, 4>{1, 2, 16, 16}));
  EXPECT_TRUE(ts.icon_anim_slots_ready(PULSE, 16, false, 1, 16));

  // The still reader shows the frame at time 0: the 4-unit square.
  auto still = icon::icon_coverage_at(PULSE, 16, 16, 0, 0);
  EXPECT_EQ(still[3 * 16 + 3], 255);
  EXPECT_EQ(still[3 * 16 + 7], 0);
  const Icon broken{"broken", R"~(<rect width="4" height="4"><set attributeName="x" to="1"/>)~", 16};
  auto blank = icon::icon_coverage_at(broken, 16, 16, 0, 0);
  EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](std::uint8_t v) { return v == 0; }));
  const Icon still_rect{"still", R"~(<!-- <set --><rect width="4" height="4"/>)~", 16};
  EXPECT_EQ(icon::icon_coverage_at(still_rect, 16, 16, 0, 0)[0], 255);
}

}  // namespace icon_anim_test
