// One frame of an index-built virtual list at 920 × 660 points on the fixture's manual clock,
// with 10,000 and 100,000 rows: (a) a wheel curve moving inside the mounted window, (b) a
// jump across the window's margin, which mounts a new window. Goal: per-frame CPU
// independent of the row count. Reports commits per frame and rows built per commit.
// (c) The same area inside a memoised subtree, the view built again every frame with nothing
// changed: when the record lets the walk keep the list's window, no row is built and the
// subtree's nodes are reused; without, the walk expands the record and builds the window's
// rows every time, as it did before the walk could keep them.
#include <veda/el/el.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/el/memo/built.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/el/states.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace el = veda::el;
namespace act = veda::runtime::input::action;

struct Feed {
  std::size_t rows = 0;
  std::size_t built = 0;
  bool memoised = false;
  bool keeps_windows = true;  // the memo record lets the walk keep the list's window
  std::optional<el::El> board;  // the memoised subtree, built once
};

el::El column() {
  el::El e;
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  return e;
}

el::El feed_area(const Feed& feed) {
  el::virtual_rows::RowSource source;
  source.count = feed.rows;
  source.version = feed.rows;
  source.key = el::Fn<std::string(veda::States, std::size_t)>::make(
      [](veda::States, std::size_t i) { return "r" + std::to_string(i); });
  source.build = el::Fn<el::El(veda::States, std::size_t)>::make([](veda::States s, std::size_t i) {
    ++s.as<Feed>().built;
    el::El row = column();
    row.style.set_width(flexgrid::Dim::length(900));
    row.style.set_height(flexgrid::Dim::length(24));
    row.style.set_flex_shrink(0);
    row.set_on_press_tx<Feed>([](Feed&, el::Tx&) {});
    row.push_child(el::text("row " + std::to_string(i)));
    return row;
  });
  el::El list = column();
  list.style.set_flex_shrink(0);
  list = std::move(list).virtual_rows(std::move(source)).virtualize(24).growth(el::GrowthSpec{});
  el::El area = column();
  area.set_scroll(0);
  area.style.set_width(flexgrid::Dim::length(920));
  area.style.set_height(flexgrid::Dim::length(660));
  area.style.set_flex_shrink(0);
  area.push_child(std::move(list).key("list"));
  return std::move(area).key("area");
}

// A memo record over `children`, as a view's memo builder makes one.
el::El memoised(el::El root, std::vector<el::El> children, std::uint64_t tag, bool keeps_windows) {
  namespace built = veda::memo::built;
  auto shared = zevo_zovi::Rc<built::Shared>::make();
  auto& inner_shared = const_cast<built::Shared&>(*shared);
  inner_shared.children = std::move(children);
  inner_shared.flags = built::Shared::VIRTUAL_BELOW;
  built::Built inner;
  inner.tag = tag;
  inner.shared = shared;
  inner.keeps_windows = keeps_windows;
  root.flags |= el::flag::VIRTUAL_BELOW;
  root.memo = zevo_zovi::Rc<built::Built>::make(inner);
  built::Built outer = inner;
  outer.root = root;
  el::El element = root;
  element.memo = zevo_zovi::Rc<built::Built>::make(std::move(outer));
  return element;
}

el::El feed_view(Feed& feed, veda::runtime::cx::CxCore&) {
  el::El root = column();
  if (!feed.memoised) {
    root.push_child(feed_area(feed));
    return root;
  }
  if (!feed.board) {
    std::vector<el::El> children;
    children.push_back(feed_area(feed));
    feed.board = memoised(column().key("board"), std::move(children), 0x5eed, feed.keeps_windows);
  }
  root.push_child(el::El(*feed.board));
  return root;
}

struct Window {
  veda::testkit::Harness<Feed> kit;

  static veda::runtime::driver::RuntimeHooks<Feed> hooks() {
    veda::runtime::driver::RuntimeHooks<Feed> h;
    h.view = feed_view;
    return h;
  }
  explicit Window(std::size_t rows, bool memoised = false, bool keeps = true)
      : kit(Feed{rows, 0, memoised, keeps, {}}, hooks(), 920, 660, 2) {
    kit.step_until_idle(60);
    jump(24.0 * static_cast<double>(rows / 2));
  }
  veda::runtime::scroll::ScrollState& area() { return kit.core.scroll.states[kit.node("area")->id]; }
  void jump(double offset) {
    area().offset_y = offset;
    area().land(false);
    kit.step_until_idle(60);
  }
  void notch(float dy) {
    act::Wheel w;
    w.paths = {kit.node("area")->path};
    w.event.dy = dy;
    w.event.x = 400;
    w.event.y = 300;
    w.event.notch = true;
    kit.queue(act::Action{std::move(w)});
  }
  void report(benchmark::State& state, std::uint64_t commits, std::size_t built) {
    const auto c = kit.core.commit.commits - commits;
    state.counters["commits_per_frame"] = static_cast<double>(c) / static_cast<double>(state.iterations());
    state.counters["rows_built_per_commit"] =
        c == 0 ? 0.0 : static_cast<double>(kit.app().built - built) / static_cast<double>(c);
    state.counters["nodes"] = static_cast<double>(kit.core.tree.nodes.size());
  }
};

// (a) Notches back and forth: the curve moves the offset by a few rows inside the window.
void BM_WheelInsideWindow(benchmark::State& state) {
  Window w(static_cast<std::size_t>(state.range(0)));
  const auto commits = w.kit.core.commit.commits;
  const std::size_t built = w.kit.app().built;
  std::size_t frame = 0;
  for (auto _ : state) {
    if (frame % 12 == 0) w.notch((frame / 12) % 2 == 0 ? 1.0f : -1.0f);
    ++frame;
    benchmark::DoNotOptimize(w.kit.step());
  }
  w.report(state, commits, built);
}

// (b) Every frame lands two viewports away, so every frame mounts a new window.
void BM_RemountCrossingMargin(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  Window w(rows);
  const double base = 24.0 * static_cast<double>(rows / 2);
  const auto commits = w.kit.core.commit.commits;
  const std::size_t built = w.kit.app().built;
  std::size_t frame = 0;
  for (auto _ : state) {
    w.area().offset_y = base + (frame++ % 2 == 0 ? 1320.0 : 0.0);
    w.area().land(false);
    benchmark::DoNotOptimize(w.kit.step());
  }
  w.report(state, commits, built);
}

// (c) A full build every frame over a memoised subtree holding the list, nothing changed.
void BM_MemoRebuildKeepsWindow(benchmark::State& state) {
  Window w(static_cast<std::size_t>(state.range(0)), true, state.range(1) != 0);
  const auto commits = w.kit.core.commit.commits;
  const std::size_t built = w.kit.app().built;
  for (auto _ : state) {
    w.kit.core.commit.rebuild = true;
    benchmark::DoNotOptimize(w.kit.step());
  }
  w.report(state, commits, built);
}

BENCHMARK(BM_WheelInsideWindow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemountCrossingMargin)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemoRebuildKeepsWindow)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->ArgNames({"rows", "keeps"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
