// Virtual lists through the fixture: only the window of rows is built and mounted, ends and
// anchors hold, the frame step moves the window, key misuse stops or is reported once, a
// memoised subtree whose list keeps its window is reused without building a row, and the
// fill machine's back-off.
#include <veda/el/el.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/virtual_list.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/el/memo/built.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/runtime/memo/reads.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/virtual_list/fill.hpp>
#include <veda/el/states.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace {

namespace el = veda::el;
namespace fl = veda::runtime::virtual_list::fill;

constexpr float ROW = 20;

el::El column() {
  el::El e;
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  return e;
}

el::El row_of(std::string key, float height = ROW) {
  el::El row;
  row.style.set_width(flexgrid::Dim::length(300));
  row.style.set_height(flexgrid::Dim::length(height));
  row.style.set_flex_shrink(0);
  return std::move(row).key(key);
}

struct ListApp {
  std::size_t rows = 10'000;
  std::size_t inserted = 0;  // rows keyed "n…" before the others
  bool stick = false;
  bool children = false;  // own keyed children instead of a row source
  bool unkeyed = false;   // one child without a key
  bool duplicate = false;  // two rows share a key
  bool nested = false;     // rows past the first ten hold a virtual list of their own
  float height = ROW;      // of built rows; the list estimates ROW
  bool joined = false;     // rows join their neighbours (each row its own join node)
  bool swap_last = false;  // the last two rows trade places
  float growth_scale = -1;  // at least 0: the list's own growth scale
  std::size_t built = 0;  // row builder calls
  std::size_t views = 0;  // view runs

  static std::string key_of(const ListApp& app, std::size_t i) {
    if (app.duplicate && i == 1) return "r0";
    const std::size_t n = app.rows + app.inserted;
    if (app.swap_last && n >= 2 && i + 2 >= n) i = i + 1 == n ? n - 2 : n - 1;
    return i < app.inserted ? "n" + std::to_string(i) : "r" + std::to_string(i - app.inserted);
  }

  static el::El view(ListApp& app, veda::runtime::cx::CxCore&) {
    ++app.views;
    el::El list = column();
    list.style.set_flex_shrink(0);
    if (app.children) {
      for (std::size_t i = 0; i < app.rows; ++i) {
        el::El row = row_of(key_of(app, i));
        if (app.unkeyed && i == 3) row.key_text.reset();
        list.push_child(std::move(row));
      }
    } else {
      el::virtual_rows::RowSource source;
      source.count = app.rows + app.inserted;
      source.key = el::Fn<std::string(veda::States, std::size_t)>::make(
          [](veda::States s, std::size_t i) { return key_of(s.as<ListApp>(), i); });
      source.build = el::Fn<el::El(veda::States, std::size_t)>::make([](veda::States s, std::size_t i) {
        ListApp& a = s.as<ListApp>();
        ++a.built;
        el::El row = row_of(key_of(a, i), a.height);
        if (a.nested && i >= 10) row.flags |= el::flag::VIRTUAL_BELOW;
        if (a.joined) {
          row.cold.deref_mut().join = zevo_zovi::Boxed<std::string>::make(key_of(a, i));
          row.flags |= 1u << 6;
        }
        return row;
      });
      list = std::move(list).virtual_rows(std::move(source));
    }
    list = std::move(list).virtualize(ROW).growth(el::GrowthSpec{});
    if (app.growth_scale >= 0) list = std::move(list).virtual_scale(app.growth_scale);
    el::El area = column();
    area.set_scroll(app.stick ? 1 : 0);
    area.style.set_width(flexgrid::Dim::length(920));
    area.style.set_height(flexgrid::Dim::length(660));
    area.style.set_flex_shrink(0);
    area.push_child(std::move(list).key("list"));
    el::El root = column();
    root.push_child(std::move(area).key("area"));
    return root;
  }
  static veda::runtime::driver::RuntimeHooks<ListApp> hooks() {
    veda::runtime::driver::RuntimeHooks<ListApp> h;
    h.view = &ListApp::view;
    return h;
  }
};

struct ListKit {
  veda::testkit::Harness<ListApp> kit;
  explicit ListKit(ListApp app = {}) : kit(std::move(app), ListApp::hooks(), 920, 660) {
    kit.step();
    kit.step();
  }
  el::virtual_list::VirtualList& list() {
    auto& lists = kit.core.commit.virtual_lists;
    EXPECT_EQ(lists.size(), 1u);
    return lists.begin()->second;
  }
  veda::runtime::scroll::ScrollState& area() { return kit.core.scroll.states[kit.node("area")->id]; }
  bool mounted(const std::string& key) const { return kit.node(key) != nullptr; }
  // Rows mounted as nodes.
  std::size_t row_nodes() const {
    std::size_t n = 0;
    for (const auto& node : kit.core.tree.nodes)
      if (node.key && (node.key->starts_with("r") || node.key->starts_with("n"))) ++n;
    return n;
  }
  // Scrolls the area to `offset` and lets the frame step move the window.
  void scroll_to(double offset) {
    area().offset_y = offset;
    area().land(false);
    kit.step();
    kit.step();
  }
  // The row's top on screen: its layout top less the area's offset.
  float shown_top(const std::string& key) {
    return kit.node(key)->rect[1] - kit.node("area")->rect[1] - static_cast<float>(area().offset_y);
  }
};

TEST(Windowing, IndexBuiltListMountsOnlyItsWindow) {
  struct Case {
    std::size_t rows;
  };
  const Case cases[] = {{10'000}, {100'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    ListApp app;
    app.rows = c.rows;
    ListKit k(app);
    auto& list = k.list();
    // The window reaches past the viewport and half a viewport more, no further.
    EXPECT_EQ(list.window_start, 0u);
    EXPECT_GE(list.window_end, 33u);
    EXPECT_LE(list.window_end, 60u);
    EXPECT_TRUE(k.mounted("r0"));
    EXPECT_TRUE(k.mounted("r32"));
    EXPECT_FALSE(k.mounted("r200"));
    EXPECT_EQ(k.row_nodes(), list.window_end);
    // Only mounted rows were built, once per commit that mounted them.
    EXPECT_LE(k.kit.app().built, 2 * list.window_end);
    // The spacer below stands for the rest: the list is as tall as all its rows.
    EXPECT_FLOAT_EQ(k.kit.node("list")->local[3], ROW * static_cast<float>(c.rows));
  }
}

TEST(Windowing, ListStuckToItsEndMountsItsLastRows) {
  ListApp app;
  app.stick = true;
  ListKit k(app);
  auto& list = k.list();
  EXPECT_EQ(list.window_end, 10'000u);
  EXPECT_LE(list.window_start, 10'000u - 32);
  EXPECT_TRUE(k.mounted("r9968"));
  EXPECT_TRUE(k.mounted("r9999"));
  EXPECT_FALSE(k.mounted("r0"));
}

TEST(Windowing, ScrollingMovesTheWindowAndInsertsAboveKeepTheFirstVisibleRow) {
  ListKit k;
  k.scroll_to(5000);  // row 250 at the top
  auto& list = k.list();
  EXPECT_LE(list.window_start, 250u);
  EXPECT_GT(list.window_end, 283u);
  EXPECT_TRUE(k.mounted("r250"));
  EXPECT_FALSE(k.mounted("r0"));
  EXPECT_NEAR(k.shown_top("r250"), 0, 1.0f / 64);
  // Ten rows above: the offset follows them, row 250 stays put.
  k.kit.app().inserted = 10;
  k.kit.core.commit.rebuild = true;
  k.kit.step();
  k.kit.step();
  EXPECT_NEAR(k.area().offset_y, 5200, 1.0 / 64);
  EXPECT_NEAR(k.shown_top("r250"), 0, 1.0f / 64);
}

TEST(Windowing, ScrollToAnUnmountedRowMountsIt) {
  ListKit k;
  ASSERT_FALSE(k.mounted("r500"));
  veda::runtime::scroll::offset::ScrollRequest r;
  r.target = "r500";
  r.align = 1;
  k.kit.core.frame.pending.scrolls.push_back(r);
  k.kit.step();
  EXPECT_NEAR(k.area().offset_y, 500 * ROW, 1.0 / 64);
  ASSERT_TRUE(k.mounted("r500"));
  EXPECT_NEAR(k.shown_top("r500"), 0, 1.0f / 64);
}

TEST(Windowing, RevealOfAnUnmountedRowMountsIt) {
  ListKit k;
  veda::runtime::scroll::reveal::ScrollReveal r;
  r.target = "r700";
  k.kit.core.frame.pending.reveals.push_back(r);
  k.kit.step();
  // The least move: the row's bottom meets the viewport's bottom.
  EXPECT_NEAR(k.area().offset_y, 701 * ROW - 660, 1.0 / 64);
  ASSERT_TRUE(k.mounted("r700"));
  EXPECT_NEAR(k.shown_top("r700"), 660 - ROW, 1.0f / 64);
}

TEST(Windowing, AnEndRequestMountsTheLastRowsAndLandsOnTheEnd) {
  ListKit k;
  k.kit.core.frame.pending.ends.push_back({"list", 0});
  k.kit.step();
  EXPECT_EQ(k.area().offset_y, k.area().max_y);
  EXPECT_NEAR(k.area().max_y, 10'000 * ROW - 660, 1.0 / 64);
  ASSERT_TRUE(k.mounted("r9999"));
  EXPECT_NEAR(k.shown_top("r9999"), 660 - ROW, 1.0f / 64);
}

TEST(Windowing, AnEndRequestMountsTheEndWithinItsPass) {
  // Rows are taller than estimated, so the end moves once the last rows are measured.
  ListApp app;
  app.height = 30;
  ListKit k(app);
  el::Tx tx;
  tx.ends.push_back({"list", 0});
  auto hooks = ListApp::hooks();
  veda::runtime::driver::AppRefMut<ListApp> driver{k.kit.app(), hooks};
  k.kit.core.finish_scroll_requests(tx, false, &driver);
  ASSERT_TRUE(k.mounted("r9999"));
  EXPECT_EQ(k.area().offset_y, k.area().max_y);
  k.kit.step();
  EXPECT_NEAR(k.shown_top("r9999"), 660 - 30, 1.0f / 64);
}

TEST(Windowing, SmallScrollRemountsWithoutTheView) {
  ListKit k;
  auto& list = k.list();
  const std::size_t end_before = list.window_end;
  const auto kept_id = k.kit.node("r20")->id;
  const std::size_t views = k.kit.app().views, built = k.kit.app().built;
  k.scroll_to(200);  // ten rows down: past the window's margin
  EXPECT_EQ(k.kit.app().views, views);
  EXPECT_GT(list.window_end, end_before);
  // Only the rows that entered were built; a row that stayed kept its node.
  EXPECT_EQ(k.kit.app().built - built, list.window_end - end_before);
  ASSERT_TRUE(k.mounted("r20"));
  EXPECT_EQ(k.kit.node("r20")->id, kept_id);
  EXPECT_EQ(k.row_nodes(), list.window_end - list.window_start);
  EXPECT_NEAR(k.shown_top("r10"), 0, 1.0f / 64);
  EXPECT_FLOAT_EQ(k.kit.node("list")->local[3], ROW * 10'000);
}

TEST(Windowing, ARowHoldingAListAbandonsTheRowsOnlyRemount) {
  ListApp app;
  app.nested = true;
  ListKit k(app);
  const std::size_t views = k.kit.app().views;
  k.scroll_to(200);
  EXPECT_GT(k.kit.app().views, views);  // the view ran again
  ASSERT_TRUE(k.mounted("r10"));
  EXPECT_NEAR(k.shown_top("r10"), 0, 1.0f / 64);
}

// The list of `ListApp` inside a memoised subtree that the app builds once and hands back
// on every view; its rows may read a value that has changed since.
struct MemoListApp {
  std::size_t rows = 10'000;
  bool stale_read = false;  // rows read a tracked value whose version has moved on
  std::size_t built = 0;
  std::size_t views = 0;
  std::optional<el::El> board;

  static el::El area(std::size_t rows) {
    el::virtual_rows::RowSource source;
    source.count = rows;
    source.version = rows;
    source.key = el::Fn<std::string(veda::States, std::size_t)>::make(
        [](veda::States, std::size_t i) { return "r" + std::to_string(i); });
    source.build = el::Fn<el::El(veda::States, std::size_t)>::make([](veda::States s, std::size_t i) {
      MemoListApp& a = s.as<MemoListApp>();
      ++a.built;
      if (a.stale_read)
        veda::memo::with_scope([](veda::memo::Scope& scope) { scope.note({veda::memo::reads::Read::state(7, 1)}); });
      return row_of("r" + std::to_string(i));
    });
    el::El list = column();
    list.style.set_flex_shrink(0);
    list = std::move(list).virtual_rows(std::move(source)).virtualize(ROW).growth(el::GrowthSpec{});
    el::El area = column();
    area.set_scroll(0);
    area.style.set_width(flexgrid::Dim::length(920));
    area.style.set_height(flexgrid::Dim::length(660));
    area.style.set_flex_shrink(0);
    area.push_child(std::move(list).key("list"));
    return std::move(area).key("area");
  }

  // A memo record over the area, as a view's memo builder makes one.
  static el::El memoised(std::size_t rows) {
    namespace built = veda::memo::built;
    auto shared = zevo_zovi::Rc<built::Shared>::make();
    auto& children = const_cast<built::Shared&>(*shared);
    children.children.push_back(area(rows));
    children.flags = built::Shared::VIRTUAL_BELOW;
    built::Built inner;
    inner.tag = 0x5eed;
    inner.shared = shared;
    el::El root = std::move(column()).key("board");
    root.flags |= el::flag::VIRTUAL_BELOW;
    root.memo = zevo_zovi::Rc<built::Built>::make(inner);
    built::Built outer = inner;
    outer.root = root;
    el::El element = root;
    element.memo = zevo_zovi::Rc<built::Built>::make(std::move(outer));
    return element;
  }

  static el::El view(MemoListApp& app, veda::runtime::cx::CxCore&) {
    ++app.views;
    if (!app.board) app.board = memoised(app.rows);
    el::El root = column();
    root.push_child(el::El(*app.board));
    return root;
  }
  static veda::runtime::driver::RuntimeHooks<MemoListApp> hooks() {
    veda::runtime::driver::RuntimeHooks<MemoListApp> h;
    h.view = &MemoListApp::view;
    return h;
  }
};

TEST(Windowing, AMemoisedListThatKeepsItsWindowIsNotBuiltAgain) {
  struct Case {
    const char* name;
    double offset;        // the area's offset before the rebuild
    bool stale_read;
    std::size_t rows;     // the row count of the rebuilt record
    bool kept;
  };
  const Case cases[] = {
      {"nothing changed", 0, false, 10'000, true},
      {"scrolled past the window", 4000, false, 10'000, false},
      {"a row read a value that has changed", 0, true, 10'000, false},
      {"another row count", 0, false, 10'001, false},
  };
  // Each node's path, box and paint revision.
  using Shown = std::vector<std::tuple<std::string, std::array<float, 4>, std::uint32_t>>;
  const auto shown = [](const veda::testkit::Harness<MemoListApp>& kit) {
    Shown out;
    for (const auto& n : kit.core.tree.nodes) out.emplace_back(n.path, n.rect, n.epoch);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoListApp app;
    app.stale_read = c.stale_read;
    veda::testkit::Harness<MemoListApp> kit(std::move(app), MemoListApp::hooks(), 920, 660);
    kit.instant_motion();
    kit.step_until_idle(60);
    ASSERT_TRUE(kit.node("r0"));
    const auto& list = kit.core.commit.virtual_lists.begin()->second;
    // Each full build grows the window by half a viewport toward its overscan; the window
    // stays once it has reached it.
    for (std::size_t end = 0, i = 0; i < 10 && end != list.window_end; ++i) {
      end = list.window_end;
      kit.core.commit.rebuild = true;
      kit.step_until_idle(60);
    }
    const Shown before = shown(kit);
    const std::size_t built = kit.app().built, views = kit.app().views;
    auto& area = kit.core.scroll.states[kit.node("area")->id];
    area.offset_y = c.offset;
    area.land(false);
    if (c.rows != kit.app().rows) kit.app().board = MemoListApp::memoised(c.rows);
    kit.core.commit.rebuild = true;
    kit.step();
    EXPECT_GT(kit.app().views, views);  // the view ran: a full build
    const std::size_t rows_built = kit.app().built - built;
    if (c.kept) {
      // No row was built, and the tree is the one last painted, node for node.
      EXPECT_EQ(rows_built, 0u);
      EXPECT_EQ(shown(kit), before);
    } else {
      EXPECT_GE(rows_built, list.window_end - list.window_start);
    }
    EXPECT_TRUE(kit.node(c.offset > 0 ? "r200" : "r0"));
    EXPECT_EQ(list.window_end - list.window_start, [&] {
      std::size_t n = 0;
      for (const auto& node : kit.core.tree.nodes)
        if (node.key && node.key->starts_with("r")) ++n;
      return n;
    }());
  }
}

TEST(Windowing, ChildRowsNeedKeys) {
  ListApp app;
  app.children = true;
  app.rows = 50;
  app.unkeyed = true;
  veda::testkit::expect_stops([&] { ListKit k(app); }, "virtual rows require stable keys");
}

TEST(Windowing, DuplicateRowKeysAreRenamedAndReportedOnce) {
  ListApp app;
  app.rows = 50;
  app.duplicate = true;
  veda::testkit::Harness<ListApp> kit(app, ListApp::hooks(), 920, 660);
  kit.core.commit.diagnostics.emplace();
  kit.step();
  ASSERT_TRUE(kit.core.commit.diagnostics);
  const auto& d = *kit.core.commit.diagnostics;
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.front(), "duplicate virtual row key \"r0\" under \"#0/area/list\"; give rows unique keys");
  EXPECT_NE(kit.node("r0#dup1"), nullptr);
}

TEST(FillMachine, RemountsThirteenFramesThenBacksOffAndGivesUp) {
  fl::Fill fill;
  double now = 0;
  const auto unfilled = [&](std::uint64_t shortfall) {
    return fill.step(fl::FillEvent{.unfilled = true, .now = now, .shortfall = shortfall});
  };
  const auto wake = [&](double at) {
    now = at;
    return fill.step(fl::FillEvent{.timer_fired = true, .timer_id = fill.wait_id, .now = now});
  };
  // Frames 1 to 12 remount; the 13th with a shortfall of 5 waits 0.05 s.
  for (int f = 1; f <= 12; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(unfilled(5).size(), 1u);
    EXPECT_EQ(fill.state, fl::FillState::Filling);
  }
  const double waits[] = {0.05, 0.1, 0.2};
  for (double w : waits) {
    SCOPED_TRACE(w);
    auto effects = unfilled(5).into_iter();
    const auto e = effects.next();
    ASSERT_TRUE(e && std::holds_alternative<fl::WakeAt>(*e));
    EXPECT_DOUBLE_EQ(std::get<fl::WakeAt>(*e).at, now + w);
    EXPECT_EQ(fill.state, fl::FillState::Waiting);
    // Early and foreign wakes change nothing.
    EXPECT_TRUE(fill.step(fl::FillEvent{.timer_fired = true, .timer_id = fill.wait_id, .now = now}).empty());
    EXPECT_TRUE(fill.step(fl::FillEvent{.timer_fired = true, .timer_id = fill.wait_id + 7, .now = now + 1}).empty());
    EXPECT_EQ(fill.state, fl::FillState::Waiting);
    EXPECT_EQ(wake(now + w).size(), 1u);  // remount
    for (int f = 2; f <= 12; ++f) unfilled(5);
  }
  EXPECT_TRUE(unfilled(5).empty());
  EXPECT_EQ(fill.state, fl::FillState::GaveUp);
}

TEST(FillMachine, ProgressResetsTheBackOffAndAFullRunRests) {
  fl::Fill fill;
  const auto run = [&](std::uint64_t shortfall, double now) {
    zevo_zovi::machine::Effects<fl::FillEffect> last;
    for (int f = 1; f <= 13; ++f) last = fill.step(fl::FillEvent{.unfilled = true, .now = now, .shortfall = shortfall});
    return last;
  };
  run(5, 0);
  ASSERT_EQ(fill.state, fl::FillState::Waiting);
  fill.step(fl::FillEvent{.timer_fired = true, .timer_id = fill.wait_id, .now = 1});
  for (int f = 2; f <= 12; ++f) fill.step(fl::FillEvent{.unfilled = true, .now = 1, .shortfall = 5});
  auto effects = fill.step(fl::FillEvent{.unfilled = true, .now = 1, .shortfall = 4}).into_iter();
  const auto e = effects.next();
  ASSERT_TRUE(e && std::holds_alternative<fl::WakeAt>(*e));
  EXPECT_DOUBLE_EQ(std::get<fl::WakeAt>(*e).at, 1.05);  // back to the first wait

  // A zero shortfall on the 13th frame rests, and stays at rest while nothing changes.
  fl::Fill full;
  for (int f = 1; f <= 13; ++f) full.step(fl::FillEvent{.unfilled = true, .shortfall = 0});
  EXPECT_EQ(full.state, fl::FillState::Idle);
  EXPECT_TRUE(full.step(fl::FillEvent{.unfilled = true, .shortfall = 0}).empty());
  EXPECT_EQ(full.state, fl::FillState::Idle);
  // A moving area starts a fresh run.
  EXPECT_EQ(full.step(fl::FillEvent{.unfilled = true, .restart = true}).size(), 1u);
  EXPECT_EQ(full.state, fl::FillState::Filling);
}


// A list stuck to its end whose commits ask for live growth: rows that arrive in its window grow
// in from nothing while the area stays on the end, and rows that trade places join their
// neighbours.
struct TailKit : ListKit {
  explicit TailKit(ListApp app) : ListKit(with_stick(std::move(app))) { kit.step(); }
  static ListApp with_stick(ListApp app) {
    app.stick = true;
    return app;
  }
  // One commit of `mode`, asking for live growth of the list when `live`. Mode 1 is set on the
  // frame's transaction itself: merged from an update, an instant level becomes 2.
  void commit(std::uint8_t mode, bool live, bool through_update = false) {
    const std::string path = kit.node("list")->path;
    if (through_update) {
      kit.handle().update([path, mode, live](ListApp&, el::Tx& tx) {
        tx.commit_mode = mode;
        if (live) tx.request_live_growth(path, 1);
      });
      kit.pump();
    } else {
      auto& tx = kit.core.frame.pending;
      tx.commit_mode = mode;
      if (live) tx.request_live_growth(path, 1);
    }
    kit.core.commit.rebuild = true;
    kit.step(0);  // no growth time passes
  }
  const zevo_zovi::growth::GrowTrack& track(const std::string& key) {
    return kit.core.motion.grow_tracks.at(kit.node(key)->id);
  }
  veda::runtime::types::Stack& stack() { return kit.core.motion.stacks.at(kit.node("list")->id); }
};

TEST(LiveTail, AnArrivingRowGrowsInOnlyInALiveTailCommit) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool live, through_update;
    float shown;  // the new row's track right after the commit
    double moved;  // how far the area's offset moved in that commit
  };
  const Case cases[] = {
      {"instant with live growth: the row grows in, the end stays", 1, true, false, 0, 0},
      {"instant without live growth: full height at once", 1, false, false, ROW, ROW},
      {"instant from an update is level 2: never a live tail", 1, true, true, ROW, ROW},
      {"animated: grows in", 0, false, false, 0, 0},
      {"instant with reset: final heights", 3, true, false, ROW, ROW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TailKit k(ListApp{});
    const double before = k.area().offset_y;
    k.kit.app().rows = 10'001;
    k.commit(c.mode, c.live, c.through_update);
    ASSERT_TRUE(k.mounted("r10000"));
    EXPECT_FLOAT_EQ(k.track("r10000").target, ROW);
    EXPECT_FLOAT_EQ(k.track("r10000").position, c.shown);
    EXPECT_NEAR(k.area().offset_y - before, c.moved, 1.0 / 64);
    // The live rows the reorder animation reads are filled only when the order changed in a live tail.
    EXPECT_TRUE(k.kit.core.motion.growth_results.empty());
  }
}

// Painted, a row arriving inside the window of a live tail feathers by the list's scale while it
// grows; one growing in outside a live tail is not known to be in the window.
TEST(LiveTail, AnArrivingRowInsideTheWindowFeathersByTheListsScale) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool live;
    bool in_window;
    float growth;
  };
  const Case cases[] = {
      {"live tail", 1, true, true, 0.25f},
      {"animated", 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListApp app;
    app.growth_scale = 0.25f;
    TailKit k(app);
    k.kit.app().rows = 10'001;
    k.commit(c.mode, c.live);
    ASSERT_TRUE(k.mounted("r10000"));
    EXPECT_EQ(k.track("r10000").visible, c.in_window);
    const auto& core = k.kit.core;
    const auto row = static_cast<std::size_t>(k.kit.node("r10000") - core.tree.nodes.data());
    EXPECT_FLOAT_EQ(core.paint.tables.growth[row], c.growth);
  }
}

TEST(LiveTail, RowsTradingPlacesJoinTheirNeighboursOnlyInALiveTail) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool live;
    std::size_t joins;
  };
  const Case cases[] = {
      {"live tail", 1, true, 2},
      {"instant without live growth", 1, false, 0},
      {"animated without live growth", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListApp app;
    app.joined = true;
    TailKit k(app);
    const auto id = [&](const char* key) { return k.kit.node(key)->id; };
    const float top_9998 = k.kit.node("r9998")->rect[1];
    k.kit.app().swap_last = true;
    k.commit(c.mode, c.live);
    ASSERT_LT(k.kit.node("r9999")->rect[1], k.kit.node("r9998")->rect[1]);
    const auto& joins = k.stack().joins;
    ASSERT_EQ(joins.size(), c.joins);
    if (c.joins == 0) {
      EXPECT_TRUE(k.kit.core.motion.growth_results.empty());
      continue;
    }
    // r9997 now meets r9999, which was drawn one row further down; r9999 then meets r9998,
    // drawn above it.
    EXPECT_EQ(joins[0].first, id("r9997"));
    EXPECT_EQ(joins[0].second, id("r9999"));
    EXPECT_EQ(joins[0].tag, 0);
    EXPECT_NEAR(joins[0].painted_gap, ROW, 1.0 / 64);
    EXPECT_NEAR(joins[0].gap, ROW, 1.0 / 64);
    EXPECT_EQ(joins[1].first, id("r9999"));
    EXPECT_EQ(joins[1].second, id("r9998"));
    EXPECT_NEAR(joins[1].painted_gap, -2 * ROW, 1.0 / 64);
    EXPECT_FLOAT_EQ(k.kit.node("r9999")->rect[1], top_9998);
    // The two rows that jumped are live for the reorder animation, and their neighbours with them.
    const auto& live = k.kit.core.motion.growth_results;
    for (const char* key : {"r9998", "r9999"}) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(live.contains(id(key)));
      EXPECT_TRUE(live.at(id(key)).moving);
    }
    ASSERT_TRUE(live.contains(id("r9997")));
    EXPECT_TRUE(live.at(id("r9997")).neighbour_moving);

    // The same order in a later live tail keeps the joins; a commit with reset drops them.
    const auto kept = joins;
    k.commit(1, true);
    EXPECT_EQ(k.stack().joins, kept);
    k.commit(3, false);
    EXPECT_TRUE(k.stack().joins.empty());
  }
}

}  // namespace
