// The commit: measure, the content-zoom re-measure, apply, and the per-commit tables that
// refer to element paths; the budget report; off-frame text preparation; the scene setter.
#include <veda/runtime/commit/commit.hpp>
#include <veda/runtime/commit/prune.hpp>

#include <veda/el/input.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/runtime/memo/snapshot.hpp>
#include <veda/runtime/commit/measurement.hpp>
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/runtime/commit/path.hpp>
#include <veda/runtime/commit/state.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/tracker.hpp>
#include <veda/runtime/perf_warn.hpp>

#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/spring.hpp>
#include <dovu_diradi/store.hpp>
#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>

#include <fmt/format.h>
#include <base/same_bits.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace veda::runtime::commit {

float clamp_content_zoom(float zoom) {
  if (!std::isfinite(zoom)) return 1.0f;
  return std::clamp(zoom, 0.1f, 10.0f);
}

namespace budget {
namespace {

struct Configured {
  std::once_flag once;
  std::optional<double> ms;
  bool overridden = false;
};

Configured& configured_slot() {
  static Configured c;
  return c;
}

thread_local Times TIMES;

}  // namespace

std::optional<double> parse(std::string_view text) { return tooling::perf_warn::budget::parse(text); }

std::optional<double> configured() {
  Configured& c = configured_slot();
  std::call_once(c.once, [&] {
    if (c.overridden) return;
    if (const char* v = std::getenv("VEDA_COMMIT_BUDGET_MS")) c.ms = parse(v);
  });
  return c.ms;
}

void set_configured(std::optional<double> ms) {
  Configured& c = configured_slot();
  c.overridden = true;
  std::call_once(c.once, [] {});
  c.ms = ms;
}

Times& times() { return TIMES; }

void add(std::size_t phase, double ms) {
  if (phase < PHASES) TIMES.phases[phase] += ms;
}

std::string report(const Phases& phases, why::CommitWhy why, std::uint64_t suppressed, double elapsed_ms,
                   double budget_ms) {
  namespace pw = tooling::perf_warn::budget;
  pw::Phases p{};
  p[pw::VIEW] = phases[VIEW];
  p[pw::LAYOUT] = phases[LAYOUT];
  p[pw::TEXT] = phases[TEXT];
  p[pw::APPLY] = phases[APPLY];
  return pw::report(p, why.bits, suppressed, elapsed_ms, budget_ms);
}

std::optional<std::string> over_budget(Times& t, double now, double elapsed_ms, double budget_ms,
                                       why::CommitWhy why) {
  if (!(elapsed_ms > budget_ms)) return std::nullopt;
  if (t.last_report && now - *t.last_report < 1.0) {
    ++t.suppressed;
    return std::nullopt;
  }
  std::string line = report(t.phases, why, t.suppressed, elapsed_ms, budget_ms);
  t.last_report = now;
  t.suppressed = 0;
  return line;
}

}  // namespace budget

// --- CommitState ---

CommitState::CommitState() = default;
CommitState::CommitState(CommitState&&) noexcept = default;
CommitState& CommitState::operator=(CommitState&&) noexcept = default;
CommitState::~CommitState() = default;

namespace {

// The reveal a text declares, when it reveals at all.
std::optional<float> reveal_duration(const el::text_spec::TextSpec& t) {
  return t.reveal >= 0 ? std::optional(t.reveal) : std::nullopt;
}

}  // namespace

void CommitState::discard_measured(std::vector<types::Node>& committed, std::vector<types::Node>& spare,
                                   Measured measured) {
  // 1. Nodes memo reuse moved out of the committed tree go back, and path strings with them.
  memo_reuse::restore_moved_nodes(committed, measured.nodes, measured.spans, measured.matches);
  // 2. What is left of the measured list is dropped; its buffer is the next spare.
  measured.nodes.clear();
  spare = std::move(measured.nodes);
  // 3. The memo buffers return to the cache empty, the pending runs' curves released.
  if (measured.pending) {
    measured.pending->clear();
    memo.pending = std::move(*measured.pending);
  }
  measured.spans.clear();
  memo.spans = std::move(measured.spans);
  measured.matches.clear();
  memo.matches = std::move(measured.matches);
  // 4. The measured store replaces the kept one.
  layout = std::move(measured.layout);
  // 5. Reads, selection ranges and the text-mark reference go with `measured`.
}

namespace {

// The id of the node a launch flies, or 0.
types::NodeId flying_node(const motion::flights::Launch& launch) {
  return std::visit([](const auto& l) -> types::NodeId {
    if constexpr (requires { l.node; })
      return l.node;
    else
      return 0;
  }, launch);
}

// Whether a reused node needs no per-node work, with what is the same for every node of one
// commit asked once. The tests are independent: the plain fields go first, the scene last.
class CleanTest {
 public:
  // `rare`, `reveals`: whether some node may loop or be a shared element, or reveal its text;
  // without, those are not asked node by node.
  CleanTest(const std::unordered_set<types::NodeId>& scratch_ids, const dovu_diradi::scene::Scene& scene,
            const motion::tracks::MotionState& motion, bool check_animation, bool rare = true, bool reveals = true)
      : scratch_ids_(scratch_ids.empty() ? nullptr : &scratch_ids),
        scene_(scene),
        motion_(motion),
        check_animation_(check_animation),
        rare_(rare),
        reveals_(reveals) {
    for (const auto& launch : motion.launches.list) flying_.push_back(flying_node(launch));
  }

  // Nothing but the nodes' own ids, boxes and marks and their presence is asked (no launch,
  // no scratch id, no loop, match or reveal, nothing animating): what a steady commit asks.
  bool plain() const { return flying_.empty() && scratch_ids_ == nullptr && !rare_ && !reveals_ && !check_animation_; }

  // The same answer as the call operator while plain() holds, for `count` pairs in a row.
  bool plain_run(const types::Node* new_nodes, const types::Node* old_nodes, std::size_t count,
                 std::uint32_t& slot_hint) const {
    for (std::size_t i = 0; i < count; ++i) {
      const types::Node& n = new_nodes[i];
      const types::Node& o = old_nodes[i];
      if (n.id != o.id || !base::same_floats4(n.local, o.local) || o.motion_mark != 0 ||
          !scene_.present_near(n.id, slot_hint))
        return false;
    }
    return true;
  }

  bool operator()(const types::Node& new_node, const types::Node& old_node, std::uint32_t* slot_hint) const {
    const types::NodeId id = new_node.id;
    if (id != old_node.id || !base::same_floats4(new_node.local, old_node.local) || old_node.motion_mark != 0) return false;
    // A shared element or a loop has work in apply every commit.
    if (rare_ && new_node.cold.present()) {
      const auto& rare = new_node.cold->rare;
      if (rare.looping || (rare.matched && !rare.matched->empty())) return false;
    }
    if (!flying_.empty() && std::find(flying_.begin(), flying_.end(), id) != flying_.end()) return false;
    if (scratch_ids_ != nullptr && scratch_ids_->contains(id)) return false;
    if (reveals_ && new_node.text && reveal_duration(*new_node.text) && !revealed(new_node)) return false;
    if (check_animation_ && scene_.store().is_node_animating(id)) return false;
    return present(id, slot_hint);
  }

 private:
  bool present(types::NodeId id, std::uint32_t* slot_hint) const {
    if (slot_hint != nullptr) return scene_.present_near(id, *slot_hint);
    const auto phase = scene_.phase(id);
    return phase && phase->kind == dovu_diradi::scene::Phase::Kind::Present;
  }

  // A streamed text that has revealed all of itself.
  bool revealed(const types::Node& n) const {
    const auto it = motion_.reveals.find(n.id);
    if (it == motion_.reveals.end()) return false;
    const auto* idle = std::get_if<motion::reveal_phase::Idle>(&it->second);
    return idle != nullptr && idle->processed == n.text->text.size();
  }

  const std::unordered_set<types::NodeId>* scratch_ids_;
  const dovu_diradi::scene::Scene& scene_;
  const motion::tracks::MotionState& motion_;
  bool check_animation_;
  bool rare_, reveals_;
  std::vector<types::NodeId> flying_;
};

}  // namespace

bool CommitState::node_clean_for_apply(const std::unordered_set<types::NodeId>& scratch_ids,
                                       const dovu_diradi::scene::Scene& scene,
                                       const motion::tracks::MotionState& motion, const types::Node& new_node,
                                       const types::Node& old_node, bool check_animation,
                                       std::uint32_t* slot_hint) {
  return CleanTest(scratch_ids, scene, motion, check_animation)(new_node, old_node, slot_hint);
}

void CommitState::clean_apply_spans(const types::TreeState& tree, const dovu_diradi::scene::Scene& scene,
                                    const motion::tracks::MotionState& motion,
                                    const std::vector<types::Node>& new_nodes,
                                    const std::vector<memo_reuse::ReuseSpan>& spans, bool resting_reuse,
                                    const RuntimeCore& runtime, std::vector<CleanSpan>& out) const {
  out.clear();
  if (spans.empty() || !resting_reuse) return;
  const std::vector<types::Node>& old_nodes = tree.nodes;
  const bool check_animation = scene.store().active_count() != 0;
  const bool flights = !motion.launches.list.empty();
  const auto list_of = [&](const types::Node& n, const std::vector<types::Node>& nodes) -> const el::virtual_list::VirtualList* {
    if (virtual_lists.empty() || !n.parent) return nullptr;
    const auto it = virtual_lists.find(nodes[*n.parent].path);
    return it == virtual_lists.end() ? nullptr : &it->second;
  };
  std::uint32_t slot_hint = 0;
  // The tally apply moved to these nodes tells whether any may loop, match or reveal.
  const auto& facts = runtime.tree_facts;
  const bool tallied = facts.tally_followed && facts.tally_commits == commits && facts.tally_size == new_nodes.size();
  const bool rare =
      !tallied || prune::tallied(facts, prune::share::LOOPS) || prune::tallied(facts, prune::share::MATCHED);
  const bool reveals = !tallied || prune::tallied(facts, prune::share::REVEALS);
  const CleanTest test(tree.scratch_ids, scene, motion, check_animation, rare, reveals);
  const bool plain = test.plain();
  const auto clean = [&](std::size_t ni, std::size_t oi) { return test(new_nodes[ni], old_nodes[oi], &slot_hint); };
  for (const memo_reuse::ReuseSpan& span : spans) {
    const std::uint64_t n = span.length;
    if (!span.paths_kept || n == 0) continue;
    if (span.new_start + n > new_nodes.size() || span.old_start + n > old_nodes.size()) continue;
    const std::size_t ns = span.new_start;
    const std::size_t os = span.old_start;
    const types::Node& root = new_nodes[ns];
    const types::Node& old_root = old_nodes[os];
    // 1. The root is in the scene and not leaving.
    const auto phase = scene.phase(root.id);
    if (!phase || phase->kind == dovu_diradi::scene::Phase::Kind::Leaving) continue;
    // 2. Its rectangle, without the spacer of the list it sits in.
    const el::virtual_list::VirtualList* list = list_of(root, new_nodes);
    const float before = list != nullptr ? list->before : 0.0f;
    const dovu_diradi::value::Rect rect{root.local[0], root.local[1] - before, root.local[2], root.local[3]};
    // 3. The root test.
    bool root_ok = true;
    if (root.row_kind == 1 && root.parent && *root.parent + 1 < new_nodes.size()) {
      const types::Node& first = new_nodes[*root.parent + 1];
      const auto current = scene.get_rect(first.id, dovu_diradi::scene::prop::FRAME);
      const dovu_diradi::value::Rect own{first.local[0], first.local[1] - before, first.local[2], first.local[3]};
      root_ok = current && *current == own;
    }
    root_ok = root_ok && clean(ns, os);
    if (root_ok) {
      const bool both = root.parent && old_root.parent;
      root_ok = both ? new_nodes[*root.parent].id == old_nodes[*old_root.parent].id
                     : !root.parent && !old_root.parent;
    }
    root_ok = root_ok && !virtual_lists.contains(root.path) && scene.is_resting_at(root.id, rect);
    if (root_ok && list != nullptr) root_ok = !(list->keys_changed && !list->survivors);
    // 4. What the walk covers.
    std::size_t from_new = ns, from_old = os, count = n;
    if (!root_ok) {
      if (flights || n < 2) continue;
      ++from_new;
      ++from_old;
      --count;
    }
    // 5. Every pair must be clean.
    bool all = true;
    if (plain) all = test.plain_run(new_nodes.data() + from_new, old_nodes.data() + from_old, count, slot_hint);
    else
      for (std::size_t i = 0; i < count && all; ++i) all = clean(from_new + i, from_old + i);
    if (!all) continue;
    if (!out.empty()) {
      auto& [ln, lo, ll] = out.back();
      if (ln + ll == from_new && lo + ll == from_old) {
        ll += count;
        continue;
      }
    }
    out.emplace_back(from_new, from_old, count);
  }
}

}  // namespace veda::runtime::commit

namespace veda::runtime {
namespace {

thread_local std::uint64_t COMMITS_ON_THREAD = 0;

double steady_now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

// A view driver seen as an app driver: the view and the state, no hooks.
class ViewOnly final : public driver::AppDriver {
 public:
  explicit ViewOnly(driver::ViewDriver& view) : view_(view) {}
  States states_ref() override { return view_.states_ref(); }
  el::El view(cx::CxCore& cx, float width, float height) override { return view_.view(cx, width, height); }
  States states() override { return view_.states_ref(); }
  bool has_poll() const override { return false; }
  bool poll(el::Tx&, double) override { return false; }
  bool has_on_key() const override { return false; }
  bool on_key(const driver::KeyEvent&, const driver::Mods&) override { return false; }
  bool has_on_focus() const override { return false; }
  void on_focus(bool) override {}
  bool has_on_mods() const override { return false; }
  bool on_mods(const driver::Mods&) override { return false; }
  bool has_on_visibility() const override { return false; }
  void on_visibility(bool) override {}
  bool has_on_ime() const override { return false; }
  bool on_ime(const dudo_veru::ime::Ime&, el::Tx&) override { return false; }
  driver::PlaygroundDriver* playground() override { return nullptr; }
  driver::PlaygroundDriver* playground_mut() override { return nullptr; }
  bool playground_apply(double) override { return false; }
  bool playground_typing() override { return false; }
  std::uint64_t playground_played() const override { return 0; }

 private:
  driver::ViewDriver& view_;
};

}  // namespace

void RuntimeCore::commit_tree(driver::AppDriver& driver, const el::Tx& tx) {
  // 1. Timing; an active interaction counts the commit's time too.
  const bool timed_interaction = tooling::interaction::ACTIVE && commit.tracker && tooling::interaction::gate::on();
  const auto interaction_started =
      timed_interaction ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const std::optional<double> budget_ms = commit::budget::configured();
  std::optional<double> started_steady;
  bool outermost = false;
  if (budget_ms) {
    started_steady = steady_now();
    commit::budget::Times& t = commit::budget::times();
    outermost = t.depth == 0;
    if (outermost) t.phases.fill(0);
    ++t.depth;
  }
  // 2. The playground's pending work, when one is attached.
  if (driver.playground_mut() != nullptr) sync_region(driver);
  if (driver::PlaygroundDriver* pg = driver.playground_mut(); pg != nullptr && pg->has_pending()) {
    const bool swaps = pg->pending_swaps_stage();
    if (swaps && keyboard.focus.focus.focused) {
      // A replay keeps the focus of the playground's own side panel.
      bool side = false;
      if (pg->pending_replays_only() && keyboard.focus.focus.path)
        if (auto i = tree.index_of_path(*keyboard.focus.focus.path))
          for (std::optional<std::size_t> at = *i; at && !side; at = tree.nodes[*at].parent)
            side = tree.nodes[*at].key == "playground-side";
      if (!side) keyboard.focus.focus.focused = false;
    }
    if (driver.playground_apply(clock)) {
      commit.memo.drop_all();
      if (swaps) {
        for (const Node& n : tree.nodes) scene.unmount(n.id);
        if (pg->is_open())
          time_scale = pg->app_time_scale();
        else
          pg->set_app_time_scale(time_scale);
      }
      if (pg->polls()) frame.add_wake(clock);
    }
  }
  // 3.-4. The snapshot scope and the commit's numbers.
  {
    const memo::snapshot::Guard snapshot = memo::snapshot::enter();
    ++COMMITS_ON_THREAD;
    commit.started_at = clock;
    commit.commit_no = commit.memo.generation + 1;
    commit.changed.started_generation = tree.generation;
    // 5. Scroll modes take no pre-commit step. 6. The rows on screen stay mounted.
    tree.note_drawn_rows(paint.drawn, commit.virtual_lists);
    // 7. Measure.
    // The full build lends the text system to the view itself; the solve needs it in hand.
    const auto measure = [&] { return measure_commit(driver, tx); };
    commit::Measured measured = measure();
    // 8. Content zoom: at most one re-measure.
    if (measured.content_zoom) {
      const float zoom = commit::clamp_content_zoom(*measured.content_zoom);
      if (zoom != host.content_zoom) {
        host.content_zoom = zoom;
        change_viewport(host.width / zoom, host.height / zoom, host.scale * zoom);
        commit.rebuild = true;
        commit.discard_measured(tree.nodes, tree.spare, std::move(measured));
        measured = measure();
      }
    }
    // 9. The path focused at this commit.
    commit.focused_at_commit =
        keyboard.focus.focus.focused ? keyboard.focus.focus.path : std::optional<std::string>();
    // 10. Layout reads settle: the re-measures are full builds.
    const auto full = [&] { return measure_pass(driver, tx, true); };
    measured = settle_layout_reads(std::move(measured), full);
    // 11. Focus in the measured tree; a text-input model that changed is measured again.
    if (sync_requested_focus(driver, measured.nodes)) {
      commit.discard_measured(tree.nodes, tree.spare, std::move(measured));
      measured = settle_layout_reads(full(), full);
    }
    // 12. Caret moves are not synced into the commit yet.
    // 13. Apply; the modal layers follow the new modal scope.
    apply(driver, std::move(measured), tx);
    drive_modal_layers(driver, commit.focused_at_commit);
    // 14. Apply raised the scene's keep-running flag for an instant commit; it ends here.
    scene.set_retarget_guard(false);
    // 15.
    commit.memo.keep_since(commit.commit_no);
    // 16. Virtual-list focus rows.
    sync_virtual_focus_rows();
    // 17. The text selection follows its elements into the new tree, or goes.
    rebind_selection();
  }
  // 18. The budget report.
  if (budget_ms) {
    commit::budget::Times& t = commit::budget::times();
    if (t.depth > 0) --t.depth;
    if (outermost) {
      const double now = steady_now();
      const double elapsed = (now - *started_steady) * 1000.0;
      if (auto line = commit::budget::over_budget(t, now, elapsed, *budget_ms, commit.why))
        std::fprintf(stderr, "%s\n", line->c_str());
    }
  }
  // 19. Telemetry: the commit's reasons, and its time in an active interaction.
  if (commit.tracker && tooling::interaction::gate::on()) {
    commit.tracker->committed(commit.why.bits);
    if (timed_interaction)
      tooling::interaction::add(
          1, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - interaction_started).count());
  }
}

void RuntimeCore::sync_virtual_focus_rows() {
  if (commit.virtual_lists.empty()) return;
  const auto& f = keyboard.focus.focus;
  const std::optional<std::string> focused = f.focused ? f.path : std::nullopt;
  for (auto& [list_path, list] : commit.virtual_lists) {
    std::optional<std::string> found;
    const std::string prefix = list_path + "/";
    if (focused && focused->starts_with(prefix)) {
      std::optional<std::string> key;
      if (auto i = tree.index_of_path(*focused)) {
        std::optional<std::size_t> at = *i;
        while (at) {
          const Node& n = tree.nodes[*at];
          if (n.parent && tree.nodes[*n.parent].path == list_path) {
            key = n.key;
            break;
          }
          at = n.parent;
        }
      } else {
        std::string_view rest = std::string_view(*focused).substr(prefix.size());
        rest = rest.substr(0, rest.find('/'));
        if (auto decoded = commit::decode_key_segment(rest)) key = std::string(decoded->view());
      }
      if (key && std::find(list.keys.begin(), list.keys.end(), *key) != list.keys.end()) found = std::move(key);
    }
    if (list.focused_row != found) list.focused_row = std::move(found);
  }
}

void RuntimeCore::commit_virtual_scroll(driver::AppDriver& driver, const el::Tx& tx) {
  commit.kept = !commit.rebuild && !commit.relayout && commit.commits != 0;
  commit.why_seen |= commit::why::CommitWhy::VIRTUAL;
  // The commit feeds the interaction tracker its "virtual" reason.
  commit.why = commit::why::CommitWhy{commit::why::CommitWhy::VIRTUAL};
  commit_tree(driver, tx);
  commit.why = {};
}

void RuntimeCore::prepare_text_with(driver::ViewDriver& view, float width, float height) {
  const std::unordered_set<std::uint64_t> before = text->layout_keys();
  // Fresh stores: nothing of this runtime's tree, memo or lists is read or changed.
  types::TreeState fresh_tree;
  commit::CommitState fresh;
  ViewOnly driver(view);
  const bool kept = commit.kept;
  commit::Measurement m = measurement(driver, true);
  commit.kept = kept;  // taken by the measurement; this build is not the commit's
  m.viewport = {width, height};
  m.old_nodes = &fresh_tree.nodes;
  m.node_index = &fresh_tree.index;
  m.tree = &fresh_tree;
  m.state = &fresh;
  m.kept = false;
  m.outputs = {};
  const el::Tx tx;
  {
    // The build lends the text system to the view itself; the solve needs it back in hand.
    commit::Measured dropped = commit::Measurement::finish_from(std::move(m), *text, tx, 0);
    (void)dropped;
  }
  text->keep_prepared(before, 0x100000);
}

void RuntimeCore::snap_or_animate(NodeId id, dovu_diradi::scene::PropId prop, std::uint8_t lane, bool snap,
                                  const std::optional<dovu_diradi::curve::Anim>& anim, float target, float from,
                                  float duration, float bounce) {
  if (snap) {
    scene.set(id, prop, lane, target);
    return;
  }
  const auto& store = scene.store();
  if (const auto running = store.target<float>(id, prop); running && *running == target) return;
  if (!store.find(id, prop)) scene.set(id, prop, lane, from);
  const dovu_diradi::curve::Anim timing =
      anim ? *anim
           : dovu_diradi::scene::phase::timing_of(dovu_diradi::spring::Spring{duration, bounce}, 0.0f);
  scene.animate(id, prop, lane, target, timing);
}

}  // namespace veda::runtime
