#include "text_fixtures.hpp"

#include <rivi_rodu/fonts/language.hpp>
#include <rivi_rodu/layout/hash.hpp>
#include <rivi_rodu/layout/pretty.hpp>
#include <rivi_rodu/profile.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

namespace {

using rivi_rodu::SharedLayout;
using rivi_rodu::TextSystem;
using rivi_rodu::layout::shape::Request;

struct Shaping : testing::Test {
  TextSystem ts = TextSystem::new_local({}, {"Inter", "Inter"});
  Request req(std::string_view text, std::uint32_t wrap = 0, float width = 200) {
    Request r;
    r.text = text;
    r.style.size = 13;
    r.wrap = wrap;
    r.width = width;
    return r;
  }
  std::uint64_t shaped() const { return text_fixtures::counter("text.shaped"); }
};

TEST_F(Shaping, FullHitsAndShapeHits) {
  const std::string_view text = "The quick brown fox jumps over the lazy dog";
  const std::uint64_t before = shaped();
  const SharedLayout a = ts.layout_keyed(req(text, 1, 200));
  EXPECT_EQ(shaped(), before + 1);
  ts.commit = 5;
  const SharedLayout again = ts.layout_keyed(req(text, 1, 200));
  EXPECT_EQ(again, a);
  EXPECT_EQ(ts.layouts.size(), 1u);
  EXPECT_EQ(ts.layouts.begin()->second.commit, 5u);

  // Another width re-breaks the same glyphs: no shaping; `a` is held, so it is copied.
  SharedLayout narrow = ts.layout_keyed(req(text, 1, 80));
  EXPECT_EQ(shaped(), before + 1);
  EXPECT_NE(narrow, a);
  EXPECT_GT(narrow->lines().size(), a->lines().size());
  EXPECT_EQ(a->lines().size(), 2u);
  EXPECT_EQ(ts.layouts.size(), 2u);

  // Held by the cache alone and from an older commit: re-broken in place.
  const typeset::Layout* address = narrow.get();
  const std::optional<std::uint64_t> id = ts.layout_id(narrow);
  narrow.reset();
  ts.commit = 6;
  const SharedLayout wide = ts.layout_keyed(req(text, 1, 120));
  EXPECT_EQ(wide.get(), address);
  EXPECT_NE(ts.layout_id(wide), id);
  EXPECT_EQ(shaped(), before + 1);

  // Without wrapping, alignment or blocks the width is not part of the key.
  const SharedLayout line = ts.layout_keyed(req("one line", 0, 100));
  EXPECT_EQ(ts.layout_keyed(req("one line", 0, 300)), line);
}

TEST_F(Shaping, BalancedWrappingOnlyForProportionalFamilies) {
  using namespace rivi_rodu::layout::hash;
  struct Case {
    zevo_zovi::tok::Family family;
    bool balanced;
  };
  const Case cases[] = {{{zevo_zovi::tok::Family::Proportional{}}, true},
                        {{zevo_zovi::tok::Family::Mono{}}, false},
                        {{zevo_zovi::tok::Family::SystemMono{}}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.family.tag()));
    Request r = req("some words to wrap", 1, 100);
    r.pretty = true;
    r.style.family = c.family;
    ts.layout_keyed(r);
    const std::uint64_t plain = break_key(shape_key(r.text, {}, r.style, false, {}, 1), 1, 0, std::nullopt, 100);
    EXPECT_TRUE(ts.layouts.contains(c.balanced ? plain ^ BALANCED_TAG : plain));
  }
}

std::uint64_t shaping_begun = 0, shaping_ended = 0;

TEST_F(Shaping, ProfileHooksSeeShapingAndRebreaking) {
  rivi_rodu::profile::set_text_phase_hooks([] { return ++shaping_begun; }, [](std::uint64_t) { ++shaping_ended; });
  ts.layout_keyed(req("profiled text", 1, 100));
  ts.layout_keyed(req("profiled text", 1, 100));  // a full hit is not a phase
  ts.layout_keyed(req("profiled text", 1, 50));
  rivi_rodu::profile::set_text_phase_hooks([] { return std::uint64_t{7}; }, [](std::uint64_t) {});  // ignored
  ts.layout_keyed(req("profiled again", 1, 50));
  rivi_rodu::profile::reset_hooks_for_test();
  ts.layout_keyed(req("unprofiled", 1, 50));
  EXPECT_EQ(shaping_begun, 3u);
  EXPECT_EQ(shaping_ended, 3u);
}

TEST_F(Shaping, UncachedModesLeaveTheCachesAlone) {
  ts.layout_keyed(req("cached"));
  for (const std::uint8_t mode : {1, 2}) {
    SCOPED_TRACE(int(mode));
    Request r = req("not cached");
    r.cache_mode = mode;
    const std::uint64_t before = shaped();
    const SharedLayout l = ts.layout_keyed(r);
    EXPECT_FALSE(l->lines().empty());
    EXPECT_EQ(shaped(), before + 1);
    EXPECT_EQ(ts.layouts.size(), 1u);
    EXPECT_EQ(ts.shape_keys.size(), 1u);
  }
  EXPECT_EQ(ts.layout_cx.collection(), ts.fonts.get());
}

TEST(ShapingTracking, TrakFeatureSwitchesTrackingAndIsRemoved) {
  const TextSystem::FaceData faces[] = {text_fixtures::font("TrakThree")};
  TextSystem ts = TextSystem::new_local(faces, {"TrakThree", "TrakThree"});
  const auto width = [&](std::string_view features) {
    Request r;
    r.text = "ab";
    r.style.size = 9;
    r.style.features = features;
    const SharedLayout l = ts.layout_keyed(r);
    for (const typeset::TextStyle& s : l->styles()) {
      for (const typeset::FontFeature& f : s.features) EXPECT_NE(f.tag, typeset::make_tag("trak"));
      EXPECT_EQ(s.features_css.find("trak"), std::string::npos);
    }
    return l->full_width();
  };
  // 9 px: the size's tracking is 30 units; with tracking on the reference size cancels it.
  const float untracked = (500 + 600) * 9 / 1000.0f;
  EXPECT_NEAR(width(""), untracked, 0.02);
  EXPECT_NEAR(width("\"trak\" 1"), untracked, 0.02);
  EXPECT_NEAR(width("\"trak\" 0"), untracked - 2 * 0.27f, 0.02);
  EXPECT_NEAR(width("\"kern\" 1, \"trak\" 0"), untracked - 2 * 0.27f, 0.02);
}

TEST_F(Shaping, TabsWidenToTheirStops) {
  const SharedLayout space = ts.layout_keyed(req(" "));
  const float a = space->clusters()[0].effective_advance();
  rivi_rodu::layout::pretty::set_tab_stops_for_test(std::vector<rivi_rodu::layout::pretty::TabStop>{{1, 4}, {3, 1}});
  const SharedLayout l = ts.layout_keyed(req("a\tb\tc"));
  rivi_rodu::layout::pretty::set_tab_stops_for_test(std::nullopt);
  const auto& clusters = l->clusters();
  ASSERT_EQ(clusters.size(), 5u);
  // The monospace family here is Inter too: a tab of 4 columns is four of its spaces; one of
  // a single column stays one space.
  EXPECT_NEAR(clusters[1].effective_advance(), 4 * a, 0.02);
  EXPECT_NEAR(clusters[3].effective_advance(), a, 0.02);
}

TEST_F(Shaping, ChipBoxes) {
  rivi_rodu::layout::span::PillChip chip;
  struct Case {
    const char* text;
    rivi_rodu::TextRange range;
    std::size_t boxes;
  };
  const Case cases[] = {
      {"say hi there", {4, 6}, 2},
      {"say h\ni there", {4, 7}, 0},   // a line feed inside
      {"say hi", {6, 9}, 0},           // clamped to nothing
      {"s\xC3\xA9 there", {2, 5}, 0},  // starts inside a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    chip.range = c.range;
    Request r = req(c.text, 1, 500);
    r.pills = std::span(&chip, 1);
    EXPECT_EQ(ts.layout_keyed(r)->inline_boxes().size(), c.boxes);
  }
}

TEST_F(Shaping, LanguageChangeDropsShapedLayouts) {
  ts.layout_keyed(req("before"));
  ts.primary_axes(zevo_zovi::tok::Family{}, false, 400);
  ASSERT_EQ(ts.layouts.size(), 1u);
  rivi_rodu::fonts::language::choose("de");
  ts.layout_keyed(req("after"));
  EXPECT_EQ(ts.language, std::optional<std::string>("de"));
  EXPECT_EQ(ts.layouts.size(), 1u);
  EXPECT_EQ(ts.layouts.begin()->second.value->styles()[0].locale, "de");
  rivi_rodu::fonts::language::choose(std::nullopt);
  ts.layout_keyed(req("after"));
  EXPECT_EQ(ts.language, std::nullopt);
}

}  // namespace

namespace {

TEST(ShapeVariations, OpticalSizeAxis) {
  using rivi_rodu::layout::span::OpticalSize;
  constexpr std::uint32_t opsz = typeset::make_tag("opsz"), wght = typeset::make_tag("wght");
  struct Case {
    const char* css;
    OpticalSize optical;
    float size;
    std::vector<typeset::FontVariation> want;
  };
  const Case cases[] = {
      {"'wght' 500", {}, 13, {{wght, 500}, {opsz, 13}}},
      {"\"opsz\" 20, 'wght' 500", {}, 13, {{opsz, 20}, {wght, 500}}},
      {"'opsz' 20", {OpticalSize::Kind::None, 0}, 13, {{opsz, 20}}},
      {"'opsz' 20, 'wght' 300", OpticalSize::fixed(28), 13, {{wght, 300}, {opsz, 28}}},
      {"'wght' x, bad, 'wg' 3", OpticalSize::fixed(-1), 13, {}},
      {"", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.css);
    rivi_rodu::layout::span::LayoutStyle style;
    style.variations = c.css;
    style.optical_size = c.optical;
    EXPECT_EQ(rivi_rodu::layout::shape::variations(style, c.size), c.want);
  }
}

TEST(ShapeVariations, HiddenAxesReachTheShapedStyle) {
  const TextSystem::FaceData faces[] = {text_fixtures::font("AxesHidden")};
  TextSystem ts = TextSystem::new_local(faces, {"AxesHidden", "AxesHidden"});
  Request r;
  r.text = "ab";
  r.style.weight = 500;
  r.style.optical_size = {rivi_rodu::layout::span::OpticalSize::Kind::None, 0};
  const auto l = ts.layout_keyed(r);
  EXPECT_EQ(l->styles().at(0).variations,
            (std::vector<typeset::FontVariation>{{typeset::make_tag("XHDN"), 40}}));
}

}  // namespace
