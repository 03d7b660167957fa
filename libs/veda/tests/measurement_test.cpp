#include <veda/el/text_spec.hpp>
#include <veda/runtime/commit/measurement.hpp>

#include <rivi_rodu/layout/run.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

namespace {

using flexgrid::Dim;
using veda::runtime::Node;
using veda::runtime::commit::Measurement;
using veda_layout::store::LayoutStore;
using veda_layout::style::CompactStyle;
namespace commit = veda::runtime::commit;

TEST(MeasureGate, OpenOnlyWhenNothingForcesAFullBuild) {
  commit::Gate open;
  open.kept = true;
  open.commit_mode = 0;
  open.measured_scale = 2;
  open.scale = 2;
  open.measured_blending = 1;
  open.blending = true;
  open.store_nodes = open.committed_nodes = 5;
  struct Case {
    const char* name;
    void (*change)(commit::Gate&);
    bool open;
  };
  const Case cases[] = {
      {"nothing changed", [](commit::Gate&) {}, true},
      {"instant commit", [](commit::Gate& g) { g.commit_mode = 2; }, true},
      {"instant with reset", [](commit::Gate& g) { g.commit_mode = 3; }, false},
      {"animated with reset", [](commit::Gate& g) { g.commit_mode = 4; }, false},
      {"no kept tree", [](commit::Gate& g) { g.kept = false; }, false},
      {"forced", [](commit::Gate& g) { g.force_full = true; }, false},
      {"scale changed", [](commit::Gate& g) { g.scale = 1; }, false},
      {"blending changed", [](commit::Gate& g) { g.blending = false; }, false},
      {"never measured", [](commit::Gate& g) { g.measured_blending = 2; }, false},
      {"story playground", [](commit::Gate& g) { g.playground = true; }, false},
      {"store and tree disagree", [](commit::Gate& g) { g.store_nodes = 4; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commit::Gate g = open;
    c.change(g);
    EXPECT_EQ(commit::incremental_open(g), c.open);
  }
}

TEST(MeasureGate, StagesByPass) {
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {{0, 0}, {1, 1}, {7, 1}, {8, 2}, {20, 2}};
  for (auto [pass, stage] : cases) EXPECT_EQ(commit::stage_of(pass), stage) << pass;
}

TEST(MeasureFrame, WrapsTheAppUnlessChromeModeTwo) {
  Measurement m;
  m.scale = 1.25f;
  {
    veda::el::El framed = m.frame(veda::el::El().key("app"));
    ASSERT_EQ(framed.key_text, std::string(commit::FRAME_KEY));
    ASSERT_EQ(framed.children.size(), 2u);
    EXPECT_EQ(framed.children[0].key_text, std::string("app"));
    const flexgrid::Style app = veda_layout::style::to_style(framed.children[0].style);
    EXPECT_EQ(app.width, Dim::percent(1));
    EXPECT_EQ(app.height, Dim::percent(1));
    EXPECT_EQ(framed.children[1].key_text, std::string(commit::CAPTION_KEY));
    // 46 points are 57.5 pixels at 1.25: 58 pixels, 46.4 points.
    const flexgrid::Style caption = veda_layout::style::to_style(framed.children[1].style);
    EXPECT_EQ(caption.position, flexgrid::Position::Absolute);
    EXPECT_FLOAT_EQ(caption.height.value, 46.4f);
  }
  m.unbounded_height = true;
  m.title_bar.hide_caption = true;
  veda::el::El sized = m.frame(veda::el::El());
  ASSERT_EQ(sized.children.size(), 1u);
  EXPECT_TRUE(veda_layout::style::to_style(sized.children[0].style).height.is_auto());
  m.title_bar.chrome_mode = 2;
  EXPECT_EQ(m.frame(veda::el::El().key("app")).key_text, std::string("app"));
}

TEST(MeasureCommittedNode, FindsByIdThenByPath) {
  veda::runtime::TreeState tree;
  tree.nodes.resize(3);
  const char* paths[] = {"/a", "/a/b", "/a/c"};
  for (std::size_t i = 0; i < 3; ++i) {
    tree.nodes[i].path = paths[i];
    tree.nodes[i].id = tree.resolve_id(paths[i]);
  }
  tree.index.rebuild(tree.nodes);
  Measurement m;
  m.tree = &tree;
  m.old_nodes = &tree.nodes;
  m.node_index = &tree.index;
  EXPECT_EQ(m.committed_node("/a/c"), 2u);
  EXPECT_EQ(m.committed_node("/a/x"), std::nullopt);
  // A stale index entry (the id now sits elsewhere) falls back to a scan by path.
  std::swap(tree.nodes[1], tree.nodes[2]);
  EXPECT_EQ(m.committed_node("/a/c"), 1u);
  tree.path_ids.clear();
  EXPECT_EQ(m.committed_node("/a/c"), std::nullopt);
}

// A solved tree built from pre-order nodes: each node's slot synced children first.
struct MsTree {
  std::vector<Node> nodes;
  std::vector<CompactStyle> styles;

  std::size_t add(std::optional<std::size_t> parent, CompactStyle style, std::optional<std::string> key = {}) {
    Node n;
    n.parent = parent;
    n.key = std::move(key);
    n.path = "/" + std::to_string(nodes.size());
    nodes.push_back(std::move(n));
    styles.push_back(std::move(style));
    return nodes.size() - 1;
  }
  LayoutStore sync() {
    LayoutStore s;
    s.begin_pass();
    std::vector<std::vector<std::size_t>> kids(nodes.size());
    for (std::size_t i = 1; i < nodes.size(); ++i) kids[*nodes[i].parent].push_back(i);
    auto visit = [&](auto& self, std::size_t i) -> void {
      const std::size_t start = s.build_stack.size();
      for (std::size_t c : kids[i]) self(self, c);
      std::optional<std::uint64_t> measure;
      if (nodes[i].text || (nodes[i].cold.present() && nodes[i].cold->picture.present)) measure = 1;
      auto r = s.sync_node(i + 1, static_cast<std::uint32_t>(i), styles[i], measure, false, start, true);
      s.build_stack.push_back(r.slot);
      nodes[i].layout = r.slot;
    };
    visit(visit, 0);
    s.finish_flatten();
    return s;
  }
};

CompactStyle ms_box(float w, float h) {
  CompactStyle s;
  s.set_width(Dim::length(w));
  s.set_height(Dim::length(h));
  s.flex_shrink = 0;
  return s;
}

CompactStyle ms_at(float x, float y, float w, float h) {
  CompactStyle s = ms_box(w, h);
  s.set_absolute_inset({Dim::length(x), Dim::automatic(), Dim::length(y), Dim::automatic()});
  return s;
}

class MeasureSolve : public testing::Test {
 protected:
  rivi_rodu::TextSystem text = rivi_rodu::TextSystem::fixed_metrics();
  Measurement m;
  void SetUp() override { m.scale = 1; }
  std::vector<Node> solve(MsTree& t, float w, float h) {
    m.viewport = {w, h};
    LayoutStore store = t.sync();
    const std::uint32_t root = t.nodes[0].layout;
    auto [s, nodes] = m.solve(text, std::move(store), root, std::move(t.nodes));
    return std::move(nodes);
  }
  static std::array<float, 4> box(const Node& n) { return {n.rect[0], n.rect[1], n.rect[2] - n.rect[0], n.rect[3] - n.rect[1]}; }
};

TEST_F(MeasureSolve, RoomFittedElementTakesItsRatio) {
  MsTree t;
  t.add(std::nullopt, ms_box(400, 300));
  const std::size_t fitted = t.add(0, ms_box(300, 100));
  t.nodes[fitted].cold.deref_mut().room = veda::runtime::types::Room{2, ms_box(300, 100)};
  const auto nodes = solve(t, 400, 300);
  EXPECT_EQ(box(nodes[fitted]), (std::array<float, 4>{0, 0, 200, 100}));
}

TEST_F(MeasureSolve, FittedPopOverIsLimitedAndFlips) {
  struct Case {
    const char* name;
    float container_zoom;
    float target_top, target_height;  // inside the container
    float max_height;
  };
  // Below the target 120 points of room, above it 400 (after zoom), in a 556-point window.
  const Case cases[] = {
      {"unzoomed", 1, 90, 20, 399},
      {"zoom 2 halves the limit", 2, 95, 10, 199.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MsTree t;
    t.add(std::nullopt, ms_box(400, 556));
    const std::size_t container = t.add(0, ms_at(0, 318, 400, 200));
    t.nodes[container].zoom = c.container_zoom;
    t.add(container, ms_at(100, c.target_top, 60, c.target_height), "target");
    const std::size_t pop = t.add(0, ms_box(80, 500));
    veda::el::anchor::Anchor a;
    a.key = "target";
    a.side = 1;
    a.fit = true;
    t.nodes[pop].cold.deref_mut().rare.anchor = a;
    t.styles[pop].set_absolute_inset({Dim::automatic(), Dim::automatic(), Dim::automatic(), Dim::automatic()});
    LayoutStore store = t.sync();
    m.viewport = {400, 556};
    const std::uint32_t root = t.nodes[0].layout;
    auto [s, nodes] = m.solve(text, std::move(store), root, std::move(t.nodes));
    const flexgrid::Style st = veda_layout::style::to_style(s.slot(nodes[pop].layout).style);
    EXPECT_EQ(st.max_height, Dim::length(c.max_height));
    EXPECT_FLOAT_EQ(nodes[pop].local[3], c.max_height);
    if (c.container_zoom == 1) {
      EXPECT_FLOAT_EQ(nodes[pop].rect[1], 408 - 399);  // flipped above the target
    }
  }
}

TEST_F(MeasureSolve, TextLeavesMeasureAndGetTheirLayouts) {
  MsTree t;
  CompactStyle column;
  column.set_width(Dim::length(400));
  column.flow = 1;
  t.add(std::nullopt, column);
  CompactStyle auto_size;
  auto_size.flex_shrink = 0;
  const std::size_t label = t.add(0, auto_size);
  auto spec = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
  spec.make_mut().text = "hello";
  spec.make_mut().style.size = 10;
  t.nodes[label].text = spec;
  const auto nodes = solve(t, 400, 300);
  EXPECT_FLOAT_EQ(nodes[label].local[3], 12.5f);  // one line of 1.25 x size
  ASSERT_TRUE(nodes[label].text_layout);
  EXPECT_FALSE(nodes[label].elision);
  EXPECT_EQ(nodes[label].local[2], 400.0f);  // stretched across the column
}

TEST_F(MeasureSolve, SpacesThatPadATextCountInItsWidth) {
  // The fixed face's clusters are 5 points wide at size 10. A row of a padded text and a
  // second one, as columns of a terminal line: the second starts after the padding.
  struct Case {
    const char* text;
    float width;  // the first text's measured width
  };
  const Case cases[] = {
      {"ab   ", 25},
      {"ab", 10},
      {"a  b  ", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MsTree t;
    CompactStyle row;
    row.set_width(Dim::length(100));
    t.add(std::nullopt, row);
    CompactStyle auto_size;
    auto_size.flex_shrink = 0;
    const auto text_of = [](const char* words) {
      auto spec = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
      spec.make_mut().text = words;
      spec.make_mut().style.size = 10;
      return spec;
    };
    const std::size_t padded = t.add(0, auto_size);
    t.nodes[padded].text = text_of(c.text);
    const std::size_t next = t.add(0, auto_size);
    t.nodes[next].text = text_of("c");
    const auto nodes = solve(t, 400, 300);
    EXPECT_FLOAT_EQ(nodes[padded].local[2], c.width);
    EXPECT_FLOAT_EQ(nodes[next].rect[0], c.width);
  }
}

TEST_F(MeasureSolve, SingleRunTextMeasuresItsGrapheme) {
  MsTree t;
  t.add(std::nullopt, ms_box(400, 300));
  CompactStyle auto_size;
  auto_size.flex_shrink = 0;
  const std::size_t glyph = t.add(0, auto_size);
  auto spec = zevo_zovi::Rc<veda::el::text_spec::TextSpec>::make();
  spec.make_mut().text = "b";
  spec.make_mut().style.size = 10;
  auto run = std::make_shared<const rivi_rodu::layout::run::Run>(rivi_rodu::layout::run::Run::make("abc"));
  spec.make_mut().cold.deref_mut().advance_in = veda::el::text_spec::AdvanceIn{run, 1};
  t.nodes[glyph].text = spec;
  m.scale = 2;
  const auto nodes = solve(t, 400, 300);
  EXPECT_FLOAT_EQ(nodes[glyph].local[2], 5);  // one grapheme of the fixed face
  ASSERT_TRUE(nodes[glyph].cold.present());
  EXPECT_TRUE(nodes[glyph].cold->run_layout);
  ASSERT_TRUE(nodes[glyph].text_layout);
}

}  // namespace
