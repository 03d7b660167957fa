// Slides: posing, verifying and applying hand-built records, and the records the paint build
// makes of a clip window that a loop moves over content held in place.
#include <veda/el/el.hpp>
#include <veda/runtime/paint/keep/slide.hpp>
#include <veda/runtime/paint/soft_edges.hpp>
#include <veda/runtime/paint/state.hpp>
#include <veda/testkit/kit.hpp>
#include <flexgrid/style.hpp>
#include <dovu_diradi/looping.hpp>
#include <rivi_rodu/text_system.hpp>

#include "sheet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace slides_test {

namespace slide = veda::runtime::paint::keep::slide;
namespace lp = dovu_diradi::looping;
using slide::Offset;
using slide::Piece;
using slide::Pose;
using slide::Rect4;
using slide::Slide;
using veda::el::El;
using veda::render::instance::Instance;
using veda::render::instance::Kind;

// A span of 40 x 20 px at (20, 10) moving along x in a window of 200 x 100 px, device scale 2,
// over content as wide as the window; driver offsets are points.
Slide hand_built() {
  Slide s;
  auto& w = s.window;
  w.axis = 0;
  w.base_offset = 0;
  w.offset_scale = 1;
  w.device_scale = 2;
  w.span = {20, 10, 60, 30};
  w.span_start = 10;
  w.span_end = 30;
  w.span_length = 20;
  w.window = {0, 0, 200, 100};
  w.content = {0, 0, 200, 100};
  s.first = 0;
  s.end = 2;
  s.slide_node = 3;
  s.content_node = 4;
  s.range_end = 6;
  return s;
}

TEST(Slides, PoseMovesTheSpanInItsWindow) {
  struct Case {
    const char* name;
    std::function<void(Slide&)> edit;
    float driver;  // points
    std::optional<Rect4> clip;
  };
  const Case cases[] = {
      {"at the painted offset", {}, 0, Rect4{20, 10, 60, 30}},
      {"five points on: ten pixels", {}, 5, Rect4{30, 10, 70, 30}},
      {"clipped by the window", {}, -15, Rect4{0, 10, 30, 30}},
      {"a span 1/100 px longer keeps its painted length",
       [](Slide& s) { s.window.span_end += 0.005f; }, 5, Rect4{30, 10, 70, 30}},
      {"a span 1/20 px longer does not", [](Slide& s) { s.window.span_end += 0.025f; }, 5,
       Rect4{30, 10, 70.046875f, 30}},
      {"offsets are quantised to 1/64 px", {}, 0.003f, Rect4{20, 10, 60, 30}},
      {"the offset scale scales the move", [](Slide& s) { s.window.offset_scale = 0.5f; }, 10, Rect4{30, 10, 70, 30}},
      {"an empty window", [](Slide& s) { s.window.window = {50, 0, 50, 100}; }, 0, std::nullopt},
      {"the span 2 px past the content still poses",
       [](Slide& s) { s.window.content = {0, 0, 18, 100}; }, 0, Rect4{20, 10, 60, 30}},
      {"the span beyond 2 px does not", [](Slide& s) { s.window.content = {0, 0, 17, 100}; }, 0, std::nullopt},
      {"across the axis too", [](Slide& s) { s.window.content = {0, 33, 200, 100}; }, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slide s = hand_built();
    if (c.edit) c.edit(s);
    const auto got = slide::pose(s, {c.driver, 0});
    ASSERT_EQ(got.has_value(), c.clip.has_value());
    if (!got) continue;
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got->clip[k], (*c.clip)[k]) << k;
    EXPECT_EQ(got->fade, (std::array<std::uint32_t, 4>{}));
  }
}

TEST(Slides, PoseRefusesAWindowThatShowsOrHidesAPiece) {
  struct Case {
    const char* name;
    Piece piece;
    bool glyph;
    float driver;
    bool posed;
  };
  const Case cases[] = {
      {"a shown node still in reach", {{50, 10, 70, 30}, true}, false, 0, true},
      {"a shown node the window leaves", {{50, 10, 70, 30}, true}, false, -10, false},
      {"a hidden node the window now reaches", {{70, 10, 90, 30}, false}, false, 5, false},
      {"a hidden node within 2 px of it", {{61.5f, 10, 90, 30}, false}, false, 0, false},
      {"a hidden node beyond that", {{61.5f, 10, 90, 30}, false}, false, -1, true},
      {"a culled glyph the span now reaches", {{61, 12, 66, 20}, false}, true, 1, false},
      {"a culled glyph still out of it", {{61, 12, 66, 20}, false}, true, 0, true},
      {"a drawn glyph the span leaves", {{21, 12, 26, 20}, true}, true, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slide s = hand_built();
    (c.glyph ? s.glyphs : s.nodes).push_back(c.piece);
    EXPECT_EQ(slide::pose(s, {c.driver, 0}).has_value(), c.posed);
  }
}

TEST(Slides, PoseMergesTheWindowsFadesWithTheSpansAsTheyMove) {
  Slide s = hand_built();
  auto& w = s.window;
  // The window fades 16 px in from its left edge; the span 6 px in from its right edge.
  w.window_fades = {16, 0, 0, 0};
  w.window_edges = {0, 0, 200, 100};
  w.span_fades = {0, 0, 6, 0};
  w.span_edges = {20, 10, 60, 30};
  const auto got = slide::pose(s, {5, 0});
  ASSERT_TRUE(got);
  Rect4 fades = w.window_fades, edges = w.window_edges;
  veda::runtime::paint::soft_edges::inherit_fade(fades, edges, Rect4{30, 10, 70, 30}, w.span_fades);
  EXPECT_EQ(edges[2], 70);  // the span's fade moved with it
  EXPECT_EQ(got->fade, veda::render::instance::pack_fade(fades, edges, got->clip));
  // Words hold the fades against the clip: the span's moves with it, the window's does not.
  EXPECT_EQ(got->fade[2], slide::pose(s, {0, 0})->fade[2]);
  EXPECT_NE(got->fade, slide::pose(s, {-5, 0})->fade);
}

// Offsets by node, none for a stopped loop.
struct Fixed final : slide::Offsets {
  std::map<std::size_t, Offset> by_node;
  std::optional<Offset> at(std::size_t node) const override {
    const auto it = by_node.find(node);
    if (it == by_node.end()) return std::nullopt;
    return it->second;
  }
};

// The two instances a hand-built slide was painted with: a box and a glyph, at its pose.
std::vector<Instance> painted(const Slide& s) {
  const auto at = slide::pose(s, s.recorded);
  std::vector<Instance> list(2);
  list[1].params[1] = 2;  // a glyph
  for (auto& i : list) {
    i.clip = at->clip;
    i.fade = at->fade;
  }
  return list;
}

TEST(Slides, PosesVerifyOnceThenFollowTheLoops) {
  struct Case {
    const char* name;
    std::function<void(Slide&, std::vector<Instance>&, Fixed&)> edit;
    const char* reason;  // null: posed
    std::uint8_t state;
  };
  const Case cases[] = {
      {"posed", {}, nullptr, Slide::VERIFIED},
      {"a range past the list", [](Slide& s, auto&, auto&) { s.end = 3; }, "a slide drew otherwise", Slide::UNUSABLE},
      {"an instance clipped otherwise", [](Slide&, auto& l, auto&) { l[0].clip[2] += 1; }, "a slide drew otherwise",
       Slide::UNUSABLE},
      {"an instance faded otherwise", [](Slide&, auto& l, auto&) { l[0].fade[0] = 1; }, "a slide drew otherwise",
       Slide::UNUSABLE},
      {"a layer scope inside", [](Slide&, auto& l, auto&) { l[0].params[1] = 8; }, "a slide drew otherwise",
       Slide::UNUSABLE},
      {"a scope end inside", [](Slide&, auto& l, auto&) { l[0].params[1] = 9; }, "a slide drew otherwise",
       Slide::UNUSABLE},
      {"a glyph more than it recorded", [](Slide&, auto& l, auto&) { l[0].params[1] = 2; }, "a slide drew otherwise",
       Slide::UNUSABLE},
      {"once unusable, never retried", [](Slide& s, auto&, auto&) { s.state = Slide::UNUSABLE; },
       "a slide drew otherwise", Slide::UNUSABLE},
      {"the driver's loop stopped", [](Slide&, auto&, Fixed& f) { f.by_node.erase(3); }, "a slide stopped",
       Slide::VERIFIED},
      {"the content's loop stopped", [](Slide&, auto&, Fixed& f) { f.by_node.erase(4); }, "a slide stopped",
       Slide::VERIFIED},
      {"content 0.001 pt off still posed", [](Slide&, auto&, Fixed& f) { f.by_node[4][1] += 0.0009f; }, nullptr,
       Slide::VERIFIED},
      {"content moved against it", [](Slide&, auto&, Fixed& f) { f.by_node[4][0] += 0.01f; },
       "a slide's content moves", Slide::VERIFIED},
      {"a hidden node shows", [](Slide& s, auto&, auto&) { s.nodes.push_back({{70, 10, 90, 30}, false}); },
       "a slide shows or hides something", Slide::VERIFIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slide s = hand_built();
    s.recorded = {0, 0};
    s.expected = {1, 0};
    s.glyphs.push_back({{40, 12, 46, 20}, true, true});
    auto list = painted(s);
    Fixed offsets;
    offsets.by_node[3] = {5, 0};   // the window moved 5 pt
    offsets.by_node[4] = {-4, 0};  // and the content with it the other way
    if (c.edit) c.edit(s, list, offsets);
    std::vector<Slide> slides{s};
    std::vector<Pose> out;
    const char* reason = slide::poses(slides, list, offsets, out);
    if (c.reason) {
      ASSERT_NE(reason, nullptr);
      EXPECT_STREQ(reason, c.reason);
    } else {
      EXPECT_EQ(reason, nullptr) << (reason ? reason : "");
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0], *slide::pose(s, {5, 0}));
    }
    EXPECT_EQ(slides[0].state, c.state);
  }
}

TEST(Slides, ApplyWritesEachPoseOverItsRangeOnly) {
  Slide a = hand_built(), b = hand_built();
  a.first = 1;
  a.end = 3;
  b.first = 3;
  b.end = 4;
  std::vector<Instance> list(5);
  for (std::size_t k = 0; k < list.size(); ++k) list[k].rect = {float(k), 0, 1, 1};
  const std::vector<Instance> before = list;
  const Pose pose{{1, 2, 3, 4}, {5, 6, 7, 0}};
  std::vector<std::uint32_t> touched{9};
  // One pose for two slides: the second is left alone.
  slide::apply(std::vector<Slide>{a, b}, std::vector<Pose>{pose}, list, touched);
  EXPECT_EQ(touched, (std::vector<std::uint32_t>{9, 1, 2}));
  for (std::size_t k = 0; k < list.size(); ++k) {
    SCOPED_TRACE(k);
    const bool posed = k == 1 || k == 2;
    EXPECT_EQ(list[k].clip, posed ? pose.clip : before[k].clip);
    EXPECT_EQ(list[k].fade, posed ? pose.fade : before[k].fade);
    EXPECT_EQ(list[k].rect, before[k].rect);
  }
}

// The paint build's records.

using paint_sheet::Sheet;
using paint_sheet::sheet_hooks;

using paint_sheet::at;

lp::LoopSpec along(float from_x, float to_x, float from_y = 0, float to_y = 0) {
  return lp::LoopSpec{lp::LoopKind{lp::Slide{{}, {from_x, from_y}, {to_x, to_y}}}, 2, 0};
}

// A window 100 pt wide, drawn off the pixel grid, that sweeps 100 pt over its content every
// 2 s, from half of it out on the left, while the content's own loop holds the content in
// place: two boxes (the second out of the window at first), and a label when asked for.
struct Shape {
  bool window_fill = false;
  bool window_clips = true;
  bool window_snaps = false;
  bool second_child = false;
  bool content_loops = true;
  bool vertical = false;
  bool layered_child = false;
  bool material_child = false;
  const char* label = nullptr;
  float label_x = 0;
};

El sweep(const Shape& s) {
  El a = at(0, 0, 30, 20).key("a");
  a.visual.background = {1, 0, 0, 1};
  if (s.material_child) a.visual.cold.deref_mut().material = 0;
  if (s.layered_child) {
    a.visual.opacity = 0.5f;
    El dot = at(2, 2, 4, 4);
    dot.visual.background = {0, 0, 1, 1};
    a.push_child(std::move(dot));
  }
  El b = at(60, 0, 30, 20).key("b");
  b.visual.background = {0, 1, 0, 1};
  El content = at(0, 0, 100, 20).key("content");
  content.visual.background = {0.2f, 0.2f, 0.2f, 1};
  if (s.content_loops)
    content = std::move(content).looping(s.vertical ? along(0, 0, 0.5f, -0.5f) : along(0.5f, -0.5f));
  content.push_child(std::move(a));
  content.push_child(std::move(b));
  if (s.label) {
    El t = veda::el::text(s.label).key("label");
    t = std::move(t).absolute(s.label_x, 2);
    content.push_child(std::move(t));
  }
  El window =
      at(20, 10, 100, 20).key("window").looping(s.vertical ? along(0, 0, -0.5f, 0.5f) : along(-0.5f, 0.5f));
  if (s.window_clips) window = std::move(window).clip_rounded(0);
  if (s.window_fill) window.visual.background = {1, 1, 1, 1};
  if (!s.window_snaps) window.visual.cold.deref_mut().unsnapped = true;
  window.push_child(std::move(content));
  if (s.second_child) window.push_child(at(0, 0, 5, 5));
  El root;
  root.push_child(std::move(window));
  return root;
}

struct Swept {
  std::unique_ptr<veda::testkit::Harness<Sheet>> kit;
  explicit Swept(const Shape& shape)
      : kit(std::make_unique<veda::testkit::Harness<Sheet>>(Sheet{[shape] { return sweep(shape); }}, sheet_hooks(),
                                                            300, 100, 2.0f)) {
    if (shape.label)
      kit->core.text =
          veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
    kit->step();
    kit->step();
  }
  veda::runtime::RuntimeCore& core() { return kit->core; }
  std::size_t index(std::string_view key) const {
    return static_cast<std::size_t>(kit->node(key) - kit->core.tree.nodes.data());
  }
  // The poses a loop frame `dt` on would write, or its reason.
  const char* poses(double dt, std::vector<Pose>& out) {
    auto& c = core();
    return c.paint.slide_poses(c.tree.nodes, c.motion.loops, c.scene.store(), c.reduced_motion, c.instances,
                               c.motion_clock, c.motion_clock + dt, out);
  }
};

TEST(Slides, TheBuildRecordsAWindowOverContentHeldInPlace) {
  Swept p({});
  const auto& slides = p.core().paint.slides;
  ASSERT_EQ(slides.size(), 1u);
  const Slide& s = slides[0];
  EXPECT_EQ(s.slide_node, p.index("window"));
  EXPECT_EQ(s.content_node, p.index("content"));
  EXPECT_EQ(s.range_end, p.index("b") + 1);
  EXPECT_EQ(s.nodes.size(), 3u);  // content, a, b
  EXPECT_EQ(s.state, Slide::UNVERIFIED);
  EXPECT_NEAR(s.expected[0], 0, 1e-4f);  // the two loops cancel
  EXPECT_LT(s.first, s.end);
  EXPECT_EQ(s.end, p.core().instances.size());
  for (std::size_t k = s.first; k < s.end; ++k) EXPECT_EQ(p.core().instances[k].clip, slide::pose(s, s.recorded)->clip);
}

TEST(Slides, OnlyAWindowThatPaintsNothingOverOneLoopingChildIsRecorded) {
  struct Case {
    const char* name;
    Shape shape;
    std::size_t slides;
  };
  const Case cases[] = {
      {"the plain sweep", {}, 1},
      {"a window with a fill of its own", {.window_fill = true}, 0},
      {"a window that does not clip", {.window_clips = false}, 0},
      {"a window on the pixel grid", {.window_snaps = true}, 0},
      {"a window over two children", {.second_child = true}, 0},
      {"content without a loop", {.content_loops = false}, 0},
      {"a vertical sweep", {.vertical = true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Swept p(c.shape);
    EXPECT_EQ(p.core().paint.slides.size(), c.slides);
  }
  // Reduced motion holds loops still: nothing slides.
  Swept p({});
  p.core().reduced_motion = true;
  p.kit->step();
  EXPECT_TRUE(p.core().paint.slides.empty());
}

TEST(Slides, ALoopFrameGivesTheClipAnOrdinaryFrameDraws) {
  for (const bool glyphs : {false, true}) {
    SCOPED_TRACE(glyphs ? "with a label" : "boxes");
    Swept p({.label = glyphs ? "Hi" : nullptr});
    auto& core = p.core();
    const Slide recorded = core.paint.slides.at(0);
    if (glyphs) {
      EXPECT_GT(std::count_if(recorded.glyphs.begin(), recorded.glyphs.end(), [](const Piece& g) { return g.drawn; }),
                0);
    }
    std::vector<Pose> poses;
    const double dt = veda::testkit::FRAME;
    const char* reason = p.poses(dt, poses);
    ASSERT_EQ(reason, nullptr) << reason;
    ASSERT_EQ(poses.size(), 1u);
    EXPECT_EQ(core.paint.slides[0].state, Slide::VERIFIED);
    std::vector<std::uint32_t> touched;
    core.paint.apply_slides(poses, core.instances, touched);
    EXPECT_EQ(touched.size(), recorded.end - recorded.first);
    // Paint keep's records describe the list as painted: the next build copies nothing.
    EXPECT_EQ(core.paint.keep.walked_data, nullptr);
    const auto replay = core.instances;
    // The ordinary frame of the same instant: same list, clip lanes to the pixel's 1/64 the
    // window's own snapping leaves.
    p.kit->step(dt);
    ASSERT_EQ(core.instances.size(), replay.size());
    for (std::size_t k = 0; k < replay.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(replay[k].rect, core.instances[k].rect);
      EXPECT_EQ(replay[k].fill, core.instances[k].fill);
      for (int e = 0; e < 4; ++e) EXPECT_NEAR(replay[k].clip[e], core.instances[k].clip[e], 1.0f / 64) << e;
    }
    EXPECT_GT(replay[recorded.first].clip[0], recorded.window.span[0]);
  }
}

TEST(Slides, LoopFramesGiveWayWhenTheSlideCannotBePosed) {
  struct Case {
    const char* name;
    Shape shape;
    std::function<void(veda::runtime::RuntimeCore&, const Swept&)> edit;
    double dt;
    const char* reason;
  };
  const Case cases[] = {
      {"the window reaches the hidden box", {}, {}, 0.7, "a slide shows or hides something"},
      {"the content's loop stopped", {},
       [](auto& core, const Swept& p) { core.motion.loops.erase(p.kit->node("content")->id); }, 0.1,
       "a slide stopped"},
      {"the content's loop runs ahead", {},
       [](auto& core, const Swept& p) { core.motion.loops.at(p.kit->node("content")->id).phase_offset += 0.05; }, 0.1,
       "a slide's content moves"},
      {"a layer scope in the range", {.layered_child = true}, {}, 0.1, "a slide drew otherwise"},
      {"a material drawn in the range", {.material_child = true}, {}, 0.1, "a slide drew otherwise"},
      // Its last letters lie past the window's right edge, which moves on over them.
      {"the window reaches a glyph it culled", {.label = "Shimmer", .label_x = 32}, {}, veda::testkit::FRAME,
       "a slide shows or hides something"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Swept p(c.shape);
    ASSERT_EQ(p.core().paint.slides.size(), 1u);
    if (c.edit) c.edit(p.core(), p);
    std::vector<Pose> poses;
    const char* reason = p.poses(c.dt, poses);
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, c.reason);
  }
}

}  // namespace slides_test
