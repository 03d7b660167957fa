#pragma once
// The commit bookkeeping of one runtime, and the measured tree a commit applies or discards.
#include <veda/el/virtual_list.hpp>
#include <veda/runtime/memo/memo_cache.hpp>
#include <veda/runtime/memo/reads.hpp>
#include <veda/runtime/commit/apply_scratch.hpp>
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/runtime/commit/why.hpp>
#include <veda/runtime/event_log.hpp>
#include <veda/runtime/layout_read.hpp>
#include <veda/runtime/types.hpp>
#include <veda/runtime/window_requests.hpp>
#include <veda_layout/hash.hpp>
#include <veda_layout/store.hpp>
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/color.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace veda::el::input {
struct InputSpec;
}
namespace dovu_diradi::scene {
class Scene;
}
namespace veda::runtime::motion::tracks {
struct MotionState;
}
namespace veda::runtime {
class RuntimeCore;
}

namespace veda::runtime::commit {

// A named text range the view marked.
struct TextMark {
  std::string name;
  std::string path;
  std::pair<std::uint32_t, std::uint32_t> range{};
  bool operator==(const TextMark&) const = default;
};

// View outputs carried from commit to commit and through every measure.
struct Outputs {
  std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> help;  // key, tooltip
  std::shared_ptr<const std::vector<TextMark>> marks;
  std::uint64_t counter = 0;
  std::optional<zevo_zovi::Color> foreground;
  std::optional<std::pair<std::array<float, 4>, std::uint64_t>> extra;
  bool flag_a = false;
  bool flag_b = false;
};

// A run of nodes apply may skip: (new start, old start, length).
using CleanSpan = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

// One measure's result, owned until apply installs it or discard_measured drops it.
struct Measured {
  Outputs outputs;
  veda_layout::store::LayoutStore layout;
  std::vector<types::Node> nodes;  // pre-order
  // The id index placement built over `nodes`, and how many nodes it was built for.
  types::NodeIndex index;
  std::size_t indexed = 0;
  std::vector<layout_read::LayoutRead> layout_reads;
  // Memo reuse: one span per spliced run, and the path takeovers (old index, new index).
  std::vector<memo_reuse::ReuseSpan> spans;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> matches;
  std::vector<layout_read::SelectionRange> selection_ranges;  // taken before the build
  // Runs flattened fresh under memo records, stored by apply for the next commit.
  std::optional<std::vector<memo_reuse::PendingFlat>> pending;
  std::optional<window_requests::TitleBar> title_bar;  // the title bar the view asked for
  std::shared_ptr<const std::vector<TextMark>> marks;  // the text-mark reference of the build
  std::optional<float> time_scale;
  std::optional<float> content_zoom;
  bool reduced_motion = false;
  bool check_caret = false;
};

using VirtualLists =
    std::unordered_map<std::string, el::virtual_list::VirtualList, veda_layout::hash::FxStr, std::equal_to<>>;

struct CommitState {
  // Out of line: the input specs are complete only in the sources.
  CommitState();
  CommitState(CommitState&&) noexcept;
  CommitState& operator=(CommitState&&) noexcept;
  ~CommitState();

  bool rebuild = true;  // the first frame step commits the first tree
  bool relayout = false;
  bool resized = false;
  bool settle = false;
  bool kept = false;
  why::CommitWhy why_seen;
  std::uint64_t commits = 0;
  std::uint64_t store_generation = 0;
  std::uint64_t commit_no = 0;
  double started_at = 0;
  Outputs outputs;
  float measured_scale = 0;
  std::uint8_t measured_blending = 2;  // 2: none yet
  bool force_full = false;
  veda_layout::store::LayoutStore layout;
  memo::MemoCache memo;
  apply_scratch::ApplyScratch apply_scratch;  // apply's buffers, kept empty between commits
  VirtualLists virtual_lists;                 // by the list's element path
  // Per-pass tables of the build: rows that left their window, and text-input specs by path.
  std::unordered_set<std::string, veda_layout::hash::FxStr, std::equal_to<>> left_rows;
  std::unordered_map<std::string, zevo_zovi::Boxed<el::input::InputSpec>, veda_layout::hash::FxStr, std::equal_to<>>
      input_specs;
  // Present while developer tooling collects key diagnostics instead of printing them.
  std::optional<std::vector<std::string>> diagnostics;
  // The runs of the last apply that needed no per-node work; reused as apply's output buffer.
  std::vector<CleanSpan> apply_spans;
  // The nodes the last commit, from tree (`from_commits`, `from_generation`) to tree
  // (`to_commits`, `to_generation`), may have changed for paint: new at their index, under
  // another parent or at another paint epoch. Every node not listed kept its id, parent and
  // epoch. Not trusted: it changed more than it lists (the tree's shape, a moved run).
  struct Changed {
    std::vector<std::uint32_t> nodes;  // indices, repeats allowed
    std::uint64_t from_commits = 0, from_generation = 0, to_commits = ~std::uint64_t{0}, to_generation = 0;
    bool trusted = false;
    bool same_shape = false;  // trusted, and every listed node has the parent it had
    // The tree's generation as the commit began: the focus step lends the tree the measured
    // nodes and takes them back, which counts twice but leaves the old tree as it was.
    std::uint64_t started_generation = 0;
  };
  Changed changed;
  std::optional<std::string> focused_at_commit;  // the focused path when the commit measured
  why::CommitWhy why;
  layout_read::LayoutSeen layout_seen;
  event_log::TrackerBox tracker;  // the interaction telemetry's bookkeeping; none while it is off

  // Throws a measured tree away: moved nodes go back to the committed tree, the node buffer
  // becomes the spare list, the memo buffers return to the cache emptied and the measured
  // layout store replaces the kept one.
  void discard_measured(std::vector<types::Node>& committed, std::vector<types::Node>& spare, Measured measured);

  // Whether the kept tree lets a commit remount virtual rows without running the view.
  bool virtual_only(const types::TreeState& tree, bool veto_a, bool veto_b) const;

  // Whether a reused node needs no per-node work in apply. `slot_hint`, when given, is where
  // the scene is first asked for the node, and moves past it: runs in tree order mostly hit.
  static bool node_clean_for_apply(const std::unordered_set<types::NodeId>& scratch_ids,
                                   const dovu_diradi::scene::Scene& scene,
                                   const motion::tracks::MotionState& motion, const types::Node& new_node,
                                   const types::Node& old_node, bool check_animation,
                                   std::uint32_t* slot_hint = nullptr);
  // Turns the measure's reuse spans into runs of nodes apply may skip, into `out`.
  void clean_apply_spans(const types::TreeState& tree, const dovu_diradi::scene::Scene& scene,
                         const motion::tracks::MotionState& motion, const std::vector<types::Node>& new_nodes,
                         const std::vector<memo_reuse::ReuseSpan>& spans, bool resting_reuse,
                         const RuntimeCore& runtime, std::vector<CleanSpan>& out) const;
};

}  // namespace veda::runtime::commit
