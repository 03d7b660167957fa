#pragma once
// The runtime side of motion: what animates across frames outside the scene.
#include <veda/runtime/flight.hpp>
#include <veda/runtime/motion/flights.hpp>
#include <veda/runtime/motion/reveal_phase.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <veda/runtime/types.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/value.hpp>
#include <zevo_zovi/growth.hpp>
#include <zevo_zovi/rc.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace veda::runtime::paint::state {
struct PaintState;
}
namespace rivi_rodu {
class TextSystem;
}
namespace dovu_diradi::scene {
class Scene;
}
namespace veda::el::tx {
class Tx;
}

namespace veda::rewind {
struct GuardedTape;
}

namespace veda::runtime::motion::tracks {

using NodeId = types::NodeId;
using NodeHash = scroll::NodeIdHash;

// The rewind tape with the mutex that every access holds; shared with the tooling that reads it.
using rewind::GuardedTape;

// A new node that carries a matched id, with whether it enters in this commit (not yet in the
// scene, or leaving) and the element's own spring (duration, bounce).
struct SharedCandidate {
  zevo_zovi::Rc<std::string> id;
  std::size_t index = 0;
  bool entering = false;
  std::optional<std::pair<float, float>> spring;
};

struct MotionState {
  // Nodes that arrived by a match or a launch, with their laid-out rectangle at that commit.
  std::vector<std::pair<NodeId, dovu_diradi::value::Rect>> landing;
  std::vector<flight::TextFlight> text_flights;
  float early_time = 0;   // motion time the frame step already advanced before input
  float scroll_time = 0;  // motion time owed to scroll stepping
  std::unordered_map<NodeId, dovu_diradi::looping::LoopTrack, NodeHash> loops;
  flights::Launches launches;
  std::unordered_map<NodeId, zevo_zovi::growth::GrowTrack, NodeHash> grow_tracks;
  std::unordered_map<NodeId, types::Stack, NodeHash> stacks;
  // Rows of live-tail lists the last commit handed to the reorder animation.
  std::unordered_map<NodeId, virtual_list::row_reorder::LiveRow, NodeHash> growth_results;
  // Per stack item that leads in at commit (folded at once under a scroll keep): the path the
  // scroll keeps stay anchored on; those keeps follow the item's slides, and paint hands that
  // content back the shift its row takes off its children.
  std::unordered_map<NodeId, std::string, NodeHash> slide_paths;
  std::unordered_set<NodeId, NodeHash> held;  // for one frame
  std::unordered_map<NodeId, reveal_phase::RevealPhase, NodeHash> reveals;
  std::vector<NodeId> detached_reveals;  // most recently detached first; at most 64
  double reveal_wake = 0;  // later reveals queue behind the latest word start handed out
  std::vector<std::pair<zevo_zovi::Rc<std::string>, NodeId>> matched;  // in tree order
  // The loop clock.
  bool has_previous = false;
  double previous_wall = 0;
  double previous_motion = 0;
  double lag = 0;
  double offset = 0;  // added to the motion clock for loops
  // When motion rests until a queued start: its wall deadline and motion time.
  std::optional<std::pair<double, double>> motion_wake;
  std::shared_ptr<GuardedTape> rewind;  // set while rewind recording is on

  // Moves loops forward when the motion clock lagged the wall clock by more than a frame.
  void catch_loops_up(dovu_diradi::scene::Scene& scene, double motion_time, double wall, float time_scale);
  // Appends the effective time scale of nodes [scales.size(), end) and gives each node clock
  // that scale without a jump; reset brings every node back to scale 1.
  void sync_time_scales(dovu_diradi::scene::Scene& scene, const std::vector<types::Node>& nodes, std::size_t end,
                        std::vector<float>& scales, bool reset);

  std::uint16_t loop_reasons = 0;
  // Cached layer images by node id, with the scale their pixels were drawn at.
  std::map<std::uint64_t, float> layer_images;

  // One rewind frame: the painted rectangle and opacity of every keyed node marked for
  // recording (`recorded` per node; nodes past its end are recorded).
  void record_rewind(const std::vector<types::Node>& nodes, const paint::state::PaintState& paint,
                     std::span<const std::uint8_t> recorded, double wall, float width, float height) const;
  // Commit hooks.
  // Marks the new nodes that landing shared-element flights hold (`holds` is emptied first and
  // stays empty when nothing is held) and lists the new nodes that return from a flight
  // shifted sideways (index, x offset).
  void landing_holds(const std::vector<types::Node>& new_nodes, const std::vector<types::Node>& old_nodes,
                     const std::vector<bool>& drew, const dovu_diradi::scene::Scene& scene, bool animates,
                     bool reduced_motion, std::vector<std::uint8_t>& holds,
                     std::vector<std::pair<std::size_t, float>>& shifted);
  // Content of node `index` moves by `offset` inside a growing row: answers the offset it
  // keeps now, 0 when a slide replays the move with the row's growth.
  float slide_with_row(const std::vector<types::Node>& nodes, std::size_t count, std::size_t index,
                       std::uint64_t key, float offset);
  // Starts, retimes and stops the loop tracks of the installed nodes.
  void sync_loops(const std::vector<types::Node>& nodes, std::size_t count, dovu_diradi::scene::Scene& scene,
                  bool node_clocks, bool declares_loops, bool park, double motion_clock, double wall_clock,
                  float motion_time_scale);
  // Drops per-node data of nodes that left the scene or the tree (`index`, the committed
  // tree's id index); reveals of detached nodes are kept, newest first, up to `cap`.
  void prune_detached(const dovu_diradi::scene::Scene& scene, const types::NodeIndex& index, std::size_t cap);
  // Writes each loop's current offset, as a fraction of its node's laid-out size, into the
  // scene's `OFFSET`; nodes missing from `index` are skipped.
  void step_loops_into_scene(const std::vector<types::Node>& nodes, std::size_t count, const types::NodeIndex& index,
                             dovu_diradi::scene::Scene& scene, bool reduced_motion);
  // Advances the reveal of a text element at a commit: creates its entry on first sight and
  // queues its word starts behind `reveal_wake` (unless it runs on its own node clock).
  // `first_flag`, `second_flag` and `node_flag` are the commit's two show-at-once flags and
  // the node's own.
  void commit_reveal(NodeId node, std::string_view text, bool on_node_clock, bool in_scene, bool first_flag,
                     bool second_flag, bool node_flag, bool reduced_motion, float duration, double time);
  // Ticks every reveal at its node clock; true while one that is not frozen still runs.
  bool reveals_active(const dovu_diradi::scene::Scene& scene);
  // Lets go of landing entries whose travel ended (unless the node is leaving); true when one
  // was removed.
  bool prune_landed_flights(const dovu_diradi::scene::Scene& scene);

  // shared-element flights
  // Before a commit: takes the transaction's text flight and launch capture requests and
  // captures their sources from the last frame (`viewport` in points).
  void capture_flights(const std::vector<types::Node>& nodes, const paint::state::PaintState& paint,
                       rivi_rodu::TextSystem& text, el::tx::Tx& tx, float scale, std::array<float, 2> viewport,
                       double motion_clock);
  // Flies new matched elements from the node that had their id in the previous tree.
  // `tree.nodes` are the previous nodes, `tree.index` indexes the new ones; duplicate ids are
  // reported into `warnings` when it is given.
  void match_elements(const types::TreeState& tree, const paint::state::PaintState& paint,
                      dovu_diradi::scene::Scene& scene, std::vector<std::string>* warnings,
                      const std::vector<types::Node>& new_nodes, const std::vector<SharedCandidate>& candidates,
                      const el::tx::Tx& tx, bool not_animating, bool reduced_motion);
  // Flies the captured launches to the new nodes their names select.
  void launch_elements(const types::TreeState& tree, const paint::state::PaintState& paint,
                       dovu_diradi::scene::Scene& scene, const std::vector<types::Node>& new_nodes,
                       const el::tx::Tx& tx, bool not_animating, float scale, bool reduced_motion);
  // Into `landed`: the landing nodes whose flight is within `tolerance` points of its end.
  void landing_flights(const dovu_diradi::scene::Scene& scene, float tolerance, std::vector<NodeId>& landed) const;
};

}  // namespace veda::runtime::motion::tracks
