#include <veda/runtime/flight.hpp>
#include <veda/render/instance.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace flight_tests {

using veda::flight::Fade;
using veda::flight::transformed;
using veda::render::instance::Instance;
using veda::render::instance::Kind;
using veda::render::instance::pack_fade;

// A glyph quad at device pixels (20, 30) of a text at (10, 15) points, scale 2.
Instance glyph_at(Kind kind) {
  Instance g;
  g.rect = {20, 30, 8, 12};
  g.params = {0, static_cast<float>(kind), 0, 0};
  g.fill = {0.5f, 0.5f, 0.5f, 1};
  g.uv = {1, 2, 3, 4};
  return g;
}

constexpr std::array<float, 4> SOURCE{10, 15, 40, 10};
constexpr std::array<float, 4> CLIP{0, 0, 100, 100};

TEST(TextFlight, AFlightAtItsSourceLeavesGlyphsInPlace) {
  const Instance g = glyph_at(Kind::Glyph);
  const Instance out = transformed(g, SOURCE, SOURCE, CLIP, Fade{}, 2, 1);
  EXPECT_EQ(out.rect, g.rect);
  EXPECT_EQ(out.fill, g.fill);
  EXPECT_EQ(out.clip, (std::array<float, 4>{0, 0, 200, 200}));
}

TEST(TextFlight, GlyphsScaleAboutTheSourceOriginIntoTheCurrentRectangle) {
  struct Case {
    const char* what;
    std::array<float, 4> source;
    std::array<float, 4> current;
    std::array<float, 4> want;  // the mapped rect
  };
  const Case cases[] = {
      {"moved only", SOURCE, {50, 65, 40, 10}, {100, 130, 8, 12}},
      // k = 2: (20 / 2 − 10) × 2 = 0 from the new origin; (30 / 2 − 15) × 2 = 0.
      {"twice as wide", SOURCE, {0, 0, 80, 20}, {0, 0, 16, 24}},
      // Width 0 stands in as 0.01: k = 40 / 0.01.
      {"zero-width source", {10, 15, 0, 10}, {10, 15, 40, 10}, {20, 30, 8 * 4000.f, 12 * 4000.f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Instance out = transformed(glyph_at(Kind::Glyph), c.source, c.current, CLIP, Fade{}, 2, 1);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out.rect[i], c.want[i]);
  }
}

TEST(TextFlight, RoundGlyphsMoveTheirCentreOthersRecordTheirSize) {
  Instance disc = glyph_at(Kind::Glyph);
  disc.radii = {24, 36, 0, 3};  // centre (24, 36) device pixels, radius 3
  const std::array<float, 4> wide{10, 15, 80, 20};  // k = 2, same origin
  const Instance d = transformed(disc, SOURCE, wide, CLIP, Fade{}, 2, 1);
  EXPECT_EQ(d.radii, (std::array<float, 4>{28, 42, 0, 6}));
  EXPECT_EQ(d.uv, disc.uv);

  for (Kind kind : {Kind::Glyph, Kind::Image}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Instance o = transformed(glyph_at(kind), SOURCE, wide, CLIP, Fade{}, 2, 1);
    EXPECT_EQ(o.uv, (std::array<float, 4>{1, 2, 8, 12}));
    EXPECT_EQ(o.radii, (std::array<float, 4>{}));
  }
}

TEST(TextFlight, OpacityScalesThePremultipliedColour) {
  const Instance out = transformed(glyph_at(Kind::Glyph), SOURCE, SOURCE, CLIP, Fade{}, 2, 0.5f);
  EXPECT_EQ(out.fill, (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.5f}));
}

TEST(TextFlight, FadesGoToDevicePixelsWithinTheHalfFloatRange) {
  const std::array<float, 4> device_clip{0, 0, 200, 200};
  Fade fade{{4, -40'000, 0, 8}, {1, 2, 100, 90}};
  const Instance out = transformed(glyph_at(Kind::Glyph), SOURCE, SOURCE, CLIP, fade, 2, 1);
  EXPECT_EQ(out.fade, pack_fade({8, -65'504, 0, 16}, {2, 4, 200, 180}, device_clip));

  // A width that follows the scroll-fade stops keeps its tag.
  const float tag = veda::render::instance::FADE_STOPS_TAG;
  fade.widths = {tag + 6, 0, 0, 0};
  const Instance tagged = transformed(glyph_at(Kind::Glyph), SOURCE, SOURCE, CLIP, fade, 2, 1);
  EXPECT_EQ(tagged.fade, pack_fade({tag + 12, 0, 0, 0}, {2, 4, 200, 180}, device_clip));
}

TEST(TextFlight, StartsAtItsSourceAndSpringsTowardOne) {
  const auto f = veda::flight::TextFlight::make("title", "Inbox", SOURCE, CLIP, {glyph_at(Kind::Glyph)}, 2, 5.0);
  EXPECT_EQ(f.current, SOURCE);
  EXPECT_EQ(f.from, SOURCE);
  EXPECT_EQ(f.from_clip, CLIP);
  EXPECT_EQ(f.opacity, 1.0f);
  EXPECT_EQ(f.progress.sample(5.0), 0.0f);
  EXPECT_NEAR(f.progress.sample(5.0 + 2), 1.0f, 1e-3f);
}

TEST(TextFlight, NamesSelectKeyedNodes) {
  struct Case {
    std::string_view name, path;
    std::optional<std::string_view> key;
    bool want;
  };
  const Case cases[] = {
      {"title", "/list/row/title", "title", true},
      {"title", "/elsewhere/title", "title", true},
      {"row/title", "/list/row/title", "title", true},
      {"other/title", "/list/row/title", "title", false},
      {"/list/row/title", "/list/row/title", std::nullopt, false},
      {"row/title", "title", "title", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.path);
    EXPECT_EQ(veda::flight::selects(c.name, c.path, c.key), c.want);
  }
}

}  // namespace flight_tests
