#pragma once
// Paint keep: a frame copies last frame's output for a subtree that cannot have changed
// instead of walking and painting it again. Reuse only saves work: a frame with it produces
// what the same frame without it does.
#include <veda/render/instance.hpp>
#include <veda/runtime/input/hit.hpp>
#include <veda/runtime/paint/build.hpp>
#include <veda/runtime/paint/keep/cycle.hpp>
#include <veda/runtime/tree_stamp.hpp>
#include <dovu_diradi/scene.hpp>
#include <dovu_diradi/value.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::runtime::types {
struct Node;
}

namespace veda::runtime::paint::keep {

struct Range {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const Range&) const = default;
};

// One node's share of the frame's lists: its whole subtree's, once its record closes.
struct KeepRecord {
  std::uint64_t node = ~std::uint64_t{0};
  std::uint64_t own_key = 0;
  std::uint64_t inh_key = 0;  // written when the node's own paint begins
  Range instances, targets, gestures, regions, help, drops, touches, cached;
  std::uint32_t revision = 0;
  std::uint32_t parent_offset = 0;  // node index minus parent index; 0 for a root
  std::uint32_t subtree_end = 0;    // one past the node's last descendant
  std::uint8_t is_static = 0;
  std::uint8_t copyable = 0;
  bool operator==(const KeepRecord&) const = default;
};

// A glyph page a copied subtree draws from, so that it stays resident.
struct AtlasTouch {
  std::uint16_t page = 0;
  std::uint32_t texels = 0;
  bool operator==(const AtlasTouch&) const = default;
};

// The per-node tables of a frame that a copy carries over.
struct NodeTables {
  std::vector<build::InheritedPaint> inherited;
  std::vector<float> scale;
  std::vector<std::uint8_t> flags;
  std::vector<std::uint8_t> visible;
  std::vector<dovu_diradi::value::Rect> drawn;
  std::vector<input::hit::NodeClip> clips;
  std::vector<dovu_diradi::scene::Presented> presented;  // what the scene showed of the node
  bool operator==(const NodeTables&) const = default;
};

struct Counters {
  std::uint64_t unfit = 0, fresh = 0, moved = 0, rebuilt = 0, rows = 0, as_they_were = 0;
  bool operator==(const Counters&) const = default;
};

// What the last full classification of the nodes left, for a frame whose classification
// would write the same: a settled tree whose walk took last frame's records back whole.
struct Classified {
  const void* records = nullptr;   // the buffer the classification wrote
  const void* previous = nullptr;  // the buffer it read last frame's records from
  std::size_t count = 0;
  std::uint64_t presentation = 0;  // the scene's presentation version
  std::uint64_t tracks_made = 0;   // the store's, which the scene's track cache follows
  // The node list last found to match the records node by node, and the row key it held.
  types::TreeStamp matched;
  std::uint64_t matched_key = 0;
  bool operator==(const Classified&) const = default;
};

// The tree and scene a classification by the commit's changed list may start from: the
// last classification's, node by node in place, every dynamic set empty and the row tables
// as their reset left them.
struct ListBase {
  std::uint64_t commits = 0, generation = 0;  // the tree's (see TreeStamp)
  std::uint64_t tracks_made = 0;              // the store's, which `bare` answers follow
  std::uint64_t reset_key = 0;                // every node's row key
  std::size_t count = 0;
  bool operator==(const ListBase&) const = default;
};

struct PaintKeep {
  cycle::CyclePaint cycles;  // the loop check's recorder
  // Last frame's output: the copy source.
  std::vector<std::uint32_t> spring_ids;
  std::vector<input::hit::Hit> targets, gestures;
  std::vector<std::array<float, 4>> regions;
  std::vector<input::hit::HelpHit> help;
  std::vector<input::hit::DropZone> drops;
  std::vector<AtlasTouch> touches, last_touches;  // this frame's, last frame's
  NodeTables last;
  std::vector<KeepRecord> records, previous;  // this frame's by node index, last frame's
  // Per node of this frame.
  std::vector<std::uint32_t> prev_index;  // NONE: new
  std::vector<std::uint8_t> keepable;     // the node's whole subtree may be copied
  std::unordered_map<std::uint64_t, std::uint32_t> by_id;  // last frame's records, built on a miss
  std::vector<std::size_t> stack;  // open records, innermost last
  std::vector<dovu_diradi::scene::Presented> presented;  // this frame's, per node
  std::optional<std::uint64_t> frame_key;
  std::optional<std::pair<double, double>> step;  // the clocks of the last paint
  std::optional<std::uint64_t> presentation;       // the scene's presentation version at the last walk
  // What the scene showed of the node at each index when last looked up (SHOWN, TURNED, BARE;
  // KNOWN where it was asked all of it), with the node's id. They stand while the scene's
  // presentation version and track count are `scene_stamp`'s: no record was written, no node
  // entered or left and no track was made since.
  std::vector<std::uint64_t> scene_ids;
  std::vector<std::uint8_t> scene_bits;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> scene_stamp;
  static constexpr std::uint8_t SHOWN = 1, TURNED = 2, BARE = 4, KNOWN = 8;
  bool on = false;         // reuse this frame
  // Every node painted last frame kept its index: the per-node tables a copy carries are
  // last frame's own, written over in place, so a copied run is already where it belongs.
  bool in_place = false;
  bool recording = false;  // this frame's records are written
  // Since the classification `classified` describes, every walk copied the whole tree and
  // took last frame's records back by swap; none: the next frame classifies afresh.
  std::optional<Classified> classified;
  bool whole_swap = false;  // this frame's walk took last frame's records back whole
  // This frame's hit lists began as one copy of the whole of `targets`, `gestures` and
  // `regions`: while the walk adds nothing after it, the copy sources already hold them.
  bool lists_whole = false;
  // This frame's classification copied the record of every node it found as it was whole,
  // from last frame's at its index: a copied run in place needs only its root's copied.
  bool records_copied = false;
  // The records buffer whose subtree ends were last written, and the node list they follow.
  const void* ends_records = nullptr;
  types::TreeStamp ends_written;
  std::uint64_t replayed = 0;  // frames whose classification stood as the last one left it
  // A frame after a commit that listed its changes asks only the listed nodes, the nodes the
  // scene changed and `asked`; every other node is found as the last classification found
  // it. `own_ok`: each node as it was on its own, before its subtree was asked; `bad_below`:
  // how many nodes of its subtree were not; `asked`: the nodes a later frame asks again
  // though nothing of them changes, since they were not found as they were only because
  // they had changed. They stand for `by_list`; none: the next frame asks every node.
  std::optional<ListBase> by_list;
  std::vector<std::uint8_t> own_ok;
  std::vector<std::uint32_t> bad_below;
  std::vector<std::uint32_t> asked, to_ask;
  std::uint64_t listed = 0;  // frames classified by the list
  // The records this frame wrote after its classification took last frame's whole, so that
  // the next frame by the list makes its buffer last frame's by copying only these; every
  // record when `written_all`.
  std::vector<std::uint32_t> written, last_written;
  bool written_all = true;
  std::uint64_t copied = 0;
  Counters counters;
  std::optional<bool> disabled_override;  // set: this runtime ignores VEDA_PAINT_KEEP
  // The instance buffer the walk filled and its length. An after-paint step may replace the
  // list; the records then describe a list that is gone, and the next frame copies nothing.
  const void* walked_data = nullptr;
  std::size_t walked_size = 0;
  static constexpr std::uint32_t NONE = ~std::uint32_t{0};
  bool operator==(const PaintKeep&) const = default;
};

// VEDA_PAINT_KEEP is exactly "0"; read once per process.
bool disabled();
// VEDA_PAINT_KEEP_LOG is set to anything but "0"; read once per process.
bool logging();
// Nothing in the node changes its paint without a new paint revision.
bool static_ok(const types::Node& node);
// The inherited record's placement, clip, fade and opacity, hashed.
std::uint64_t inh_key(const build::InheritedPaint& ip);

}  // namespace veda::runtime::paint::keep
