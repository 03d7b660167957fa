#include <veda/el/el.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/commit.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/commit/state.hpp>
#include <veda/host/runtime.hpp>

#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/store.hpp>
#include <rivi_rodu/text_system.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using veda::el::El;
using veda::runtime::Node;
using veda::runtime::RuntimeCore;
namespace commit = veda::runtime::commit;
namespace budget = veda::runtime::commit::budget;
using Why = commit::why::CommitWhy;

El sized_box(float w, float h) {
  El e;
  e.style.set_width(flexgrid::Dim::length(w));
  e.style.set_height(flexgrid::Dim::length(h));
  return e;
}

// An app whose view is a column of fixed boxes and counts its calls; it may ask for a zoom.
struct Column {
  std::vector<std::string> keys{"a", "b", "c"};
  int views = 0;
  float asked_zoom = 0;  // 0: asks for none
  std::vector<float> widths;
};

El column_view(Column& app, veda::runtime::cx::CxCore& cx) {
  ++app.views;
  app.widths.push_back(cx.width);
  if (app.asked_zoom != 0) cx.content_zoom = app.asked_zoom;
  El root;
  veda_layout::style::modify_cold(root.style,
                                  [](flexgrid::Style& s) { s.flex_direction = flexgrid::FlexDirection::Column; });
  for (const std::string& k : app.keys) root.push_child(sized_box(50, 10).key(k));
  return root;
}

veda::runtime::Runtime<Column> column_runtime() {
  auto text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::fixed_metrics()));
  auto rt = veda::runtime::Runtime<Column>{RuntimeCore(true, std::move(text), 200, 100, 2), Column{}, {}, {}, {}};
  rt.hooks.view = &column_view;
  rt.core.host.title_bar.chrome = 2;  // no window frame around the view
  rt.core.host.width = 200;
  rt.core.host.height = 100;
  rt.core.host.scale = 2;
  return rt;
}

void commit_once(veda::runtime::Runtime<Column>& rt) {
  auto driver = rt.driver();
  const veda::el::Tx tx;
  rt.core.commit_tree(driver, tx);
}

TEST(CommitWhy, NamesTheSetBitsInBitOrder) {
  struct Case {
    std::uint16_t bits;
    std::vector<std::string_view> names;
  };
  const Case cases[] = {
      {0x2A1, {"poll", "relayout", "virtual", "instant"}},
      {0x000, {}},
      {0xFC00, {}},  // bits without a name are left out
      {0x11E, {"input", "layout", "read", "dirty", "route"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Why{c.bits}.names(), c.names);
  }
}

TEST(CommitZoom, ClampsTheAskedZoom) {
  struct Case {
    float asked;
    float zoom;
  };
  const Case cases[] = {{0.05f, 0.1f}, {20, 10}, {std::nanf(""), 1}, {std::numeric_limits<float>::infinity(), 1},
                        {1.5f, 1.5f}, {0.1f, 0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(commit::clamp_content_zoom(c.asked), c.zoom);
  }
}

TEST(CommitZoom, AChangedZoomMeasuresOnceMoreAndAsksForARebuild) {
  struct Case {
    const char* name;
    float initial;
    float asked;
    float zoom;
  };
  const Case cases[] = {
      {"too small", 1, 0.05f, 0.1f},
      {"too large", 1, 20, 10},
      {"not a number", 2, std::nanf(""), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rt = column_runtime();
    rt.core.host.content_zoom = c.initial;
    rt.app.asked_zoom = c.asked;
    std::vector<bool> rebuild_seen;  // by each view call
    const RuntimeCore* core = &rt.core;
    rt.hooks.view = [core, &rebuild_seen](Column& app, veda::runtime::cx::CxCore& cx) {
      rebuild_seen.push_back(core->commit.rebuild);
      return column_view(app, cx);
    };
    rt.core.commit.rebuild = false;
    commit_once(rt);
    EXPECT_EQ(rt.app.views, 2);
    EXPECT_EQ(rt.core.host.content_zoom, c.zoom);
    EXPECT_EQ(rebuild_seen, (std::vector<bool>{false, true}));  // apply clears it again
    EXPECT_FLOAT_EQ(rt.core.viewport[0], 200 / c.zoom);
    EXPECT_FLOAT_EQ(rt.core.scale, 2 * c.zoom);
    EXPECT_EQ(rt.core.tree.nodes.size(), 4u);
    // The next commit asks for the same zoom: no re-measure.
    commit_once(rt);
    EXPECT_EQ(rt.app.views, 3);
  }
}

TEST(CommitZoom, AnUnchangedZoomMeasuresOnce) {
  auto rt = column_runtime();
  commit_once(rt);
  EXPECT_EQ(rt.app.views, 1);
  EXPECT_EQ(rt.core.host.content_zoom, 1);
  EXPECT_EQ(rt.core.commit.commits, 1u);
}

TEST(CommitVirtualScroll, CommitsWithTheVirtualReasonAndLeavesWhyClear) {
  auto rt = column_runtime();
  budget::set_configured(1e-9);  // every commit is over budget: the line shows the reason
  budget::times() = {};
  auto driver = rt.driver();
  const veda::el::Tx tx;
  testing::internal::CaptureStderr();
  rt.core.commit_virtual_scroll(driver, tx);
  const std::string err = testing::internal::GetCapturedStderr();
  budget::set_configured(std::nullopt);
  EXPECT_EQ(rt.core.commit.why.bits, 0);
  EXPECT_TRUE(rt.core.commit.why_seen.has(Why::VIRTUAL));
  EXPECT_EQ(rt.core.commit.commits, 1u);
  EXPECT_NE(err.find("; committed for virtual"), std::string::npos) << err;
}

TEST(CommitBudget, ParsesTheVariable) {
  struct Case {
    const char* text;
    std::optional<double> ms;
  };
  const Case cases[] = {{"16", 16}, {"2.5", 2.5}, {" 8\t", 8}, {"0", std::nullopt}, {"-3", std::nullopt},
                        {"", std::nullopt}, {"fast", std::nullopt}, {"8ms", std::nullopt}, {"nan", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(budget::parse(c.text), c.ms);
  }
}

TEST(CommitBudget, WritesAtMostOneLineASecondAndCountsTheRest) {
  budget::Times t;
  t.phases[budget::VIEW] = 3;
  const Why why{Why::POLL | Why::RELAYOUT};
  struct Step {
    double now;
    double elapsed;
    bool line;
    std::uint64_t suppressed_after;
  };
  const Step steps[] = {
      {10.0, 20, true, 0},   // the first over-budget commit writes
      {10.4, 20, false, 1},  // within the second: counted
      {10.6, 5, false, 1},   // within budget: neither written nor counted
      {10.9, 30, false, 2},
      {11.1, 20, true, 0},   // a second later: writes and hands over the count
      {11.5, 20, false, 1},
  };
  std::vector<std::string> lines;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    const auto line = budget::over_budget(t, s.now, s.elapsed, 16, why);
    EXPECT_EQ(line.has_value(), s.line);
    EXPECT_EQ(t.suppressed, s.suppressed_after);
    if (line) lines.push_back(*line);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find("more over budget"), std::string::npos);
  for (const char* part :
       {"view 3.0", "layout", "apply", "text", "; most in the view (", "; committed for poll, relayout"})
    EXPECT_NE(lines[0].find(part), std::string::npos) << part;
  const std::string tail = "(2 more over budget since the last line)";
  ASSERT_GE(lines[1].size(), tail.size());
  EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail);
}

TEST(CommitBudget, TwoOverBudgetCommitsWithinASecondWriteOneLine) {
  auto rt = column_runtime();
  budget::set_configured(1e-9);
  budget::times() = {};
  testing::internal::CaptureStderr();
  commit_once(rt);
  rt.core.commit.rebuild = true;
  commit_once(rt);
  const std::string err = testing::internal::GetCapturedStderr();
  budget::set_configured(std::nullopt);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.rfind("veda: commit took", 0), 0u) << err;
  EXPECT_EQ(budget::times().suppressed, 1u);
  EXPECT_EQ(budget::times().depth, 0u);
}

TEST(CommitBudget, WithoutABudgetNothingIsWritten) {
  auto rt = column_runtime();
  budget::set_configured(std::nullopt);
  testing::internal::CaptureStderr();
  commit_once(rt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A committed column whose nodes rest in the scene: root, "a", "a/x", "a/y", "b".
struct CleanSpans : testing::Test {
  static El view(Column&, veda::runtime::cx::CxCore&) {
    El root;
    El a = sized_box(50, 30).key("a");
    a.push_child(sized_box(10, 10).key("x"));
    a.push_child(sized_box(10, 10).key("y"));
    root.push_child(std::move(a));
    root.push_child(sized_box(50, 10).key("b"));
    return root;
  }
  void SetUp() override {
    rt.hooks.view = &CleanSpans::view;
    commit_once(rt);
    ASSERT_EQ(rt.core.tree.nodes.size(), 5u);
    fresh = rt.core.tree.nodes;
  }
  std::vector<commit::CleanSpan> run(const std::vector<commit::memo_reuse::ReuseSpan>& spans, bool hint = true) {
    std::vector<commit::CleanSpan> out{{9, 9, 9}};  // cleared first
    rt.core.commit.clean_apply_spans(rt.core.tree, rt.core.scene, rt.core.motion, fresh, spans, hint, rt.core, out);
    return out;
  }
  veda::runtime::Runtime<Column> rt = column_runtime();
  std::vector<Node> fresh;  // the new tree: the committed one unchanged unless a case edits it
};

TEST_F(CleanSpans, TurnsReuseSpansIntoSkippableRuns) {
  using Span = commit::memo_reuse::ReuseSpan;
  using Out = std::vector<commit::CleanSpan>;
  struct Case {
    const char* name;
    std::vector<Span> spans;
    void (*edit)(CleanSpans&);
    bool hint;
    Out out;
  };
  const auto none = [](CleanSpans&) {};
  const Case cases[] = {
      {"a clean subtree", {{1, 1, 3, true, true}}, none, true, {{1, 1, 3}}},
      {"adjacent runs merge", {{1, 1, 3, true, true}, {4, 4, 1, true, false}}, none, true, {{1, 1, 4}}},
      {"runs that do not continue stay apart", {{2, 2, 1, true, true}, {4, 4, 1, true, true}}, none, true,
       {{2, 2, 1}, {4, 4, 1}}},
      {"no hint", {{1, 1, 3, true, true}}, none, false, {}},
      {"paths not kept", {{1, 1, 3, false, true}}, none, true, {}},
      {"empty span", {{1, 1, 0, true, true}}, none, true, {}},
      {"past the new tree", {{3, 3, 3, true, true}}, none, true, {}},
      {"a moved child", {{1, 1, 3, true, true}}, [](CleanSpans& f) { f.fresh[3].local[1] += 1; }, true, {}},
      {"a moved root: the rest still skips", {{1, 1, 3, true, true}},
       [](CleanSpans& f) { f.fresh[1].local[0] += 4; }, true, {{2, 2, 2}}},
      {"a root apply must visit", {{1, 1, 3, true, true}},
       [](CleanSpans& f) { f.rt.core.tree.scratch_ids.insert(f.fresh[1].id); }, true, {{2, 2, 2}}},
      {"a root that hosts a virtual list", {{1, 1, 3, true, true}},
       [](CleanSpans& f) { f.rt.core.commit.virtual_lists[f.fresh[1].path]; }, true, {{2, 2, 2}}},
      {"a single node root fails whole", {{4, 4, 1, true, true}}, [](CleanSpans& f) { f.fresh[4].local[2] = 7; },
       true, {}},
      {"a root marked for motion", {{1, 1, 3, true, true}},
       [](CleanSpans& f) { f.rt.core.tree.nodes[1].motion_mark = 1; }, true, {{2, 2, 2}}},
      {"a root that names a shared element", {{1, 1, 3, true, true}},
       [](CleanSpans& f) { f.fresh[1].cold.deref_mut().rare.matched = zevo_zovi::Rc<std::string>::make("card"); },
       true, {{2, 2, 2}}},
  };
  const auto committed = rt.core.tree.nodes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh = committed;
    rt.core.tree.nodes = committed;
    rt.core.tree.scratch_ids.clear();
    rt.core.commit.virtual_lists.clear();
    c.edit(*this);
    EXPECT_EQ(run(c.spans, c.hint), c.out);
  }
}

TEST_F(CleanSpans, AFlyingRootLeavesNothingToSkip) {
  rt.core.motion.launches.list.push_back(veda::runtime::motion::flights::Armed{fresh[1].id, 0});
  // The root fails, and while an element flies the rest of the span is not walked either.
  EXPECT_EQ(run({{1, 1, 3, true, true}}), std::vector<commit::CleanSpan>{});
  EXPECT_EQ(run({{2, 2, 2, true, true}}), (std::vector<commit::CleanSpan>{{2, 2, 2}}));
}

TEST_F(CleanSpans, ANodeThatStillAnimatesIsNotClean) {
  const auto id = fresh[2].id;
  const float target[] = {0.5f};
  rt.core.scene.animate(id, dovu_diradi::scene::prop::OPACITY, target, dovu_diradi::scene::phase::timing_of({0.3f, 0}, 0));
  EXPECT_FALSE(commit::CommitState::node_clean_for_apply({}, rt.core.scene, rt.core.motion, fresh[2],
                                                         rt.core.tree.nodes[2], true));
  // Without the check-animation flag the running animation is not looked at.
  EXPECT_TRUE(commit::CommitState::node_clean_for_apply({}, rt.core.scene, rt.core.motion, fresh[2],
                                                        rt.core.tree.nodes[2], false));
  EXPECT_EQ(run({{1, 1, 3, true, true}}), (std::vector<commit::CleanSpan>{}));
}

TEST(SnapOrAnimate, SnapsAnimatesAndLeavesARunningAnimationToTheSameTarget) {
  auto rt = column_runtime();
  commit_once(rt);
  RuntimeCore& core = rt.core;
  const auto id = core.tree.nodes[1].id;
  constexpr auto OPACITY = dovu_diradi::scene::prop::OPACITY;
  const auto value = [&] { return core.scene.store().get<float>(id, OPACITY); };

  core.snap_or_animate(id, OPACITY, 0, false, std::nullopt, 0.8f, 0.2f, 0.3f, 0);
  ASSERT_TRUE(value());
  EXPECT_FLOAT_EQ(*value(), 0.2f);  // started from `from`
  EXPECT_TRUE(core.scene.store().is_animating(id, OPACITY));
  core.scene.set_time(0.1);
  (void)core.scene.frame();
  const float midway = *value();
  EXPECT_GT(midway, 0.2f);
  EXPECT_LT(midway, 0.8f);

  // The same target again: the running animation is untouched, whatever `from` says.
  core.snap_or_animate(id, OPACITY, 0, false, std::nullopt, 0.8f, 0.0f, 5.0f, 0);
  EXPECT_FLOAT_EQ(*value(), midway);
  core.scene.set_time(0.2);
  (void)core.scene.frame();
  const float later = *value();
  EXPECT_GT(later, midway);

  // A new target continues from where the value is, not from `from`.
  core.snap_or_animate(id, OPACITY, 0, false, std::nullopt, 0.1f, 1.0f, 0.3f, 0);
  EXPECT_FLOAT_EQ(*value(), later);

  core.snap_or_animate(id, OPACITY, 0, true, std::nullopt, 0.4f, 0, 0.3f, 0);
  EXPECT_FLOAT_EQ(*value(), 0.4f);
}

TEST(DiscardMeasured, PutsMovedNodesBackAndRecyclesTheBuffers) {
  commit::CommitState state;
  std::vector<Node> committed(3);
  for (std::size_t i = 0; i < committed.size(); ++i) {
    committed[i].id = i + 1;
    committed[i].path = "/n" + std::to_string(i);
  }
  commit::Measured measured;
  measured.nodes.reserve(16);
  const Node* buffer = measured.nodes.data();
  // Memo reuse moved node 1 into the new list and left a placeholder behind.
  measured.nodes.push_back(committed[1]);
  committed[1] = Node::moved_stub(committed[1]);
  measured.spans.push_back({0, 1, 1, true, true});
  measured.spans.reserve(8);
  measured.pending.emplace();
  measured.pending->resize(2);
  measured.pending->reserve(8);
  measured.layout = veda_layout::LayoutStore::with_capacity(7);

  std::vector<Node> spare;
  state.discard_measured(committed, spare, std::move(measured));
  EXPECT_EQ(committed[1].moved, 0);
  EXPECT_EQ(committed[1].id, 2u);
  EXPECT_EQ(committed[1].path, "/n1");
  EXPECT_TRUE(spare.empty());
  EXPECT_EQ(spare.data(), buffer);  // the measured buffer is the next spare
  EXPECT_TRUE(state.memo.pending.empty());
  EXPECT_GE(state.memo.pending.capacity(), 8u);
  EXPECT_TRUE(state.memo.spans.empty());
  EXPECT_GE(state.memo.spans.capacity(), 8u);
}

TEST(VirtualFocusRows, FollowTheFocusedElement) {
  auto rt = column_runtime();
  RuntimeCore& core = rt.core;
  // "/list" holds the rows "r1" and "r2"; "/list/r1" has a child.
  const std::string list = "/list";
  const std::string r1 = commit::path::node_path(list, "r1", 0);
  const std::string r1_child = commit::path::node_path(r1, std::nullopt, 0);
  const std::string r2 = commit::path::node_path(list, "r2", 1);
  const std::string r3 = commit::path::node_path(list, "r3", 2);
  core.tree.nodes.resize(3);
  core.tree.nodes[0].path = list;
  core.tree.nodes[1].path = r1;
  core.tree.nodes[1].parent = 0;
  core.tree.nodes[1].key = "r1";
  core.tree.nodes[2].path = r1_child;
  core.tree.nodes[2].parent = 1;
  for (Node& n : core.tree.nodes) n.id = core.tree.resolve_id(n.path);
  core.tree.assign_ids_and_index();
  core.commit.virtual_lists[list].keys = {"r1", "r2"};

  struct Case {
    const char* name;
    std::optional<std::string> focused;
    std::optional<std::string> row;
  };
  const Case cases[] = {
      {"inside a mounted row", r1_child, "r1"},
      {"a row that is not mounted", r2 + "/#0", "r2"},
      {"a key the list does not hold", r3, std::nullopt},
      {"outside the list", std::string("/other"), std::nullopt},
      {"the list itself", list, std::nullopt},
      {"nothing focused", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.commit.virtual_lists[list].focused_row = "stale";
    core.keyboard.focus.focus = {c.focused.has_value(), false, std::nullopt, c.focused};
    core.sync_virtual_focus_rows();
    EXPECT_EQ(core.commit.virtual_lists[list].focused_row, c.row);
  }
}

// A state type whose prepared views are functions of the state.
struct Prep {
  using Prepared = std::function<El(Prep&, veda::runtime::cx::CxCore&)>;
  std::vector<std::array<float, 2>> sizes;
};

TEST(TextIdleTurn, LaysOutAPreparedViewOffTheTree) {
  auto rt = column_runtime();
  commit_once(rt);
  const auto nodes_before = rt.core.tree.nodes.size();
  const auto generation = rt.core.commit.store_generation;
  rt.core.commit.kept = true;
  Prep prep;
  const Prep::Prepared view = [](Prep& p, veda::runtime::cx::CxCore& cx) {
    p.sizes.push_back({cx.width, cx.height});
    return veda::el::text("prepared words").key("t");
  };
  veda::el::Tx tx;

  EXPECT_FALSE(veda::runtime::commit::text_idle_turn(rt.core, prep, tx));  // nothing prepared
  veda::el::tx::prepare(std::any(std::string("another app's")), std::nullopt);
  EXPECT_FALSE(veda::runtime::commit::text_idle_turn(rt.core, prep, tx));  // left for its app
  EXPECT_TRUE(prep.sizes.empty());
  struct Other {
    using Prepared = std::string;
  };
  EXPECT_TRUE(veda::el::Tx::take_prepared<Other>().has_value());

  veda::el::tx::prepare(std::any(view), std::array<float, 2>{300, 50});
  EXPECT_FALSE(veda::runtime::commit::text_idle_turn(rt.core, prep, tx));
  veda::el::tx::prepare(std::any(view), std::nullopt);
  EXPECT_FALSE(veda::runtime::commit::text_idle_turn(rt.core, prep, tx));
  EXPECT_EQ(prep.sizes, (std::vector<std::array<float, 2>>{{300, 50}, {200, 100}}));
  // The runtime's own tree and requests are as they were.
  EXPECT_EQ(rt.core.tree.nodes.size(), nodes_before);
  EXPECT_EQ(rt.core.commit.store_generation, generation);
  EXPECT_TRUE(rt.core.commit.kept);

  // A view that prepares the next one while it is laid out: another turn is wanted.
  const Prep::Prepared chained = [view](Prep& p, veda::runtime::cx::CxCore& cx) {
    veda::el::tx::prepare(std::any(view), std::nullopt);
    return view(p, cx);
  };
  veda::el::tx::prepare(std::any(chained), std::nullopt);
  EXPECT_TRUE(veda::runtime::commit::text_idle_turn(rt.core, prep, tx));
  EXPECT_FALSE(veda::runtime::commit::text_idle_turn(rt.core, prep, tx));
  EXPECT_EQ(prep.sizes.size(), 4u);
}

}  // namespace
