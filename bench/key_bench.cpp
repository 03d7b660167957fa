// Keyboard focus on a 2,000-node window with 500 focusable leaves inside an open modal: one
// Tab through key routing (the Tab order is rebuilt on every press), building the modal scope
// after a commit, and focus after a commit that changed nothing.
#include <veda/el/el.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/testkit/kit.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using veda::el::El;

constexpr int CARDS = 100, LEAVES = 19;

struct Form {
  int dismissed = 0;
};

El leaf(int n, int l) {
  El e;
  e.style.set_width(flexgrid::Dim::length(40));
  e.style.set_height(flexgrid::Dim::length(3));
  e = std::move(e).key("l" + std::to_string(l));
  if (l % 4 == 0) e = std::move(e).focusable(true);
  (void)n;
  return e;
}

El form_view(Form&, veda::runtime::cx::CxCore&) {
  El root;
  El outside = El().key("outside");
  outside.push_child(El().key("x").focusable(true));
  root.push_child(std::move(outside));
  El dialog = El().key("dialog").modal<Form>([](Form& f) { ++f.dismissed; }, true);
  dialog.style.flow = 1;
  for (int c = 0; c < CARDS; ++c) {
    El card = El().key(std::to_string(c));
    card.style.flow = 1;
    for (int l = 0; l < LEAVES; ++l) card.push_child(leaf(c, l));
    dialog.push_child(std::move(card));
  }
  root.push_child(std::move(dialog));
  return root;
}

struct Window {
  veda::testkit::Harness<Form> kit{Form{}, hooks(), 920, 660, 2};
  veda::runtime::driver::AppRefMut<Form> driver{kit.app(), kit.runtime().hooks, &kit.runtime().poll,
                                                &kit.runtime().key};

  static veda::runtime::driver::RuntimeHooks<Form> hooks() {
    veda::runtime::driver::RuntimeHooks<Form> h;
    h.view = form_view;
    return h;
  }
  Window() {
    kit.core.full_keyboard_access = true;
    kit.step_until_idle(60);
  }
};

void BM_TabThroughRouteKey(benchmark::State& state) {
  Window w;
  const dudo_veru::keys::KeyEvent tab{dudo_veru::keys::Key{dudo_veru::keys::Key::Tab{}}, {}};
  for (auto _ : state) {
    veda::el::Tx tx;
    benchmark::DoNotOptimize(w.kit.core.route_key(w.driver, tab, false, tx));
  }
  state.counters["nodes"] = static_cast<double>(w.kit.core.tree.nodes.size());
  state.counters["stops"] = static_cast<double>(w.kit.core.tab_order().size());
}

void BM_ModalScopeBuild(benchmark::State& state) {
  Window w;
  for (auto _ : state)
    benchmark::DoNotOptimize(veda::runtime::input::focus::ModalScope::build(w.kit.core.tree.nodes, w.kit.core));
  state.counters["modal"] = w.kit.core.keyboard.modal ? 1 : 0;
}

void BM_FocusAfterAnUnchangedCommit(benchmark::State& state) {
  Window w;
  veda::el::Tx tx;
  w.kit.core.route_key(w.driver, {dudo_veru::keys::Key{dudo_veru::keys::Key::Tab{}}, {}}, false, tx);
  std::vector<veda::runtime::Node> next = w.kit.core.tree.nodes;
  for (auto _ : state) benchmark::DoNotOptimize(w.kit.core.sync_requested_focus(w.driver, next));
  state.counters["focused"] = w.kit.core.keyboard.focus.focus.focused ? 1 : 0;
}

BENCHMARK(BM_TabThroughRouteKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModalScopeBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FocusAfterAnUnchangedCommit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
