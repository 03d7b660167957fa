// The accessibility update of a 2,000-node window at 920 × 660 points: (a) nothing changed,
// (b) one button's label changed, (c) the list scrolled, (d) the consumer tree applying (b)'s
// update, on a tree of 2,000 records and one ten times larger. Goal: the cost of the change,
// not of the tree: (b) at most 1 ms CPU and (d) no slower on the larger tree.
#include <axtree/tree.hpp>
#include <base/testing/alloc_count.hpp>
#include <veda/a11y/tree.hpp>
#include <veda/a11y/update.hpp>
#include <veda/el/el.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

namespace el = veda::el;
namespace tree = veda::a11y::tree;

struct Window {
  std::size_t buttons = 0;
  std::size_t changed = 0;  // the button whose label carries the turn
  std::uint64_t turn = 0;
};

// Built by appending: g++ 12 warns falsely on `"b" + std::to_string(i)` at -O3.
std::string numbered(std::string_view prefix, std::uint64_t n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

el::El column() {
  el::El e;
  veda_layout::style::modify_cold(e.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  return e;
}

// Panels of ten buttons inside one scroll area: each button and panel gets a record.
el::El window_view(Window& w, veda::runtime::cx::CxCore&) {
  el::El area = column();
  area.set_scroll(0);
  area.style.set_width(flexgrid::Dim::length(920));
  area.style.set_height(flexgrid::Dim::length(660));
  area.style.set_flex_shrink(0);
  for (std::size_t p = 0; p * 10 < w.buttons; ++p) {
    el::El panel = column();
    panel.style.set_flex_shrink(0);
    for (std::size_t i = p * 10; i < std::min(w.buttons, p * 10 + 10); ++i) {
      std::string label = numbered("Button ", i);
      if (i == w.changed) label += numbered(" · ", w.turn);
      el::El b = column().key(numbered("b", i)).label(label).a11y_role("button");
      b.style.set_width(flexgrid::Dim::length(900));
      b.style.set_height(flexgrid::Dim::length(24));
      b.style.set_flex_shrink(0);
      b.set_on_press_tx<Window>([](Window&, el::Tx&) {});
      panel.push_child(std::move(b));
    }
    area.push_child(std::move(panel).key(numbered("p", p)).label(numbered("Group ", p)).a11y_role("group"));
  }
  area = std::move(area).key("area");
  el::El root = column();
  root.push_child(std::move(area));
  return root;
}

veda::runtime::driver::RuntimeHooks<Window> hooks() {
  veda::runtime::driver::RuntimeHooks<Window> h;
  h.view = [](Window& w, veda::runtime::cx::CxCore& cx) { return window_view(w, cx); };
  return h;
}

// About 2,000 nodes: 1,800 buttons, 180 panels, the area and the root.
struct Desk {
  veda::testkit::Harness<Window> kit{Window{1800, 900, 0}, hooks(), 920, 660, 2};
  axtree::TreeUpdate first;

  Desk() {
    kit.core.commit.rebuild = true;
    kit.step();
    kit.step();
    auto& scroll = kit.core.scroll.states[kit.node("area")->id];
    scroll.max_y = 1800 * 24 - 660;
    tree::a11y_activate(kit.core, "Main");
    if (auto u = tree::a11y_update(kit.core)) first = std::move(*u);
  }
  void relabel() {
    ++kit.app().turn;
    kit.core.commit.rebuild = true;
    kit.step();
  }
};

void BM_Unchanged(benchmark::State& state) {
  Desk desk;
  std::size_t allocs = 0;
  for (auto _ : state) {
    const std::size_t before = test_alloc::count();
    benchmark::DoNotOptimize(tree::a11y_update(desk.kit.core));
    allocs += test_alloc::count() - before;
  }
  state.counters["nodes"] = static_cast<double>(desk.kit.core.tree.nodes.size());
  state.counters["allocs_per_update"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Unchanged);

void BM_OneLabel(benchmark::State& state) {
  Desk desk;
  std::size_t sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    desk.relabel();
    state.ResumeTiming();
    auto u = tree::a11y_update(desk.kit.core);
    if (u) sent = u->nodes.size();
    benchmark::DoNotOptimize(u);
  }
  state.counters["records_sent"] = static_cast<double>(sent);
  state.counters["nodes"] = static_cast<double>(desk.kit.core.tree.nodes.size());
}
BENCHMARK(BM_OneLabel)->Unit(benchmark::kMicrosecond);

void BM_Scroll(benchmark::State& state) {
  Desk desk;
  auto& scroll = desk.kit.core.scroll.states[desk.kit.node("area")->id];
  float y = 0;
  for (auto _ : state) {
    y = y >= 2000 ? 0 : y + 24;
    scroll.offset_y = y;
    benchmark::DoNotOptimize(tree::a11y_update(desk.kit.core));
  }
}
BENCHMARK(BM_Scroll)->Unit(benchmark::kMicrosecond);

// (b)'s update applied to a consumer holding the window's records, and to one holding ten
// times as many (synthetic panels of ten buttons listed by the root beside the window's).
void BM_ConsumerApply(benchmark::State& state) {
  Desk desk;
  axtree::TreeUpdate whole = desk.first;
  const auto extra = static_cast<std::size_t>(state.range(0));
  std::vector<axtree::NodeId> extra_panels;
  for (std::size_t p = 0; p * 11 < extra; ++p) {
    const axtree::NodeId panel_id = (std::uint64_t{1} << 40) + p * 11;
    axtree::Node panel;
    panel.role = axtree::Role::Group;
    for (std::size_t i = 1; i <= 10; ++i) {
      axtree::Node leaf;
      leaf.role = axtree::Role::Button;
      leaf.label = numbered("Extra ", p * 10 + i);
      whole.nodes.emplace_back(panel_id + i, std::move(leaf));
      panel.children.push_back(panel_id + i);
    }
    whole.nodes.emplace_back(panel_id, std::move(panel));
    extra_panels.push_back(panel_id);
  }
  auto& root_children = whole.nodes.front().second.children;
  root_children.insert(root_children.end(), extra_panels.begin(), extra_panels.end());
  axtree::Tree consumer;
  consumer.apply(whole);
  desk.relabel();
  const auto change = tree::a11y_update(desk.kit.core);
  if (!change) {
    state.SkipWithError("no update for a changed label");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(consumer.apply(*change));
  state.counters["records"] = static_cast<double>(consumer.size());
  state.counters["update_records"] = static_cast<double>(change->nodes.size());
}
BENCHMARK(BM_ConsumerApply)->Arg(0)->Arg(18000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
