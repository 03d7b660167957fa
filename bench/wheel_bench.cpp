// Wheel routing and file drags on frame_step_bench's 2,000-node board inside two nested
// scrollers at 920 × 660 points: the first event of a gesture (the chain walk), a following
// event (the reused target), and a file drag moving over one target with nothing to queue.
#include <veda/el/drop.hpp>
#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/input/canvas_input.hpp>
#include <veda/runtime/core.hpp>
#include <veda/testkit/kit.hpp>

#include <flexgrid/style.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using veda::el::El;
namespace ci = veda::input::canvas_input;

constexpr int CARDS = 100, LEAVES = 19;

struct Board {
  int drops = 0;
};

El scroller(std::string key, float height, El content) {
  El area;
  area.set_scroll(0);
  veda_layout::style::modify_cold(area.style, [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  area.style.set_width(flexgrid::Dim::length(920));
  area.style.set_height(flexgrid::Dim::length(height));
  area.style.set_flex_shrink(0);
  area.push_child(std::move(content));
  return std::move(area).key(std::move(key));
}

El board_view(Board&, veda::runtime::cx::CxCore&) {
  El board;
  board.style.flow = 1;
  board.style.set_flex_shrink(0);
  for (int c = 0; c < CARDS; ++c) {
    El card = El().key(std::to_string(c));
    card.style.flow = 1;
    for (int l = 0; l < LEAVES; ++l) {
      El t = veda::el::text(std::to_string(c * LEAVES + l)).key(std::string("l").append(std::to_string(l)));
      t.text.make_mut().style.size = 10;
      card.push_child(std::move(t));
    }
    board.push_child(std::move(card));
  }
  El outer_content;
  veda_layout::style::modify_cold(outer_content.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  outer_content.style.set_flex_shrink(0);
  outer_content.push_child(scroller("inner", 600, std::move(board).key("board")));
  El tail;
  tail.style.set_height(flexgrid::Dim::length(400));
  tail.style.set_flex_shrink(0);
  outer_content.push_child(std::move(tail).key("tail"));
  El root = scroller("outer", 660, std::move(outer_content).key("content"));
  // The whole window takes dropped files.
  auto& drop = root.handlers.deref_mut().drop;
  drop = zevo_zovi::Boxed<veda::el::drop::DropSpec>::make();
  drop->on_drop = veda::el::Fn<void(veda::States, const veda::el::drop::Paths&, veda::el::Tx&)>::make(
      [](veda::States s, const veda::el::drop::Paths&, veda::el::Tx&) { ++s.as<Board>().drops; });
  return root;
}

struct Window {
  veda::testkit::Harness<Board> kit{Board{}, hooks(), 920, 660, 2};

  static veda::runtime::driver::RuntimeHooks<Board> hooks() {
    veda::runtime::driver::RuntimeHooks<Board> h;
    h.view = board_view;
    return h;
  }
  Window() {
    kit.step_until_idle(60);
    // Midway, so that both directions can move.
    auto& inner = kit.core.scroll.states[kit.node("inner")->id];
    inner.offset_y = inner.max_y / 2;
  }
  // A leaf near the middle of the shown board.
  std::array<float, 2> point() const { return {40, 300}; }
  ci::WheelEvent event(float dy, ci::GesturePhase phase) const {
    ci::WheelEvent e;
    e.x = point()[0];
    e.y = point()[1];
    e.dy = dy;
    e.phase = phase;
    e.precise = true;
    return e;
  }
};

void BM_FirstEventOfAGesture(benchmark::State& state) {
  Window w;
  float dy = 1;
  for (auto _ : state) {
    w.kit.core.wheel_event(w.event(dy, ci::GesturePhase::Began));
    dy = -dy;
  }
  state.counters["nodes"] = static_cast<double>(w.kit.core.tree.nodes.size());
  state.counters["queued"] = static_cast<double>(w.kit.core.frame.actions.size());
}

void BM_FollowingEvent(benchmark::State& state) {
  Window w;
  w.kit.core.wheel_event(w.event(1, ci::GesturePhase::Began));
  float dy = -1;
  for (auto _ : state) {
    w.kit.core.wheel_event(w.event(dy, ci::GesturePhase::Moved));
    dy = -dy;
  }
  state.counters["queued"] = static_cast<double>(w.kit.core.frame.actions.size());
}

void BM_DragFilesToOverOneTarget(benchmark::State& state) {
  Window w;
  const auto p = w.point();
  w.kit.core.drag_files({"/tmp/a.png", "/tmp/b.txt"}, p);
  w.kit.step();
  std::size_t queued = 0;
  float dx = 1;
  for (auto _ : state) {
    queued += w.kit.core.drag_files_to(std::array<float, 2>{p[0] + dx, p[1]}) ? 1 : 0;
    dx = -dx;
  }
  state.counters["queued"] = static_cast<double>(queued + w.kit.core.frame.actions.size());
}

BENCHMARK(BM_FirstEventOfAGesture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowingEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragFilesToOverOneTarget)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
