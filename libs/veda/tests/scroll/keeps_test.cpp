// Keeps through the fixture: an anchored area holds its first visible element still while
// content above it changes, a named keep does the same, a keep whose row the new window does
// not mount is brought back from the list's sums, and reveals land below stuck headers.
#include <veda/el/el.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/runtime/core.hpp>
#include <veda/el/states.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace el = veda::el;
using veda::runtime::scroll::ScrollMode;

constexpr float KEEP_ROW = 20;

el::El keep_column() {
  el::El e;
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  e.style.set_flex_shrink(0);
  return e;
}

el::El keep_box(std::string key, float height) {
  el::El b;
  b.style.set_width(flexgrid::Dim::length(300));
  b.style.set_height(flexgrid::Dim::length(height));
  b.style.set_flex_shrink(0);
  return std::move(b).key(key);
}

el::El keep_area(el::El content, float height) {
  el::El area = keep_column();
  area.set_scroll(0);
  area.style.set_width(flexgrid::Dim::length(400));
  area.style.set_height(flexgrid::Dim::length(height));
  area.push_child(std::move(content));
  return area;
}

template <class App>
veda::runtime::driver::RuntimeHooks<App> keep_hooks() {
  veda::runtime::driver::RuntimeHooks<App> h;
  h.view = &App::view;
  return h;
}

// An area 200 pt tall over rows "r0"… of 20 pt, after `inserted` rows "n0"….
struct RowsApp {
  std::size_t inserted = 0;
  float inserted_height = 20;
  bool anchoring = true;

  static el::El view(RowsApp& app, veda::runtime::cx::CxCore&) {
    el::El rows = keep_column();
    for (std::size_t i = 0; i < app.inserted; ++i) rows.push_child(keep_box("n" + std::to_string(i), app.inserted_height));
    for (std::size_t i = 0; i < 100; ++i) rows.push_child(keep_box("r" + std::to_string(i), KEEP_ROW));
    el::El area = keep_area(std::move(rows).key("rows"), 200);
    if (app.anchoring) area = std::move(area).scroll_anchoring();
    el::El root = keep_column();
    root.push_child(std::move(area).key("area"));
    return root;
  }
};

template <class App>
struct KeepKit {
  veda::testkit::Harness<App> kit;
  explicit KeepKit(App app = {}) : kit(std::move(app), keep_hooks<App>(), 400, 300) {
    kit.instant_motion();
    kit.step();
    kit.step();
  }
  veda::runtime::scroll::ScrollState& area() { return kit.core.scroll.states[kit.node("area")->id]; }
  float shown_top(const std::string& key) {
    return kit.node(key)->rect[1] - kit.node("area")->rect[1] - static_cast<float>(area().offset_y);
  }
  // Leaves the area where a user's scroll would: moved, resting, not driven by the program.
  void scroll_to(double offset) {
    area().offset_y = offset;
    area().land(false);
    kit.step();
  }
  void rebuild() {
    kit.core.commit.rebuild = true;
    kit.step();
  }
};

TEST(Keeps, RowsAboveLeaveTheHeldRowStill) {
  struct Case {
    const char* name;
    bool anchoring;
    bool named;  // the transaction asks to keep r10
    double offset;
    std::size_t rows;
    float height;
    float top_after;  // r10's top in the viewport
  };
  const Case cases[] = {
      {"ten rows above an anchored area", true, false, 210, 10, 20, -10},
      {"one tall row", true, false, 210, 1, 137, -10},
      {"a named keep", false, true, 210, 10, 20, -10},
      {"neither", false, false, 210, 10, 20, 190},
      {"an area at its top holds nothing", true, false, 0.5, 10, 20, 399.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowsApp app;
    app.anchoring = c.anchoring;
    KeepKit<RowsApp> k(app);
    k.scroll_to(c.offset);
    ASSERT_NEAR(k.shown_top("r10"), 200 - c.offset, 1.0f / 64);
    k.kit.app().inserted = c.rows;
    k.kit.app().inserted_height = c.height;
    if (c.named) k.kit.core.frame.pending.keeps.push_back("r10");
    k.rebuild();
    EXPECT_NEAR(k.shown_top("r10"), c.top_after, 1.0f / 64);
    // Once nothing under the kept row moves, the keep ends.
    k.kit.step_until_idle(600);
    EXPECT_NEAR(k.shown_top("r10"), c.top_after, 1.0f / 64);
    EXPECT_TRUE(k.kit.core.scroll.requests.keeps.empty());
  }
}

TEST(Keeps, AnchoringHoldsOnlyAnAreaThatRestsAwayFromItsTop) {
  struct Case {
    const char* name;
    double offset;
    int mode;  // 0 resting, 1 pinned, 2 momentum, 3 glide
    bool driven;
    bool pending_keep;
    bool holds;
  };
  const Case cases[] = {
      {"resting below the top", 100, 0, false, false, true},
      {"within half a point of the top", 0.5, 0, false, false, false},
      {"pinned", 100, 1, false, false, false},
      {"coasting", 100, 2, false, false, false},
      {"gliding", 100, 3, false, false, false},
      {"driven by the program", 100, 0, true, false, false},
      {"a keep of its own waits", 100, 0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepKit<RowsApp> k;
    auto& core = k.kit.core;
    const std::size_t at = *core.tree.index_of_path(k.kit.node("area")->path);
    auto& s = k.area();
    s.offset_y = c.offset;
    switch (c.mode) {
      case 1: s.mode.v = ScrollMode::PinnedToEnd{}; break;
      case 2: s.mode.v = ScrollMode::Momentum{300}; break;
      case 3: s.mode.v = ScrollMode::Glide{500.0, 0}; break;
      default: s.mode.v = ScrollMode::Resting{};
    }
    s.mode.record.driven = c.driven;
    if (c.pending_keep) {
      veda::runtime::scroll::requests::Keep keep;
      keep.scroller = core.tree.nodes[at].path;
      core.scroll.requests.keeps.push_back(keep);
    }
    EXPECT_EQ(core.scroll.anchor_holds(core.tree.nodes, at), c.holds);
  }
}

// An index-built virtual list of 10,000 rows of 20 pt in an area 660 pt tall.
struct KeepListApp {
  static el::El view(KeepListApp&, veda::runtime::cx::CxCore&) {
    el::virtual_rows::RowSource source;
    source.count = 10'000;
    source.key = el::Fn<std::string(veda::States, std::size_t)>::make(
        [](veda::States, std::size_t i) { return "r" + std::to_string(i); });
    source.build = el::Fn<el::El(veda::States, std::size_t)>::make(
        [](veda::States, std::size_t i) { return keep_box("r" + std::to_string(i), KEEP_ROW); });
    el::El list = std::move(keep_column()).virtual_rows(std::move(source)).virtualize(KEEP_ROW).growth(el::GrowthSpec{});
    el::El root = keep_column();
    root.push_child(keep_area(std::move(list).key("list"), 660).key("area"));
    return root;
  }
};

TEST(Keeps, AKeptElementOfAnUnmountedRowComesBackFromTheSums) {
  KeepKit<KeepListApp> k;
  ASSERT_TRUE(k.kit.node("r10"));
  ASSERT_FALSE(k.kit.node("r600"));
  // A keep of r600 held 100 pt below the viewport's top, its row not mounted.
  std::string path = k.kit.node("r10")->path;
  path.replace(path.rfind("r10"), 3, "r600");
  veda::runtime::scroll::requests::Keep keep;
  keep.element = path;
  keep.scroller = k.kit.node("area")->path;
  keep.row = veda::runtime::scroll::requests::Keep::Row{k.kit.node("list")->path, "r600", 0};
  keep.view_offset = 100;
  k.kit.core.scroll.requests.keeps.push_back(keep);
  k.rebuild();
  EXPECT_NEAR(k.area().offset_y, 600 * KEEP_ROW - 100, 1.0 / 64);
  ASSERT_TRUE(k.kit.node("r600"));
  EXPECT_EQ(k.kit.node("r600")->path, path);
  EXPECT_NEAR(k.shown_top("r600"), 100, 1.0f / 64);
}

TEST(Keeps, ACommitNotesTheRowsDrawnOnScreen) {
  KeepKit<KeepListApp> k;
  k.rebuild();
  auto& core = k.kit.core;
  auto& list = core.commit.virtual_lists.begin()->second;
  // r32 ends at the viewport's bottom, r33 starts there.
  ASSERT_EQ(list.keep_keys.size(), 33u);
  EXPECT_EQ(list.keep_keys.front(), "r0");
  EXPECT_EQ(list.keep_keys.back(), "r32");
  // Boxes painted before the last commit say nothing.
  core.tree.rows_drawn = 0;
  core.tree.note_drawn_rows(core.paint.drawn, core.commit.virtual_lists);
  EXPECT_TRUE(list.keep_keys.empty());
}

// A section 1,000 pt tall whose first child is a 40 pt header, in an area 200 pt tall;
// "above" lies at 300, "below" at 900.
struct StuckApp {
  bool sticky = true;
  static el::El view(StuckApp& app, veda::runtime::cx::CxCore&) {
    el::El header = keep_box("header", 40);
    if (app.sticky) header.cold.deref_mut().sticky = zevo_zovi::Boxed<el::sticky::Sticky>::make(el::sticky::Sticky{0, 0, false});
    el::El section = keep_column();
    section.push_child(std::move(header));
    section.push_child(keep_box("gap1", 260));
    section.push_child(keep_box("above", KEEP_ROW));
    section.push_child(keep_box("gap2", 580));
    section.push_child(keep_box("below", KEEP_ROW));
    section.push_child(keep_box("gap3", 80));
    el::El content = keep_column();
    content.push_child(std::move(section).key("section"));
    el::El root = keep_column();
    root.push_child(keep_area(std::move(content).key("content"), 200).key("area"));
    return root;
  }
};

TEST(Keeps, RevealsLandBelowAStuckHeader) {
  struct Case {
    const char* name;
    bool sticky;
    const char* target;
    double offset;
  };
  const Case cases[] = {
      {"back, no header", false, "above", 300},
      {"back under the header: 40 pt lower", true, "above", 260},
      {"forward, no header", false, "below", 720},
      {"forward: the same offset", true, "below", 720},
      {"the stuck header itself, in view", true, "header", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StuckApp app;
    app.sticky = c.sticky;
    KeepKit<StuckApp> k(app);
    k.scroll_to(500);
    veda::runtime::scroll::reveal::ScrollReveal r;
    r.target = c.target;
    k.kit.core.frame.pending.reveals.push_back(r);
    k.kit.step();
    EXPECT_NEAR(k.area().offset_y, c.offset, 1.0 / 64);
  }
}

}  // namespace
