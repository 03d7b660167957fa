#include <typeset/colr.hpp>
#include <typeset/font.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace color_graph_test {

using namespace typeset;
using namespace typeset::colr;

class ColorGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::optional<Blob> blob = read_font_file(FONT_COLR, &error);
    ASSERT_TRUE(blob) << error;
    std::optional<Face> f = Face::load(*blob, 0, &error);
    ASSERT_TRUE(f) << error;
    face = *f;
    std::optional<ColorGraph> g = ColorGraph::open(face, {});
    ASSERT_TRUE(g);
    graph.emplace(std::move(*g));
  }
  // A glyph by the custom name its `post` table (version 2) gives it.
  std::uint32_t glyph(std::string_view name) const {
    std::span<const std::uint8_t> t = face.table(make_tag("post"));
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>((t[at] << 8) | t[at + 1]); };
    const std::uint32_t n = u16(32);
    std::size_t at = 34 + 2 * std::size_t{n};
    for (std::uint32_t i = 0; at < t.size(); ++i, at += 1 + t[at]) {
      if (std::string_view(reinterpret_cast<const char*>(&t[at + 1]), t[at]) != name) continue;
      for (std::uint32_t g = 0; g < n; ++g)
        if (u16(34 + 2 * g) == 258 + i) return g;
    }
    ADD_FAILURE() << name;
    return 0;
  }
  Paint node(std::string_view name) const {
    std::optional<PaintRef> root = graph->root(glyph(name));
    EXPECT_TRUE(root) << name;
    std::optional<Paint> p = root ? graph->paint(*root) : std::nullopt;
    EXPECT_TRUE(p) << name;
    return p.value_or(Paint{});
  }
  Paint child(const Paint& p) const { return graph->paint(p.child).value_or(Paint{}); }

  Face face;
  std::optional<ColorGraph> graph;
};

TEST_F(ColorGraphTest, BrushesInFontUnitsAndDegrees) {
  const Paint glyph_node = node("linear_pad");
  EXPECT_EQ(glyph_node.kind, PaintKind::Glyph);
  EXPECT_EQ(glyph_node.glyph, glyph("square"));
  const Paint linear = child(glyph_node);
  EXPECT_EQ(linear.kind, PaintKind::Linear);
  EXPECT_EQ(linear.v, (std::array<float, 6>{300, 0, 600, 0, 300, 300}));
  EXPECT_EQ(linear.extend, Extend::Pad);
  ASSERT_EQ(linear.stops.size(), 3u);
  EXPECT_EQ(linear.stops[1].offset, 0.5f);
  EXPECT_EQ(linear.stops[2].color.palette_index, 2);

  const Paint radial = child(node("radial_reflect"));
  EXPECT_EQ(radial.kind, PaintKind::Radial);
  EXPECT_EQ(radial.v, (std::array<float, 6>{500, 400, 50, 500, 400, 250}));
  EXPECT_EQ(radial.extend, Extend::Reflect);
  const Paint sweep = child(node("sweep_repeat"));
  EXPECT_EQ(sweep.kind, PaintKind::Sweep);
  EXPECT_EQ(sweep.v, (std::array<float, 6>{500, 400, 45, 225, 0, 0}));
  EXPECT_EQ(sweep.extend, Extend::Repeat);
  const Paint solid = child(node("solid"));
  EXPECT_EQ(solid.kind, PaintKind::Solid);
  EXPECT_EQ(solid.color.alpha, 1.0f);
}

TEST_F(ColorGraphTest, TransformsAndStructure) {
  struct Case {
    const char* name;
    PaintKind kind;
    std::array<float, 6> v;
  };
  const Case cases[] = {
      {"translate", PaintKind::Translate, {150, -100, 0, 0, 0, 0}},
      {"scale", PaintKind::Scale, {0.5f, 1, 500, 400, 0, 0}},
      {"rotate", PaintKind::Rotate, {30, 500, 400, 0, 0, 0}},
      {"skew", PaintKind::Skew, {20, 0, 500, 400, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Paint p = node(c.name);
    EXPECT_EQ(p.kind, c.kind);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p.v[i], c.v[i], 0.01) << i;  // angles are 2.14 fractions of 180
    EXPECT_EQ(child(p).kind, PaintKind::Glyph);
  }
  const Paint affine = child(node("transform"));
  EXPECT_EQ(affine.kind, PaintKind::Transform);
  EXPECT_EQ(affine.v, (std::array<float, 6>{0.5f, 0.5f, -0.5f, 0.5f, 100, 0}));

  const Paint comp = node("comp_23");
  EXPECT_EQ(comp.kind, PaintKind::Composite);
  EXPECT_EQ(comp.mode, 23);
  EXPECT_EQ(child(comp).glyph, glyph("disc"));
  EXPECT_EQ(graph->paint(comp.backdrop)->glyph, glyph("square"));

  const Paint layers = node("colr_glyph");
  ASSERT_EQ(layers.kind, PaintKind::Layers);
  ASSERT_EQ(layers.layers.size(), 2u);
  EXPECT_EQ(graph->paint(layers.layers[1])->glyph, glyph("translate"));
  EXPECT_EQ(graph->paint(layers.layers[1])->kind, PaintKind::ColrGlyph);
}

TEST_F(ColorGraphTest, ClipBoxesAdvancesAndAbsentGraphs) {
  std::optional<ClipBox> wide = graph->clip_box(glyph("wide1025"));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->x_max, 1025);
  EXPECT_EQ(wide->y_max, 100);
  EXPECT_FALSE(graph->clip_box(glyph("noclip")));
  EXPECT_EQ(graph->advance(glyph("solid")), 1000.0f);
  EXPECT_FALSE(graph->advance(100000));
  EXPECT_FALSE(graph->root(glyph("square")));
  EXPECT_FALSE(graph->paint(PaintRef{}));
  EXPECT_FALSE(graph->paint(PaintRef{1u << 30, false}));  // past the table

  std::string error;
  std::optional<Blob> blob = read_font_file(FONT_VARIED, &error);
  ASSERT_TRUE(blob);
  std::optional<ColorGraph> plain = ColorGraph::open(*Face::load(*blob, 0, &error), {});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->root(1));
}

}  // namespace color_graph_test

namespace var_color_graph_test {

using namespace typeset;
using namespace typeset::colr;

// Variable paints at a location: each "var_" glyph read there paints its static twin's values,
// "def_" at the default and below it (where the one region does not reach), "max_" at its peak.
class VarColorGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::optional<Blob> blob = read_font_file(FONT_VAR_COLR, &error);
    ASSERT_TRUE(blob) << error;
    std::optional<Face> f = Face::load(*blob, 0, &error);
    ASSERT_TRUE(f) << error;
    face = *f;
  }
  std::uint32_t glyph(std::string_view name) const {
    std::span<const std::uint8_t> t = face.table(make_tag("post"));
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>((t[at] << 8) | t[at + 1]); };
    const std::uint32_t n = u16(32);
    std::size_t at = 34 + 2 * std::size_t{n};
    for (std::uint32_t i = 0; at < t.size(); ++i, at += 1 + t[at]) {
      if (std::string_view(reinterpret_cast<const char*>(&t[at + 1]), t[at]) != name) continue;
      for (std::uint32_t g = 0; g < n; ++g)
        if (u16(34 + 2 * g) == 258 + i) return g;
    }
    ADD_FAILURE() << name;
    return 0;
  }
  // The glyph's root node and, under a glyph node, its brush.
  std::vector<Paint> nodes(const ColorGraph& graph, const std::string& name) const {
    std::vector<Paint> out;
    std::optional<PaintRef> root = graph.root(glyph(name));
    std::optional<Paint> p = root ? graph.paint(*root) : std::nullopt;
    if (!p) {
      ADD_FAILURE() << name << " does not read";
      return out;
    }
    out.push_back(*p);
    if (p->kind == PaintKind::Glyph) {
      std::optional<Paint> brush = graph.paint(p->child);
      if (brush) out.push_back(*brush);
      else ADD_FAILURE() << name << "'s brush does not read";
    }
    return out;
  }
  static void expect_same(const std::vector<Paint>& got, const std::vector<Paint>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t n = 0; n < got.size(); ++n) {
      const Paint &g = got[n], &w = want[n];
      EXPECT_EQ(g.kind, w.kind);
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(g.v[i], w.v[i], 1e-3) << "value " << i;
      EXPECT_EQ(g.color.palette_index, w.color.palette_index);
      EXPECT_NEAR(g.color.alpha, w.color.alpha, 1e-4);
      EXPECT_EQ(g.extend, w.extend);
      ASSERT_EQ(g.stops.size(), w.stops.size());
      for (std::size_t i = 0; i < g.stops.size(); ++i) {
        EXPECT_NEAR(g.stops[i].offset, w.stops[i].offset, 1e-4) << "stop " << i;
        EXPECT_NEAR(g.stops[i].color.alpha, w.stops[i].color.alpha, 1e-4) << "stop " << i;
      }
    }
  }
  Face face;
};

TEST_F(VarColorGraphTest, EveryVariableFormatTakesItsDeltasAtTheLocation) {
  struct Case {
    const char* where;
    std::int16_t coord;
    const char* twin;
  };
  const Case cases[] = {{"default", 0, "def_"}, {"lightest", -16384, "def_"}, {"heaviest", 16384, "max_"}};
  std::optional<ColorGraph> plain = ColorGraph::open(face, {});
  ASSERT_TRUE(plain);
  for (const Case& c : cases) {
    const std::int16_t coords[] = {c.coord};
    std::optional<ColorGraph> graph = ColorGraph::open(face, coords);
    ASSERT_TRUE(graph);
    for (const char* name : {"solid", "linear", "radial", "sweep", "translate", "scale", "scale_uniform", "rotate",
                             "skew", "transform"}) {
      SCOPED_TRACE(testing::Message() << c.where << ": " << name);
      expect_same(nodes(*graph, std::string("var_") + name), nodes(*plain, std::string(c.twin) + name));
    }
  }
  // Halfway to the peak, half the delta.
  const std::int16_t half[] = {8192};
  std::optional<ColorGraph> graph = ColorGraph::open(face, half);
  ASSERT_TRUE(graph);
  const auto halfway = nodes(*graph, "var_translate");
  ASSERT_FALSE(halfway.empty());
  EXPECT_EQ(halfway[0].v, (std::array<float, 6>{75, -50, 0, 0, 0, 0}));
  // The clip box varies too: half as wide at the peak.
  const std::int16_t heaviest[] = {16384};
  graph = ColorGraph::open(face, heaviest);
  ASSERT_TRUE(graph);
  const auto box = graph->clip_box(glyph("var_clip"));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->x_max, 500);
  EXPECT_EQ(plain->clip_box(glyph("var_clip"))->x_max, 1000);
}

}  // namespace var_color_graph_test
