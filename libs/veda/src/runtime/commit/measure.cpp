// The measure step of a commit: the gate, one full build and the pass loop.
#include <veda/runtime/commit/measurement.hpp>
#include "virtual_rows_nodes.hpp"
#include <veda/el/tx.hpp>
#include <veda/el/input/key_diagnostics.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <veda/runtime/commit/flatten.hpp>
#include <veda/runtime/commit/relayout.hpp>
#include <veda/runtime/commit/text_layout.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/commit/commit.hpp>
#include <veda/runtime/layout_read.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/tracker.hpp>

#include <rivi_rodu/measure.hpp>
#include <rivi_rodu/text_system.hpp>
#include <zevo_zovi/theme.hpp>

#include <algorithm>
#include <chrono>
#include <variant>
#include <utility>

namespace veda::runtime {

commit::Measured RuntimeCore::measure_commit(driver::AppDriver& driver, const el::Tx& tx) {
  // Scroll bars built by the view read this runtime's copy of the system settings.
  struct ScrollBarScope {
    platform::scroll_bars::Scope previous;
    ~ScrollBarScope() { platform::scroll_bars::restore(std::move(previous)); }
  };
  const auto& bars = host.scroll_bar_style;
  const ScrollBarScope scroll_bar_scope{platform::scroll_bars::scope({bars[0], bars[1], bars[2]}, scroll_bar_host)};
  commit::Gate gate;
  gate.kept = commit.kept;
  gate.commit_mode = tx.commit_mode;
  gate.force_full = commit.force_full;
  gate.measured_scale = commit.measured_scale;
  gate.scale = scale;
  gate.measured_blending = commit.measured_blending;
  gate.blending = zevo_zovi::theme::blends_srgb();
  gate.playground = tree.playground != 0;
  gate.store_nodes = commit.layout.key_map.size();
  gate.committed_nodes = tree.nodes.size();
  // A relayout request re-solves the kept tree without running the view, when every node
  // can be carried over as it is.
  const bool open = commit::incremental_open(gate);
  if (open && commit.relayout && std::all_of(tree.nodes.begin(), tree.nodes.end(), commit::relayout::reusable)) {
    commit::Measurement m = measurement(driver, true);
    if (auto out = commit::Measurement::relayout(m, *text)) return std::move(*out);
  }
  // Otherwise a commit that only moves virtual-list windows remounts their rows alone.
  if (open && !commit.relayout && commit.virtual_only(tree, false, false)) {
    commit::Measurement m = measurement(driver, true);
    auto outcome = commit::Measurement::remount_virtuals(m, *text);
    if (auto* done = std::get_if<commit::Measured>(&outcome)) {
      done->selection_ranges = selected_ranges;
      return std::move(*done);
    }
    if (std::holds_alternative<commit::remount::Uncovered>(outcome)) {
      refresh_layout_seen();
      commit::Measured out = commit::Measurement::finish_from(measurement(driver, true), *text, tx, 1);
      out.selection_ranges = selected_ranges;
      return out;
    }
  }
  refresh_layout_seen();
  return measure_pass(driver, tx, true);
}

commit::Measured RuntimeCore::measure_pass(driver::AppDriver& driver, const el::Tx& tx, bool reuse_paths) {
  commit::Measurement m = measurement(driver, reuse_paths);
  commit::Measured out = commit::Measurement::finish_from(std::move(m), *text, tx, 0);
  out.selection_ranges = selected_ranges;
  return out;
}

memo::Host RuntimeCore::memo_host() const {
  memo::Host h;
  h.window_flag = !overlay;
  const auto& chrome = host.native_chrome;
  const std::size_t pair = h.window_flag ? 2 : 0;
  h.insets[pair] = chrome.leading_inset;
  h.insets[pair + 1] = chrome.trailing_inset;
  h.insets[4] = chrome.lights_extent;
  h.insets[5] = chrome.band;
  h.byte = host.caption.side;
  const float zoom = host.content_zoom > 0 ? host.content_zoom : 1;
  h.lengths = {chrome.bar_height / zoom, chrome.bar_height_override.value_or(0) / zoom};
  return h;
}

commit::Measurement RuntimeCore::measurement(driver::ViewDriver& driver, bool reuse_paths) {
  commit::Measurement m;
  m.window_flag = !overlay;
  m.host = memo_host();
  m.scale = scale;
  m.time_scale = time_scale;
  m.content_zoom = host.content_zoom;
  m.viewport = viewport;
  m.unbounded_height = content_sizing_active();
  m.reuse_paths = reuse_paths;
  m.kept = std::exchange(commit.kept, false);
  m.outputs = commit.outputs;
  m.title_bar = {host.title_bar.leading_inset, static_cast<std::uint8_t>((host.title_bar.hides_controls ? 0 : 1) |
                                                                         (host.title_bar.controls_inset ? 2 : 0)),
                 host.title_bar.chrome, host.title_bar.hides_caption};
  m.old_nodes = &tree.nodes;
  m.node_index = &tree.index;
  m.tree = &tree;
  m.state = &commit;
  m.driver = &driver;
  m.dark = paint.dark;
  m.scroll = &scroll;
  m.reduce_motion = reduced_motion;
  return m;
}

}  // namespace veda::runtime

namespace veda::runtime::commit {

namespace {

// A phase's time for the commit budget and for an active interaction; nothing is read from the
// clock while neither listens.
class PhaseTimer {
 public:
  PhaseTimer(std::size_t budget_phase, std::size_t interaction_phase)
      : budget_(budget::configured() ? std::optional(budget_phase) : std::nullopt),
        interaction_(tooling::interaction::ACTIVE ? std::optional(interaction_phase) : std::nullopt) {
    if (budget_ || interaction_) started_ = std::chrono::steady_clock::now();
  }
  ~PhaseTimer() {
    if (!budget_ && !interaction_) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    if (budget_) budget::add(*budget_, ms);
    if (interaction_) tooling::interaction::add(*interaction_, ms);
  }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  std::optional<std::size_t> budget_, interaction_;
  std::chrono::steady_clock::time_point started_{};
};

// Whether flatten may keep unchanged subtrees whole: the committed tree was laid out at
// this scale and blending, and the commit resets nothing.
bool keeps_unchanged(const Measurement& m, const el::Tx& tx, std::size_t stored) {
  if (m.state == nullptr || m.tree == nullptr || m.old_nodes != &m.tree->nodes || !m.reuse_paths) return false;
  const CommitState& s = *m.state;
  return tx.commit_mode < 3 && !s.force_full && s.measured_scale == m.scale && m.tree->playground == 0 &&
         s.measured_blending == (zevo_zovi::theme::blends_srgb() ? 1 : 0) &&
         stored == m.tree->nodes.size();
}

}  // namespace

Measured Measurement::finish_from(Measurement m, rivi_rodu::TextSystem& text, const el::Tx& tx,
                                  std::uint32_t first_pass) {
  // Passes repeat while some virtual list leaves its viewport uncovered; from stage 2 every
  // list mounts all its rows, so the loop ends there at the latest.
  const Outputs carried = m.outputs;
  const float time_scale = m.time_scale, content_zoom = m.content_zoom;
  for (std::uint32_t p = first_pass;; ++p) {
    m.outputs = carried;
    m.time_scale = time_scale;
    m.content_zoom = content_zoom;
    auto [out, uncovered] = one_pass(m, text, tx, p);
    if (!uncovered || m.stage == 2) return std::move(out);
    // 19. The pass is undone and the next one starts from the committed tree again.
    m.state->discard_measured(m.tree->nodes, m.tree->spare, std::move(out));
  }
}

std::pair<Measured, bool> Measurement::one_pass(Measurement& m, rivi_rodu::TextSystem& text, const el::Tx& tx,
                                                std::uint32_t p) {
  // 1. Stage and pass.
  m.stage = stage_of(p);
  m.pass = static_cast<std::uint8_t>(std::min<std::uint32_t>(p + 1, 255));
  // 2. Per-pass tables.
  m.windows.clear();
  m.row_quiet.clear();
  if (m.state != nullptr) {
    m.state->left_rows.clear();
    m.state->input_specs.clear();
  }
  // 3. The build context.
  cx::CxCore cx;
  cx.width = m.viewport[0];
  cx.height = m.viewport[1];
  cx.scale = m.scale;
  cx.dark = m.dark;
  cx.reduce_motion = m.reduce_motion;
  cx.time_scale = m.time_scale;
  cx.content_zoom = m.content_zoom;
  cx.layout_rects = m.state->layout_seen.rects;
  // 4. The memo cache moves into the root scope for the view's run.
  memo::Host host = m.host;
  host.srgb_blending = zevo_zovi::theme::blends_srgb();
  memo::Guard scope = memo::enter(std::exchange(m.state->memo, memo::MemoCache{}), host, std::nullopt,
                                  m.state->layout_seen.rects, m.scale);
  // 6. The view under the frame, its keys repaired, with the text system lent to measures.
  el::El root = [&] {
    const PhaseTimer timer(budget::VIEW, 0);
    return rivi_rodu::measure::lend(text, [&] { return m.build_tree(m.root_view(*m.driver, cx), tx, m.stage == 2); });
  }();
  // 7.-8. The scope closes and the cache comes back.
  auto [cache, scope_reads] = scope.finish();
  m.state->memo = std::move(cache);
  memo::MemoCache& memo = m.state->memo;
  m.time_scale = cx.time_scale;
  m.content_zoom = cx.content_zoom;
  // 10. The store leaves the commit state for the build.
  veda_layout::LayoutStore store = std::exchange(m.state->layout, veda_layout::LayoutStore::with_capacity(0));
  store.begin_pass();
  // 11. The node lists. With paths reused the new tree is flattened into the committed one's
  // buffer, so that a subtree kept at its own place is not moved; the old tree apply compares
  // against is then the spare, sized to the committed tree, and takes each old node as a new
  // one replaces it. Otherwise the spare, reserved once, takes the new nodes.
  const bool in_place = m.reuse_paths && m.old_nodes == &m.tree->nodes && !m.tree->nodes.empty();
  std::vector<Node> nodes;
  if (in_place) {
    std::vector<Node> old = m.tree->take_idle_spare();
    old.resize(m.tree->nodes.size());
    nodes = std::exchange(m.tree->nodes, std::move(old));
  } else {
    nodes = m.tree->take_idle_spare();
    nodes.clear();
    nodes.reserve(std::max<std::size_t>(m.old_nodes ? m.old_nodes->size() : 0, 32));
  }
  // 12. The root takes the viewport.
  root.style.set_width(flexgrid::Dim::length(m.viewport[0]));
  root.style.set_height(m.unbounded_height ? flexgrid::Dim::automatic() : flexgrid::Dim::length(m.viewport[1]));
  // 13. Flatten into the store over the cache's runs and recycled buffers. The match limit
  // is the count of old nodes the memo bookkeeping covers, set when a tree is applied.
  auto scratch = flatten::FlattenScratch::over(*m.tree, &memo.flattened, memo.match_limit, m.reuse_paths);
  scratch.pending = std::move(memo.pending);
  scratch.moved = std::move(memo.spans);
  scratch.matches = std::move(memo.matches);
  scratch.pending.clear();
  scratch.moved.clear();
  scratch.matches.clear();
  if (memo.path_buffer.capacity() >= scratch.path.capacity()) scratch.path = std::move(memo.path_buffer);
  scratch.path.clear();
  scratch.keep_unchanged = keeps_unchanged(m, tx, store.key_map.size());
  if (in_place) scratch.fresh = &nodes;
  const auto [root_slot, dirty] =
      flatten::flatten_owned(std::move(root), flatten::Incoming::root(m.scale), store, nodes, scratch);
  (void)dirty;
  flatten::finish_in_place(scratch, nodes);
  scratch.path.clear();
  memo.path_buffer = std::move(scratch.path);
  // 14. The rows of lists kept inside reused memo subtrees enter quietly or not as their
  // windows say. A list found without those rows was not reused after all: the pass is built
  // again, and from the second pass on every list is windowed anew.
  bool rows_missing = false;
  for (const auto& [path, flags] : m.row_quiet) {
    const auto list = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.path == path; });
    if (list == nodes.end()) {
      rows_missing = true;
      continue;
    }
    const auto li = static_cast<std::size_t>(list - nodes.begin());
    std::size_t k = 0;
    for (std::size_t j = li + 1, end = virtual_rows_nodes::subtree_end(nodes, li); j < end;
         j = virtual_rows_nodes::subtree_end(nodes, j), ++k)
      if (k < flags.size()) nodes[j].flag_4 = flags[k] ? 1 : 0;
    rows_missing = rows_missing || k != flags.size();
  }
  m.row_quiet.clear();
  // 15. Paragraph layouts move from old nodes to new ones, except where memo reuse carried
  // whole subtrees.
  if (m.reuse_paths) {
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    kept.reserve(scratch.moved.size());
    for (const auto& span : scratch.moved) kept.emplace_back(span.old_start, span.length);
    text_layout::release_kept_layouts(m.tree->nodes, nodes, store, text, std::move(kept));
  }
  // 16. Slots this run did not reach are freed.
  store.finish_flatten();
  m.carried_text = std::move(scratch.carried);
  // 17.-18. The solve, then what it measured of the virtual lists.
  auto [solved, laid] = [&] {
    const PhaseTimer timer(budget::LAYOUT, 2);
    m.kept_spans = m.reuse_paths ? &scratch.moved : nullptr;
    auto out = m.solve(text, std::move(store), root_slot, std::move(nodes));
    m.kept_spans = nullptr;
    return out;
  }();
  const bool uncovered = m.measure_virtuals(laid, tx.commit_mode > 2) || rows_missing;
  Measured out = m.result(std::move(solved), std::move(laid));
  out.spans = std::move(scratch.moved);
  out.matches = std::move(scratch.matches);
  out.pending = std::move(scratch.pending);
  for (auto& read : cx.layout_reads)
    layout_read::note_read_at(out.layout_reads, std::move(read.name), std::move(read.same), read.tag);
  for (auto& read : scope_reads)
    layout_read::note_read_at(out.layout_reads, std::move(read.name), std::move(read.same), read.tag);
  return {std::move(out), uncovered};
}

}  // namespace veda::runtime::commit
