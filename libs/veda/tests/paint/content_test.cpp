// Content painting: the shared zoom, colour and alignment rules, the overlay geometry, icon
// placement, and texts painted by the real paint build through the fixture.
#include <veda/el/el.hpp>
#include <veda/el/grid.hpp>
#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/motion/reveal_phase.hpp>
#include <veda/runtime/paint/blend.hpp>
#include <veda/runtime/paint/content.hpp>
#include <veda/runtime/paint/grid.hpp>
#include <veda/runtime/paint/grid_lines.hpp>
#include <veda/runtime/paint/shape.hpp>
#include <veda/runtime/paint/state.hpp>
#include <veda/runtime/paint/text_flights.hpp>
#include <veda/runtime/selection/links.hpp>
#include <dudo_veru/model/rich_style.hpp>
#include <veda/runtime/text_fill.hpp>
#include <veda/testkit/kit.hpp>
#include <dudo_veru/text_edit.hpp>
#include <rivi_rodu/icon.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <rivi_rodu/text_system.hpp>
#include <rizo_zozod/pixels.hpp>
#include <zevo_zovi/shape.hpp>
#include <typeset/layout.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>

namespace {

namespace pc = veda::runtime::paint::content;
using veda::el::El;
using veda::render::instance::Instance;
using veda::render::instance::Kind;

TEST(ContentRules, RasterZoomCrispnessAndAlignmentWidth) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    float zoom, alt, want;
    bool zooming;
  };
  const Case zooms[] = {
      {"exact", 0, 1.5f, 1, 1.5f, false},
      {"alt of 5 is out of range", 2, 1, 5, 1, false},
      {"0.05 is out of range", 0, 0.05f, 1, 1, false},
      {"quarter octave of 1.1", 1, 1.1f, 1, std::exp2(0.25f), true},
      {"alt in range", 2, 1, 2, 2, false},
  };
  for (const Case& c : zooms) {
    SCOPED_TRACE(c.name);
    pc::ContentFrame f;
    f.zoom_mode = c.mode;
    f.zoom = c.zoom;
    f.alt_zoom = c.alt;
    bool zooming = false;
    EXPECT_FLOAT_EQ(pc::raster_zoom(f, zooming), c.want);
    EXPECT_EQ(zooming, c.zooming);
  }
  EXPECT_NEAR(pc::crispness(1.01f, false), 0.68f, 1e-4f);
  EXPECT_EQ(pc::crispness(1.04f, false), 0.0f);
  EXPECT_EQ(pc::crispness(1, true), 0.0f);
  EXPECT_EQ(pc::align_width(50.0005f, 1), 50.0f);
  EXPECT_EQ(pc::align_width(50.002f, 1), 50.015625f);
  EXPECT_EQ(pc::align_width(0, 1), 0.0f);
}

TEST(ContentRules, AlignedStartOfATextInItsBox) {
  struct Case {
    const char* name;
    std::uint8_t align;
    bool rtl, wraps;
    float want;
  };
  // Box 10..110, text 40 wide.
  const Case cases[] = {
      {"start", 0, false, false, 10},        {"start rtl ends at the right", 0, true, false, 70},
      {"start rtl wrapped stays", 0, true, true, 10}, {"centre", 1, false, false, 40},
      {"centre wrapped", 1, false, true, 10}, {"end", 2, false, false, 70},
      {"end rtl", 2, true, false, 10},        {"end wrapped", 2, false, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pc::aligned_x(c.align, c.rtl, c.wraps, 10, 110, 40), c.want);
  }
}

TEST(ContentRules, ColourMixes) {
  pc::ContentFrame f;
  const zevo_zovi::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  f.group_mix = 1;
  EXPECT_EQ(pc::mix_color(red, std::nullopt, f), red);  // no group colour: kept
  EXPECT_EQ(pc::mix_color(red, blue, f), blue);
  f.group_mix = 0;
  f.tint_mix = 0.5f;
  f.tint = blue;
  EXPECT_EQ(pc::mix_color(red, std::nullopt, f), red);  // the tint is off
  f.tint_on = 1;
  const auto half = pc::mix_color(red, std::nullopt, f);
  EXPECT_FLOAT_EQ(half.r, 0.5f);
  EXPECT_FLOAT_EQ(half.b, 0.5f);
}

TEST(ContentRules, SelectionColoursByWindowState) {
  const zevo_zovi::Color single{1, 1, 1, 0.2f}, blue{0, 0, 1, 0.5f}, grey{0.5f, 0.5f, 0.5f, 0.3f}, white{1, 1, 1, 1};
  const veda::el::SelectionSets sets{{blue, white, true}, {grey, white, false}};
  struct Case {
    const char* name;
    std::optional<veda::el::SelectionSets> sets;
    bool active;
    pc::SelectionPaint want;
  };
  const Case cases[] = {
      {"one colour, key window", std::nullopt, true, {single, std::nullopt}},
      {"one colour, other window: the same, never recolouring", std::nullopt, false, {single, std::nullopt}},
      {"sets, key window: the active set recolours", sets, true, {blue, white}},
      {"sets, other window: the inactive set", sets, false, {grey, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pc::selection_paint(single, c.sets, c.active), c.want);
  }
}

TEST(ContentRules, ClauseUnderlinesAndSpellingDots) {
  struct Case {
    float x0, x1;
    bool selected;
    pc::Rect4 want;
  };
  // Text at (100, 50), zoom 1, scale 1; the clause box bottom at 20.
  const Case clauses[] = {
      {0, 3, false, {100, 69, 3, 1}},  // 3 px wide: no inset
      {0, 5, false, {101, 69, 3, 1}},  // 5 px: 1 px on each side
      {0, 5, true, {101, 68, 3, 2}},   // the selected clause twice as thick
  };
  for (const Case& c : clauses) {
    SCOPED_TRACE(c.x1);
    EXPECT_EQ(pc::clause_underline(100, 50, 1, 1, c.x0, c.x1, 20, c.selected).rect, c.want);
  }
  const auto dots = pc::spelling_dots(10, 20, 1, 1);
  EXPECT_EQ(dots.count, 5u);
  EXPECT_FLOAT_EQ(dots.first, 10.5f);
  EXPECT_FLOAT_EQ(dots.diameter, 3);
  EXPECT_FLOAT_EQ(dots.pitch, 4);
  EXPECT_EQ(pc::spelling_dots(0, 1, 1, 1).count, 1u);  // a word narrower than a dot still gets one
}

TEST(ContentRules, CaretWaitsForAFlight) {
  struct Case {
    const char* name;
    double now;
    float v;
    bool reduced, far, hidden;
  };
  const Case cases[] = {
      {"a fifth of the way", 1, 0.2f, false, true, true},
      {"a quarter of the way", 1, 0.25f, false, true, false},
      {"short flight at 0.3", 1, 0.3f, false, false, true},
      {"short flight at 0.4", 1, 0.4f, false, false, false},
      {"reduced motion at 0.1 s", 1.1, 1, true, true, true},
      {"reduced motion at 0.15 s", 1.15, 1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pc::caret_hidden_by_flight(c.now, 1, c.v, c.reduced, c.far), c.hidden);
  }
  // Equal heights fade out by p = 0.4, other heights by 0.25.
  EXPECT_EQ(pc::flight_out_alpha(0, 0, 0.4f, false, true), 0.0f);
  EXPECT_GT(pc::flight_out_alpha(0, 0, 0.2f, false, false), 0.0f);
  EXPECT_EQ(pc::flight_out_alpha(0, 0, 0.25f, false, false), 0.0f);
}

TEST(ContentRules, IconSizesAndQuads) {
  // A 16 pt icon at scale 2, resting at zoom 1 in a 32 px box.
  pc::ContentFrame f;
  f.icon_size = {16, 16};
  f.layout_box = {20, 40, 52, 72};
  f.box = f.layout_box;
  const auto rest = pc::plan_icon(f, 2, 1, 0);
  EXPECT_TRUE(rest.snapped);
  EXPECT_EQ(rest.raster, 32u);
  EXPECT_EQ(rest.at, (std::array<float, 2>{20, 40}));
  const auto exact = pc::icon_instance(100, 2048 + 10, 32, rest.side, rest.at, 0, {1, 1, 1, 1}, {}, {});
  EXPECT_EQ(exact.uv, (std::array<float, 4>{100, 10, 0, 0}));
  EXPECT_EQ(exact.params[2], 1.0f);
  EXPECT_EQ(exact.rect, (std::array<float, 4>{20, 40, 32, 32}));
  // At zoom 1.01 it is centred, crispness 0.68, drawn with its border texel.
  f.zoom = 1.01f;
  f.box = {20, 40, 52.32f, 72.32f};
  const auto zoomed = pc::plan_icon(f, 2, 1.01f, 0);
  EXPECT_FALSE(zoomed.snapped);
  EXPECT_NEAR(zoomed.crisp, 0.68f, 1e-4f);
  EXPECT_NEAR(zoomed.at[0], (20 + 52.32f - zoomed.side) / 2, 1e-4f);
  const auto bordered = pc::icon_instance(100, 10, 32, zoomed.side, zoomed.at, 0, {1, 1, 1, 1}, {}, {});
  EXPECT_EQ(bordered.uv, (std::array<float, 4>{99, 9, 34, 34}));
  // A rotated icon is never snapped.
  f.zoom = 1;
  f.box = f.layout_box;
  EXPECT_FALSE(pc::plan_icon(f, 2, 1, 0.3f).snapped);
  // Scrolled 30.4 px up inside its area: it rests on the pixel grid where its row is drawn.
  f.parent_origin = {0, -30.4f};
  f.box = {20, 9.6f, 52, 41.6f};
  const auto scrolled = pc::plan_icon(f, 2, 1, 0);
  EXPECT_TRUE(scrolled.snapped);
  EXPECT_EQ(scrolled.at, (std::array<float, 2>{20, 10}));
}

TEST(TextFill, AFlowIsDueWhenAnEstimateComesNearItsBand) {
  rivi_rodu::paragraphs::ParagraphLayout flow;
  flow.paragraphs.resize(3);
  const float tops[3] = {0, 10, 100};
  for (int i = 0; i < 3; ++i) {
    flow.paragraphs[i].top = tops[i];
    flow.paragraphs[i].height = 10;
    flow.paragraphs[i].shaped = i == 0;
  }
  namespace tf = veda::runtime::text_fill;
  struct Case {
    const char* name;
    tf::Band band;
    bool whole, full, due;
  };
  const Case cases[] = {
      {"the estimate right below the band", {0, 5}, false, false, true},
      {"both estimates beyond the margin", {40, 50}, false, false, false},
      {"shaped whole: no margin limit", {40, 50}, true, false, true},
      {"shaped whole in a full fill keeps the margin", {40, 50}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tf::unshaped_near(flow, c.band, tf::margin(c.band, c.whole, c.full)), c.due);
  }
  EXPECT_TRUE(tf::has_unshaped(flow));
  for (auto& p : flow.paragraphs) p.shaped = true;
  EXPECT_FALSE(tf::has_unshaped(flow));
}

TEST(TextFlightGeometry, BoxesFadesAndClip) {
  namespace tfl = veda::runtime::paint::text_flights;
  // A box 1/200 px narrower than its target is drawn at the target width.
  const tfl::Box placed = tfl::place_box({10, 20, 99.995f, 30}, {50, 60, 100, 30}, 1);
  EXPECT_EQ(placed[2], 100.0f);
  EXPECT_EQ(placed[0], 10.0f);
  EXPECT_EQ(tfl::place_box({10, 20, 90, 30}, {50, 60, 100, 30}, 1)[2], 90.0f);

  struct Case {
    const char* name;
    float p, t;
    bool reduced, same;
    float out, in;
  };
  const Case cases[] = {
      {"equal heights: in at 2p", 0.2f, 0, false, true, 0.5f, 0.4f},
      {"equal heights: old gone at 0.4", 0.4f, 0, false, true, 0, 0.8f},
      {"other heights: old gone at 0.25", 0.25f, 0, false, false, 0, 0.5f},
      {"other heights: new from 0.1", 0.1f, 0, false, false, 0.6f, 0},
      {"reduced motion cross-fades", 1, 0.25f, true, true, 0.75f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = tfl::fades(c.p, c.t, c.reduced, c.same);
    EXPECT_NEAR(f.out, c.out, 1e-6f);
    EXPECT_NEAR(f.in, c.in, 1e-6f);
  }

  // The clip follows the box at the start and opens to the viewport at the end.
  const std::array<float, 4> ink{12, 22, 52, 42};
  EXPECT_EQ(tfl::flight_clip(ink, {10, 20, 50, 30}, {110, 120, 100, 60}, 0, 800, 600),
            (std::array<float, 4>{114, 124, 194, 164}));
  EXPECT_EQ(tfl::flight_clip(ink, {10, 20, 50, 30}, {110, 120, 100, 60}, 1, 800, 600),
            (std::array<float, 4>{0, 0, 800, 600}));
  // An old text of no width still gives a finite clip.
  const auto empty = tfl::flight_clip({10, 20, 10, 40}, {10, 20, 0, 20}, {50, 60, 80, 20}, 0.5f, 800, 600);
  for (float v : empty) EXPECT_TRUE(std::isfinite(v));
}

TEST(GridGeometry, RowLinesAndRowTextPlacement) {
  namespace pg = veda::runtime::paint::grid;
  // A centred 10.3 px text in a 100 px row.
  EXPECT_FLOAT_EQ(pg::grid_text_x(1, false, 0, 100, 10.3f), (100 - 10.296875f) / 2);
  EXPECT_FLOAT_EQ(pg::grid_text_x(0, false, 0, 100, 10.3f), 0);
  EXPECT_FLOAT_EQ(pg::grid_text_x(2, false, 0, 100, 10.3f), 100 - 10.296875f);
  EXPECT_FLOAT_EQ(pg::grid_text_x(0, true, 0, 100, 10.3f), 100 - 10.296875f);
  EXPECT_FLOAT_EQ(pg::grid_text_x(2, true, 0, 100, 10.3f), 0);
  // Row lines at scale 2: 10.25 pt is 20.5 px, rounded up; the origin's fraction stays.
  EXPECT_EQ(pg::grid_line(10.25f, 2, 0), 21.0f);
  EXPECT_EQ(pg::grid_line(10.25f, 2, 0.5f), 21.5f);
  // Scrolling by a whole device pixel moves every line by one.
  EXPECT_EQ(pg::grid_line(10.75f, 2, 0) - pg::grid_line(10.25f, 2, 0), 1.0f);
}

// Texts through the fixture, on the fixed-metric face.
struct ContentApp {
  std::function<El()> make;
};
El content_app_view(ContentApp& s, veda::runtime::cx::CxCore&) { return s.make(); }

struct ContentKit : veda::testkit::Harness<ContentApp> {
  explicit ContentKit(std::function<El()> make)
      : Harness<ContentApp>(ContentApp{std::move(make)}, hooks(), 300, 200, 1) {
    // The built-in faces: the fixed-metric face draws no glyphs.
    core.text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"})));
  }
  static veda::runtime::driver::RuntimeHooks<ContentApp> hooks() {
    veda::runtime::driver::RuntimeHooks<ContentApp> h;
    h.view = content_app_view;
    return h;
  }
  void build_now() {
    auto driver = app_driver();
    core.build(*driver);
  }
  void window_key(bool key) {
    auto driver = app_driver();
    core.window_focus(*driver, key);
  }
  std::size_t count(Kind k) const {
    return static_cast<std::size_t>(
        std::count_if(core.instances.begin(), core.instances.end(), [&](const Instance& i) { return i.kind() == k; }));
  }
  void focus(std::string_view key) {
    auto& f = core.keyboard.focus;
    f.focus.focused = true;
    f.focus.path = node(key)->path;
  }
};

El content_placed(El e, float x, float y, float w, float h) {
  e = std::move(e).absolute(x, y);
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  return e;
}

El content_field(std::string key, std::string text, std::size_t anchor, std::size_t caret) {
  El f = content_placed(El(), 10, 10, 200, 24);
  auto spec = zevo_zovi::Boxed<veda::el::input::InputSpec>::make();
  spec->single_line = true;
  spec->edit = zevo_zovi::Boxed<dudo_veru::TextEdit>::make(std::string_view(text));
  spec->edit->set_selection(anchor, caret);
  spec->caret_color = {1, 0, 0, 1};
  f.cold.deref_mut().input = std::move(spec);
  auto shown = veda::el::text_spec::fresh();
  shown.make_mut().text = text;
  f.text = std::move(shown);
  f.role = 5;
  return std::move(f).focusable(true).key(std::move(key));
}

bool shows_caret(const std::vector<Instance>& list) {
  return std::any_of(list.begin(), list.end(), [](const Instance& i) {
    return i.kind() == Kind::Rect && i.fill == std::array<float, 4>{1, 0, 0, 1};
  });
}

TEST(ContentPaint, AFieldShowsTheCaretOnlyWithoutASelection) {
  struct Case {
    const char* name;
    std::size_t anchor, caret;
    bool focused, caret_shown;
  };
  const Case cases[] = {
      {"focused, empty selection", 2, 2, true, true},
      {"three characters selected", 1, 4, true, false},
      {"not focused", 2, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentKit kit([&] { return El().child(content_field("f", "hello", c.anchor, c.caret)); });
    kit.step();
    if (c.focused) kit.focus("f");
    kit.build_now();
    EXPECT_GT(kit.count(Kind::Glyph), 0u);
    EXPECT_EQ(shows_caret(kit.core.instances), c.caret_shown);
    // A focused field places the input-method rectangle even while its caret is hidden.
    EXPECT_EQ(kit.core.paint.content.ime.present, c.focused);
  }
}

TEST(ContentPaint, AFieldsSelectionTakesTheColoursOfItsWindowsState) {
  // The field's text is white; the active set turns selected glyphs green.
  const zevo_zovi::Color blue{0, 0, 1, 0.5f}, grey{0.5f, 0.5f, 0.5f, 0.25f}, green{0, 1, 0, 1}, black{0, 0, 0, 1};
  ContentKit kit([&] {
    El f = content_field("f", "hello", 1, 4).selection_colors({blue, green, true}, {grey, black, false});
    return El().child(std::move(f));
  });
  kit.step();
  kit.focus("f");
  const auto painted = [&](zevo_zovi::Color c, Kind k) {
    const auto want = veda::runtime::paint::blend::premul(c, kit.core.paint.encode != 0, 1);
    return std::count_if(kit.core.instances.begin(), kit.core.instances.end(),
                         [&](const Instance& i) { return i.kind() == k && i.fill == want; });
  };
  struct Case {
    const char* name;
    bool key;
    zevo_zovi::Color highlight, other;
    std::ptrdiff_t green_glyphs;
  };
  const Case cases[] = {
      {"key window: the active highlight, selected glyphs green", true, blue, grey, 3},
      {"another window key: the inactive highlight, glyphs as they were", false, grey, blue, 0},
      {"key again", true, blue, grey, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.window_key(c.key);
    EXPECT_EQ(kit.core.active_appearance, c.key);
    kit.build_now();
    EXPECT_GE(painted(c.highlight, Kind::Rect), 1);
    EXPECT_EQ(painted(c.other, Kind::Rect), 0);
    EXPECT_EQ(painted(green, Kind::Glyph), c.green_glyphs);
  }
}

TEST(CaretRect, TheFocusedFieldsCaretAndWhetherItMoved) {
  for (const std::size_t caret : {std::size_t{0}, std::size_t{5}}) {
    SCOPED_TRACE(caret);
    ContentKit kit([&] { return El().child(content_field("f", "hello", caret, caret)); });
    kit.step();
    const auto i = static_cast<std::size_t>(kit.node("f") - kit.core.tree.nodes.data());
    EXPECT_FALSE(kit.core.caret_rect(i)) << "no caret without focus";
    EXPECT_FALSE(kit.core.caret_moved());
    kit.focus("f");
    const auto r = kit.core.caret_rect(i);
    ASSERT_TRUE(r);
    if (caret == 0) {
      EXPECT_NEAR((*r)[0], 10, 1);
    } else {
      EXPECT_GT((*r)[0], 20) << "after the word";
    }
    EXPECT_EQ((*r)[2], 1.5f);
    EXPECT_GT((*r)[3], 10);
    EXPECT_GE((*r)[1], 10);
    EXPECT_TRUE(kit.core.caret_moved());
    EXPECT_FALSE(kit.core.caret_moved()) << "reported once";
    kit.core.keyboard.focus.focus.focused = false;
    EXPECT_TRUE(kit.core.caret_moved()) << "the caret went away";
  }
}

TEST(ContentPaint, AnOverflowingFieldClipsItsGlyphsToItsContentBox) {
  struct Case {
    const char* name;
    const char* text;
    bool narrowed;
  };
  const Case cases[] = {
      {"fits", "short", false},
      {"overflows", "a text far too long for a field only two hundred points wide, by a lot", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentKit kit([&] { return El().child(content_field("f", c.text, 0, 0)); });
    kit.step();
    kit.build_now();
    std::size_t glyphs = 0;
    for (const auto& i : kit.core.instances) {
      if (i.kind() != Kind::Glyph) continue;
      ++glyphs;
      if (c.narrowed) {
        EXPECT_EQ(i.clip[0], 10);
        EXPECT_EQ(i.clip[2], 210);
      } else {
        EXPECT_EQ(i.clip, veda::render::instance::UNBOUNDED);
      }
    }
    EXPECT_GT(glyphs, 0u);
  }
}

TEST(ContentPaint, ACompositionUnderlinesItsClausesAndKeepsTheCaret) {
  ContentKit kit([] {
    El f = content_field("f", "ab xyz", 3, 3);
    auto& edit = *f.cold.deref_mut().input->edit;
    dudo_veru::ime::Composition c;
    c.text = dudo_veru::Wiped(std::string_view("xyz"));
    c.clauses = {{{0, 1}, false}, {{1, 3}, true}};
    edit.composition = std::move(c);
    return El().child(std::move(f));
  });
  kit.step();
  kit.focus("f");
  kit.build_now();
  EXPECT_TRUE(shows_caret(kit.core.instances));
  std::vector<float> thickness;
  for (const auto& i : kit.core.instances)
    if (i.kind() == Kind::Rect && i.rect[3] <= 2 && i.rect[2] > 0) thickness.push_back(i.rect[3]);
  EXPECT_EQ(thickness, (std::vector<float>{1, 2}));
}

TEST(ContentPaint, SpellingDotsSpareSecureFields) {
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "plain");
    ContentKit kit([&] {
      El f = content_field("f", "teh cat", 0, 0);
      f.cold.deref_mut().input->secure = secure;
      return El().child(std::move(f));
    });
    kit.step();
    kit.core.paint.content.misspelled[kit.node("f")->path] = {{0, 3}};
    kit.build_now();
    const auto dots = std::count_if(kit.core.instances.begin(), kit.core.instances.end(), [](const Instance& i) {
      return i.kind() == Kind::Rect && i.radii[0] > 0 && i.rect[2] == i.rect[3];
    });
    if (secure) EXPECT_EQ(dots, 0);
    else EXPECT_GT(dots, 0);
  }
}

TEST(ContentPaint, ATextInFlightAddsNoGlyphs) {
  ContentKit kit([] { return El().child(content_placed(veda::el::text("flying"), 10, 10, 100, 20).key("label")); });
  kit.step();
  kit.build_now();
  EXPECT_GT(kit.count(Kind::Glyph), 0u);
  kit.core.motion.text_flights.push_back(
      veda::flight::TextFlight::make("label", "flying", {0, 0, 10, 10}, {0, 0, 10, 10}, {}, 1, kit.core.motion_clock));
  kit.build_now();
  EXPECT_EQ(kit.count(Kind::Glyph), 0u);
}

TEST(ContentPaint, NothingToShowEmitsNothingAndTextClipSkipsPlainText) {
  ContentKit kit([] {
    El root;
    root.push_child(content_placed(El(), 0, 0, 50, 50).key("empty"));
    root.push_child(content_placed(veda::el::text("plain"), 0, 60, 100, 20).key("plain"));
    return root;
  });
  kit.step();
  kit.build_now();
  EXPECT_EQ(kit.core.instances.size(), kit.count(Kind::Glyph));
  const auto at = kit.core.tree.index_of_path(kit.node("plain")->path);
  ASSERT_TRUE(at);
  EXPECT_FALSE(kit.core.text_clip(*at, {0, 60, 100, 80, 0, 60, 100, 80}, veda::render::instance::UNBOUNDED, 1));
}

// A text whose cold part (highlights, pills, strikes) the test fills in.
El content_decorated(std::string text, const std::function<void(veda::el::text_spec::TextSpec&)>& fill) {
  El e = veda::el::text(std::move(text));
  fill(e.text.make_mut());
  return content_placed(std::move(e), 10, 10, 260, 30).key("t");
}

std::vector<Instance> content_rects(const std::vector<Instance>& list) {
  std::vector<Instance> out;
  std::copy_if(list.begin(), list.end(), std::back_inserter(out), [](const Instance& i) { return i.kind() == Kind::Rect; });
  return out;
}

TEST(ContentPaint, RoundedHighlightsPaintBeforeLinesWhateverTheGatheringOrder) {
  ContentKit kit([] {
    return El().child(content_decorated("under and over", [](auto& spec) {
      rivi_rodu::layout::span::Span under;
      under.range = {0, 5};
      under.underline = rivi_rodu::layout::span::Rgba{0, 0, 1, 1};
      spec.spans.push_back(under);
      rivi_rodu::layout::span::TextHighlight hl;
      hl.fill = {1, 1, 0, 1};
      hl.range = {0, 5};
      hl.radius = 3;
      spec.cold.deref_mut().highlights.push_back(hl);
    }));
  });
  kit.step();
  kit.build_now();
  const auto rects = content_rects(kit.core.instances);
  const auto rounded = std::find_if(rects.begin(), rects.end(), [](const Instance& i) { return i.radii[0] > 0; });
  const auto square = std::find_if(rects.begin(), rects.end(), [](const Instance& i) { return i.radii[0] == 0; });
  ASSERT_NE(rounded, rects.end());
  ASSERT_NE(square, rects.end());
  EXPECT_LT(rounded, square);
}

// A text whose middle word links with the given looks, and a point over that word.
struct LinkLooks {
  std::optional<rivi_rodu::layout::span::LinkPaint> hover, press, focus;
};
El content_linked(const LinkLooks& looks) {
  return content_decorated("see docs here", [&](auto& spec) {
    spec.color = {0, 0, 0, 1};
    spec.color_set = true;
    rivi_rodu::layout::span::Link link;
    link.id = "docs";
    link.range = {4, 8};
    link.hover = looks.hover;
    link.press = looks.press;
    link.focus = looks.focus;
    spec.cold.deref_mut().links.push_back(link);
  });
}
std::array<float, 2> over_link(ContentKit& kit) {
  const auto i = static_cast<std::size_t>(kit.node("t") - kit.core.tree.nodes.data());
  const auto boxes = kit.core.link_boxes(i, kit.node("t")->rect);
  EXPECT_EQ(boxes.size(), 1u);
  if (boxes.empty()) return {0, 0};
  const auto& b = boxes[0].second;
  return {(b[0] + b[2]) / 2, (b[1] + b[3]) / 2};
}

TEST(ContentPaint, ALinkShowsItsLookOnlyInItsState) {
  const rivi_rodu::layout::span::Rgba red{1, 0, 0, 1}, yellow{1, 1, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
  rivi_rodu::layout::span::LinkPaint hover;
  hover.color = red;
  hover.fill = yellow;
  hover.underline = blue;
  rivi_rodu::layout::span::LinkPaint press;
  press.fill = green;
  struct Case {
    const char* name;
    bool hovered, pressed;
    std::optional<rivi_rodu::layout::span::Rgba> background, underline;
    std::size_t red_glyphs;  // the link's four letters take the look's colour
  };
  const Case cases[] = {
      {"at rest: the text's own look", false, false, std::nullopt, std::nullopt, 0},
      {"hovered: filled and underlined", true, false, yellow, blue, 4},
      {"pressed: the press look", true, true, green, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentKit kit([&] { return El().child(content_linked({hover, press, std::nullopt})); });
    kit.step();
    const auto at = over_link(kit);
    if (c.hovered) {
      kit.core.pointer.pointer = at;
      kit.core.pointer.hovered = kit.node("t")->path;
    }
    if (c.pressed) kit.press(at[0], at[1]);
    kit.build_now();
    const bool srgb = kit.core.paint.encode != 0;
    const auto premul = [&](const rivi_rodu::layout::span::Rgba& v) {
      return veda::runtime::paint::blend::premul({v[0], v[1], v[2], v[3]}, srgb, 1);
    };
    const auto& list = kit.core.instances;
    const auto rects = content_rects(list);
    const auto with = [&](const rivi_rodu::layout::span::Rgba& v, bool rounded) {
      return std::count_if(rects.begin(), rects.end(),
                           [&](const Instance& i) { return i.fill == premul(v) && (i.radii[0] > 0) == rounded; });
    };
    EXPECT_EQ(with(yellow, true) + with(green, true), c.background ? 1 : 0);
    if (c.background) {
      EXPECT_EQ(with(*c.background, true), 1);
    }
    EXPECT_EQ(with(blue, false), c.underline ? 1 : 0);
    EXPECT_EQ(std::count_if(list.begin(), list.end(),
                            [&](const Instance& i) { return i.kind() == Kind::Glyph && i.fill == premul(red); }),
              static_cast<std::ptrdiff_t>(c.red_glyphs));
    EXPECT_EQ(kit.count(Kind::Glyph), 13u - 2u);  // every letter but the two spaces, once
  }
}

// A selection that recolours its glyphs gives way to a hovered link's colour.
TEST(ContentPaint, AHoveredLinkColoursItsGlyphsOverASelectionsColour) {
  const zevo_zovi::Color green{0, 1, 0, 1};
  const veda::el::SelectionSet set{{0, 0, 1, 0.5f}, green, true};
  rivi_rodu::layout::span::LinkPaint hover;
  hover.color = rivi_rodu::layout::span::Rgba{1, 0, 0, 1};
  ContentKit kit([&] { return El().child(content_linked({hover, std::nullopt, std::nullopt}).selectable().selection_colors(set, set)); });
  kit.step();
  const auto* t = kit.node("t");
  const auto link = over_link(kit);
  // Drag from the text's first letter to the end of the link.
  const float y = link[1];
  kit.press(t->rect[0] + 1, y);
  const auto i = static_cast<std::size_t>(t - kit.core.tree.nodes.data());
  const auto end = kit.core.link_boxes(i, t->rect)[0].second[2];
  kit.pointer_move(end - 0.5f, y);
  kit.release(end - 0.5f, y);
  kit.step();
  ASSERT_EQ(kit.core.selection_ranges().size(), 1u);
  kit.core.pointer.pointer = link;
  kit.core.pointer.hovered = kit.node("t")->path;
  kit.build_now();
  const bool srgb = kit.core.paint.encode != 0;
  const auto glyphs_in = [&](zevo_zovi::Color c) {
    const auto want = veda::runtime::paint::blend::premul(c, srgb, 1);
    return std::count_if(kit.core.instances.begin(), kit.core.instances.end(),
                         [&](const Instance& g) { return g.kind() == Kind::Glyph && g.fill == want; });
  };
  EXPECT_EQ(glyphs_in({1, 0, 0, 1}), 4);    // "docs": the link's colour
  EXPECT_EQ(glyphs_in(green), 3);           // "see": the selection's
  EXPECT_EQ(glyphs_in({0, 0, 0, 1}), 4);    // "here": the text's own
}

// Highlights with a text colour recolour the glyphs they cover, the last one over earlier ones
// and a hovered link over them all; one without a fill or ring paints no background.
TEST(ContentPaint, ARecolouringHighlightColoursItsGlyphsUnderAHoveredLink) {
  using rivi_rodu::layout::span::Rgba;
  const Rgba green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  rivi_rodu::layout::span::LinkPaint hover;
  hover.color = Rgba{1, 0, 0, 1};
  struct Case {
    const char* name;
    bool hovered;
    std::ptrdiff_t red, green, blue, black;
  };
  const Case cases[] = {
      // "see docs" green, "here" blue from the later highlight over "s here".
      {"at rest: the later highlight wins", false, 0, 6, 5, 0},
      {"hovered: the link's colour over both", true, 4, 3, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentKit kit([&] {
      El e = content_linked({hover, std::nullopt, std::nullopt});
      auto& hl = e.text.make_mut().cold.deref_mut().highlights;
      rivi_rodu::layout::span::TextHighlight first;
      first.range = {0, 8};
      first.text_color = green;
      rivi_rodu::layout::span::TextHighlight later;
      later.range = {7, 13};
      later.text_color = blue;
      hl = {first, later};
      return El().child(std::move(e));
    });
    kit.step();
    if (c.hovered) {
      kit.core.pointer.pointer = over_link(kit);
      kit.core.pointer.hovered = kit.node("t")->path;
    }
    kit.build_now();
    const bool srgb = kit.core.paint.encode != 0;
    const auto glyphs_in = [&](const Rgba& v) {
      const auto want = veda::runtime::paint::blend::premul({v[0], v[1], v[2], v[3]}, srgb, 1);
      return std::count_if(kit.core.instances.begin(), kit.core.instances.end(),
                           [&](const Instance& g) { return g.kind() == Kind::Glyph && g.fill == want; });
    };
    EXPECT_EQ(glyphs_in({1, 0, 0, 1}), c.red);
    EXPECT_EQ(glyphs_in(green), c.green);
    EXPECT_EQ(glyphs_in(blue), c.blue);
    EXPECT_EQ(glyphs_in({0, 0, 0, 1}), c.black);
    if (!c.hovered) {
      EXPECT_TRUE(content_rects(kit.core.instances).empty());  // recolouring only: no background
    }
  }
}

// A text with a group colour moves to it as far as its hover group is hovered.
TEST(ContentPaint, ATextMovesToItsGroupColourWithItsGroupsHover) {
  for (const float hover : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(hover);
    ContentKit kit([] {
      El label = veda::el::text("label");
      label.text.make_mut().color = {1, 0, 0, 1};
      label.text.make_mut().color_set = true;
      label = content_placed(std::move(label).group_color({0, 0, 1, 1}), 0, 0, 100, 20).key("label");
      El segment = content_placed(El(), 10, 10, 120, 30).hover({0, 0, 0, 0.1f}).key("segment");
      segment.push_child(std::move(label));
      return El().child(std::move(segment));
    });
    kit.step();
    kit.core.scene.set(kit.node("segment")->id, 73, 1, hover);
    kit.build_now();
    const auto want =
        veda::runtime::paint::blend::premul({1 - hover, 0, hover, 1}, kit.core.paint.encode != 0, 1);
    EXPECT_EQ(kit.count(Kind::Glyph), 5u);
    EXPECT_EQ(std::count_if(kit.core.instances.begin(), kit.core.instances.end(),
                            [&](const Instance& g) { return g.kind() == Kind::Glyph && g.fill == want; }),
              5);
  }
}

// An animated image's next frame becomes the window's wake unless an earlier one is set:
// its wall time runs at the clock's scale, a frame already due wakes at once.
TEST(ContentRules, AnAnimatedImagesNextFrameIsAWake) {
  struct Case {
    const char* name;
    std::optional<std::pair<double, double>> before;
    double next, scale;
    std::pair<double, double> after;  // wall, motion
  };
  // Motion time 5 at wall time 100.
  const Case cases[] = {
      {"no wake yet", std::nullopt, 5.1, 1, {100.1, 5.1}},
      {"half speed: twice as far off", std::nullopt, 5.1, 0.5, {100.2, 5.1}},
      {"already due: at once", std::nullopt, 4.0, 1, {100, 4.0}},
      {"a later wake gives way", std::pair{101.0, 6.0}, 5.1, 1, {100.1, 5.1}},
      {"an earlier wake stays", std::pair{100.05, 5.05}, 5.1, 1, {100.05, 5.05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto wake = c.before;
    pc::image_frame_wake(wake, c.next, 5, 100, c.scale);
    ASSERT_TRUE(wake);
    EXPECT_NEAR(wake->first, c.after.first, 1e-9);
    EXPECT_EQ(wake->second, c.after.second);
  }
}

TEST(ContentPaint, AFocusedLinkWithoutAFocusLookIsRingedInItsTextColour) {
  ContentKit kit([&] { return El().child(content_linked({})); });
  kit.step();
  kit.core.text_input.focused_link = 0;
  kit.focus("t");
  kit.build_now();
  EXPECT_TRUE(content_rects(kit.core.instances).empty());  // no ring without a visible focus ring
  kit.core.keyboard.focus.keyboard_visible = true;
  kit.build_now();
  const auto rects = content_rects(kit.core.instances);
  // Around the link, not the element.
  const float narrow = 60 * kit.core.scale;
  const auto ring = std::find_if(rects.begin(), rects.end(),
                                 [&](const Instance& i) { return i.border[3] > 0 && i.rect[2] < narrow; });
  ASSERT_NE(ring, rects.end());
  EXPECT_EQ(ring->border, veda::runtime::paint::blend::premul({0, 0, 0, 1}, kit.core.paint.encode != 0, 1));
  EXPECT_EQ(ring->fill[3], 0.0f);
}

TEST(LinkDecos, ALinkPaintedAgainRecoloursWhatItPaintedBefore) {
  namespace lk = veda::runtime::selection::links;
  ContentKit kit([&] { return El().child(content_linked({})); });
  kit.step();
  const auto& layout = **kit.node("t")->text_layout->whole();
  lk::LinkEntry e;
  e.start = 4;
  e.end = 8;
  e.paint.fill = rivi_rodu::layout::span::Rgba{1, 1, 0, 1};
  e.paint.underline = rivi_rodu::layout::span::Rgba{0, 0, 1, 1};
  std::vector<rivi_rodu::layout::decorations::PaintedDeco> out;
  lk::LinkFx::decos({&e, 1}, layout, 13, {10, 20}, out, 2);
  ASSERT_EQ(out.size(), 2u);
  const auto& back = out[0];
  EXPECT_EQ(back.radius, 8.0f);                 // 4 × scale
  EXPECT_EQ(back.last, 7u);
  const auto& under = out[1];
  EXPECT_EQ(under.radius, 0.0f);
  EXPECT_EQ(under.height, 2.0f);                // max(scale, 1)
  EXPECT_NEAR(under.x, back.x + 4, 1.01f);      // the background reaches 2 pt past the text each side
  // A second piece over the same link (or the same link again) only recolours.
  e.paint.fill = rivi_rodu::layout::span::Rgba{0, 1, 0, 1};
  e.paint.underline = rivi_rodu::layout::span::Rgba{1, 0, 0, 1};
  lk::LinkFx::decos({&e, 1}, layout, 13, {10, 20}, out, 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].color, (rivi_rodu::layout::span::Rgba{0, 1, 0, 1}));
  EXPECT_EQ(out[1].color, (rivi_rodu::layout::span::Rgba{1, 0, 0, 1}));
  // Kind 2 paints nothing; a range past the text's end is cut to it.
  e.paint.kind = 2;
  e.start = 0;
  lk::LinkFx::decos({&e, 1}, layout, 13, {10, 200}, out, 2);
  EXPECT_EQ(out.size(), 2u);
  e.paint.kind = 0;
  e.start = 20;
  e.end = 30;
  lk::LinkFx::decos({&e, 1}, layout, 13, {10, 200}, out, 2);
  EXPECT_EQ(out.size(), 2u);
}

TEST(ContentPaint, APillWithoutAColourTakesTheRichAccentAtAFifth) {
  ContentKit kit([] {
    return El().child(content_decorated("a pill here", [](auto& spec) {
      rivi_rodu::layout::span::PillChip chip;
      chip.range = {2, 6};
      spec.cold.deref_mut().pills.push_back(chip);
    }));
  });
  kit.step();
  kit.build_now();
  const auto rects = content_rects(kit.core.instances);
  const dudo_veru::model::RichStyle rich;
  const auto want = veda::runtime::paint::blend::premul({rich.link_color.r, rich.link_color.g, rich.link_color.b, 0.2f},
                                                        kit.core.paint.encode != 0, 1);
  EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const Instance& i) { return i.fill == want; }));
}

TEST(ContentPaint, ABorderedDecorationWaitsForItsRevealTime) {
  struct Case {
    const char* name;
    double word_start;  // relative to now
    bool bordered_shown;
  };
  const Case cases[] = {{"before its time", 10, false}, {"after its time", -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentKit kit([] {
      return El().child(content_decorated("ringed word", [](auto& spec) {
        rivi_rodu::layout::span::TextHighlight hl;
        hl.fill = {0, 1, 0, 1};
        hl.ring = rivi_rodu::layout::span::TextHighlight::Ring{{1, 0, 0, 1}, 2};
        hl.range = {0, 6};
        hl.radius = 2;
        spec.cold.deref_mut().highlights.push_back(hl);
      }));
    });
    kit.step();
    veda::runtime::motion::reveal_phase::Active phase;
    phase.words = {{0, kit.core.motion_clock + c.word_start}};
    kit.core.motion.reveals[kit.node("t")->id] = phase;
    kit.build_now();
    const auto rects = content_rects(kit.core.instances);
    EXPECT_EQ(std::any_of(rects.begin(), rects.end(), [](const Instance& i) { return i.border[3] > 0; }),
              c.bordered_shown);
  }
}

TEST(ContentPaint, AnIconElementDrawsItsQuadTexelForTexel) {
  static const rivi_rodu::icon::Icon square{"square", R"(<rect x="2" y="2" width="12" height="12"/>)", 16};
  static const rivi_rodu::icon::Icon blank{"blank", "", 16};
  struct Case {
    const char* name;
    const rivi_rodu::icon::Icon* icon;
    std::size_t quads;
  };
  const Case cases[] = {{"drawn", &square, 1}, {"blank draws nothing", &blank, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentKit kit([&] { return El().child(content_placed(veda::el::icon(*c.icon, 16), 10, 10, 16, 16)); });
    kit.step();
    kit.build_now();
    std::vector<Instance> quads;
    std::copy_if(kit.core.instances.begin(), kit.core.instances.end(), std::back_inserter(quads),
                 [](const Instance& i) { return i.kind() == Kind::Glyph; });
    ASSERT_EQ(quads.size(), c.quads);
    if (c.quads == 0) continue;
    EXPECT_EQ(quads[0].rect, (std::array<float, 4>{10, 10, 16, 16}));
    EXPECT_EQ(quads[0].uv[2], 0.0f);  // whole pixels at the slot's size
  }
}

TEST(ContentPaint, AnAnimatedIconDrawsItsRunningFrameOnlyWhileFramesArePainted) {
  static const rivi_rodu::icon::Icon spinner{
      "spinner",
      R"(<g><rect x="2" y="2" width="6" height="6"/><animateTransform attributeName="transform" type="rotate" values="0 8 8;360 8 8" dur="1s" repeatCount="indefinite"/></g>)",
      16};
  struct Case {
    const char* name;
    bool animating, reduced;
    float opacity;
    bool running, wants_frames;
  };
  const Case cases[] = {
      {"animation frames: the running frame, the next frame asked for", true, false, 1, true, true},
      {"not yet animating: the still frame, frames asked for", false, false, 1, false, true},
      {"reduced motion: the still frame", true, true, 1, false, false},
      {"nearly transparent: the still frame", true, false, 0.003f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentKit kit([&] {
      El e = content_placed(veda::el::icon(spinner, 16), 10, 10, 16, 16);
      e.visual.opacity = c.opacity;
      return El().child(std::move(e));
    });
    kit.step();
    kit.core.animating = c.animating;
    kit.core.reduced_motion = c.reduced;
    kit.core.motion_clock += 0.25;
    kit.build_now();
    const auto& cs = kit.core.paint.content;
    EXPECT_EQ(kit.count(Kind::Glyph), 1u);  // a frame, running or still, always draws
    EXPECT_EQ(cs.icon_slots.size(), c.running ? 1u : 0u);
    // A running frame asks for the next now, or holds until a time.
    EXPECT_EQ(cs.icon_owed || cs.icon_deadline.has_value(), c.running);
    EXPECT_EQ(cs.icon_frames, c.wants_frames);
    if (c.running && cs.icon_slots.size() == 1) {
      const auto& slot = cs.icon_slots[0];
      ASSERT_LT(slot.instance, kit.core.instances.size());
      EXPECT_EQ(kit.core.instances[slot.instance].kind(), Kind::Glyph);
      EXPECT_EQ(slot.raster, 16u);
      EXPECT_EQ(kit.core.instances[slot.instance].rect, slot.rect);
    }
  }
}

TEST(ContentPaint, AFlightDrawsItsTextUntilItLandsAndGoesWithItsTarget) {
  ContentKit kit([] { return El().child(content_placed(veda::el::text("flying"), 10, 10, 100, 20).key("label")); });
  kit.step();
  namespace tfl = veda::runtime::paint::text_flights;
  auto& flights = kit.core.motion.text_flights;
  const auto start = kit.core.motion_clock;
  flights.push_back(veda::flight::TextFlight::make("label", "flying", {0, 0, 10, 10}, {0, 0, 10, 10}, {}, 1, start));
  // A target no node answers to: the flight goes without drawing.
  flights.push_back(veda::flight::TextFlight::make("gone", "flying", {0, 0, 10, 10}, {0, 0, 10, 10}, {}, 1, start));
  kit.build_now();
  EXPECT_EQ(kit.count(Kind::Glyph), 0u);  // the text in flight draws no glyphs of its own
  kit.core.motion_clock = start + 0.1;
  EXPECT_TRUE(tfl::draw_text_flights(kit.core));
  ASSERT_EQ(flights.size(), 1u);
  EXPECT_EQ(flights[0].name, "label");
  EXPECT_GT(kit.count(Kind::Glyph), 0u);  // the new glyphs, carried by the flight
  // Landed: drawn once more, then gone.
  kit.core.motion_clock = start + 5;
  kit.core.instances.clear();
  EXPECT_FALSE(tfl::draw_text_flights(kit.core));
  EXPECT_GT(kit.count(Kind::Glyph), 0u);
  EXPECT_TRUE(flights.empty());
}

// Pane after pane, each text on a node and layout of its own: the cache keeps what recent
// paints drew, and a steady text keeps its entry however long it stays.
TEST(ContentPaint, TheBandGlyphCacheForgetsTextsThatWent) {
  int page = 0;
  ContentKit kit([&] {
    return El().child(content_placed(veda::el::text("pane " + std::to_string(page)), 10, 10, 200, 20)
                          .key("pane-" + std::to_string(page)));
  });
  const auto& bands = kit.core.paint.content.bands;
  kit.step();
  kit.build_now();
  std::size_t most = 0;
  for (page = 1; page <= 300; ++page) {
    kit.core.commit.rebuild = true;
    kit.step();
    kit.build_now();
    most = std::max(most, bands.size());
  }
  EXPECT_LE(most, 160u);
  // The last panes' texts exit first, painted until they have gone.
  for (int i = 0; i < 130; ++i) {
    kit.step();
    kit.build_now();
  }
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands.begin()->second.frame, kit.core.paint.frame);
}

TEST(ContentPaint, TheBandGlyphCacheServesASteadyText) {
  ContentKit kit([] { return El().child(content_placed(veda::el::text("steady words"), 10, 10, 200, 20)); });
  kit.step();
  kit.build_now();
  const auto first = kit.core.instances;
  ASSERT_FALSE(kit.core.paint.content.bands.empty());
  const auto stamp = kit.core.paint.content.bands.begin()->second.frame;
  kit.build_now();
  EXPECT_EQ(kit.core.instances, first);
  EXPECT_GT(kit.core.paint.content.bands.begin()->second.frame, stamp);
  const auto glyphs = std::count_if(first.begin(), first.end(), [](const Instance& i) { return i.kind() == Kind::Glyph; });
  EXPECT_EQ(kit.core.paint.content.glyphs, static_cast<std::uint64_t>(glyphs));
}


TEST(ContentRules, CaretBlinksEveryHalfSecondFromItsLastMove) {
  struct Case {
    double now;
    bool on;
    double next;
  };
  const Case cases[] = {{10, true, 10.5}, {10.49, true, 10.5}, {10.5, false, 11}, {10.99, false, 11}, {11.2, true, 11.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    const auto b = pc::caret_blink(10, c.now);
    EXPECT_EQ(b.on, c.on);
    EXPECT_DOUBLE_EQ(b.next, c.next);
  }
}

TEST(ContentPaint, AFocusedCaretBlinksAndAsksForTheFrameThatTurnsIt) {
  ContentKit kit([] { return El().child(content_field("f", "hello", 2, 2)); });
  kit.step();
  kit.focus("f");
  const double start = kit.core.motion_clock;
  struct Case {
    double after;
    bool shown;
  };
  const Case cases[] = {{0, true}, {0.6, false}, {1.1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    kit.core.motion_clock = start + c.after;
    kit.core.painter_deadline.reset();
    kit.build_now();
    EXPECT_EQ(shows_caret(kit.core.instances), c.shown);
    ASSERT_TRUE(kit.core.painter_deadline);
    EXPECT_GT(*kit.core.painter_deadline, kit.core.motion_clock);
  }
  // Moving the caret shows it at once.
  kit.core.tree.nodes[*kit.core.tree.index_of_path(kit.node("f")->path)].input->edit->set_caret(4);
  kit.core.motion_clock = start + 0.7;
  kit.build_now();
  EXPECT_TRUE(shows_caret(kit.core.instances));
}

// A grid of `rows` rows of 10 columns, 8 × 16 pt, each with a band over its first three columns.
veda::el::grid::Grid content_grid(std::size_t rows, float band_alpha) {
  veda::el::grid::Grid g;
  g.columns = 10;
  g.cell_width = 8;
  g.row_height = 16;
  for (std::size_t r = 0; r < rows; ++r) {
    veda::el::grid::GridRow row;
    row.text = "row " + std::to_string(r);
    row.bands.push_back({{1, 0, 0, band_alpha}, 0, 3});
    g.rows.push_back(std::move(row));
  }
  return g;
}

struct GridRig {
  rivi_rodu::TextSystem text = rivi_rodu::TextSystem::new_local({}, {"Inter", "Inter"});
  veda::runtime::paint::state::PaintState paint;
  veda::runtime::paint::grid::GridPaint call;
  std::vector<Instance> list;
  std::uint64_t glyphs = 0;

  explicit GridRig(const veda::el::grid::Grid& g) {
    call.grid = &g;
    call.node = 7;
    call.box = {10, 20, 90, 100};
    call.layout_box = call.box;
    call.clip = {0, 0, 200, 60};
  }
  void paint_once() {
    list.clear();
    glyphs = 0;
    paint.paint_grid(call, text, nullptr, list, glyphs);
  }
  std::vector<Instance> bands() const {
    std::vector<Instance> out;
    std::copy_if(list.begin(), list.end(), std::back_inserter(out), [](const Instance& i) { return i.kind() == Kind::Rect; });
    return out;
  }
};

TEST(GridPaint, VisibleRowsDrawBandsAndTextThenReplay) {
  const auto g = content_grid(6, 0.5f);
  GridRig rig(g);
  rig.paint_once();
  // Rows at 20, 36 and 52 meet the clip (0..60); the rest are culled.
  const auto bands = rig.bands();
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].rect, (std::array<float, 4>{10, 20, 24, 16}));
  EXPECT_EQ(bands[1].rect[1], 36.0f);
  EXPECT_GT(rig.glyphs, 0u);
  for (std::size_t r = 0; r < g.rows.size(); ++r) EXPECT_EQ(bool(g.rows[r].drawn.borrow().value), r < 3) << r;
  const auto first = rig.list;
  const auto glyphs = rig.glyphs;
  // Unchanged: every row replays its instances.
  rig.paint_once();
  EXPECT_EQ(rig.list, first);
  EXPECT_EQ(rig.glyphs, glyphs);
}

TEST(GridPaint, WholePixelScrollsAndGlyphSettingsRedrawRows) {
  const auto g = content_grid(3, 0.5f);
  GridRig rig(g);
  rig.paint_once();
  const auto key = g.rows[0].drawn.borrow().value->key;
  // A whole device pixel down: new keys, rows drawn one pixel lower.
  rig.call.box[1] += 1;
  rig.call.box[3] += 1;
  rig.paint_once();
  const auto moved = g.rows[0].drawn.borrow().value->key;
  EXPECT_NE(moved, key);
  EXPECT_EQ(rig.bands()[0].rect[1], 21.0f);
  // Changed glyph rendering settings change the emit key and so every row's key.
  rig.text.smoothing.dilate ^= 1;
  rig.paint_once();
  EXPECT_NE(g.rows[0].drawn.borrow().value->key, moved);
}

TEST(GridPaint, AFaintBandDrawsNothing) {
  const auto g = content_grid(1, 0.0004f);
  GridRig rig(g);
  rig.paint_once();
  EXPECT_TRUE(rig.bands().empty());
  EXPECT_GT(rig.glyphs, 0u);
}

TEST(GridPaint, ABorrowedRowCacheIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto g = content_grid(1, 0.5f);
  const auto held = g.rows[0].drawn.borrow();
  EXPECT_DEATH((void)g.rows[0].drawn.borrow(), "borrowed");
}

TEST(GridPaint, ACopiedRowStartsWithoutCaches) {
  const auto g = content_grid(1, 0.5f);
  GridRig rig(g);
  rig.paint_once();
  const auto copy = g;
  EXPECT_TRUE(g.rows[0].drawn.borrow().value);
  EXPECT_FALSE(copy.rows[0].drawn.borrow().value);
  EXPECT_EQ(copy, g);
}

TEST(ContentPaint, AGridElementPaintsItsRows) {
  ContentKit kit([] {
    El e = content_placed(El(), 10, 10, 80, 48);
    e.visual.cold.deref_mut().grid = std::make_shared<const veda::el::grid::Grid>(content_grid(3, 0.5f));
    return El().child(std::move(e));
  });
  kit.step();
  kit.build_now();
  EXPECT_EQ(kit.count(Kind::Rect), 3u);
  EXPECT_GT(kit.count(Kind::Glyph), 0u);
}

// The instances `paint_content` adds for node `key` with the frame `f`.
std::vector<Instance> content_of(ContentKit& kit, std::string_view key, const pc::ContentFrame& f) {
  const auto at = kit.core.tree.index_of_path(kit.node(key)->path);
  EXPECT_TRUE(at);
  const std::size_t before = kit.core.instances.size();
  std::uint64_t glyphs = 0;
  kit.core.paint_content(*at, f, {}, {}, glyphs);
  return {kit.core.instances.begin() + static_cast<std::ptrdiff_t>(before), kit.core.instances.end()};
}

TEST(ContentPaint, AShapeDrawsAsMuchOfItsOutlineAsItsProgress) {
  const auto line = zevo_zovi::shape::Shape{}.line({0, 0}, {20, 0}, false, {1, 1, 1, 1}, 2);
  ContentKit kit([&] { return El().child(content_placed(El().shape(line), 10, 10, 20, 20).key("s")); });
  kit.step();
  for (const float progress : {1.0f, 0.5f}) {
    SCOPED_TRACE(progress);
    pc::ContentFrame f;
    f.box = {10, 10, 30, 30};
    f.layout_box = f.box;
    f.progress = progress;
    const auto drawn = content_of(kit, "s", f);
    std::vector<Instance> want;
    veda::runtime::paint::shape::push_shape(want, progress < 1 ? line.drawn(progress) : line, {10, 10}, {1, 1}, 1, 1,
                                            kit.core.paint.encode != 0, f.clip, f.fade);
    EXPECT_EQ(drawn, want);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].radii[2], 10 + 20 * progress);  // the segment's far end
  }
}

TEST(ContentPaint, AnImageKeepsItsRadiiOnlyWhenStretched) {
  const auto px = rizo_zozod::pixels::Pixels::make();
  px.set(4, 4, std::vector<std::uint8_t>(64, 255));
  struct Case {
    const char* name;
    std::uint8_t fit;
    float radius;
  };
  const Case cases[] = {{"contained: half the side", 0, 10}, {"stretched: as given", 2, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentKit kit([&] {
      El e = content_placed(El().pixels(px), 10, 10, 20, 20).key("img");
      e.visual.cold.deref_mut().image_fit = c.fit;
      return El().child(std::move(e));
    });
    kit.step();
    pc::ContentFrame f;
    f.box = {10, 10, 30, 30};
    f.layout_box = f.box;
    f.radii = {30, 30, 30, 30};
    f.opacity = 0.5f;
    const auto drawn = content_of(kit, "img", f);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].kind(), Kind::Image);
    EXPECT_EQ(drawn[0].rect, (std::array<float, 4>{10, 10, 20, 20}));
    EXPECT_EQ(drawn[0].radii[0], c.radius);
    EXPECT_EQ(drawn[0].fill, (std::array<float, 4>{0, 0, 0, 0.5f}));
    EXPECT_EQ(drawn[0].uv[2], 4.0f);  // the whole image
  }
}

TEST(ContentPaint, AColourIconDrawsAsAnImage) {
  static const rivi_rodu::icon::Icon red{"red", R"(<rect x="2" y="2" width="12" height="12" fill="#ff0000"/>)", 16};
  ContentKit kit([] { return El().child(content_placed(veda::el::icon(red, 16), 10, 10, 16, 16)); });
  kit.step();
  kit.build_now();
  EXPECT_EQ(kit.count(Kind::Image), 1u);
  EXPECT_EQ(kit.count(Kind::Glyph), 0u);
}

TEST(ContentPaint, ARingRangeBordersTheDecoratedSpanItMeets) {
  ContentKit kit([] {
    return El().child(content_decorated("ringed words", [](auto& spec) {
      rivi_rodu::layout::span::Span boxed;
      boxed.range = {0, 6};
      boxed.decoration = rivi_rodu::layout::span::Rgba{0, 1, 0, 1};
      spec.spans.push_back(boxed);
      spec.cold.deref_mut().rings.push_back({0, 6, {1, 0, 0, 1}, 1});
    }));
  });
  kit.step();
  kit.build_now();
  const auto rects = content_rects(kit.core.instances);
  EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [](const Instance& i) { return i.border[3] > 0 && i.params[0] > 0; }));
}

TEST(ContentPaint, APillDrawsItsLeadIcon) {
  static const rivi_rodu::icon::Icon dot{"dot", R"(<rect x="2" y="2" width="12" height="12"/>)", 16};
  std::size_t plain_glyphs = 0;
  for (const bool with_icon : {false, true}) {
    SCOPED_TRACE(with_icon);
    ContentKit kit([&] {
      return El().child(content_decorated("a pill here", [&](auto& spec) {
        rivi_rodu::layout::span::PillChip chip;
        chip.range = {2, 6};
        if (with_icon) chip.lead = reinterpret_cast<std::uintptr_t>(&dot);
        spec.cold.deref_mut().pills.push_back(chip);
      }));
    });
    kit.step();
    kit.build_now();
    if (!with_icon) plain_glyphs = kit.count(Kind::Glyph);
    else EXPECT_EQ(kit.count(Kind::Glyph), plain_glyphs + 1);
  }
}


TEST(ContentPaint, AChipShowsItsPictureElseItsIcon) {
  static const rivi_rodu::icon::Icon dot{"dot", R"(<rect x="2" y="2" width="12" height="12"/>)", 16};
  auto wide = std::make_shared<rizo_zozod::pixels::Pixels>(rizo_zozod::pixels::Pixels::make());
  wide->set(8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 255));
  auto empty = std::make_shared<rizo_zozod::pixels::Pixels>(rizo_zozod::pixels::Pixels::make());
  struct Case {
    const char* name;
    std::shared_ptr<rizo_zozod::pixels::Pixels> pixels;
    bool icon;
    std::size_t images;
  };
  const Case cases[] = {
      {"a picture: fitted, no icon", wide, true, 1},
      {"a 0 x 0 picture: its icon", empty, true, 0},
      {"a 0 x 0 picture and no icon: nothing", empty, false, 0},
  };
  std::vector<std::size_t> glyphs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentKit kit([&] {
      return El().child(content_decorated("a pill here", [&](auto& spec) {
        rivi_rodu::layout::span::PillChip chip;
        chip.range = {2, 6};
        chip.content = zevo_zovi::Rc<rivi_rodu::layout::span::ChipContent>::make(
            rivi_rodu::layout::span::ChipContent{24, 0, std::nullopt});
        if (c.icon) chip.lead = reinterpret_cast<std::uintptr_t>(&dot);
        chip.image = rivi_rodu::layout::span::ChipImage{c.pixels, 30, false, 0};
        spec.cold.deref_mut().pills.push_back(chip);
      }));
    });
    kit.step();
    kit.build_now();
    EXPECT_EQ(kit.count(Kind::Image), c.images);
    glyphs.push_back(kit.count(Kind::Glyph));
    for (const Instance& i : kit.core.instances) {
      if (i.kind() != Kind::Image) continue;
      EXPECT_FLOAT_EQ(i.rect[2], 2 * i.rect[3]);        // the picture keeps its shape
      EXPECT_FLOAT_EQ(i.radii[0], i.rect[3] / 2);       // its radius at most half its side
    }
  }
  // The icon is one glyph-atlas quad more than the text's own letters.
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[0], glyphs[2]);
  EXPECT_EQ(glyphs[1], glyphs[2] + 1);
}

TEST(ContentPaint, AnElidedTextHighlightsPastItsCut) {
  ContentKit kit([] {
    El e = veda::el::text("beginning of a long line that cannot fit and its END");
    auto& spec = e.text.make_mut();
    spec.elide = true;
    spec.elide_mode = 1;  // the middle goes
    rivi_rodu::layout::span::TextHighlight hl;
    hl.fill = {1, 1, 0, 1};
    const auto at = static_cast<std::uint32_t>(spec.text.find("END"));
    hl.range = {at, at + 3};
    spec.cold.deref_mut().highlights.push_back(hl);
    return El().child(content_placed(std::move(e), 10, 10, 120, 20).key("t"));
  });
  kit.step();
  kit.build_now();
  ASSERT_TRUE(kit.node("t")->elision);
  const auto rects = content_rects(kit.core.instances);
  ASSERT_EQ(rects.size(), 1u);
  // The highlight sits over the kept end, at the box's right.
  EXPECT_GT(rects[0].rect[0], 70);
  EXPECT_LE(rects[0].rect[0] + rects[0].rect[2], 131);
}


TEST(ContentPaint, AFlightCarriesEveryParagraphOfAFlowToItsPlace) {
  ContentKit kit([] {
    El e = veda::el::text("first paragraph\nsecond paragraph");
    e.text.make_mut().paragraphs = true;
    return El().child(content_placed(std::move(e), 10, 10, 200, 60).key("flow"));
  });
  kit.step();
  ASSERT_TRUE(kit.node("flow")->text_layout->paragraphs());
  auto& flights = kit.core.motion.text_flights;
  const auto start = kit.core.motion_clock;
  flights.push_back(veda::flight::TextFlight::make("flow", "old", {0, 0, 10, 10}, {0, 0, 10, 10}, {}, 1, start));
  kit.core.motion_clock = start + 5;  // landed: the new text at full alpha
  kit.core.instances.clear();
  veda::runtime::paint::text_flights::draw_text_flights(kit.core);
  float top = 1e9f, bottom = -1e9f;
  for (const auto& i : kit.core.instances)
    if (i.kind() == Kind::Glyph) {
      top = std::min(top, i.rect[1]);
      bottom = std::max(bottom, i.rect[1] + i.rect[3]);
    }
  EXPECT_GT(bottom - top, 20);  // glyphs of both paragraphs, a line apart
}

}  // namespace
