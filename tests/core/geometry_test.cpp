#include <base/json.hpp>
#include <gtest/gtest.h>
#include <velloran/geometry.hpp>

namespace {

using velloran::geometry::Rect;
namespace g = velloran::geometry;

TEST(Rect, ApproximatelyEquals) {
  Rect a{10, 10, 100, 100};
  EXPECT_TRUE(a.approximately_equals({12, 8, 102, 98}, 2));
  EXPECT_FALSE(a.approximately_equals({13, 10, 100, 100}, 2));
  EXPECT_FALSE(a.approximately_equals({10, 10, 100, 97}, 2));
}

TEST(Rect, ContainsCenter) {
  Rect container{0, 0, 100, 100};
  EXPECT_FALSE(Rect{}.contains_center(Rect{}));
  EXPECT_TRUE(container.contains_center({40, 40, 20, 20}));
  EXPECT_FALSE(container.contains_center({90, 0, 20, 20}));   // centre x = 100, on the right edge
  EXPECT_FALSE(container.contains_center({0, 90, 20, 20}));   // centre y = 100, on the bottom edge
  EXPECT_TRUE(container.contains_center({-1, -1, 3, 3}));     // centre (0, 0)
  EXPECT_FALSE(container.contains_center({-3, 0, 3, 3}));     // centre -3 + 1 = -2
}

TEST(Geometry, ShowsOn) {
  const Rect display[] = {{0, 0, 1440, 900}};
  struct Case {
    Rect r;
    bool shown;
  };
  const Case cases[] = {
      {{1439, 0, 800, 900}, false},  // 1 point across
      {{1438, 0, 800, 900}, true},   // 2 points across
      {{0, 899, 1440, 600}, true},   // full width, 1 point down
      {{0, 900, 1440, 600}, false},
      {{1439, 899, 800, 600}, false},  // a parked corner
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", c.r));
    EXPECT_EQ(g::shows_on(c.r, display), c.shown);
  }
  EXPECT_FALSE(g::shows_on({0, 0, 10, 10}, {}));
}

TEST(Geometry, OntoDisplays) {
  const Rect displays[] = {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
  const Rect fallback{0, 0, 1440, 900};
  EXPECT_EQ(g::onto_displays({1500, 100, 400, 300}, displays, fallback), (Rect{1500, 100, 400, 300}));
  EXPECT_EQ(g::onto_displays({5000, 5000, 2000, 1200}, displays, fallback), (Rect{0, 0, 2000, 1200}));
  EXPECT_EQ(g::onto_displays({-1000, 50, 400, 300}, displays, fallback), (Rect{0, 50, 400, 300}));
  EXPECT_EQ(g::onto_displays({3000, 2000, 400, 300}, displays, fallback), (Rect{1040, 600, 400, 300}));
  EXPECT_EQ(g::onto_displays({100, 100, 400, 300}, {}, {50, 0, 1440, 900}), (Rect{100, 100, 400, 300}));
  EXPECT_EQ(g::onto_displays({0, 0, 400, 300}, {}, {50, 0, 1440, 900}), (Rect{50, 0, 400, 300}));
}

TEST(Geometry, ParkedFrameClearOf) {
  const Rect m{0, 0, 1440, 900};
  const Rect right{1440, 0, 1920, 1080};
  const Rect left{-1920, 0, 1920, 1080};
  struct Case {
    const char* name;
    Rect display;
    std::vector<Rect> bases;
    std::vector<Rect> clear_of;
    Rect frame;
    Rect expected;
  };
  const Case cases[] = {
      {"lone display: bottom-right corner", m, {}, {m}, {0, 0, 800, 600}, {1439, 899, 800, 600}},
      {"screen to the right: bottom-left corner", m, {}, {m, right}, {0, 0, 800, 600}, {-799, 899, 800, 600}},
      {"three in a row: nearest other base", m, {left, m, right}, {left, m, right}, {0, 0, 800, 600},
       {3359, 1079, 800, 600}},
      {"1-point-wide window parks fully beyond", m, {}, {m}, {0, 0, 1, 600}, {1440, 899, 1, 600}},
      {"nothing clear: just beyond the right edge", m, {}, {{-5000, -5000, 20000, 20000}}, {0, 0, 800, 600},
       {1440, 0, 800, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(g::parked_frame_clear_of(c.display, c.bases, c.clear_of, c.frame), c.expected);
  }
}

TEST(Geometry, ParkingFallsBackToAnEdge) {
  // Screens below-right and below-left block both corner bands; the right edge is free.
  const Rect m{0, 0, 1440, 900};
  const Rect below{-2000, 900, 5000, 1000};
  EXPECT_EQ(g::parked_frame_clear_of(m, {}, std::vector<Rect>{m, below}, {0, 0, 800, 600}),
            (Rect{1439, 300, 800, 600}));
}

TEST(GeometryJson, RectAndAxis) {
  Rect r{0, 25, 800, 600};
  EXPECT_EQ(base::json::encode(r), R"({"x":0,"y":25,"width":800,"height":600})");
  EXPECT_EQ(base::json::decode<Rect>(R"({"height":600,"width":800,"y":25,"x":0,"z":1})").value(), r);
  EXPECT_FALSE(base::json::decode<Rect>(R"({"x":0,"y":25,"width":800})"));
  EXPECT_FALSE(base::json::decode<Rect>(R"({"x":2147483648,"y":25,"width":800,"height":1})"));
  EXPECT_EQ(base::json::decode<g::Axis>(R"("vertical")").value(), g::Axis::Vertical);
  EXPECT_FALSE(base::json::decode<g::Axis>(R"("diagonal")"));
  EXPECT_EQ(fmt::format("{}", r), "Rect { x: 0, y: 25, width: 800, height: 600 }");
}

}  // namespace
