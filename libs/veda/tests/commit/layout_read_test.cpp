#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/runtime/layout_read.hpp>
#include <veda/testkit/kit.hpp>

#include <rivi_rodu/layout/span.hpp>
#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace layout_read = veda::runtime::layout_read;
using flexgrid::Dim;
using layout_read::Rect;
using veda::el::El;
using veda::runtime::cx::CxCore;

// What the view builds: which layout, how it reads, and how often it ran.
struct ReadApp {
  enum class Layout { Plain, Scrolled, Anchored };
  Layout layout = Layout::Plain;
  int builds = 0;
  float growth = 0;  // the read box widens by this much with every build
  bool read_twice = false;
  bool watch = false;
  bool named = false;  // "world" names a highlight inside the text "words"
  std::vector<std::string> reads;
};

El lr_box(std::string_view key, float w, float h) {
  El e;
  e.style.set_width(Dim::length(w));
  e.style.set_height(Dim::length(h));
  return std::move(e).key(key);
}

El lr_column() {
  El e;
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  return e;
}

// Plain: a box "box" at the top. Scrolled and Anchored: a scroll container "list" with a
// 50-pt spacer, then "item"; Anchored adds an overlay below "item" holding "inner".
El lr_view(ReadApp& app, CxCore& cx) {
  ++app.builds;
  for (const std::string& name : app.reads) {
    cx.read_layout(name);
    if (app.read_twice) cx.read_layout(name);
  }
  El root = lr_column();
  root.style.set_padding_all(Dim::length(16));
  if (app.layout == ReadApp::Layout::Plain) {
    El box = lr_box("box", 20 + app.growth * static_cast<float>(app.builds), 10);
    if (app.watch) {
      box = std::move(box).on_layout<ReadApp>([](ReadApp&, veda::el::Rect4, veda::el::Tx&) {});
      box.handlers.deref_mut().on_screen_rect =
          veda::el::handlers::share<void(veda::States, veda::el::Rect4)>([](veda::States, veda::el::Rect4) {});
    }
    root.push_child(std::move(box));
    El words = veda::el::text("hello world").key("words");
    if (app.named) {
      rivi_rodu::layout::span::TextHighlight world;
      world.range = {6, 11};
      world.name = "world";
      words.text.make_mut().cold.deref_mut().highlights.push_back(world);
    }
    root.push_child(std::move(words));
    return root;
  }
  El list = lr_column();
  list.style.set_height(Dim::length(120));
  list.set_scroll(0);
  list.push_child(lr_box("spacer", 40, 50));
  list.push_child(lr_box("item", 40, 20));
  list.push_child(lr_box("tail", 40, 300));
  root.push_child(std::move(list).key("list"));
  if (app.layout == ReadApp::Layout::Anchored) {
    El overlay = lr_column();
    overlay.style.set_width(Dim::length(60));
    overlay.style.set_height(Dim::length(30));
    overlay.style.set_padding_all(Dim::length(5));
    overlay.push_child(lr_box("inner", 10, 10));
    root.push_child(std::move(overlay).key("overlay").anchored("item", 1, 0, 4));
  }
  return root;
}

veda::runtime::driver::RuntimeHooks<ReadApp> lr_hooks() {
  veda::runtime::driver::RuntimeHooks<ReadApp> h;
  h.view = &lr_view;
  return h;
}

class LayoutReads : public ::testing::Test {
 protected:
  veda::testkit::Harness<ReadApp> kit{ReadApp{}, lr_hooks()};
  veda::runtime::RuntimeCore& core = kit.core;

  // One full build as the commit's measure step makes it, without the window frame.
  veda::runtime::commit::Measured measure() {
    auto driver = kit.runtime().driver();
    veda::el::Tx tx;
    veda::runtime::commit::Measurement m = core.measurement(driver, true);
    m.title_bar.chrome_mode = 2;
    return rivi_rodu::measure::lend(*core.text, [&] {
      return veda::runtime::commit::Measurement::finish_from(std::move(m), *core.text, tx, 0);
    });
  }
  // Measures and settles; answers how often the view ran.
  int settle() {
    const int before = kit.app().builds;
    auto measured = core.settle_layout_reads(measure(), [&] { return measure(); });
    core.commit.discard_measured(core.tree.nodes, core.tree.spare, std::move(measured));
    return kit.app().builds - before;
  }
  std::optional<Rect> read(std::string_view name) { return core.layout_of(core.tree.nodes, name, nullptr); }
  void scroll_list(double y) {
    const auto* list = kit.node("list");
    ASSERT_NE(list, nullptr);
    core.scroll.states[list->id].offset_y = y;
  }
  std::vector<veda::runtime::input::action::Action> taken_actions() {
    std::vector<veda::runtime::input::action::Action> out;
    for (auto& q : core.frame.actions.take()) out.push_back(std::move(q.action));
    return out;
  }
};

TEST(LayoutReadMoved, HalfPointToleranceAndTheAppsTest) {
  const Rect r{10, 20, 30, 40};
  auto accept_all = std::make_shared<const std::function<bool(const Rect&, const Rect&)>>(
      [](const Rect&, const Rect&) { return true; });
  auto reject_all = std::make_shared<const std::function<bool(const Rect&, const Rect&)>>(
      [](const Rect&, const Rect&) { return false; });
  struct Case {
    const char* name;
    std::optional<layout_read::Same> same;
    std::optional<Rect> old, now;
    bool moved;
  };
  const Case cases[] = {
      {"both absent", {}, {}, {}, false},
      {"appears", {}, {}, r, true},
      {"vanishes", {}, r, {}, true},
      {"half a point", {}, r, Rect{10.5f, 20, 30, 40.5f}, false},
      {"beyond half a point", {}, r, Rect{10, 20, 30.51f, 40}, true},
      {"the app calls it the same", layout_read::Same{accept_all}, r, Rect{90, 90, 1, 1}, false},
      {"the app calls it different", layout_read::Same{reject_all}, r, r, true},
      {"the app's test cannot hide an appearance", layout_read::Same{accept_all}, {}, r, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout_read::LayoutRead read{c.same, "box", 0};
    EXPECT_EQ(read.moved(c.old, c.now), c.moved);
  }
}

TEST(LayoutReadSettle, TheFourthMovingFrameInARowSettlesUntilCleared) {
  layout_read::SettleState settle;
  const bool settled_after[] = {false, false, false, true, true};
  for (std::size_t frame = 0; frame < std::size(settled_after); ++frame) {
    SCOPED_TRACE(frame);
    settle.note_moving_frame();
    EXPECT_EQ(settle.settled != 0, settled_after[frame]);
  }
  settle.clear();
  settle.note_moving_frame();
  EXPECT_EQ(settle.settled, 0u);
  EXPECT_EQ(settle.moves, 1u);
}

TEST_F(LayoutReads, SettlingMeasuresAgainOnlyWhileAReadMoves) {
  struct Case {
    const char* name;
    float growth;
    int builds;
  };
  // A first read is never seen before, so it always costs one more build.
  const Case cases[] = {
      {"A read whose rectangle keeps changing with every build stops after the third measurement of a commit", 5, 3},
      {"a read that holds still settles on the second build", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.app().reads = {"box"};
    kit.app().growth = c.growth;
    core.commit.layout_seen = {};
    EXPECT_EQ(settle(), c.builds);
    ASSERT_EQ(core.commit.layout_seen.reads.size(), 1u);
    EXPECT_TRUE(core.commit.layout_seen.rects.rects.at("box").has_value());
    // The next commit is held to the same bound.
    EXPECT_EQ(settle(), c.growth > 0 ? 3 : 1);
  }
}

TEST_F(LayoutReads, IdenticalReadsAreRecordedOnceAndStaleNamesLeave) {
  kit.app().reads = {"box", "box", std::string(layout_read::SELECTION_READ)};
  kit.app().read_twice = true;
  settle();
  EXPECT_EQ(core.commit.layout_seen.reads.size(), 2u);
  ASSERT_TRUE(core.commit.layout_seen.rects.selection);

  kit.app().reads = {"missing"};
  kit.app().read_twice = false;
  settle();
  const auto& seen = core.commit.layout_seen;
  ASSERT_EQ(seen.reads.size(), 1u);
  EXPECT_EQ(seen.rects.rects.size(), 1u);
  EXPECT_FALSE(seen.rects.rects.at("missing").has_value());
  EXPECT_TRUE(!seen.rects.selection || seen.rects.selection->empty());

  kit.app().reads = {};
  settle();
  EXPECT_TRUE(core.commit.layout_seen.rects.rects.empty());
}

// A name no element carries may name a highlight inside a text: the read sees the highlight's
// box where its text is placed, in the committed tree and in a measured one alike.
TEST_F(LayoutReads, AHighlightNameReadsTheBoxOfItsTextRange) {
  kit.app().named = true;
  kit.app().reads = {"world"};
  kit.step();
  kit.step();
  const auto words = read("words");
  const auto world = read("world");
  ASSERT_TRUE(words && world);
  EXPECT_GT((*world)[0], (*words)[0] + 1);
  EXPECT_LT((*world)[2], (*words)[2]);
  EXPECT_GE((*world)[1], (*words)[1]);
  EXPECT_LE((*world)[1] + (*world)[3], (*words)[1] + (*words)[3] + 0.5f);
  // The seen rectangle the view reads is the same box, settled in one build.
  EXPECT_EQ(settle(), 1);
  const auto& seen = core.commit.layout_seen.rects.rects;
  ASSERT_TRUE(seen.contains("world"));
  ASSERT_TRUE(seen.at("world"));
  for (int k = 0; k < 4; ++k) EXPECT_NEAR((*seen.at("world"))[k], (*world)[k], 0.01f);
  // Without the highlight the name reads nothing.
  kit.app().named = false;
  kit.core.commit.rebuild = true;
  kit.step();
  EXPECT_FALSE(read("world"));
}

TEST_F(LayoutReads, WindowReadsFollowTheScrollOfTheirContainers) {
  kit.app().layout = ReadApp::Layout::Scrolled;
  kit.step();
  const auto content = read("item");
  const auto window = read(std::string(layout_read::WINDOW_PREFIX) + "item");
  ASSERT_TRUE(content && window);
  EXPECT_EQ(*content, *window);

  struct Case {
    const char* name;
    std::string read;
    bool moved;
  };
  const Case cases[] = {
      {"window read", std::string(layout_read::WINDOW_PREFIX) + "item", true},
      {"plain read", "item", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll_list(0);
    core.commit.layout_seen = {};
    std::vector<layout_read::LayoutRead> reads{{std::nullopt, c.read, 0}};
    core.layout_moved(reads, nullptr, nullptr, true);
    scroll_list(30);
    EXPECT_EQ(core.layout_moved(std::nullopt, nullptr, nullptr, false), c.moved);
  }
  const auto scrolled = read(std::string(layout_read::WINDOW_PREFIX) + "item");
  ASSERT_TRUE(scrolled);
  EXPECT_FLOAT_EQ((*scrolled)[1], (*content)[1] - 30);
  EXPECT_EQ(read("item"), content);
}

TEST_F(LayoutReads, AnAnchoredOverlayReadsWhereItIsShown) {
  kit.app().layout = ReadApp::Layout::Anchored;
  kit.step();
  for (const double offset : {0.0, 20.0}) {
    SCOPED_TRACE(offset);
    scroll_list(offset);
    const auto item = read(std::string(layout_read::WINDOW_PREFIX) + "item");
    const auto inner = read("inner");
    ASSERT_TRUE(item && inner);
    // Below the item with a gap of 4, inside the overlay's padding of 5, even for a plain read.
    EXPECT_FLOAT_EQ((*inner)[0], (*item)[0] + 5);
    EXPECT_FLOAT_EQ((*inner)[1], (*item)[1] + (*item)[3] + 4 + 5);
    EXPECT_FLOAT_EQ((*inner)[2], 10);
  }
}

TEST_F(LayoutReads, RectangleWatchersHearOfTheFirstFrameAndOfRealMoves) {
  kit.app().watch = true;
  kit.step();  // the frame's motion step reports the first frame
  using veda::runtime::input::action::Layout;
  using veda::runtime::input::action::LayoutTx;

  auto queued = taken_actions();
  std::vector<const LayoutTx*> first;
  for (const auto& a : queued)
    if (const auto* t = std::get_if<LayoutTx>(&a.v)) first.push_back(t);
  ASSERT_EQ(first.size(), 1u);
  const auto placed = read("box");
  EXPECT_EQ(first[0]->rect, *placed);
  EXPECT_FALSE(core.report_rects(false, false));  // reported once

  // Moving the watched box by nudging its laid-out rectangle: small steps add up from the
  // last report.
  auto& box = core.tree.nodes[*core.tree.index_of_path(kit.node("box")->path)];
  struct Step {
    float dx;
    bool reported;
  };
  const Step steps[] = {{0.25f, false}, {0.25f, false}, {0.125f, true}, {0.5f, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.dx);
    box.rect[0] += s.dx;
    box.rect[2] += s.dx;
    EXPECT_EQ(core.report_rects(false, false), s.reported);
    EXPECT_EQ(taken_actions().size(), s.reported ? 1u : 0u);
  }

  // The window moving on screen reports screen rectangles only.
  ASSERT_TRUE(core.report_rects(false, true));
  taken_actions();
  EXPECT_FALSE(core.set_window_origin(0, 0));
  EXPECT_TRUE(core.set_window_origin(100, 50));
  EXPECT_FALSE(core.report_rects(false, false));
  auto moved = taken_actions();
  ASSERT_EQ(moved.size(), 1u);
  const auto* screen = std::get_if<Layout>(&moved[0].v);
  ASSERT_NE(screen, nullptr);
  EXPECT_FLOAT_EQ(screen->rect[0], 100 + box.rect[0]);
  EXPECT_FLOAT_EQ(screen->rect[1], 50 + box.rect[1]);

  // Settled: nothing is reported, but the stored rectangles follow the layout.
  box.rect[0] += 5;
  box.rect[2] += 5;
  EXPECT_FALSE(core.report_rects(true, false));
  EXPECT_FALSE(core.report_rects(false, false));
  EXPECT_TRUE(taken_actions().empty());

  // A node playing its exit reports nothing, however far it moves.
  auto& mask = core.tree.exit_mask;
  mask.flags.assign(core.tree.nodes.size(), 0);
  mask.flags[*core.tree.index_of_path(box.path)] = 1;
  mask.generation = core.commit.store_generation;
  mask.count = core.tree.nodes.size();
  box.rect[1] += 40;
  box.rect[3] += 40;
  EXPECT_FALSE(core.report_rects(false, false));
  EXPECT_TRUE(taken_actions().empty());
}

TEST_F(LayoutReads, SelectionBoxesCoverTheShownTextAndMoveTheSelectionRead) {
  kit.step();
  const auto* words = kit.node("words");
  ASSERT_NE(words, nullptr);
  const std::string path = words->path;
  const auto boxes_of = [&](std::uint64_t start, std::uint64_t end) {
    core.selected_ranges = {{path, start, end}};
    return core.selection_boxes();
  };
  const auto whole = boxes_of(0, 11);
  ASSERT_EQ(whole.size(), 1u);
  const auto placed = read("words");
  EXPECT_GE(whole[0][0], (*placed)[0]);
  EXPECT_GT(whole[0][2], 0);
  struct Case {
    const char* name;
    std::uint64_t start, end;
    std::size_t boxes;
  };
  const Case cases[] = {
      {"an empty range", 3, 3, 0},
      {"a range past the end is clamped", 0, 400, 1},
      {"a range starting past the end", 20, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = boxes_of(c.start, c.end);
    ASSERT_EQ(got.size(), c.boxes);
    if (c.boxes == 1) {
      EXPECT_EQ(got[0], whole[0]);
    }
  }
  // An elided text: "hello world" shown as "hel", the ellipsis, "rld"; source positions are
  // moved onto the shown text.
  auto& node = core.tree.nodes[*core.tree.index_of_path(path)];
  const auto plain_boxes = [&](std::uint64_t start, std::uint64_t end) {
    std::vector<Rect> out;
    core.text_boxes(core.tree.nodes, *core.tree.index_of_path(path), start, end, out);
    return out;
  };
  struct Elided {
    const char* name;
    std::uint64_t start, end;
    std::uint64_t shown_start, shown_end;
  };
  const Elided elided[] = {
      {"before the ellipsis", 0, 2, 0, 2},
      {"inside the elided span", 4, 6, 3, 6},
      {"across the span", 1, 10, 1, 8},
      {"after the span", 9, 11, 7, 9},
  };
  for (const Elided& e : elided) {
    SCOPED_TRACE(e.name);
    node.elision.reset();
    const auto expected = plain_boxes(e.shown_start, e.shown_end);
    node.elision = veda::runtime::types::Elision{3, 8};
    EXPECT_EQ(plain_boxes(e.start, e.end), expected);
  }
  node.elision.reset();

  core.selected_ranges = {{"no/such/path", 0, 5}};
  EXPECT_TRUE(core.selection_boxes().empty());

  // A stored selection read notices the selection growing.
  const auto first_half = boxes_of(0, 5);
  ASSERT_EQ(first_half.size(), 1u);
  EXPECT_LT(first_half[0][2], whole[0][2]);
  std::vector<layout_read::LayoutRead> reads{{std::nullopt, std::string(layout_read::SELECTION_READ), 0}};
  core.layout_moved(reads, nullptr, nullptr, true);
  EXPECT_FALSE(core.layout_moved(std::nullopt, nullptr, nullptr, false));
  core.selected_ranges = {{path, 0, 11}};
  EXPECT_TRUE(core.layout_moved(std::nullopt, nullptr, nullptr, false));
}

TEST_F(LayoutReads, SpringingFollowsParentsAndAnchorTargets) {
  kit.app().layout = ReadApp::Layout::Anchored;
  kit.step();
  const auto id_of = [&](std::string_view key) { return kit.node(key)->id; };
  const auto index_of = [&](std::string_view key) { return *core.tree.index_of_path(kit.node(key)->path); };
  struct Case {
    const char* name;
    void (*arrange)(veda::runtime::RuntimeCore&, veda::runtime::NodeId list, veda::runtime::NodeId overlay);
    const char* key;
    bool springing;
  };
  const Case cases[] = {
      {"at rest", [](auto&, auto, auto) {}, "inner", false},
      {"its container scrolls with momentum",
       [](auto& c, auto list, auto) {
         c.scroll.states[list].mode.v = veda::runtime::scroll::ScrollMode::Momentum{300};
       },
       "item", true},
      {"the container of its anchor target scrolls",
       [](auto& c, auto list, auto) {
         c.scroll.states[list].mode.v = veda::runtime::scroll::ScrollMode::Momentum{300};
       },
       "inner", true},
      {"an ancestor grows toward a far target",
       [](auto& c, auto, auto overlay) {
         auto& g = c.motion.grow_tracks[overlay];
         g.target = 40;
       },
       "inner", true},
      {"an ancestor's growth has settled",
       [](auto& c, auto, auto overlay) {
         auto& g = c.motion.grow_tracks[overlay];
         g.target = g.position = 40;
       },
       "inner", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.scroll.states.clear();
    core.motion.grow_tracks.clear();
    c.arrange(core, id_of("list"), id_of("overlay"));
    EXPECT_EQ(core.rect_springing(index_of(c.key)), c.springing);
  }
}

}  // namespace
