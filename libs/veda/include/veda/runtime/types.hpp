#pragma once
// The retained node store of a runtime: the last committed element tree as a flat pre-order
// vector of nodes, the id and path tables that find nodes again, and the small queries over
// them. Nodes refer to each other by position; commits replace the vector whole.
#include <veda/el/rare.hpp>
#include <veda/el/visual.hpp>
#include <veda/runtime/key_index.hpp>
#include <veda/runtime/motion/content_slide.hpp>
#include <veda/runtime/motion/growth_runs.hpp>
#include <veda/runtime/paint/exit_mask.hpp>
#include <veda/runtime/tree_stamp.hpp>
#include <veda/runtime/virtual_list/handoff.hpp>
#include <veda/runtime/virtual_list/row_reorder.hpp>
#include <veda_layout/hash.hpp>
#include <veda_layout/style.hpp>
#include <zevo_zovi/boxed.hpp>
#include <zevo_zovi/cold.hpp>
#include <zevo_zovi/rc.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rivi_rodu::layout::run {
struct RunLayout;
}
namespace rivi_rodu::paragraphs {
struct TextLayout;
}
namespace dovu_diradi::curve {
struct Anim;
}
namespace veda::el::text_spec {
struct TextSpec;
}
namespace veda::el::input {
struct InputSpec;
}
namespace veda::el::focus {
struct FocusSpec;
}
namespace veda::el::handler_set {
struct Handlers;
}
namespace veda::el::virtual_list {
struct VirtualList;
}
namespace dovu_diradi::value {
struct Rect;
}
namespace dovu_diradi::scene {
class Scene;
}

namespace veda::runtime::types {

// A node's identity across commits, bound to its path for the life of the runtime; 0 means
// not yet assigned.
using NodeId = std::uint64_t;

// The shown text is the head `keep_end` bytes, the ellipsis, then the source from `resume`.
struct Elision {
  std::uint32_t keep_end = 0;
  std::uint32_t resume = 0;
  bool operator==(const Elision&) const = default;
};

// The pixel aspect of the image a node shows (width over height).
struct PictureAspect {
  std::uint32_t present = 0;
  float ratio = 0;
  bool operator==(const PictureAspect&) const = default;
};

// A room-fitted node: the room value and the element's own layout style.
struct Room {
  float value = 0;
  veda_layout::style::CompactStyle style;
};

// Rare per-node data: the element's rare fields and what flatten derives for the node; built
// only when some of it differs from its default.
struct NodeCold {
  NodeCold();
  NodeCold(const NodeCold&);
  NodeCold& operator=(const NodeCold&);
  ~NodeCold();

  el::rare::ElCold rare;  // anchor, scroll, sticky, row source, span record, growth, ...
  zevo_zovi::Rc<rivi_rodu::layout::run::RunLayout> run_layout;  // the text as one line
  PictureAspect picture;
  std::optional<Room> room;
  std::array<float, 4> live_version{};  // the version of the live text last latched
  bool rtl = false;
  bool hold = false;  // a landing hold keeps the subtree where it is drawn while the width settles
};

struct Node {
  Node();
  Node(const Node&);  // shared parts by count; the input spec and strings deeply
  Node(Node&&) noexcept;
  Node& operator=(const Node&);
  Node& operator=(Node&&) noexcept;
  ~Node();

  // The parent, id and paint revision lead the record: the passes over every node after a
  // commit read them first, and one cache line then serves them.
  std::optional<std::size_t> parent;  // none for a root
  NodeId id = 0;
  std::uint32_t epoch = 0;  // paint-reuse epoch
  std::optional<Elision> elision;
  zevo_zovi::Boxed<rivi_rodu::paragraphs::TextLayout> text_layout;
  std::string path;
  std::optional<std::string> key;
  std::string_view role = "group";  // static text
  zevo_zovi::Rc<el::text_spec::TextSpec> text;
  zevo_zovi::Boxed<el::input::InputSpec> input;
  zevo_zovi::Rc<el::focus::FocusSpec> focus;
  zevo_zovi::Rc<el::handler_set::Handlers> handlers;
  const void* looks_of = nullptr;  // the handler set `looks` was noted for
  zevo_zovi::Cold<NodeCold> cold;
  el::visual::Visual visual;
  zevo_zovi::Rc<std::pair<dovu_diradi::curve::Anim, dovu_diradi::curve::Anim>> hover_motion;
  // From here to the end, and before `text_layout`, plain values only: a kept node's
  // placeholder copies them as blocks (flatten's write_placeholder).
  std::array<float, 4> rect{};     // left, top, right, bottom, in window points
  std::array<float, 4> local{};    // x, y, width, height relative to the parent's rect
  std::array<float, 4> padding{};  // left, top, right, bottom
  std::array<float, 2> motion{};   // spring duration, bounce
  std::uint32_t layout = 0;        // slot in the layout store
  float zoom = 1;
  float clock_scale = 1;
  std::uint8_t flag_1 = 0;
  std::uint8_t still = 0;
  std::uint8_t still_barrier = 0;
  std::uint8_t flag_5 = 0;
  std::uint8_t flag_6 = 0;
  std::uint8_t hidden = 0;
  std::uint8_t rtl = 0;
  std::uint8_t direction_set = 0;
  std::uint8_t no_mirror = 0;
  std::uint8_t zoom_animated = 0;
  std::uint8_t motion_mark = 0;
  std::uint8_t flag_4 = 0;
  std::uint8_t virtual_list = 0;
  std::uint8_t flag_8 = 0;
  std::uint8_t flag_7 = 0;
  std::uint8_t cold_flag = 0;
  std::uint8_t moved = 0;
  std::uint8_t row_kind = 0;
  std::uint8_t pointer_mode = 0;
  std::uint8_t el_byte = 0;
  std::uint8_t interaction = 0;  // bit 0: a "button" that takes presses
  std::uint8_t title_bar = 0;    // part of the window's drawn title bar
  std::uint8_t selection = 0;    // bit 0 selectable text, bit 1 excluded, bit 2 selection-group root
  // Flatten found `text` to lay out (1) or also to paint (2) as its matched old node's did.
  std::uint8_t text_alike = 0;
  float text_width = -1;  // content width a whole `text_layout` was made at; -1: none or a flow
  std::array<float, 2> content{};  // the laid-out text's size, points; 0 without a whole layout
  // What paint reads of `handlers` (`flatten::HandlerLooks` bits), noted by flatten: apply
  // compares these rather than the sets, which every view builds afresh.
  std::uint32_t looks = 0;
  // Flatten found the node to show its text plain (1) or concealed (2); 0: not noted, ask.
  std::uint8_t concealed = 0;
  // Flatten found the node's text bound to a live value (2) or not (1); 0: not noted, ask.
  std::uint8_t live_text = 0;
  std::uint64_t text_key = 0;  // the text system's cache key of that layout; 0: not cached

  // Whether a name selects this node: its exact path, or the flight selection rule.
  bool named(std::string_view name) const;
  // The placeholder a moved node leaves in the old vector during memo reuse.
  static Node moved_stub(const Node& node);
  // Drops the run layout from a private copy of the cold data; no copy when there is none.
  void clear_run_layout();
};

// The next paint-reuse epoch: a process-wide counter, one step per flattened node.
std::uint32_t next_epoch();

// Id -> position for every node: a direct-mapped table whose length is a power of two, and a
// map for the ids that collide in it.
struct NodeIndex {
  static constexpr std::size_t EMPTY = static_cast<std::size_t>(-1);

  std::vector<std::pair<NodeId, std::size_t>> direct;  // empty slot: position EMPTY
  std::unordered_map<NodeId, std::size_t, veda_layout::hash::FxU64> overflow;

  std::optional<std::size_t> get(NodeId id) const;
  // Enters one node: its direct slot when empty or holding the same id, else the overflow.
  void insert(NodeId id, std::size_t position);
  // Sizes the table to the next power of two of the count, empties both parts and enters
  // every node in order.
  void rebuild(const std::vector<Node>& nodes);
};

// Facts about the whole tree, each 1 when some node has the property; rewritten by pruning.
struct TreeSummary {
  std::uint8_t positioned = 0;
  std::uint8_t paint_bit2 = 0;
  std::uint8_t paint_bit5 = 0;
  std::uint8_t layered = 0;
  std::uint8_t paint_bit4 = 0;
  std::uint8_t pictures = 0;
  std::uint8_t watchers = 0;
  std::uint8_t focus_extra = 0;
  std::uint8_t key_up = 0;  // some element handles key releases
  std::uint8_t hover_delays = 0;  // some element has a hover delay
  bool operator==(const TreeSummary&) const = default;
};

// Two rows of a growth stack drawn joined by a node of each.
struct Join {
  std::uint8_t tag = 0;  // 0: next to each other in the current order; 1: not
  float tag_gap = 0;     // with tag 0: the join gap
  NodeId follows = 0;    // with tag 1: the row that now follows the first
  NodeId first = 0;
  NodeId first_node = 0;
  float first_height = 0;
  NodeId second = 0;
  NodeId second_node = 0;
  float second_height = 0;
  float painted_gap = 0;  // top of the second join node less the bottom of the first, as drawn
  float gap = 0;          // kept from the pair's previous record while the join lasts
  bool operator==(const Join&) const = default;
};

// A growth stack across commits; rebuilt from the previous record at each commit. Times are
// seconds on the motion clock.
struct Stack {
  std::vector<Join> joins;
  std::optional<std::pair<double, double>> hold;  // the resize hold window (start, end)
  std::vector<NodeId> rows;  // the last commit's row order, rows still collapsing included
  std::vector<motion::growth_runs::GrowthRun> runs;
  std::unordered_map<NodeId, float> offsets;   // each row's top relative to the stack's top
  std::unordered_map<NodeId, double> leaving;  // when a removed row started collapsing
  std::unordered_map<NodeId, float> deferred;  // row targets held back during a resize hold
  motion::content_slide::ContentSlides slides;  // content moving against its row's growth
  std::array<float, 2> viewport{};
  float gap = 0;
  float width = 0;
  std::array<float, 2> edges{};  // above the first row, below the last
  std::vector<std::pair<NodeId, float>> shifts;  // amounts paint adds to these nodes' row offsets
  float list_viewport = 0;
  virtual_list::row_reorder::Reorder reorder;  // jumps of the last reorder
  std::optional<virtual_list::row_reorder::handoff::Handoff> handoff;  // a tail handoff in progress
  float growth = 0;  // growth since the scroll step last took it
  bool growing = false;
  bool moving = false;
  bool operator==(const Stack&) const = default;
};

struct TreeState {
  // Live nodes in pre-order, then the nodes still playing their exit.
  std::vector<Node> nodes;
  // Bumped wherever the list changes outside a commit: nodes leave, take new epochs or swap.
  std::uint64_t generation = 0;
  TreeSummary summary;
  NodeIndex index;
  std::vector<Node> spare;  // recycled buffer for the next build
  // The spare as apply left it, its nodes idle (they hold nothing); any other spare is
  // emptied before its nodes are written over.
  const Node* idle_spare = nullptr;
  std::size_t idle_spare_size = 0;
  NodeId next_id = 1;
  std::size_t app_root = 0;
  std::unordered_map<std::string, NodeId, veda_layout::hash::FxStr, std::equal_to<>> path_ids;
  std::vector<NodeId> aspect_changed;
  std::unordered_set<NodeId> scratch_ids;  // ids apply must visit node by node this commit
  std::uint8_t rows_drawn = 0;
  std::uint8_t playground = 0;
  paint::exit_mask::Mask exit_mask;
  key_index::KeyIndex keys;
  std::uint64_t fade_summary = 0;

  // Takes the spare: its idle nodes when apply left it so, else an emptied buffer.
  std::vector<Node> take_idle_spare();
  // Keeps `idle` as the spare, every node in it holding nothing.
  void keep_idle_spare(std::vector<Node> idle);
  // The position of the last node of `first`'s subtree (inclusive).
  std::size_t subtree_end(std::size_t first) const;
  // The node at the id remembered for the path, when it still carries that path.
  std::optional<std::size_t> index_of_path(std::string_view path) const;
  // The path of the first node in pre-order with this key.
  std::optional<std::string> key_path(std::string_view key) const;
  // Sets `app_root`: the frame rule, or with the playground the first child of a stage.
  void find_app_root();
  // A tail handoff, when `new_nodes` grew the area at `growing` at its bottom by just what the
  // element named `tail` below it lost at its top, and the container mounted a new row keyed
  // `row_key`; this tree is the one before the commit.
  std::optional<virtual_list::row_reorder::handoff::Handoff> tail_handoff(
      const dovu_diradi::scene::Scene& scene, const virtual_list::row_reorder::GrowTracks& tracks,
      const std::vector<Node>& new_nodes, std::size_t container, std::size_t growing, std::string_view row_key,
      std::string_view tail) const;
  // Rewrites every list's rows seen on screen (`keep_keys`) from the boxes of the last painted
  // frame, when those boxes belong to this tree.
  void note_drawn_rows(
      const std::vector<dovu_diradi::value::Rect>& drawn,
      std::unordered_map<std::string, el::virtual_list::VirtualList, veda_layout::hash::FxStr, std::equal_to<>>& lists)
      const;
  // Paths of the leaves that draw nothing.
  std::unordered_set<std::string> blank_leaves() const;
  // The id a path keeps for the life of the runtime; a new path takes `next_id`.
  NodeId resolve_id(std::string_view path);
  // Gives ids to nodes still at 0 and rebuilds `index`.
  void assign_ids_and_index();
  // Whether a lazily shaped text has estimated paragraphs near its band (`bands` by node
  // id), or is one of `whole` and has any.
  bool text_fill_due(const std::unordered_map<NodeId, std::pair<float, float>>& bands,
                     const std::vector<NodeId>& whole) const;
  // The (at most three) keyed subtrees whose rebuilt nodes the ranges (first, count) hold
  // without most of them sitting in one keyed child, largest first, named by `names`.
  std::vector<std::pair<std::string, std::uint32_t>> rebuilt_subtrees(
      const std::vector<std::pair<std::size_t, std::size_t>>& ranges,
      const std::function<std::string(std::string_view)>& names = {}) const;
};

}  // namespace veda::runtime::types

namespace veda::runtime {
using types::Node;
using types::NodeCold;
using types::NodeId;
using types::NodeIndex;
using types::TreeState;
}  // namespace veda::runtime
