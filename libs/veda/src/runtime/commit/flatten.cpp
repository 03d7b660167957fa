#include <veda/runtime/commit/flatten.hpp>
#include "flatten_walk.hpp"

#include <veda/el/a11y.hpp>
#include <veda/el/direction.hpp>
#include <veda/el/el.hpp>
#include <veda/el/focus.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/sticky.hpp>
#include <veda/el/growth.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/virtual_rows.hpp>
#include <veda/el/memo/built.hpp>
#include <veda/runtime/commit/device.hpp>
#include <veda/runtime/commit/path.hpp>

#include <base/panic.hpp>
#include <base/same_bits.hpp>
#include <dovu_diradi/curve.hpp>
#include <dovu_diradi/looping.hpp>
#include <dovu_diradi/transition.hpp>
#include <rizo_zozod/pixels.hpp>
#include <rivi_rodu/paragraphs.hpp>
#include <zevo_zovi/live.hpp>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace veda::runtime::commit::flatten {

using el::El;
using types::Node;
using types::NodeCold;
using veda_layout::style::CompactStyle;
using Dim = flexgrid::Dim;
using DimKind = flexgrid::DimKind;

namespace {

constexpr std::uint16_t FLAG_ROW_BIT = 1 << 2;
constexpr std::uint16_t FLAG_STILL = 1 << 3;
constexpr std::uint16_t FLAG_HIDDEN = 1 << 9;
constexpr std::uint16_t FLAG_NO_MIRROR = 1 << 15;
constexpr std::uint8_t ALIGN_FLEX_START = 3;
constexpr std::uint8_t ALIGN_STRETCH = 9;

// Style edits go through the engine record so that hot and cold styles take them alike.
template <class F>
void edit_style(CompactStyle& style, F&& change) {
  const bool snap = style.snap_children();
  flexgrid::Style s = veda_layout::style::to_style(style);
  change(s);
  style = veda_layout::style::from_style(s);
  style.set_snap_children(snap);
}

bool is_full_percent(Dim d) { return d.kind == DimKind::Percent && d.value == 1.0f; }

bool fast_takeable(const Node& old) {
  if (old.moved != 0 || old.input) return false;
  if (old.focus && old.focus->return_to.has_value()) return false;
  return true;
}

// A node's resolved path: its id, and the old node whose string it takes over (none: the node
// copies the path buffer).
struct ResolvedPath {
  types::NodeId id = 0;
  Node* donor = nullptr;
};

ResolvedPath take_path(Node& old, std::uint32_t old_index, std::size_t new_index, FlattenScratch& scratch) {
  scratch.matches.emplace_back(old_index, static_cast<std::uint32_t>(new_index));
  return {old.id, &old};
}

ResolvedPath resolve_path(std::string_view path, std::size_t new_index, FlattenScratch& scratch) {
  const std::uint64_t limit = std::min<std::uint64_t>(scratch.match_limit, scratch.old_nodes.size());
  // 1. The old node the cursor expects.
  if (scratch.reuse_paths && scratch.cursor < limit && !path.empty()) {
    Node& old = old_node(scratch, scratch.cursor);
    if (old.path == path && fast_takeable(old)) {
      const auto at = static_cast<std::uint32_t>(scratch.cursor);
      ++scratch.cursor;
      return take_path(old, at, new_index, scratch);
    }
  }
  // 2. A path seen before keeps its id.
  if (scratch.path_ids != nullptr) {
    if (auto it = scratch.path_ids->find(path); it != scratch.path_ids->end()) {
      const types::NodeId v = it->second;
      if (scratch.reuse_paths && scratch.node_index != nullptr) {
        if (auto w = scratch.node_index->get(v); w && *w < limit) {
          Node& old = old_node(scratch, *w);
          if (old.id == v && old.path == path && fast_takeable(old)) {
            scratch.cursor = *w + 1;
            return take_path(old, static_cast<std::uint32_t>(*w), new_index, scratch);
          }
        }
      }
      return {v, nullptr};
    }
  }
  // 3. A new path.
  types::NodeId id = 0;
  if (scratch.next_id != nullptr) id = (*scratch.next_id)++;
  if (scratch.path_ids != nullptr) scratch.path_ids->emplace(std::string(path), id);
  return {id, nullptr};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels_size(const rizo_zozod::pixels::Pixels& p) {
  if (!p.frame) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
  std::lock_guard lock(p.frame->mutex);
  if (!p.frame->frame) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
  return std::pair{p.frame->frame->width, p.frame->frame->height};
}

// A copy of everything but the children: a borrowed element's parts, shared by count.
El shell_of(const El& e) {
  El s;
  s.style = e.style;
  s.visual = e.visual;
  s.key_text = e.key_text;
  s.text = e.text;
  s.handlers = e.handlers;
  s.memo = e.memo;
  s.cold = e.cold;
  s.flags = e.flags;
  s.role = e.role;
  s.spare_byte = e.spare_byte;
  s.spare_factor = e.spare_factor;
  return s;
}

std::uint8_t mirror_side(std::uint8_t side) { return side == 2 ? 3 : side == 3 ? 2 : side; }

// Whether every rare field a node keeps is at its default.
bool rare_is_default(const el::rare::ElCold& r) {
  static const el::rare::ElCold defaults;
  return r.live.empty() && !r.anchor && !r.help && !r.label && r.scroll_edges == defaults.scroll_edges &&
         r.a11y == defaults.a11y && r.role_name == defaults.role_name && !r.looping && !r.opacity_motion &&
         !r.transition && !r.matched && !r.wheel_target && !r.sticky && !r.growth && !r.grow_kind && !r.join && r.stream < 0 &&
         !r.rows && !r.lead && !r.scroll_mode &&
         r.scroll_flags == 0 && !r.scroll_anchoring && !r.estimate && !r.spare_u64 && !r.spare_u32 && !r.spare_triple && !r.disc &&
         !r.spare_static && !r.span_record && !(r.growth_stack && !r.growth_stack->empty()) &&
         r.second_scale == 1.0f && r.room == 0.0f && !r.spare_flag && r.side == defaults.side &&
         r.help_reset == defaults.help_reset && r.still_stop == 0 && r.virtual_marker == 0;
}

std::optional<NodeCold> pack_cold(el::rare::ElCold rare, bool had_rare, ColdExtras extras) {
  const bool extra = extras.room || extras.span || extras.picture;
  // Flatten consumes these itself; they never make a record.
  rare.motion.reset();
  rare.focus.reset();
  rare.input.reset();
  rare.expanded_memo.reset();
  if (!extra && (!had_rare || rare_is_default(rare))) return std::nullopt;
  NodeCold cold;
  cold.rare = std::move(rare);
  if (extras.span) cold.rare.span_record = extras.span;
  cold.room = std::move(extras.room);
  if (extras.picture) cold.picture = *extras.picture;
  cold.rtl = extras.rtl;
  if (extras.rtl) {
    if (cold.rare.anchor) {
      auto& a = *cold.rare.anchor;
      if (a.side == 2 || a.side == 3)
        a.side = mirror_side(a.side);
      else
        a.align = static_cast<std::uint8_t>(2 - std::min<std::uint8_t>(a.align, 2));
    }
    cold.rare.side = mirror_side(cold.rare.side);
  }
  return cold;
}

// `e` is the element itself when owned, a shell of `borrowed` otherwise; either way its parts
// are moved out, so the caller keeps only a husk.
Flattened flatten_node(El& e, const El* borrowed, const Incoming& in, Walk& w);

// `in` is the first child's; its position counts on from there.
void flatten_children(const El* memo_children_owner, El* own, const El* borrowed_own, Incoming& in, Walk& w,
                      bool& changed) {
  auto push = [&](Flattened f) {
    w.store.build_stack.push_back(f.first);
    changed = changed || f.second;
    ++in.index;
  };
  if (memo_children_owner != nullptr && memo_children_owner->memo && memo_children_owner->memo->shared)
    for (const El& c : memo_children_owner->memo->shared->children) {
      El shell = shell_of(c);
      push(flatten_node(shell, &c, in, w));
    }
  if (own != nullptr)
    for (El& c : own->children) push(flatten_node(c, nullptr, in, w));
  if (borrowed_own != nullptr)
    for (const El& c : borrowed_own->children) {
      El shell = shell_of(c);
      push(flatten_node(shell, &c, in, w));
    }
}

Flattened flatten_node(El& e, const El* borrowed, const Incoming& in, Walk& w) {
  FlattenScratch& scratch = w.scratch;
  std::vector<Node>& nodes = w.nodes;
  if (in.parent && *in.parent >= placed(scratch, nodes)) base::panic("flatten: parent index out of range");
  const El& source = borrowed != nullptr ? *borrowed : e;
  const Node* parent = in.parent ? &nodes[*in.parent] : nullptr;

  // 1. Memo reuse, and whether a fresh walk is captured for the next commit.
  // Most elements carry no memo record at all; they skip this block whole.
  // A capture waits on the scratch's stack while the subtree is walked.
  bool captured = false;
  if (in.scroll_mode == 2 && (source.memo || e.memo || (e.cold.present() && e.cold->expanded_memo))) {
    if (source.memo) {
      memo_reuse::ReuseInput ri{in.parent, in.index, scratch.path, in.row_kind, in.spring, in.scale};
      const memo_reuse::Reused reused = memo_reuse::try_reuse_memo(source, ri, w.store, nodes, scratch);
      if (reused.spliced) return {reused.handle, false};
    }
    zevo_zovi::Rc<memo::built::Built> record;
    if (e.memo && (e.flags & el::flag::MEMO) == 0 && e.memo->reusable &&
        memo_reuse::same_root_el(source, e.memo->root, false))
      record = e.memo;
    else if (e.cold.present() && e.cold->expanded_memo && e.cold->expanded_memo->reusable &&
             memo_reuse::same_root_el(source, e.cold->expanded_memo->root, true))
      record = e.cold->expanded_memo;
    if (record) {
      auto [context, curves] =
          memo_reuse::inherited_for(in.parent, nodes, in.row_kind, scratch.default_foreground, in.scale, in.spring);
      const std::uint64_t tag = record->tag;
      scratch.captures.push_back(
          memo_reuse::PendingFlat{tag, 0, 0, std::move(context), std::move(curves), std::move(record)});
      captured = true;
    }
  }

  // 2. Path and id.
  const std::size_t path_len = scratch.path.size();
  if (e.key_text)
    path::push_segment(scratch.path, true, *e.key_text, in.index);
  else
    path::push_segment(scratch.path, false, {}, in.index);
  if (scratch.keep_unchanged && borrowed == nullptr)
    if (const auto kept = keep_unchanged(e, in, w)) {
      scratch.path.resize(path_len);
      return *kept;
    }
  const std::size_t index = placed(scratch, nodes);
  const ResolvedPath resolved = resolve_path(scratch.path, index, scratch);
  const types::NodeId id = resolved.id;
  // The old node at the same place, when the path matched one. In place it may move over to
  // the old tree as nodes are placed, so it is found again by its index after each step.
  Node* matched = nullptr;
  std::size_t matched_at = 0;
  if (!scratch.matches.empty() && scratch.matches.back().second == index) {
    matched_at = scratch.matches.back().first;
    matched = &old_node(scratch, matched_at);
  }

  const bool has_rare = e.cold.present();
  const el::rare::ElCold& rare = *e.cold;

  // 3. Spring.
  std::array<float, 2> spring = in.spring;
  if (rare.motion) spring = {rare.motion->first, rare.motion->second};

  // 4. Row kind.
  const std::uint8_t k = in.row_kind;
  const bool row_bit = (e.flags & FLAG_ROW_BIT) != 0;
  std::uint8_t row_kind;
  if (!rare.anchor)
    row_kind = (k == 1 && row_bit) ? 2 : k;
  else
    row_kind = (k == 2 || row_bit) ? 0 : k;
  std::uint8_t child_row_kind = row_kind;
  if (row_kind == 0 && parent != nullptr && parent->cold->rare.rows) child_row_kind = row_bit ? 2 : 1;

  // 5. Child of a horizontal scroller.
  if (in.scroll_mode == 0 || in.scroll_mode == 1) apply_scroll_x_child(e.style, in.scroll_mode == 0, in.cross_align);

  // 6. Inherited flags and records.
  const bool still = (e.flags & FLAG_STILL) != 0 || (parent != nullptr && parent->still && rare.still_stop == 0);
  std::optional<std::pair<std::string_view, std::string_view>> span = rare.span_record;
  if (!span && parent != nullptr) span = parent->cold->rare.span_record;
  const std::uint8_t dir_bits = static_cast<std::uint8_t>((e.flags >> 13) & 3);
  const bool parent_rtl = parent != nullptr && parent->rtl != 0;
  bool rtl = parent_rtl;
  if (has_rare && rare.input && rare.input->direction < 2) {
    rtl = rare.input->direction == 1;
  } else if (dir_bits == 1) {
    rtl = false;
  } else if (dir_bits == 2) {
    rtl = true;
  } else if (dir_bits == 3) {
    if (auto d = el::direction::first_strong(source)) rtl = d->is_rtl();
  }
  const bool direction_set = dir_bits != 0 || (parent != nullptr && parent->direction_set != 0);
  const bool hidden = (e.flags & FLAG_HIDDEN) != 0 || (parent != nullptr && parent->hidden != 0);
  zevo_zovi::Boxed<el::input::InputSpec> input;
  if (has_rare && rare.input) {
    if (borrowed != nullptr)
      input = rare.input;
    else
      input = take_cold_input(e.cold);
  }

  // 7. Text.
  PreparedText prepared;
  const el::text_spec::TextSpec* previous_text =
      matched != nullptr && matched->text && !matched->input && !input ? matched->text.get() : nullptr;
  if (e.text) {
    PreviousText before{previous_text, false, 0};
    if (previous_text != nullptr) {
      before.direction_from_content = matched->direction_set == 0;
      // The old node's slot still holds its id until this node syncs it.
      const auto& slots = w.store.slots;
      if (matched->layout < slots.size() && slots[matched->layout].id == id &&
          (slots[matched->layout].child_word & veda_layout::RetainedSlot::MEASURED) != 0)
        before.measure_key = slots[matched->layout].measure_key;
    }
    prepared = prepare_text(e.text, input.get(), direction_set ? (rtl ? 1 : 0) : 2, in.scale, before);
  }

  // 8. Default foreground.
  if (scratch.default_foreground) take_foreground(e.text, input ? &*input : nullptr, e.visual, *scratch.default_foreground);

  // 9. Device snapping and mirroring.
  if (e.visual.cold.present() && e.visual.cold->device_border) device::border(e.style, e.visual, in.scale);
  if (rare.disc)
    if (const auto* d = std::get_if<std::array<float, 3>>(&*rare.disc)) device::disc(e.style, *d, in.scale);
  if (rtl) el::direction::mirror_visual(e.visual);

  // 10. Hover-motion curves.
  memo_reuse::HoverCurves hover;
  if (e.visual.cold.present() && e.visual.cold->hover_motion_within) {
    hover = e.visual.cold->hover_motion_within;
  } else if (rare.anchor) {
    for (std::size_t a = 0; a < index; ++a)
      if (const Node& n = nodes[a]; n.key && *n.key == rare.anchor->key) {
        hover = n.hover_motion;
        break;
      }
    if (!hover && parent != nullptr) hover = parent->hover_motion;
  } else if (parent != nullptr) {
    hover = parent->hover_motion;
  }

  // 11. Live image.
  bool measured_leaf = prepared.is_text;
  std::uint64_t measure_key = prepared.measure_key;
  std::optional<types::PictureAspect> picture;
  if (e.visual.cold.present() && e.visual.cold->pixels) {
    flexgrid::Style probe = veda_layout::style::to_style(e.style);
    const bool w_auto = probe.width.kind == DimKind::Auto;
    const bool h_auto = probe.height.kind == DimKind::Auto;
    if (!probe.aspect_ratio && w_auto != h_auto) {
      const auto size = pixels_size(*e.visual.cold->pixels);
      if (size->first == 0 || size->second == 0) {
        picture = types::PictureAspect{1, 0.0f};
      } else {
        const float ratio = static_cast<float>(size->first) / static_cast<float>(size->second);
        if (picture_side(e.style)) {
          measured_leaf = true;
          std::uint32_t bits;
          std::memcpy(&bits, &ratio, sizeof bits);
          measure_key = (std::uint64_t{'p'} << 56) | (std::uint64_t{'i'} << 48) | (std::uint64_t{'c'} << 40) | bits;
        } else {
          e.style.set_aspect_ratio(ratio);
        }
        picture = types::PictureAspect{1, ratio};
      }
    }
  }

  // 12. Room.
  std::optional<types::Room> room;
  if (rare.room > 0) {
    CompactStyle own = e.style;
    e.style = fit_room(own, in.parent_is_row);
    room = types::Room{rare.room, std::move(own)};
  }

  // 13. Horizontal scroller.
  std::size_t child_total = e.children.size();
  if (borrowed != nullptr) child_total = borrowed->children.size();
  if (source.memo && source.memo->shared) child_total += source.memo->shared->children.size();
  std::uint8_t child_scroll = 2;
  bool child_cross = in.parent_is_row;
  const std::uint8_t scroll_mode = rare.scroll_mode.value_or(2);
  const std::uint8_t scroll_x = rare.scroll_flags;
  if (scroll_mode != 2 && scroll_x != 0) {
    const bool force_row = child_total == 1 || scroll_x == 1;
    if (force_row) e.style.flow = static_cast<std::uint8_t>(e.style.flow & ~3u);
    if (force_row && e.style.cold) e.style.cold->flex_direction = flexgrid::FlexDirection::Row;
    child_scroll = child_total == 1 ? 0 : 1;
    child_cross = scroll_x != 1;
  }

  // 14.-15. The node, built in place: `parent` may dangle from here on.
  Node& node = place_new(scratch, nodes);
  if (matched != nullptr) matched = &old_node(scratch, matched_at);
  node.parent = in.parent;
  // The buffer still holds this node's path: children extend it only below. The donor is
  // the matched node.
  if (resolved.donor != nullptr)
    node.path.swap(matched->path);
  else
    node.path.assign(scratch.path);
  node.id = id;
  node.role = e.role < el::a11y::ROLES.size() ? el::a11y::ROLES[e.role] : rare.role_name;
  node.motion = spring;
  node.zoom = e.spare_factor;
  node.clock_scale = rare.second_scale;
  node.epoch = types::next_epoch();
  node.still = still;
  node.still_barrier = rare.still_stop;
  node.hidden = hidden;
  node.rtl = rtl;
  node.direction_set = direction_set;
  node.row_kind = row_kind;
  node.flag_1 = (e.flags >> 1) & 1;
  node.flag_4 = (e.flags >> 4) & 1;
  node.flag_5 = (e.flags >> 5) & 1;
  node.flag_6 = (e.flags >> 6) & 1;
  node.flag_7 = (e.flags >> 7) & 1;
  node.flag_8 = (e.flags >> 8) & 1;
  node.no_mirror = (e.flags & FLAG_NO_MIRROR) != 0;
  node.el_byte = e.spare_byte;
  node.virtual_list = rare.virtual_marker;
  node.selection = rare.selection;
  node.cold_flag = rare.spare_flag.value_or(false) ? 1 : 0;
  const std::uint8_t pointer = static_cast<std::uint8_t>((e.flags >> 11) & 3);
  node.pointer_mode = pointer == 3 ? 0 : pointer;
  node.title_bar = node.pointer_mode == 1 ? 1 : 0;
  if (has_rare && rare.focus) node.focus = rare.focus;
  node.input = std::move(input);
  node.hover_motion = std::move(hover);
  node.text = std::move(e.text);
  // A text that lays out as the old one did keeps its whole layout; the solve lays it out
  // again only if its width changed.
  // Elided and clamped texts are left out: their cuts live in a cache of their own.
  // Apply asks the same of the pair when it decides whether paint may reuse the node.
  node.text_alike = prepared.alike ? 1 : 0;
  const bool may_carry =
      previous_text != nullptr && node.text && !prepared.concealed && previous_text->shape_key &&
      previous_text->shape_key->first == in.scale && matched->text_width >= 0 && matched->text_key != 0 &&
      !matched->elision && !node.text->elide && node.text->max_lines.value_or(0) == 0 && matched->text_layout &&
      matched->text_layout->is_whole() && *matched->text_layout->whole();
  if (may_carry && node.text_alike == 0 && lays_out_alike(*node.text, *previous_text)) node.text_alike = 1;
  // Its colour and key are final here too: then it paints alike as well.
  if (node.text_alike != 0 && node.text->color == previous_text->color &&
      node.text->color_set == previous_text->color_set && node.text->shape_key == previous_text->shape_key)
    node.text_alike = 2;
  if (may_carry && node.text_alike != 0) {
    node.text_layout = std::move(matched->text_layout);
    node.elision = matched->elision;
    node.text_width = matched->text_width;
    node.content = matched->content;
    node.text_key = matched->text_key;
    scratch.carried.push_back(static_cast<std::uint32_t>(index));
  }
  // Input and text are final here; apply asks this of every old node each commit.
  node.concealed = (node.input && node.input->secure) || (node.text && node.text->secure) ? 2 : 1;
  node.live_text = node.text && node.text->cold.present() && node.text->cold->live ? 2 : 1;
  node.visual = std::move(e.visual);
  if (e.handlers.present()) {
    node.handlers = e.handlers.shared();
    node.looks_of = node.handlers.get();
    // The old node's set, when it is the same record, was noted already: it cannot have
    // changed while that node held it.
    const bool noted = matched != nullptr && ptr_eq(matched->handlers, node.handlers) &&
                       matched->looks_of == matched->handlers.get();
    node.looks = noted ? matched->looks : looks_of(*node.handlers);
  }
  // The extras and the record are large: only built for a node that may keep one.
  if (has_rare || room || span || picture) {
    ColdExtras extras{std::move(room), span, picture, rtl};
    std::optional<NodeCold> cold;
    if (borrowed != nullptr)
      cold = pack_cold_ref(e.cold, std::move(extras));
    else
      cold = pack_cold_owned(std::move(e.cold), std::move(extras));
    if (cold) node.cold.deref_mut() = std::move(*cold);
  }
  if (borrowed != nullptr)
    node.key = e.key_text;
  else
    node.key = std::move(e.key_text);
  CompactStyle style = std::move(e.style);
  const bool parent_is_row_for_children = (style.cold ? static_cast<std::uint8_t>(style.cold->flex_direction)
                                                      : static_cast<std::uint8_t>(style.flow & 3)) %
                                              2 ==
                                          0;

  // 16. Children.
  const std::size_t stack_start = w.store.build_stack.size();
  bool changed = false;
  Incoming child_in;
  child_in.parent = index;
  child_in.index = 0;
  child_in.row_kind = child_row_kind;
  child_in.parent_is_row = parent_is_row_for_children;
  child_in.scroll_mode = child_scroll;
  child_in.spring = spring;
  child_in.scale = in.scale;
  child_in.cross_align = child_cross;
  flatten_children(&source, borrowed == nullptr ? &e : nullptr, borrowed, child_in, w, changed);
  // The children's husks go now, while they are still warm in the cache; their list goes with
  // the element, to the thread's spare lists for the next view.
  if (borrowed == nullptr) e.children.clear();

  // 17. Back to the parent's path.
  if (path_len > scratch.path.size()) base::panic("flatten: path buffer shorter than its mark");
  if (path_len < scratch.path.size() && (static_cast<unsigned char>(scratch.path[path_len]) & 0xC0) == 0x80)
    base::panic("flatten: path cut inside a character");
  scratch.path.resize(path_len);

  // 18. Layout store.
  std::optional<std::uint64_t> key_for_store;
  if (measured_leaf) key_for_store = measure_key;
  // The id should still be in the old node's slot; the store checks it.
  const std::uint32_t slot_hint =
      matched != nullptr ? old_node(scratch, matched_at).layout : veda_layout::LayoutStore::UNREACHED;
  const auto synced = w.store.sync_node(id, static_cast<std::uint32_t>(index), std::move(style), key_for_store,
                                        prepared.concealed, stack_start, changed, slot_hint);
  nodes[index].layout = synced.slot;

  // 19. Capture.
  if (captured) {
    memo_reuse::PendingFlat capture = std::move(scratch.captures.back());
    scratch.captures.pop_back();
    capture.first = index;
    capture.count = placed(scratch, nodes) - index;
    scratch.pending.push_back(std::move(capture));
  }
  return {synced.slot, synced.dirty};
}

}  // namespace

namespace {

// The old node at `at` goes over to the old tree, into the idle node waiting there.
void move_out(FlattenScratch& s, std::vector<Node>& nodes, std::size_t at) {
  Node& to = s.old_nodes[at];
  std::destroy_at(&to);
  std::construct_at(&to, std::move(nodes[at]));
}

}  // namespace

Node& place_new(FlattenScratch& s, std::vector<Node>& nodes) {
  if (s.fresh == nullptr) return nodes.emplace_back();
  const std::size_t at = s.placed++;
  if (at == nodes.size()) return nodes.emplace_back();
  Node& n = nodes[at];
  if (!s.all_out) move_out(s, nodes, at);
  // What the move left is rebuilt as a fresh node.
  std::destroy_at(&n);
  std::construct_at(&n);
  return n;
}

Node& place(FlattenScratch& s, std::vector<Node>& nodes, Node&& n) {
  if (s.fresh == nullptr) return nodes.emplace_back(std::move(n));
  const std::size_t at = s.placed++;
  if (at == nodes.size()) return nodes.emplace_back(std::move(n));
  if (&nodes[at] == &n) base::panic("flatten: a node placed onto itself");
  if (!s.all_out) move_out(s, nodes, at);
  nodes[at] = std::move(n);
  return nodes[at];
}

Node& place_copy(FlattenScratch& s, std::vector<Node>& nodes, const Node& n) {
  if (s.fresh == nullptr || s.placed == nodes.size()) {
    if (s.fresh != nullptr) ++s.placed;
    return nodes.emplace_back(n);
  }
  // The copy is made first: `n` may be the old node this position still holds.
  return place(s, nodes, Node(n));
}

Node& stay(FlattenScratch& s, std::vector<Node>& nodes, std::size_t i) {
  if (!stays_at(s, i)) base::panic("flatten: a node stays away from its place");
  ++s.placed;
  return nodes[i];
}

void move_all_out(FlattenScratch& s, std::vector<Node>& nodes) {
  if (s.fresh == nullptr || s.all_out) return;
  for (std::size_t i = s.placed; i < s.old_nodes.size(); ++i) move_out(s, nodes, i);
  s.all_out = true;
}

void finish_in_place(FlattenScratch& s, std::vector<Node>& nodes) {
  if (s.fresh == nullptr) return;
  move_all_out(s, nodes);
  if (s.placed < nodes.size()) nodes.resize(s.placed);
  s.fresh = nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::size_t PLAIN_HEAD = offsetof(Node, text_layout);
constexpr std::size_t PLAIN_TAIL = sizeof(Node) - offsetof(Node, rect);
static_assert(offsetof(Node, parent) == 0 && offsetof(Node, elision) + sizeof(Node::elision) <= PLAIN_HEAD &&
                  offsetof(Node, text_key) + sizeof(Node::text_key) == sizeof(Node) &&
                  offsetof(Node, text_layout) < offsetof(Node, rect),
              "the node's plain head and tail moved: check write_placeholder");
static_assert(std::is_trivially_copyable_v<std::optional<std::size_t>> &&
              std::is_trivially_copyable_v<std::optional<types::Elision>>);
#pragma GCC diagnostic pop

void write_placeholder(Node& to, const Node& node) {
#ifndef NDEBUG
  if (to.text_layout || !to.path.empty() || to.key || to.text || to.input || to.focus || to.handlers ||
      to.cold.present() || to.visual.shared || to.visual.cold.present() || to.hover_motion)
    base::panic("flatten: a placeholder written over a node that holds something");
#endif
  // Everything but what a node owns, as a moved-from node keeps it: the head before the
  // text layout and the tail from the box on are plain values, copied as two blocks.
  std::memcpy(static_cast<void*>(&to.parent), &node.parent, PLAIN_HEAD);
  to.role = node.role;
  to.looks_of = node.looks_of;
  to.visual.background = node.visual.background;
  to.visual.radius = node.visual.radius;
  to.visual.opacity = node.visual.opacity;
  std::memcpy(static_cast<void*>(&to.rect), &node.rect, PLAIN_TAIL);
  to.moved = 1;
}

FlattenScratch FlattenScratch::over(types::TreeState& tree, const FlattenedMap* flattened, std::uint64_t match_limit,
                                    bool reuse_paths) {
  FlattenScratch s;
  s.old_nodes = std::span<Node>(tree.nodes);
  s.node_index = &tree.index;
  s.flattened = flattened;
  s.path_ids = &tree.path_ids;
  s.next_id = &tree.next_id;
  s.match_limit = match_limit;
  s.reuse_paths = reuse_paths;
  s.path.reserve(128);
  return s;
}

std::pair<std::string, types::NodeId> resolve_path_and_id(std::string_view path, std::size_t new_index,
                                                          FlattenScratch& scratch) {
  const ResolvedPath r = resolve_path(path, new_index, scratch);
  if (r.donor != nullptr) return {std::exchange(r.donor->path, std::string()), r.id};
  return {std::string(path), r.id};
}

std::uint32_t looks_of(const el::handler_set::Handlers& h) {
  if (h.modal || h.gestures || h.drop || h.paste || h.hold || h.spellcheck || h.focus_change)
    return HandlerLooks::OPAQUE_LOOKS;
  // The first slot takes the highest bit: on_layout lands on bit 10, on_drawn_layout on bit 8.
  std::uint32_t bits = 0;
  const auto slot = [&bits](bool on) { bits = bits << 1 | (on ? 1u : 0u); };
  slot(bool(h.on_window_focus));
  slot(bool(h.field_menu));
  slot(bool(h.on_press));
  slot(bool(h.on_double_press));
  slot(bool(h.on_secondary_press));
  slot(bool(h.on_middle_press));
  slot(bool(h.on_hover));
  slot(bool(h.on_hover_change));
  slot(bool(h.on_pointer_move));
  slot(bool(h.on_drag));
  slot(bool(h.on_pointer_move_local));
  slot(bool(h.on_drag_start));
  slot(bool(h.on_drag_end));
  slot(bool(h.at_bottom));
  slot(bool(h.on_visible_rows));
  slot(bool(h.on_layout));
  slot(bool(h.on_screen_rect));
  slot(bool(h.on_drawn_layout));
  slot(bool(h.on_visible));
  slot(bool(h.live_source));
  slot(bool(h.scroll_watch));
  slot(bool(h.copy_source));
  slot(bool(h.on_selection_change));
  slot(bool(h.on_copy));
  slot(bool(h.drag_out_source));
  slot(bool(h.spellcheck_languages));
  if (h.press_scale) bits |= HandlerLooks::HAS_PRESS_SCALE;
  if (h.hover_enter_delay != 0 || h.hover_leave_delay != 0) bits |= HandlerLooks::HOVER_DELAY;
  return bits;
}

bool looks_noted(const Node& n) {
  return n.handlers && n.looks_of == n.handlers.get() && (n.looks & HandlerLooks::OPAQUE_LOOKS) == 0;
}

PreparedText prepare_text(zevo_zovi::Rc<el::text_spec::TextSpec>& text, const el::input::InputSpec* input,
                          std::uint8_t direction, float scale, const el::text_spec::TextSpec* previous) {
  return prepare_text(text, input, direction, scale, PreviousText{previous, false, 0});
}

namespace {

// Whether two texts hold the same bytes as their builders gave them: no case, isolates or
// concealing rewrote either, and they start from the same stored direction.
bool same_source_text(const el::text_spec::TextSpec& a, const el::text_spec::TextSpec& b) {
  return !a.cold.present() && !b.cold.present() && !a.source_map && !b.source_map && !b.secure &&
         a.text_case == 2 && b.text_case == 2 && a.rtl == b.rtl && a.text == b.text;
}

}  // namespace

PreparedText prepare_text(zevo_zovi::Rc<el::text_spec::TextSpec>& text, const el::input::InputSpec* input,
                          std::uint8_t direction, float scale, const PreviousText& before) {
  const el::text_spec::TextSpec* previous = before.spec;
  PreparedText out;
  if (!text) return out;
  out.is_text = true;
  // 1. The base direction. An old text of the same bytes resolved from its content came out
  // as its stored direction (the content's, or the stored one when the content has none),
  // and that is what this one's is too.
  bool rtl = text->rtl;
  if (direction == 0 || direction == 1) {
    rtl = direction == 1;
  } else if (previous != nullptr && before.direction_from_content && same_source_text(*text, *previous)) {
    rtl = previous->rtl;
  } else if (auto d = rivi_rodu::direction::Direction::of(text->text)) {
    rtl = d->is_rtl();
  }
  if (rtl != text->rtl) {
    auto& t = text.make_mut();
    t.rtl = rtl;
    t.shape_key.reset();
  }
  // 2. Concealed text keeps no rich runs or live binding and shows bullets.
  const bool concealed = text->secure || (input != nullptr && input->secure);
  if (concealed) {
    auto& t = text.make_mut();
    if (t.cold.present() && (t.cold->text_a || t.cold->text_b || t.cold->live)) {
      auto& c = t.cold.deref_mut();
      for (auto* s : {&c.text_a, &c.text_b})
        if (*s) {
          // Only the last holder wipes: another holder still reads its bytes.
          if (s->strong_count() == 1) {
            std::string& bytes = s->make_mut();
            std::fill(bytes.begin(), bytes.end(), '\0');
          }
          s->reset();
        }
      c.live.reset();
    }
    if (input == nullptr) {
      t.secure = true;
      if (!t.secure_shaping) t.conceal();
    }
  }
  // 3. A live binding is only for plain single-line text.
  if (text->cold.present() && text->cold->live &&
      (input != nullptr || concealed || !text->spans.empty() || text->wrap || text->max_lines))
    base::panic("live_text requires plain single-line text; use truncate_fade for overflow");
  // 4. Isolates and case.
  if (text->cold.present() && !text->cold->isolate_marks.empty()) text.make_mut().apply_isolates();
  if (text->text_case != 2 && !text->source_map) text.make_mut().apply_case();
  // 5. The shaping key at this scale.
  if (concealed || !text->shape_key || text->shape_key->first != scale) {
    // The key is a function of what lays the text out, so an alike old text's key holds.
    out.alike = !concealed && previous != nullptr && previous->shape_key && previous->shape_key->first == scale &&
                lays_out_alike(*text, *previous);
    if (out.alike)
      text.make_mut().shape_key = previous->shape_key;
    else
      text.make_mut().key_shape(scale);
  }
  out.concealed = concealed;
  if (concealed) return out;
  // 6. Everything that can change the measured size goes into the key; a text that lays out
  // alike has the old one's.
  if (out.alike && before.measure_key != 0) {
    out.measure_key = before.measure_key;
    return out;
  }
  std::uint64_t key = text->shape_key ? text->shape_key->second : 0;
  auto mix = [&key](std::uint64_t v) { key ^= v + 0x9E3779B97F4A7C15ull + (key << 6) + (key >> 2); };
  if (text->cold.present() && text->cold->live) mix(std::hash<const void*>{}(text->cold->live.get()));
  mix((text->wrap ? 1u : 0u) | (text->elide ? 2u : 0u) | (text->fade_truncate ? 4u : 0u) |
      (static_cast<std::uint64_t>(text->elide_mode) << 3) | (static_cast<std::uint64_t>(text->align) << 5) |
      (text->fractional_height ? 128u : 0u) | (text->paragraphs ? 256u : 0u) | (text->justify ? 512u : 0u));
  mix(text->max_lines.value_or(0));
  std::uint32_t fade_bits;
  std::memcpy(&fade_bits, &text->fade_width, sizeof fade_bits);
  mix(fade_bits);
  mix(std::hash<std::string_view>{}(text->text));
  out.measure_key = key == 0 ? 1 : key;
  return out;
}

void take_foreground(zevo_zovi::Rc<el::text_spec::TextSpec>& text, el::input::InputSpec* input,
                     el::visual::Visual& visual, const zevo_zovi::color::Color& color) {
  if (text && !text->color_set && text->color != color) text.make_mut().color = color;
  if (input != nullptr) {
    if (!input->placeholder_color_set) input->placeholder_color = {color.r, color.g, color.b, 0.4f};
    if (!input->caret_color_set) {
      input->caret_color = color;
      if (input->selection_color == zevo_zovi::color::Color{1, 1, 1, 0.2f})
        input->selection_color = {color.r, color.g, color.b, 0.2f};
    }
  }
  if (visual.cold.present()) {
    const auto& vc = *visual.cold;
    if ((vc.icon != nullptr || vc.shape) && !vc.icon_color_set && vc.icon_color != color)
      visual.cold.deref_mut().icon_color = color;
  }
}

void apply_scroll_x_child(CompactStyle& style, bool single, bool cross_align) {
  edit_style(style, [&](flexgrid::Style& s) {
    const bool from_full = is_full_percent(s.width);
    const bool from_auto = s.width.kind == DimKind::Auto;
    if (from_full || from_auto) s.width = Dim::max_content();
    if ((from_full || (single && from_auto)) && s.min_width.kind == DimKind::Auto) s.min_width = Dim::percent(1.0f);
    s.flex_shrink = 0;
    if (cross_align && !s.align_self.set()) s.align_self = flexgrid::Align{ALIGN_FLEX_START, 0};
  });
}

bool picture_side(CompactStyle& style) {
  flexgrid::Style s = veda_layout::style::to_style(style);
  const bool width_definite = s.height.kind == DimKind::Auto;
  Dim side = width_definite ? s.width : s.height;
  const Dim lo = width_definite ? s.min_width : s.min_height;
  const Dim hi = width_definite ? s.max_width : s.max_height;
  const bool lo_unset = lo.kind == DimKind::Auto;
  const bool hi_unset = hi.kind == DimKind::Auto;
  if (lo_unset && hi_unset) return false;
  if (side.kind == DimKind::Length && (lo_unset || lo.kind == DimKind::Length) &&
      (hi_unset || hi.kind == DimKind::Length)) {
    float v = side.value;
    if (!hi_unset) v = std::min(v, hi.value);
    if (!lo_unset) v = std::max(v, lo.value);
    edit_style(style, [&](flexgrid::Style& st) { (width_definite ? st.width : st.height) = Dim::length(v); });
    return false;
  }
  return true;
}

CompactStyle fit_room(const CompactStyle& style, bool parent_is_row) {
  CompactStyle out = style;
  edit_style(out, [&](flexgrid::Style& s) {
    const Dim max = parent_is_row ? s.max_width : s.max_height;
    if (parent_is_row) {
      s.width = max;
      s.height = Dim::automatic();
    } else {
      s.height = max;
      s.width = Dim::automatic();
    }
    if (s.min_width.kind == DimKind::Auto) s.min_width = Dim::zero();
    if (s.min_height.kind == DimKind::Auto) s.min_height = Dim::zero();
    s.aspect_ratio.reset();
    s.flex_basis = max.kind == DimKind::Auto ? Dim::zero() : Dim::automatic();
    s.flex_grow = 1;
    s.flex_shrink = 1;
    s.align_self = flexgrid::Align{ALIGN_STRETCH, 0};
  });
  return out;
}

std::optional<NodeCold> pack_cold_owned(zevo_zovi::Cold<el::rare::ElCold> rare, ColdExtras extras) {
  const bool had = rare.present();
  if (!had) return pack_cold(el::rare::ElCold(), false, std::move(extras));
  // A box nobody else holds is moved out rather than cloned.
  if (rare.shared().strong_count() == 1) return pack_cold(std::move(rare.deref_mut()), true, std::move(extras));
  return pack_cold(*rare, true, std::move(extras));
}

std::optional<NodeCold> pack_cold_ref(const zevo_zovi::Cold<el::rare::ElCold>& rare, ColdExtras extras) {
  return pack_cold(rare.present() ? *rare : el::rare::ElCold(), rare.present(), std::move(extras));
}

zevo_zovi::Boxed<el::input::InputSpec> take_cold_input(zevo_zovi::Cold<el::rare::ElCold>& rare) {
  if (!rare.present() || !rare->input) return {};
  return std::exchange(rare.deref_mut().input, zevo_zovi::Boxed<el::input::InputSpec>());
}

Flattened flatten_owned(El element, const Incoming& in, veda_layout::LayoutStore& store, std::vector<Node>& nodes,
                        FlattenScratch& scratch) {
  Walk w{store, nodes, scratch};
  return flatten_node(element, nullptr, in, w);
}

Flattened flatten_ref(const El& element, const Incoming& in, veda_layout::LayoutStore& store,
                      std::vector<Node>& nodes, FlattenScratch& scratch) {
  Walk w{store, nodes, scratch};
  El shell = shell_of(element);
  return flatten_node(shell, &element, in, w);
}

}  // namespace veda::runtime::commit::flatten
