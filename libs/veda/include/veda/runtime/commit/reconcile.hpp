#pragma once
// The per-node walk of apply: brings the motion scene in line with each node of a new tree
// (presence, frame, radii, opacity, offset, zoom, rotation, blur, paint colours) and decides
// which changes animate and which snap.
#include <veda/runtime/paint/tracks.hpp>
#include <veda/runtime/types.hpp>
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/spring.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::runtime {
class RuntimeCore;
}
namespace veda::el::tx {
class Tx;
}

namespace veda::runtime::commit::apply::reconcile {

// Fixed motion property ids beyond the scene's built-in ones.
namespace prop {
inline constexpr std::uint16_t FRAME = 1, OFFSET = 2, OPACITY = 0, SCALE = 3, ROTATION = 4, BLUR = 5, RADII = 6,
                               BORDER_GRADIENT = 78, MIX = 88, ZOOM = 89, FILL = 64, BORDER = 65, FOREGROUND = 66,
                               HOVER = 67, PRESS = 68, LIVE_6 = 95;
}

// A spring of 1e-6 s without bounce: whatever animates with it lands at once.
inline constexpr dovu_diradi::spring::Spring INSTANT_SPRING{1e-6f, 0.0f};
bool is_instant(dovu_diradi::spring::Spring s);

// A block of new nodes identical to the old tree: no motion work inside it.
struct Span {
  std::size_t new_start = 0;
  std::size_t old_start = 0;
  std::size_t length = 0;
  bool operator==(const Span&) const = default;
};

// What growth decided for a node (and, in force, its subtree). Kind 2 is none.
struct GrowthResult {
  std::uint8_t kind = 2;
  float amount = 0;
  bool grows = false;  // first flag: the node's radii and opacity animate even under snap-all
  bool radii = false;  // second flag: the radii of a node without `still` animate
};

// A virtual list as the walk sees it, by the path of its host node.
struct ListRows {
  std::string_view path;
  float before = 0;                    // the extent before its mounted window
  bool keys_changed_no_overlap = false;
};

// How a transaction wants this commit to move.
struct Choice {
  enum class Kind : std::uint8_t { Inherit, Spring, Custom };
  Kind kind = Kind::Inherit;
  dovu_diradi::spring::Spring spring{0.3f, 0.0f};  // Spring and Custom
  std::optional<dovu_diradi::curve::Anim> custom;   // Custom: used unchanged for frames
  std::optional<dovu_diradi::spring::Spring> paint_spring;
  // From the transaction's motion fields.
  static Choice of(const el::tx::Tx& tx);
};

// Whatever would start animating snaps instead: the first apply, an instant mode (1 to 3) or
// a commit that revealed concealed text.
bool force_snap_for(std::uint8_t commit_mode, bool first_apply, bool revealed_text);

// The per-commit flags and inputs apply hands to the walk.
struct WalkInput {
  std::span<const types::Node> old_nodes;
  bool first_apply = false;
  bool force_snap = false;     // instant commit or revealed text: nothing new starts animating
  bool resting_hint = false;   // unchanged resting nodes may be skipped whole
  bool reduced_motion = false;
  bool keep_running = false;   // the scene's keep-running flag of this commit
  std::uint8_t commit_mode = 0;
  bool skip_presence = false;
  bool snap_layout = false;
  bool no_new_motion = false;
  Choice choice;
  std::span<const std::uint8_t> held;  // per new node: a landing flight holds it (may be empty)
  std::span<const std::pair<std::size_t, float>> shifts;  // (new index, horizontal shift)
  const std::unordered_map<types::NodeId, GrowthResult>* growth = nullptr;
  std::span<const types::NodeId> drew_nothing;  // ids of old nodes that drew nothing
  std::span<const std::uint8_t> unseen;         // per new node: unseen before and after (may be empty)
  std::span<const Span> spans;                  // ascending by new_start
  std::span<const types::NodeId> landing_flights;
  std::span<const types::NodeId> aspect_changed;
  std::span<const ListRows> lists;
  // Path takeovers (old index, new index), and the test by which a rebuilt node keeps its old
  // node's paint revision: the walk asks it once a node is done, while both are at hand.
  std::span<const std::pair<std::uint32_t, std::uint32_t>> matches;
  bool (*paints_as_before)(const types::Node& now, const types::Node& old) = nullptr;
};

// A node that names a shared element, for matching after the walk.
struct Candidate {
  std::string element;
  std::uint8_t mode = 0;
  std::size_t index = 0;
  bool entering = false;
  std::optional<std::pair<float, float>> spring;  // duration, bounce
};

// What the walk hands back to apply; reused across commits (walk empties it first and keeps
// the capacity).
struct WalkOutput {
  std::vector<std::uint8_t> entered;  // per new node
  std::vector<std::uint8_t> moved;    // per new node, sized on first use
  std::vector<float> row_slides;      // per new node, sized on first use
  std::vector<types::NodeId> growing_exit_parents;
  std::vector<Candidate> candidates;
  std::vector<std::pair<std::string, std::string>> reentered;  // (list path, row key)
  bool landed_flight = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept_epochs;  // (new index, old paint revision)
  // Old nodes by id; its table's storage is kept from walk to walk.
  paint::tracks::Finder finder;

  void clear();
  bool moved_at(std::size_t i) const { return i < moved.size() && moved[i] != 0; }
};

// The transition of one node under a commit's choice: its frame animation, scalar spring
// and colour springs.
struct NodeMotion {
  dovu_diradi::curve::Anim frame;
  dovu_diradi::spring::Spring spring;
  dovu_diradi::spring::Spring paint;
  dovu_diradi::spring::Spring half_paint;
};
NodeMotion motion_of(const Choice& choice, const types::Node& node);
// max(duration * 0.5, 0.1) with the same bounce; the instant spring stays instant.
dovu_diradi::spring::Spring half_spring(dovu_diradi::spring::Spring s);

// Walks `nodes` (the new tree, pre-order) against the scene of `core`.
void walk(RuntimeCore& core, std::span<types::Node> nodes, const WalkInput& in, WalkOutput& out);

}  // namespace veda::runtime::commit::apply::reconcile
