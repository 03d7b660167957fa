// Help labels and the tooltip as paint draws them: the labels left visible by what is painted
// over help, the tip's appear and fade, the records kept for assistive tools, and the tips
// that show without the pointer.
#include <veda/el/el.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/help_step.hpp>
#include <veda/testkit/kit.hpp>

#include <dovu_diradi/easing.hpp>
#include <rivi_rodu/paragraphs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tooltips_tests {

using veda::el::El;
using veda::testkit::Harness;
namespace h = veda::runtime::input::help;

struct Tips {};

El at(float x, float y, float w, float h) {
  El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  e.style.set_absolute_inset({flexgrid::Dim::length(x), flexgrid::Dim::automatic(), flexgrid::Dim::length(y),
                              flexgrid::Dim::automatic()});
  e.visual.background = {0.3f, 0.3f, 0.3f, 1};
  return e;
}

// "save" (placed above its element), "copy" with a pressable child inside it, a zero-size
// one whose key holds quotes and a line break, and a pressable "cover" painted over the middle of "copy".
El tips_view(Tips&, veda::runtime::cx::CxCore&) {
  El root;
  El save = at(10, 10, 80, 30).key("save").focusable(true).tip_placement(0);
  save.set_help("Save");
  root.push_child(std::move(save));
  El copy = at(10, 60, 80, 30).key("copy").focusable(true);
  copy.set_help("Copy\x1f" "Ctrl");
  El inner = at(5, 2, 10, 5).key("inner");
  inner.set_on_press_tx<Tips>([](Tips&, veda::el::Tx&) {});
  copy.push_child(std::move(inner));
  root.push_child(std::move(copy));
  El empty = at(10, 120, 0, 0).key("empty \"one\"\nsecond line").focusable(true);
  empty.set_help("Nothing to anchor");
  root.push_child(std::move(empty));
  El cover = at(30, 70, 20, 10).key("cover");
  cover.set_on_press_tx<Tips>([](Tips&, veda::el::Tx&) {});
  root.push_child(std::move(cover));
  return root;
}

struct Kit {
  Harness<Tips> kit{Tips{}, [] {
                      veda::runtime::driver::RuntimeHooks<Tips> hooks;
                      hooks.view = &tips_view;
                      return hooks;
                    }()};
  Kit() {
    kit.paint_hits = true;
    kit.window_focus(true);
    kit.step();
  }
  veda::runtime::RuntimeCore& core() { return kit.core; }
  void rest_on(float x, float y, double wait = 0.6) {
    kit.pointer_move(x, y);
    kit.step();
    kit.advance(wait);
    kit.step();
  }
  void focus(const char* key) {
    auto& f = kit.core.keyboard.focus;
    f.focus.focused = true;
    f.focus.path = kit.node(key)->path;
    f.keyboard_visible = true;
  }
  const h::HelpState::Shown* shown() { return std::get_if<h::HelpState::Shown>(&kit.core.pointer.help.v); }
};

float ease_out(float t) { return dovu_diradi::easing::CubicBezier{0, 0, 0.58f, 1}.eval_with_slope(t).first; }

TEST(HelpLabels, EachHelpTargetIsLabelledWhereNothingElseWasPaintedOverIt) {
  Kit k;
  k.rest_on(20, 20);
  ASSERT_TRUE(k.shown());
  auto& pointer = k.core().pointer;
  pointer.help.labels = true;
  k.kit.step();
  // The cover cuts the copy label into the four bands around it; its own child cuts nothing.
  const std::vector<h::HelpLabel> want = {
      {{10, 10, 90, 40}, "Save"},      {{10, 60, 90, 70}, "Copy Ctrl"}, {{10, 80, 90, 90}, "Copy Ctrl"},
      {{10, 70, 30, 80}, "Copy Ctrl"}, {{50, 70, 90, 80}, "Copy Ctrl"},
  };
  EXPECT_EQ(pointer.help_labels, want);
  // Labels replace the tooltip.
  EXPECT_EQ(pointer.help.tag(), 0) << "the machine is idle";
  EXPECT_TRUE(pointer.help.labels) << "the mode stays on";
  EXPECT_FALSE(pointer.tip_drawn);
  EXPECT_FALSE(pointer.tip_shown);
  k.kit.step();
  EXPECT_EQ(pointer.help_labels.size(), want.size()) << "every paint in the mode makes them anew";
  // A tooltip style rules the mode out; every paint empties the list.
  pointer.tip_style = h::TipStyle{};
  k.kit.step();
  EXPECT_TRUE(pointer.help_labels.empty());
}

TEST(Tooltips, AStyledTipGrowsInEasedAndAsksForFramesWhileItDoes) {
  Kit k;
  h::TipStyle style;
  style.fade_in = 0.15;
  style.start_growth = 0.9f;
  k.core().pointer.tip_style = style;
  k.rest_on(20, 20);
  ASSERT_TRUE(k.shown());
  const double since = k.shown()->since;
  ASSERT_TRUE(k.core().pointer.tip_drawn);
  EXPECT_EQ(k.core().pointer.tip_drawn->opacity, 0);
  k.kit.advance(0.075);
  k.kit.step(0);
  const auto& tip = *k.core().pointer.tip_drawn;
  const float e = ease_out(0.5f);
  EXPECT_NEAR(tip.opacity, e, 1e-5f);
  EXPECT_NEAR(tip.growth, 0.9f + 0.1f * e, 1e-5f);
  EXPECT_EQ(tip.placement, 0) << "the element's own placement";
  const auto& wakes = k.core().frame.wakes;
  EXPECT_TRUE(std::find(wakes.begin(), wakes.end(), k.core().clock) != wakes.end()) << "the next frame at once";
  k.kit.advance(0.1);
  k.kit.step();
  EXPECT_EQ(k.core().pointer.tip_drawn->opacity, 1);
  EXPECT_EQ(k.shown()->since, since);
}

TEST(Tooltips, WithReducedMotionATipShowsWholeAtOnceAndLeavesWithoutFading) {
  Kit k;
  h::TipStyle style;
  style.fade_in = style.fade_out = 0.2;
  style.start_growth = 0.5f;
  k.core().pointer.tip_style = style;
  k.kit.reduce_motion(true);
  k.rest_on(20, 20);
  ASSERT_TRUE(k.core().pointer.tip_drawn);
  EXPECT_EQ(k.core().pointer.tip_drawn->opacity, 1);
  EXPECT_EQ(k.core().pointer.tip_drawn->growth, 1);
  k.kit.pointer_move(200, 200);
  k.kit.step();
  EXPECT_FALSE(k.core().pointer.tip_drawn);
  EXPECT_FALSE(k.core().pointer.tip_fading);
}

TEST(Tooltips, AFadingTipStopsBeingDrawnJustBeforeItsFadeEnds) {
  struct Case {
    const char* name;
    double progress;
    bool drawn;
  };
  const Case cases[] = {
      {"half way", 0.5, true},
      {"2^-23 before the end", 1 - std::exp2(-23.0), true},
      {"2^-26 before the end", 1 - std::exp2(-26.0), false},
      {"past the end", 1.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Kit k;
    h::TipStyle style;
    style.fade_out = 0.2;
    style.start_growth = 0.8f;
    auto& core = k.core();
    core.pointer.tip_style = style;
    h::Tip tip;
    tip.text = "Gone";
    tip.anchor = {10, 10, 90, 40};
    tip.opacity = 1;
    tip.growth = 1;
    core.pointer.tip_fading = std::pair{tip, 5.0};
    core.clock = 5.0 + 0.2 * c.progress;
    const std::size_t before = core.instances.size();
    core.paint_help(2);
    EXPECT_EQ(core.pointer.tip_fading.has_value(), c.drawn);
    EXPECT_EQ(core.instances.size() > before, c.drawn);
    if (c.drawn && c.progress == 0.5) {
      const float e = dovu_diradi::easing::CubicBezier{0.42f, 0, 1, 1}.eval_with_slope(0.5f).first;
      EXPECT_NEAR(core.instances[before].params[3], 1 - e, 1e-5f) << "the bubble's opacity";
    }
  }
}

TEST(Tooltips, ANewTipShowsWhileTheOldOneFadesAndBothAreDrawnFadingFirst) {
  Kit k;
  h::TipStyle style;
  style.grace = 1;
  style.fade_out = 0.2;
  k.core().pointer.tip_style = style;
  k.rest_on(20, 20);
  ASSERT_TRUE(k.core().pointer.tip_drawn);
  k.kit.pointer_move(20, 62);
  k.kit.step();
  const auto& pointer = k.core().pointer;
  ASSERT_TRUE(pointer.tip_fading);
  ASSERT_TRUE(pointer.tip_drawn);
  EXPECT_EQ(pointer.tip_fading->first.text, "Save");
  EXPECT_EQ(pointer.tip_drawn->text, "Copy\x1f" "Ctrl");
  EXPECT_EQ(pointer.tip_drawn->placement, 255) << "no placement of its own";
  const auto& wakes = k.core().frame.wakes;
  EXPECT_TRUE(std::find(wakes.begin(), wakes.end(), k.core().clock) != wakes.end()) << "frames follow the fade";
  // The two bubbles, the fading one first: it sits below "save" (no room above), the new one
  // below "copy".
  std::vector<float> bubbles;
  for (const auto& i : k.core().instances)
    if (i.params[0] >= 1 && i.radii[0] > 0 && i.border[3] > 0) bubbles.push_back(i.rect[1]);
  ASSERT_GE(bubbles.size(), 2u);
  EXPECT_LT(bubbles[bubbles.size() - 2], 60) << "at save";
  EXPECT_GT(bubbles.back(), 90) << "below copy";
  // Its words and bubble, for assistive tools.
  ASSERT_TRUE(pointer.tip_shown);
  EXPECT_EQ(pointer.tip_shown->words, "Copy Ctrl");
  EXPECT_GT(pointer.tip_shown->rect[2], 0);
  EXPECT_GT(pointer.tip_shown->rect[1], 90);
}

TEST(Tooltips, ATipThatInputHidesFadesOutAndStaysHiddenOnItsElement) {
  Kit k;
  h::TipStyle style;
  style.fade_out = 0.2;
  k.core().pointer.tip_style = style;
  k.rest_on(20, 20);
  ASSERT_TRUE(k.core().pointer.tip_drawn);
  k.core().dismiss_help();
  EXPECT_EQ(k.core().pointer.help.tag(), 4) << "suppressed";
  ASSERT_TRUE(k.core().pointer.tip_fading);
  EXPECT_EQ(k.core().pointer.tip_fading->first.text, "Save");
  k.kit.step();
  EXPECT_FALSE(k.core().pointer.tip_drawn);
  EXPECT_TRUE(k.core().pointer.tip_fading) << "still fading";
  k.kit.advance(0.3);
  k.kit.step();
  EXPECT_FALSE(k.core().pointer.tip_fading);
  EXPECT_EQ(k.core().pointer.help.tag(), 4);
}

TEST(Tooltips, AnOpenMenuCoversTheShownTipAndStartsNoOther) {
  Kit k;
  k.rest_on(20, 20);
  ASSERT_TRUE(k.shown());
  auto& core = k.core();
  core.popups.push_back({});
  ASSERT_TRUE(core.popups.show_next());
  core.paint_help(2);
  EXPECT_EQ(core.pointer.help.tag(), 4) << "suppressed";
  EXPECT_FALSE(core.pointer.tip_drawn);
  // Over other help, nothing starts while the menu stays open.
  core.pointer.help.v = h::HelpState::Idle{};
  k.kit.pointer_move(20, 62);
  core.paint_help(2);
  core.clock += 1;
  core.paint_help(2);
  EXPECT_EQ(core.pointer.help.tag(), 0);
}

TEST(Tooltips, TheStyleChoosesItsDelayOrTheRuntimesAndWhetherFocusShowsHelp) {
  {
    SCOPED_TRACE("the runtime's delay stands for the style's");
    Kit k;
    h::TipStyle style;
    style.delay = 5;
    style.own_delay = false;
    k.core().pointer.tip_style = style;
    k.core().pointer.help_delay = 0.2;
    k.rest_on(20, 20, 0.3);
    EXPECT_TRUE(k.shown());
  }
  {
    SCOPED_TRACE("without focus help the focused element's help waits for the pointer");
    Kit k;
    h::TipStyle style;
    style.focus_help = false;
    k.core().pointer.tip_style = style;
    k.focus("save");
    k.kit.step();
    EXPECT_FALSE(k.shown());
  }
}

TEST(Tooltips, TheDefaultHelpTargetShowsWithoutThePointerAheadOfFocus) {
  Kit k;
  k.core().pointer.tip_style = h::TipStyle{};
  k.focus("save");
  auto& core = k.core();
  core.hit.default_help = k.kit.node("copy")->id;
  core.paint_help(2);
  ASSERT_TRUE(k.shown());
  EXPECT_EQ(k.shown()->target.path, k.kit.node("copy")->path);
  ASSERT_TRUE(core.pointer.tip_drawn);
  EXPECT_EQ(core.pointer.tip_drawn->anchor, (std::array<float, 4>{10, 60, 90, 90}));
  // The anchor is where the element was drawn, moved from its laid-out box.
  const auto copy = static_cast<std::size_t>(k.kit.node("copy") - core.tree.nodes.data());
  core.paint.drawn[copy] = {15, 65, 80, 30};
  core.paint_help(2);
  EXPECT_EQ(core.pointer.tip_drawn->anchor, (std::array<float, 4>{15, 65, 95, 95}));
  core.paint.drawn[copy] = {15, 65, 0, 0};
  core.paint_help(2);
  EXPECT_EQ(core.pointer.tip_drawn->anchor, (std::array<float, 4>{10, 60, 90, 90})) << "nothing drawn: the laid-out box";
  // A default target whose node is gone asks for nothing.
  core.hit.default_help = 999'999;
  core.paint_help(2);
  EXPECT_EQ(k.shown()->target.path, k.kit.node("save")->path) << "the focused element's help instead";
}

TEST(Tooltips, ATipWithAnEmptyAnchorIsNeverDrawnAndWarnedOnceInOneEscapedLine) {
  Kit k;
  k.core().pointer.tip_style = h::TipStyle{};
  const char* key = "empty \"one\"\nsecond line";
  k.focus(key);
  testing::internal::CaptureStderr();
  k.kit.step();
  k.kit.step();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(k.shown());
  EXPECT_FALSE(k.core().pointer.tip_drawn);
  EXPECT_FALSE(k.core().pointer.tip_shown);
  // The app's key cannot forge a second log line or end the quoted path early.
  const std::string path = k.kit.node(key)->path;
  ASSERT_NE(path.find('\n'), std::string::npos);
  std::string escaped;
  for (const char c : path) escaped += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
  EXPECT_EQ(err, "veda: tooltip on \"" + escaped + "\" skipped because its anchor rect is empty (never drawn at origin)\n");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// A narrow text whose link "two three" wraps onto a second line.
El wrapped_view(Tips&, veda::runtime::cx::CxCore&) {
  El root;
  El t = veda::el::text("one two three four").wrap().absolute(10, 10);
  t.style.set_width(flexgrid::Dim::length(60));
  auto& cold = t.text.make_mut().cold.deref_mut();
  rivi_rodu::layout::span::Link link;
  link.id = "more";
  link.range = {4, 13};
  link.help = "Read more";
  cold.links.push_back(link);
  root.push_child(std::move(t).key("line"));
  return root;
}

TEST(Tooltips, AWrappedLinksTipIsAnchoredOverAllItsBoxes) {
  veda::runtime::driver::RuntimeHooks<Tips> hooks;
  hooks.view = &wrapped_view;
  Harness<Tips> kit(Tips{}, std::move(hooks));
  kit.paint_hits = true;
  kit.window_focus(true);
  kit.step();
  const auto* line = kit.node("line");
  ASSERT_TRUE(line);
  const auto index = static_cast<std::size_t>(line - kit.core.tree.nodes.data());
  std::vector<std::array<float, 4>> boxes;
  for (const auto& [k, box] : kit.core.link_boxes(index, line->rect))
    if (k == 0) boxes.push_back(box);
  ASSERT_EQ(boxes.size(), 2u) << "the link wraps; line " << line->rect[0] << " " << line->rect[1] << " " << line->rect[2]
                              << " " << line->rect[3] << " box " << boxes[0][0] << " " << boxes[0][2];
  kit.pointer_move((boxes[0][0] + boxes[0][2]) / 2, (boxes[0][1] + boxes[0][3]) / 2);
  kit.step();
  kit.advance(0.6);
  kit.step();
  ASSERT_TRUE(kit.core.pointer.tip_drawn);
  const std::array<float, 4> around{std::min(boxes[0][0], boxes[1][0]), boxes[0][1], std::max(boxes[0][2], boxes[1][2]),
                                    boxes[1][3]};
  EXPECT_EQ(kit.core.pointer.tip_drawn->anchor, around);
  EXPECT_EQ(kit.core.pointer.tip_shown->words, "Read more");
}

// Three helped elements, the last two asking for their help to show without the pointer; the
// second is inside a group that stays unchanged from frame to frame.
El default_view(Tips&, veda::runtime::cx::CxCore&) {
  El root;
  root.push_child(at(10, 10, 80, 20).key("plain").help("Plain"));
  El group = at(10, 40, 100, 60).key("group");
  group.push_child(at(5, 5, 80, 20).key("first").help("First").default_help());
  root.push_child(std::move(group));
  root.push_child(at(10, 120, 80, 20).key("second").help("Second").default_help().tip_placement(3));
  return root;
}

TEST(Tooltips, TheFirstElementPaintedThatAsksIsTheDefaultHelpTargetInEveryFrame) {
  veda::runtime::driver::RuntimeHooks<Tips> hooks;
  hooks.view = &default_view;
  Harness<Tips> kit(Tips{}, std::move(hooks));
  kit.paint_hits = true;
  kit.window_focus(true);
  kit.core.pointer.tip_style = h::TipStyle{};
  kit.core.paint.keep.disabled_override = false;
  kit.step();
  auto& core = kit.core;
  const auto first = kit.node("first")->id;
  ASSERT_TRUE(core.hit.default_help);
  EXPECT_EQ(*core.hit.default_help, first);
  // Its help shows at once, with no pointer in the window.
  const auto* shown = std::get_if<h::HelpState::Shown>(&core.pointer.help.v);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->target.path, kit.node("first")->path);
  ASSERT_TRUE(core.pointer.tip_drawn);
  // Unchanged frames copy the group's records, the tip drawn over them notwithstanding; the
  // target is still found among them.
  bool copied = false;
  const std::size_t drawn = core.instances.size();
  for (int f = 0; f < 4; ++f) {
    kit.advance(0.02);
    kit.step();
    copied = copied || core.paint.keep.copied > 0;
    EXPECT_EQ(core.instances.size(), drawn) << "one tip over one copy of the window";
    ASSERT_TRUE(core.hit.default_help);
    EXPECT_EQ(*core.hit.default_help, first);
  }
  EXPECT_TRUE(copied) << "paint keep copied nothing: the copied lists were not exercised";
  EXPECT_TRUE(core.pointer.tip_drawn);
  // A tip placement the element names is drawn with the tip; other values are none.
  EXPECT_EQ(kit.node("second")->cold->rare.tip_placement, 3);
  EXPECT_EQ(El().tip_placement(1).tip_placement(9).cold->tip_placement, 255);
  EXPECT_FALSE(El().tip_placement(4).cold.present()) << "no placement allocates nothing";
  EXPECT_FALSE(El().default_help(false).cold.present());
  EXPECT_FALSE(El().default_help().default_help(false).cold->default_help);
}

}  // namespace tooltips_tests
