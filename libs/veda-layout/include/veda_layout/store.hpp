#pragma once
// The node store the layout engine works on, kept across commits so that a node whose style,
// children and text did not change keeps its cached layout. Nodes are known by the retained
// tree's 64-bit node id; each maps to a slot, and each retained node records its slot.
#include <veda_layout/cache.hpp>
#include <veda_layout/hash.hpp>
#include <veda_layout/style.hpp>

#include <flexgrid/geometry.hpp>
#include <flexgrid/style.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda_layout::store {

// The engine's detailed grid information for a grid container: its tracks and item areas.
using GridDetail = flexgrid::GridDetail;

struct RetainedSlot {
  // Bits of the child word above the child count.
  static constexpr std::uint32_t COUNT_MASK = (1u << 30) - 1;
  static constexpr std::uint32_t TOUCHED = 1u << 30;
  static constexpr std::uint32_t MEASURED = 1u << 31;

  style::CompactStyle style;
  cache::CompactCache cache;
  // The engine's unrounded layout: paddings left, right, top, bottom; x, y relative to the
  // parent; width, height. All zero for a hidden node.
  std::array<float, 8> result{};
  std::uint64_t measure_key = 0;  // 0: no measure function
  std::uint64_t id = 0;           // the node id that maps to this slot; 0 for a free slot
  std::unique_ptr<GridDetail> grid_detail;
  std::uint32_t first_child = 0;  // offset of the children run
  std::uint32_t child_word = 0;   // bits 0-29 child count, 30 on the touched list, 31 measured

  std::uint32_t child_count() const { return child_word & COUNT_MASK; }
  flexgrid::Edges<float> padding() const { return {result[0], result[1], result[2], result[3]}; }
  flexgrid::Point location() const { return {result[4], result[5]}; }
  flexgrid::Size<float> size() const { return {result[6], result[7]}; }
  // Takes the engine's layout of the node.
  void set_layout(const flexgrid::Layout& layout);
};

// One step a flex container's layout took: a request to a child with its answer, or a child's
// placement.
struct ReplayStep {
  // A child's answer without out-of-flow candidates, which a recorded layout never has.
  struct Answer {
    flexgrid::Size<float> size, content_size;
    float first_baseline = 0;
    flexgrid::CollapsibleMargin top_margin, bottom_margin;
    bool margins_can_collapse_through = false;
    bool laid_out_descendants = false;
  };
  std::uint32_t slot = 0;
  bool place = false;
  flexgrid::LayoutInput in;
  Answer out;
  std::array<float, 8> result{};  // a placement, as the slot keeps it
  // A request the child's cache answered with `out` when the recording ended, at this
  // generation of the cache: while it stands, so does the answer.
  bool cached = false;
  std::uint32_t generation = 0;
};

// A flex container's last layout for one request: its own style and children, theirs, and
// every step it took. The engine's answer is a function of these and of what the children
// answered, so while the styles and children stand, asking the children again and getting the
// same answers gives the same layout without running the algorithm.
struct Replay {
  std::uint64_t id = 0;  // the slot's id when recorded; 0: unusable
  float scale = 0;
  flexgrid::LayoutInput in;
  flexgrid::LayoutOutput out;
  style::CompactStyle style;
  std::vector<std::uint32_t> children;
  std::vector<style::CompactStyle> child_styles;
  std::vector<ReplayStep> steps;
};

// The replays of one container, a few requests' worth.
struct Replays {
  static constexpr std::size_t MAX = 4;
  std::vector<Replay> list;
  std::uint8_t next = 0;  // the one a new request replaces
};

// One node of a kept subtree moved to a new id: its old id, its new id and the slot it keeps.
struct Rekey {
  std::uint64_t old_id = 0;
  std::uint64_t new_id = 0;
  std::uint32_t slot = 0;
};

// What sync_node reports: the node's slot and whether its layout must be computed again.
struct Synced {
  std::uint32_t slot = 0;
  bool dirty = false;
};

class LayoutStore {
 public:
  static constexpr std::uint32_t UNREACHED = 0xFFFFFFFF;

  // An empty store with room for 32 slots.
  LayoutStore();
  static LayoutStore with_capacity(std::size_t slots);

  std::vector<RetainedSlot> slots;
  std::vector<std::uint32_t> node_index;  // per slot: its node's position this pass, or UNREACHED
  std::vector<std::uint32_t> free_list;
  std::vector<std::uint32_t> prev_children;  // children runs as the previous pass built them
  std::vector<std::uint32_t> children;       // this pass's runs
  std::vector<std::uint32_t> build_stack;    // synced slots waiting for their parent
  std::vector<std::uint32_t> touched;        // slots new or changed since the last compaction
  std::unordered_map<std::uint64_t, std::uint32_t, hash::FxU64> key_map;
  // Per container slot; a stale one is told by its id and styles, and renumbering drops all.
  std::unordered_map<std::uint64_t, Replays, hash::FxU64> replays;
  std::size_t live = 0;     // keys when the last pass finished
  std::size_t reached = 0;  // slots reached so far in this pass
  // Slots whose result changed since the last compaction, so that placing passes over the
  // nodes whose boxes stand; `moved_all` once the list would outgrow the slots.
  std::vector<std::uint32_t> moved;
  bool moved_all = false;

  // Starts a full pass: this pass's runs become the previous ones, every slot unreached.
  void begin_pass();
  // Syncs one node, children first: the slots on the build stack from `stack_start` are its
  // children; the stack is cut back there, and the caller pushes the returned slot.
  // `hint` is the slot the id is expected in (the node's slot in the last commit), which
  // spares the id look-up when it holds; any other value is looked up.
  Synced sync_node(std::uint64_t id, std::uint32_t node, style::CompactStyle style,
                   std::optional<std::uint64_t> measure_key, bool concealed, std::size_t stack_start,
                   bool children_changed, std::uint32_t hint = UNREACHED);
  // Keeps a slot for a node that was not rebuilt: its children run carries over from the
  // previous pass, its cache stays.
  void reuse_slot(std::uint32_t slot, std::uint32_t node) {
    // Most kept slots are leaves: an empty run only moves, which is cheap enough to inline.
    if (slot < slots.size()) {
      RetainedSlot& s = slots[slot];
      if (s.child_count() == 0) {
        std::uint32_t& at = node_index[slot];
        if (at == UNREACHED) ++reached;
        at = node;
        s.first_child = static_cast<std::uint32_t>(children.size());
        return;
      }
    }
    reuse_run(slot, node);
  }
  // Moves a run of kept nodes to new ids; node i of the run sits at `first_node` + i. A new id
  // that already names another slot takes over from it: that stale slot is freed.
  void rekey_and_reuse_batch(std::span<const Rekey> batch, std::uint32_t first_node);
  // Ends the pass: slots of keys not reached are reset and freed.
  void finish_flatten();
  // Ends a commit: clears the touched list and, when the slot array has grown to four times
  // the live keys (and beyond 64), renumbers the live slots densely. `root` is translated and
  // `set_handle(node, slot)` told every node's new slot.
  void compact_with_root(std::uint32_t& root, const std::function<void(std::uint32_t node, std::uint32_t slot)>& set_handle);
  // Empties every mapped slot's cache (their request modes stay).
  void mark_all_dirty();
  // Writes a slot's result, noting it in `moved` when it differs.
  void set_result(std::uint32_t slot, const std::array<float, 8>& result);

  std::optional<std::uint32_t> slot_of(std::uint64_t id) const;
  const RetainedSlot& slot(std::uint32_t index) const;
  RetainedSlot& slot_mut(std::uint32_t index);
  flexgrid::Edges<float> padding(std::uint32_t index) const { return slot(index).padding(); }
  flexgrid::Point location(std::uint32_t index) const { return slot(index).location(); }
  flexgrid::Size<float> size(std::uint32_t index) const { return slot(index).size(); }

 private:
  struct Bare {};
  explicit LayoutStore(Bare) {}
  // `reuse_slot` of a slot with children (or out of range).
  void reuse_run(std::uint32_t slot, std::uint32_t node);
  bool run_differs(const std::vector<std::uint32_t>& old_runs, std::uint32_t first, std::uint32_t count,
                   std::uint32_t new_first, std::uint32_t new_count) const;
};

}  // namespace veda_layout::store

namespace veda_layout {
using store::LayoutStore;
using store::RetainedSlot;
}  // namespace veda_layout
