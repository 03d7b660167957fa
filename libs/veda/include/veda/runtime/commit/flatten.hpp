#pragma once
// Turns a view's element tree into the pre-order node vector of the next tree: paths and ids
// that stay stable across commits, inherited values, text preparation, rare fields packed
// only when used, and the layout store synced bottom-up. Memoised runs are spliced in.
#include <veda/runtime/commit/memo_reuse.hpp>
#include <veda/runtime/types.hpp>
#include <veda_layout/hash.hpp>
#include <veda_layout/store.hpp>
#include <veda_layout/style.hpp>
#include <zevo_zovi/color.hpp>
#include <zevo_zovi/rc.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veda::el {
class El;
}
namespace veda::el::rare {
struct ElCold;
}
namespace veda::el::handler_set {
struct Handlers;
}

namespace veda::runtime::commit::flatten {

using PathIds = std::unordered_map<std::string, types::NodeId, veda_layout::hash::FxStr, std::equal_to<>>;
using memo_reuse::FlattenedMap;

// The context of one flatten run. The measure step fills it before the root call and takes
// its vectors back afterwards; the pointed-to tables belong to the tree and the memo cache.
struct FlattenScratch {
  std::vector<memo_reuse::PendingFlat> pending;
  std::vector<memo_reuse::PendingFlat> captures;  // opened by the elements being walked, innermost last
  std::vector<memo_reuse::ReuseSpan> moved;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> matches;  // (old index, new index)
  std::span<types::Node> old_nodes;
  const types::NodeIndex* node_index = nullptr;
  const FlattenedMap* flattened = nullptr;
  PathIds* path_ids = nullptr;
  types::NodeId* next_id = nullptr;
  std::uint64_t match_limit = 0;
  std::uint64_t cursor = 0;
  std::optional<zevo_zovi::color::Color> default_foreground;
  bool reuse_paths = false;
  std::string path;  // the path buffer, extended per level and cut back on return
  // New nodes that took their old node's text layout, in order; KEPT_TEXT marks a node of a
  // kept subtree, whose paint epoch must change if its text is laid out again.
  std::vector<std::uint32_t> carried;
  static constexpr std::uint32_t KEPT_TEXT = 1u << 31;
  // Subtrees proved to rebuild their old nodes exactly are moved over whole; only while the
  // layout store and the shaping keys are of the same scale as the committed tree.
  bool keep_unchanged = false;
  // Flattening into the committed tree's own buffer: the new nodes' vector starts as the old
  // nodes, and `old_nodes`, the old tree apply compares against, takes each position's old
  // node when a new one is placed there. A subtree kept at its own position stays where it is
  // and leaves only a placeholder behind. Null: the new nodes go into a vector of their own.
  std::vector<types::Node>* fresh = nullptr;
  std::size_t placed = 0;  // new nodes placed so far, when in place
  bool all_out = false;    // every old node has gone over to `old_nodes`

  // A scratch over the tree's tables; the path buffer is reserved for 128 bytes.
  static FlattenScratch over(types::TreeState& tree, const FlattenedMap* flattened, std::uint64_t match_limit,
                             bool reuse_paths);
};

// Where old node `i` is now: still in the new buffer while no new node took its place.
inline types::Node& old_node(FlattenScratch& s, std::size_t i) {
  if (s.fresh == nullptr || s.all_out || i < s.placed) return s.old_nodes[i];
  return (*s.fresh)[i];
}

// The count of new nodes placed in `nodes`.
inline std::size_t placed(const FlattenScratch& s, const std::vector<types::Node>& nodes) {
  return s.fresh != nullptr ? s.placed : nodes.size();
}

// Whether old node `i` sits at the next new position, where it may stay.
inline bool stays_at(const FlattenScratch& s, std::size_t i) {
  return s.fresh != nullptr && !s.all_out && i == s.placed;
}

// The next new position as a default node.
types::Node& place_new(FlattenScratch& s, std::vector<types::Node>& nodes);
// Moves `n` to the next new position; `n` must not be the node there.
types::Node& place(FlattenScratch& s, std::vector<types::Node>& nodes, types::Node&& n);
// A copy of `n` at the next new position.
types::Node& place_copy(FlattenScratch& s, std::vector<types::Node>& nodes, const types::Node& n);
// Old node `i`, at the next new position (`stays_at`), becomes the new node there; the
// caller leaves its placeholder in `old_nodes[i]`.
types::Node& stay(FlattenScratch& s, std::vector<types::Node>& nodes, std::size_t i);
// Every old node still in the new buffer goes over to `old_nodes`.
void move_all_out(FlattenScratch& s, std::vector<types::Node>& nodes);
// Ends a flatten in place: the old nodes past the new tree go over, the buffer is cut to it.
void finish_in_place(FlattenScratch& s, std::vector<types::Node>& nodes);
// Writes the placeholder a kept node leaves in the old tree: every plain value of `node`, the
// `moved` mark and nothing owned. `to` must hold nothing (an idle node).
void write_placeholder(types::Node& to, const types::Node& node);

// What a node receives from its parent.
struct Incoming {
  std::optional<std::size_t> parent;
  std::uint64_t index = 0;          // sibling position, shared memo children first
  std::uint8_t row_kind = 0;        // 0/1/2
  bool parent_is_row = true;
  std::uint8_t scroll_mode = 2;     // 2: no horizontal scroller; 0: one with one child; 1: several
  std::array<float, 2> spring{0.3f, 0.0f};
  float scale = 1;
  bool cross_align = false;

  // The values of a run's root.
  static Incoming root(float scale) {
    Incoming in;
    in.scale = scale;
    return in;
  }
};

// (layout handle, the node or a descendant changed)
using Flattened = std::pair<std::uint32_t, bool>;

Flattened flatten_owned(el::El element, const Incoming& in, veda_layout::LayoutStore& store,
                        std::vector<types::Node>& nodes, FlattenScratch& scratch);
Flattened flatten_ref(const el::El& element, const Incoming& in, veda_layout::LayoutStore& store,
                      std::vector<types::Node>& nodes, FlattenScratch& scratch);

// The path string and id of the node that will sit at `new_index`: the old node's string when
// it matches, else a copy; a new path takes the next id.
std::pair<std::string, types::NodeId> resolve_path_and_id(std::string_view path, std::size_t new_index,
                                                          FlattenScratch& scratch);

struct PreparedText {
  bool is_text = false;
  std::uint64_t measure_key = 0;  // 0 for concealed text
  bool concealed = false;
  bool alike = false;  // found to lay out as `previous` did (when it was compared)
};
// direction: 0 left-to-right, 1 right-to-left, 2 decide from content. `previous` is the
// prepared text of the node this one replaces, whose shaping key is taken when it lays out
// the same.
PreparedText prepare_text(zevo_zovi::Rc<el::text_spec::TextSpec>& text, const el::input::InputSpec* input,
                          std::uint8_t direction, float scale,
                          const el::text_spec::TextSpec* previous = nullptr);

// What is known of the text a node replaces, beyond its prepared spec.
struct PreviousText {
  const el::text_spec::TextSpec* spec = nullptr;
  bool direction_from_content = false;  // it was prepared with direction 2
  std::uint64_t measure_key = 0;        // the key it was last measured under; 0 unknown
};
// The same; an old text of the same bytes whose direction also came from its content spares
// the direction scan, and one that lays out alike lends its measure key when it is known.
PreparedText prepare_text(zevo_zovi::Rc<el::text_spec::TextSpec>& text, const el::input::InputSpec* input,
                          std::uint8_t direction, float scale, const PreviousText& previous);

// Whether two prepared plain texts lay out alike at any width: everything but colour and the
// cached key is equal, and neither has rich parts, a source map or a secret.
bool lays_out_alike(const el::text_spec::TextSpec& a, const el::text_spec::TextSpec& b);

// What paint and its hit lists read of a handler set, as bits: one per handler present,
// HAS_PRESS_SCALE when a press scale is set (its value is read from the set), OPAQUE_LOOKS
// when it holds records with contents of their own (modal, gestures, drops and the like),
// which only the same set matches.
struct HandlerLooks {
  // on_layout, on_screen_rect and on_drawn_layout: the sets that watch their element's box.
  static constexpr std::uint32_t WATCHES_LAYOUT = 7u << 8;
  // Single handlers, where looks_of puts them (its first slot takes the highest bit).
  static constexpr std::uint32_t PRESS = 1u << 23, DOUBLE_PRESS = 1u << 22, SECONDARY_PRESS = 1u << 21,
                                 HOVER = 1u << 19, HOVER_CHANGE = 1u << 18, POINTER_MOVE = 1u << 17,
                                 DRAG = 1u << 16, POINTER_MOVE_LOCAL = 1u << 15, AT_BOTTOM = 1u << 12,
                                 LAYOUT = 1u << 10, SCREEN_RECT = 1u << 9, VISIBLE = 1u << 7,
                                 LIVE_SOURCE = 1u << 6, SCROLL_WATCH = 1u << 5, DRAG_OUT = 1u << 1;
  // A hover delay: read by hover tracking, not by paint.
  static constexpr std::uint32_t HOVER_DELAY = 1u << 29;
  static constexpr std::uint32_t HAS_PRESS_SCALE = 1u << 30;
  static constexpr std::uint32_t OPAQUE_LOOKS = 1u << 31;
};
std::uint32_t looks_of(const el::handler_set::Handlers& h);
// Whether the node's noted looks are of its present set and list each of its handlers.
bool looks_noted(const types::Node& n);

// Applies the default foreground to what did not set its own colour.
void take_foreground(zevo_zovi::Rc<el::text_spec::TextSpec>& text, el::input::InputSpec* input,
                     el::visual::Visual& visual, const zevo_zovi::color::Color& color);

// Adapts the style of a horizontal scroller's child.
void apply_scroll_x_child(veda_layout::style::CompactStyle& style, bool single, bool cross_align);

// For a live image with one auto side: true makes the node a measured leaf, false means the
// style can carry the aspect ratio (after clamping a fixed definite side).
bool picture_side(veda_layout::style::CompactStyle& style);

// The style of a room-fitted element.
veda_layout::style::CompactStyle fit_room(const veda_layout::style::CompactStyle& style, bool parent_is_row);

// What flatten derives for a node's cold record.
struct ColdExtras {
  std::optional<types::Room> room;
  std::optional<std::pair<std::string_view, std::string_view>> span;
  std::optional<types::PictureAspect> picture;
  bool rtl = false;
};

// A cold record when some rare field differs from its default or an extra is present.
std::optional<types::NodeCold> pack_cold_owned(zevo_zovi::Cold<el::rare::ElCold> rare, ColdExtras extras);
std::optional<types::NodeCold> pack_cold_ref(const zevo_zovi::Cold<el::rare::ElCold>& rare, ColdExtras extras);

// Takes the input spec out of the rare fields.
zevo_zovi::Boxed<el::input::InputSpec> take_cold_input(zevo_zovi::Cold<el::rare::ElCold>& rare);

}  // namespace veda::runtime::commit::flatten
