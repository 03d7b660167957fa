#include <veda/runtime/commit/flatten.hpp>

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

struct Walk {
  veda_layout::LayoutStore& store;
  std::vector<Node>& nodes;
  FlattenScratch& scratch;
};

// --- Unchanged subtrees ---
//
// A subtree of plain elements (no rare, memo or visual extras, no input, no direction of its
// own) whose every element would flatten to exactly the old node at its place is moved over
// whole: its nodes keep their laid-out text, paint epoch and layout slots, caches included.
// Each test below mirrors what flatten_node derives for such an element. The proof runs once
// per kept node every commit, so its small tests are inlined into it and each field is read
// once.

static_assert(sizeof(zevo_zovi::color::Color) == 4 * sizeof(float));
// Colours as their own equality has them.
[[gnu::always_inline]] inline bool same_color(const zevo_zovi::color::Color& a, const zevo_zovi::color::Color& b) {
  return base::same_floats4(&a, &b);
}

// Static texts: the same one is mostly the same pointer.
[[gnu::always_inline]] inline bool same_static(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.data() == b.data() || a == b);
}

// The position of alternative `T` in variant `V`: the alternatives with values of their own
// are looked at only when both sides hold them.
template <class V, class T>
constexpr std::size_t ALTERNATIVE = V(std::in_place_type<T>).index();

[[gnu::always_inline]] inline bool same_family(const zevo_zovi::tok::Family& a, const zevo_zovi::tok::Family& b) {
  using Named = zevo_zovi::tok::Family::Named;
  if (a.v.index() != b.v.index()) return false;
  return a.v.index() != ALTERNATIVE<decltype(a.v), Named> ||
         same_static(std::get_if<Named>(&a.v)->name, std::get_if<Named>(&b.v)->name);
}

[[gnu::always_inline]] inline bool same_font_style(const zevo_zovi::tok::FontStyle& a,
                                                   const zevo_zovi::tok::FontStyle& b) {
  using Oblique = zevo_zovi::tok::FontStyle::Oblique;
  if (a.v.index() != b.v.index()) return false;
  return a.v.index() != ALTERNATIVE<decltype(a.v), Oblique> ||
         std::get_if<Oblique>(&a.v)->angle == std::get_if<Oblique>(&b.v)->angle;
}

// The style's own equality, its plain values first and its static texts by pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(zevo_zovi::tok::TextStyle, weight) == offsetof(zevo_zovi::tok::TextStyle, size) + 4 &&
                  offsetof(zevo_zovi::tok::TextStyle, line_height) == offsetof(zevo_zovi::tok::TextStyle, size) + 8 &&
                  offsetof(zevo_zovi::tok::TextStyle, letter_spacing) == offsetof(zevo_zovi::tok::TextStyle, size) + 12,
              "size, weight, line height and letter spacing are compared as one run");
#pragma GCC diagnostic pop
[[gnu::always_inline]] inline bool same_text_style(const zevo_zovi::tok::TextStyle& a,
                                                   const zevo_zovi::tok::TextStyle& b) {
  return base::same_floats4(&a.size, &b.size) && a.flags == b.flags && same_family(a.family, b.family) &&
         same_font_style(a.font_style, b.font_style) && same_static(a.variations, b.variations) &&
         same_static(a.features, b.features);
}

// A node's one-byte marks from flag_1 to selection lie side by side: the proof compares them
// as three words with the image flatten would write, the bytes no element sets (zoom_animated,
// motion_mark, interaction, text_alike) masked out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::size_t MARKS_AT = offsetof(Node, flag_1);
struct MarkAt {
  std::size_t still = offsetof(Node, still) - MARKS_AT, still_barrier = offsetof(Node, still_barrier) - MARKS_AT,
              flag_1 = offsetof(Node, flag_1) - MARKS_AT, flag_4 = offsetof(Node, flag_4) - MARKS_AT,
              flag_5 = offsetof(Node, flag_5) - MARKS_AT, flag_6 = offsetof(Node, flag_6) - MARKS_AT,
              flag_7 = offsetof(Node, flag_7) - MARKS_AT, flag_8 = offsetof(Node, flag_8) - MARKS_AT,
              hidden = offsetof(Node, hidden) - MARKS_AT, rtl = offsetof(Node, rtl) - MARKS_AT,
              direction_set = offsetof(Node, direction_set) - MARKS_AT,
              no_mirror = offsetof(Node, no_mirror) - MARKS_AT,
              virtual_list = offsetof(Node, virtual_list) - MARKS_AT, cold_flag = offsetof(Node, cold_flag) - MARKS_AT,
              moved = offsetof(Node, moved) - MARKS_AT, row_kind = offsetof(Node, row_kind) - MARKS_AT,
              pointer_mode = offsetof(Node, pointer_mode) - MARKS_AT, el_byte = offsetof(Node, el_byte) - MARKS_AT,
              title_bar = offsetof(Node, title_bar) - MARKS_AT, selection = offsetof(Node, selection) - MARKS_AT;
};
#pragma GCC diagnostic pop
constexpr MarkAt MARK_AT{};

struct MarkImage {
  std::array<std::uint64_t, 3> w{};
  constexpr void put(std::size_t at, std::uint64_t byte) { w[at / 8] |= byte << (8 * (at % 8)); }
};
static_assert(MARKS_AT + sizeof(MarkImage::w) <= sizeof(Node));

constexpr MarkImage MARK_MASK = [] {
  MarkImage m;
  for (const std::size_t at : {MARK_AT.still, MARK_AT.still_barrier, MARK_AT.flag_1, MARK_AT.flag_4, MARK_AT.flag_5,
                               MARK_AT.flag_6, MARK_AT.flag_7, MARK_AT.flag_8, MARK_AT.hidden, MARK_AT.rtl,
                               MARK_AT.direction_set, MARK_AT.no_mirror, MARK_AT.virtual_list, MARK_AT.cold_flag,
                               MARK_AT.moved, MARK_AT.row_kind, MARK_AT.pointer_mode, MARK_AT.el_byte,
                               MARK_AT.title_bar, MARK_AT.selection}) {
    if (at >= sizeof(m.w)) throw "a node mark lies outside the compared words";
    m.put(at, 0xFF);
  }
  return m;
}();

// What a plain node takes from its parent.
struct Inherit {
  bool still = false;  // the parent's, when the plain element's absent record does not stop it
  bool hidden = false;
  std::uint8_t direction_set = 0;
  const memo_reuse::HoverCurves* hover = nullptr;
  std::array<float, 2> spring{};
  MarkImage marks;  // the marks a child takes from here, whatever its flags
};

// What a plain element's absent rare record reads as, in the fields flatten takes from it.
struct PlainRare {
  std::string_view role_name;
  float second_scale = 1;
  std::uint8_t still_stop = 0;
  std::uint8_t virtual_marker = 0;
  std::uint8_t selection = 0;
  std::uint8_t cold_flag = 0;

  static const PlainRare& get() {
    static const PlainRare plain = [] {
      const el::rare::ElCold defaults;
      PlainRare p;
      p.role_name = defaults.role_name;
      p.second_scale = defaults.second_scale;
      p.still_stop = defaults.still_stop;
      p.virtual_marker = defaults.virtual_marker;
      p.selection = defaults.selection;
      p.cold_flag = defaults.spare_flag.value_or(false) ? 1 : 0;
      return p;
    }();
    return plain;
  }
};

struct KeepEnv {
  std::span<Node> old;
  std::size_t limit = 0;
  const veda_layout::LayoutStore& store;
  const std::optional<zevo_zovi::color::Color>& foreground;
  float scale = 1;
  const PlainRare& rare;
  // The store's slots and their node positions, read once per proof.
  std::span<const veda_layout::RetainedSlot> slots = store.slots;
  const std::uint32_t* slot_nodes = store.node_index.data();
};

// The values a plain node's children inherit from it.
Inherit inherit_from(const Node& n, std::array<float, 2> spring, const PlainRare& rare) {
  Inherit up{n.still != 0 && rare.still_stop == 0, n.hidden != 0, n.direction_set, &n.hover_motion, spring, {}};
  up.marks.put(MARK_AT.still, up.still ? 1 : 0);
  up.marks.put(MARK_AT.hidden, up.hidden ? 1 : 0);
  up.marks.put(MARK_AT.direction_set, up.direction_set);
  up.marks.put(MARK_AT.still_barrier, rare.still_stop);
  up.marks.put(MARK_AT.virtual_list, rare.virtual_marker);
  up.marks.put(MARK_AT.cold_flag, rare.cold_flag);
  up.marks.put(MARK_AT.selection, rare.selection);
  return up;
}

// No rare, memo or visual extras and no direction of its own; the old node is a plain one
// (its marks, same_flags reads, say it is in place, left to right and in no row).
[[gnu::always_inline]] inline bool plain_pair(const El& e, const Node& n) {
  return !e.memo && !e.cold.present() && !e.visual.cold.present() && ((e.flags >> 13) & 3) == 0 && !n.input &&
         !n.focus && !n.cold.present() && !n.path.empty();
}

// The marks flatten derives from an element's flags alone.
constexpr MarkImage flag_marks(std::uint64_t f) {
  const std::uint64_t pointer = (f >> 11) & 3;
  const std::uint64_t mode = pointer == 3 ? 0 : pointer;
  MarkImage m;
  m.put(MARK_AT.flag_1, (f >> 1) & 1);
  m.put(MARK_AT.still, (f >> 3) & 1);
  m.put(MARK_AT.flag_4, (f >> 4) & 1);
  m.put(MARK_AT.flag_5, (f >> 5) & 1);
  m.put(MARK_AT.flag_6, (f >> 6) & 1);
  m.put(MARK_AT.flag_7, (f >> 7) & 1);
  m.put(MARK_AT.flag_8, (f >> 8) & 1);
  m.put(MARK_AT.hidden, (f >> 9) & 1);
  m.put(MARK_AT.no_mirror, (f >> 15) & 1);
  m.put(MARK_AT.pointer_mode, mode);
  m.put(MARK_AT.title_bar, mode == 1 ? 1 : 0);
  return m;
}

// The same, looked up: each mark reads bits of one half of the flags only.
template <int SHIFT>
constexpr std::array<MarkImage, 256> FLAG_MARKS = [] {
  std::array<MarkImage, 256> t{};
  for (std::uint64_t i = 0; i < t.size(); ++i) t[i] = flag_marks(i << SHIFT);
  return t;
}();
static_assert([] {
  for (const std::uint64_t f : {0x0000ull, 0xffffull, 0x1802ull, 0x8a5aull, 0x0800ull, 0x1000ull, 0x9ff8ull}) {
    const MarkImage lo = FLAG_MARKS<0>[f & 0xff], hi = FLAG_MARKS<8>[f >> 8], whole = flag_marks(f);
    for (std::size_t w = 0; w < whole.w.size(); ++w)
      if ((lo.w[w] | hi.w[w]) != whole.w[w]) return false;
  }
  return true;
}());

static_assert(FLAG_MARKS<0>[0].w == MarkImage{}.w && FLAG_MARKS<8>[0].w == MarkImage{}.w,
              "an element without flags marks nothing of its own");

// The marks against what flatten would store: the inherited ones, then the element's own.
[[gnu::always_inline]] inline bool same_flags(const El& e, const Node& n, const Inherit& up) {
  const MarkImage& lo = FLAG_MARKS<0>[e.flags & 0xff];
  const MarkImage& hi = FLAG_MARKS<8>[e.flags >> 8];
  MarkImage own;
  own.put(MARK_AT.el_byte, e.spare_byte);
  std::array<std::uint64_t, 3> have;
  std::memcpy(have.data(), reinterpret_cast<const unsigned char*>(&n) + MARKS_AT, sizeof have);
  const auto word = [&](std::size_t w) {
    return (have[w] ^ (up.marks.w[w] | lo.w[w] | hi.w[w] | own.w[w])) & MARK_MASK.w[w];
  };
  return (word(0) | word(1) | word(2)) == 0;
}

std::uint32_t noted_looks(const Node& n) { return n.looks_of == n.handlers.get() ? n.looks : looks_of(*n.handlers); }

// The element's handler set is the node's, or one the node may take in its place: paint and
// the hit lists read the same of both (a fresh closure per build is the common case).
[[gnu::always_inline]] inline bool adoptable_handlers(const El& e, const Node& n) {
  if (!e.handlers.present()) return !n.handlers;
  if (!n.handlers) return false;
  if (ptr_eq(e.handlers.shared(), n.handlers)) return true;
  const std::uint32_t a = looks_of(*e.handlers), b = noted_looks(n);
  if (((a | b) & HandlerLooks::OPAQUE_LOOKS) != 0 || ((a ^ b) & ~HandlerLooks::HOVER_DELAY) != 0) return false;
  return (a & HandlerLooks::HAS_PRESS_SCALE) == 0 || e.handlers->press_scale == n.handlers->press_scale;
}

// The visual a plain element hands its node unchanged; without shared or cold parts on either
// side only its inline values are left to compare.
[[gnu::always_inline]] inline bool same_plain_visual(const el::visual::Visual& a, const el::visual::Visual& b) {
  if (a.shared || b.shared || b.cold.present()) return memo_reuse::same_visual(a, b);
  return same_color(a.background, b.background) && a.opacity == b.opacity &&
         std::bit_cast<std::uint32_t>(a.radius) == std::bit_cast<std::uint32_t>(b.radius);
}

[[gnu::always_inline]] inline bool same_record(const El& e, const Node& n, const Inherit& up, const KeepEnv& env) {
  // Most elements have no key: the bytes are compared only when both sides have one.
  if (e.key_text.has_value() != n.key.has_value() || (n.key && !(e.key_text == n.key)) ||
      !ptr_eq(n.hover_motion, *up.hover))
    return false;
  if (n.motion != up.spring || n.zoom != e.spare_factor || n.clock_scale != env.rare.second_scale) return false;
  const std::string_view role = e.role < el::a11y::ROLES.size() ? el::a11y::ROLES[e.role] : env.rare.role_name;
  // Role names are static texts: the same one is mostly the same pointer.
  if (!((n.role.data() == role.data() && n.role.size() == role.size()) || n.role == role)) return false;
  return adoptable_handlers(e, n) && same_plain_visual(e.visual, n.visual);
}

// A style's hot part is its ten sizes and paddings, compared bitwise, and the packed words
// after the cold pointer: two runs of whole words, compared without a branch per field.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::size_t HOT_TAIL_AT = offsetof(CompactStyle, column_gap);
static_assert(offsetof(CompactStyle, width) == 0 && offsetof(CompactStyle, pad_bottom) == 9 * sizeof(float) &&
                  offsetof(CompactStyle, cold) == 5 * sizeof(std::uint64_t) &&
                  HOT_TAIL_AT == offsetof(CompactStyle, cold) + sizeof(std::unique_ptr<flexgrid::Style>) &&
                  offsetof(CompactStyle, align_content) + 1 == sizeof(CompactStyle) &&
                  sizeof(CompactStyle) - HOT_TAIL_AT == 16,
              "the hot style is no longer ten floats, the cold pointer and two words");
#pragma GCC diagnostic pop

[[gnu::always_inline]] inline std::uint64_t style_word(const CompactStyle& s, std::size_t at) {
  std::uint64_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(&s) + at, sizeof w);
  return w;
}

[[gnu::always_inline]] inline bool same_hot_style(const CompactStyle& a, const CompactStyle& b) {
  const auto differ = [&](std::size_t at) { return style_word(a, at) ^ style_word(b, at); };
  return (differ(0) | differ(8) | differ(16) | differ(24) | differ(32) | differ(HOT_TAIL_AT) |
          differ(HOT_TAIL_AT + 8)) == 0;
}

// The old node's slot, still unreached this pass, with the same style and a measure for text.
[[gnu::always_inline]] inline bool same_slot(const El& e, const Node& n, const veda_layout::LayoutStore& store) {
  using veda_layout::RetainedSlot;
  if (n.layout >= store.slots.size() || store.slots[n.layout].id != n.id ||
      store.node_index[n.layout] != veda_layout::LayoutStore::UNREACHED)
    return false;
  const RetainedSlot& slot = store.slots[n.layout];
  if ((slot.child_word & RetainedSlot::TOUCHED) != 0) return false;
  if (((slot.child_word & RetainedSlot::MEASURED) != 0) != static_cast<bool>(e.text)) return false;
  return (slot.style.cold || e.style.cold) ? veda_layout::style::eq_cold(slot.style, e.style)
                                           : same_hot_style(slot.style, e.style);
}

// A text spec's one-byte layout fields, direction to text_case, lie side by side: two specs
// lay out alike only if the window holding them is equal, compared as two words.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
using TextSpec = el::text_spec::TextSpec;
constexpr std::array<std::size_t, 13> TEXT_BYTES = {
    offsetof(TextSpec, direction),  offsetof(TextSpec, rtl),           offsetof(TextSpec, wrap),
    offsetof(TextSpec, elide),      offsetof(TextSpec, fade_truncate), offsetof(TextSpec, elide_mode),
    offsetof(TextSpec, align),      offsetof(TextSpec, justify),       offsetof(TextSpec, secure),
    offsetof(TextSpec, secure_shaping), offsetof(TextSpec, fractional_height), offsetof(TextSpec, paragraphs),
    offsetof(TextSpec, text_case)};
#pragma GCC diagnostic pop
constexpr std::size_t TEXT_BYTES_AT = std::ranges::min(TEXT_BYTES);
static_assert(std::ranges::max(TEXT_BYTES) - TEXT_BYTES_AT < 16 && TEXT_BYTES_AT + 16 <= sizeof(TextSpec),
              "the text spec's one-byte fields no longer fit one 16-byte window");
constexpr std::array<std::uint64_t, 2> TEXT_BYTES_MASK = [] {
  std::array<std::uint64_t, 2> m{};
  for (const std::size_t at : TEXT_BYTES)
    m[(at - TEXT_BYTES_AT) / 8] |= std::uint64_t{0xFF} << (8 * ((at - TEXT_BYTES_AT) % 8));
  return m;
}();

[[gnu::always_inline]] inline bool same_text_bytes(const TextSpec& a, const TextSpec& b) {
  std::array<std::uint64_t, 2> x, y;
  std::memcpy(x.data(), reinterpret_cast<const unsigned char*>(&a) + TEXT_BYTES_AT, sizeof x);
  std::memcpy(y.data(), reinterpret_cast<const unsigned char*>(&b) + TEXT_BYTES_AT, sizeof y);
  return (((x[0] ^ y[0]) & TEXT_BYTES_MASK[0]) | ((x[1] ^ y[1]) & TEXT_BYTES_MASK[1])) == 0;
}

// The new text would be prepared into the old one, whose whole layout the solve can carry:
// the new spec is plain, keeps its stored direction and shaping key, lays out alike (as
// lays_out_alike asks) and takes the old colour. The bytes, likeliest to differ, go first.
[[gnu::always_inline]] inline bool same_text(const El& e, const Node& n, const Inherit& up, const KeepEnv& env) {
  if (!e.text) return !n.text;
  if (!n.text) return false;
  const el::text_spec::TextSpec& a = *e.text;
  const el::text_spec::TextSpec& b = *n.text;
  if (!base::same_bytes(a.text, b.text)) return false;
  // Equal one-byte fields: the same direction, wrapping, case and secrecy on both sides.
  if (!same_text_bytes(a, b) || a.secure || a.text_case != 2 || (up.direction_set != 0 && b.rtl)) return false;
  if (a.cold.present() || b.cold.present() || a.source_map || b.source_map) return false;
  if (!b.shape_key || b.shape_key->first != env.scale) return false;
  if (a.shape_key && a.shape_key->first == env.scale && a.shape_key != b.shape_key) return false;
  // The old text must carry its whole layout: not elided, clamped or cut into a flow.
  if (b.elide || b.max_lines.value_or(0) != 0 || !(n.text_width >= 0) || n.text_key == 0 || n.elision ||
      !n.text_layout || !n.text_layout->is_whole() || !*n.text_layout->whole())
    return false;
  if (a.no_pretty_wrap != b.no_pretty_wrap || a.layout_places_lines != b.layout_places_lines ||
      a.max_lines != b.max_lines || a.fade_width != b.fade_width || a.spare_value != b.spare_value ||
      a.reveal != b.reveal)
    return false;
  if (!same_text_style(a.style, b.style) || !((a.spans.empty() && b.spans.empty()) || a.spans == b.spans))
    return false;
  // A colour the element left unset takes the default foreground.
  const zevo_zovi::color::Color& color = !a.color_set && env.foreground ? *env.foreground : a.color;
  return a.color_set == b.color_set && same_color(color, b.color);
}

// One element against the old node at its place.
[[gnu::always_inline]] inline bool same_node(const El& e, const Node& n, const Inherit& up, const KeepEnv& env) {
  return plain_pair(e, n) && same_flags(e, n, up) && same_record(e, n, up, env) &&
         same_text(e, n, up, env) && same_slot(e, n, env.store);
}

// --- The common case in few words ---
//
// Most kept elements match their node bit for bit in the fields the proof reads: no box on
// either side, the same static texts at the same addresses, the same values. The quick test
// below reads those fields a word or a vector at a time, in small groups that each end in one
// branch, so the equal case costs about a load and an xor per word. It may answer "not sure"
// for a pair same_node accepts (a shared visual or handler box, a shape key on the element's
// spec, a static text at another address, a zero of the other sign in a value it reads as
// bits, a slanted face); same_node then decides. Where it answers, it answers as same_node
// would (but for a NaN it reads as bits, which a rebuild would copy as they are): a build
// with assertions asks both.

// The first word of a handle: its pointer, null when empty (Rc, Cold, Boxed alike).
template <class T>
[[gnu::always_inline]] inline std::uint64_t handle_word(const T& h) {
  static_assert(sizeof(T) >= sizeof(std::uint64_t));
  std::uint64_t w;
  std::memcpy(&w, static_cast<const void*>(&h), sizeof w);
  return w;
}

template <class T>
[[gnu::always_inline]] inline std::uint64_t word_at(const T& v, std::size_t at) {
  std::uint64_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(&v) + at, sizeof w);
  return w;
}

// The bits of two floats as one word, `lo` in the low half (the order memory has them in).
[[gnu::always_inline]] inline std::uint64_t float_pair(float lo, float hi) {
  return std::uint64_t{std::bit_cast<std::uint32_t>(lo)} | (std::uint64_t{std::bit_cast<std::uint32_t>(hi)} << 32);
}

[[gnu::always_inline]] inline std::uint64_t view_differs(std::string_view a, std::string_view b) {
  return (reinterpret_cast<std::uintptr_t>(a.data()) ^ reinterpret_cast<std::uintptr_t>(b.data())) |
         (a.size() ^ b.size());
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
using zevo_zovi::tok::TextStyle;
static_assert(sizeof(el::visual::Visual) == 5 * sizeof(std::uint64_t) && offsetof(el::visual::Visual, shared) == 16 &&
                  offsetof(el::visual::Visual, cold) == 24,
              "a plain visual is no longer a colour, two boxes and two floats");
static_assert(offsetof(TextStyle, features) == offsetof(TextStyle, variations) + sizeof(std::string_view) &&
                  offsetof(TextStyle, size) == offsetof(TextStyle, features) + sizeof(std::string_view),
              "the style's static texts and sizes are no longer one run");
static_assert(offsetof(Node, clock_scale) == offsetof(Node, zoom) + sizeof(float) &&
                  sizeof(Node::motion) == sizeof(std::uint64_t),
              "zoom and clock scale are read as one word");
static_assert(offsetof(TextSpec, reveal) == offsetof(TextSpec, spare_value) + sizeof(float) &&
                  offsetof(TextSpec, layout_places_lines) == offsetof(TextSpec, no_pretty_wrap) + 1,
              "the spec's trailing values are read as two words");
constexpr std::size_t VARIATIONS_AT = offsetof(TextStyle, variations);
constexpr std::size_t TRAIL_AT = offsetof(TextSpec, spare_value);
constexpr std::size_t ZOOM_AT = offsetof(Node, zoom);
#pragma GCC diagnostic pop

// The differences of `N` bytes (a multiple of 16) from `at` on, folded in vector lanes: equal
// runs are zero. Each group of tests below ends in its own branch, which keeps the values it
// reads in registers.
using Lanes2 = std::uint64_t __attribute__((vector_size(16)));

template <std::size_t... I>
[[gnu::always_inline]] inline bool same_run16(const unsigned char* x, const unsigned char* y,
                                              std::index_sequence<I...>) {
  Lanes2 u[sizeof...(I)], v[sizeof...(I)];
  ((std::memcpy(&u[I], x + 16 * I, sizeof(Lanes2)), std::memcpy(&v[I], y + 16 * I, sizeof(Lanes2))), ...);
  const Lanes2 d = ((u[I] ^ v[I]) | ...);
  return (d[0] | d[1]) == 0;
}

template <std::size_t N>
[[gnu::always_inline]] inline bool same_run16(const void* a, const void* b, std::size_t at) {
  static_assert(N % 16 == 0 && N > 0);
  return same_run16(static_cast<const unsigned char*>(a) + at, static_cast<const unsigned char*>(b) + at,
                    std::make_index_sequence<N / 16>{});
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// In the one-byte window, the values a quick proof asks of the element's spec: not secret, no
// case, not elided, and (under a parent that set a direction) not right to left.
constexpr std::array<std::uint64_t, 2> window_byte(std::size_t field, std::uint64_t value) {
  std::array<std::uint64_t, 2> w{};
  w[(field - TEXT_BYTES_AT) / 8] = value << (8 * ((field - TEXT_BYTES_AT) % 8));
  return w;
}
constexpr auto WINDOW_OR = [](std::array<std::uint64_t, 2> a, std::array<std::uint64_t, 2> b) {
  return std::array<std::uint64_t, 2>{a[0] | b[0], a[1] | b[1]};
};
constexpr std::array<std::uint64_t, 2> PLAIN_BYTES_MASK =
    WINDOW_OR(WINDOW_OR(window_byte(offsetof(TextSpec, secure), 0xFF), window_byte(offsetof(TextSpec, elide), 0xFF)),
              window_byte(offsetof(TextSpec, text_case), 0xFF));
constexpr std::array<std::uint64_t, 2> PLAIN_BYTES = window_byte(offsetof(TextSpec, text_case), 2);
constexpr std::array<std::uint64_t, 2> RTL_BYTE = window_byte(offsetof(TextSpec, rtl), 0xFF);
#pragma GCC diagnostic pop

// The text spec and the text node's results but for the words, for a pair of specs without
// boxes, spans or a shape key on the element's side.
[[gnu::always_inline]] inline bool quick_same_text_rest(const TextSpec& a, const TextSpec& b, const Node& n,
                                                        const Inherit& up, const KeepEnv& env) {
  // The old text carries its whole layout, keyed at this scale.
  if (!(n.text_width >= 0) || n.text_key == 0 || n.elision || !n.text_layout || !b.shape_key || a.shape_key ||
      std::bit_cast<std::uint32_t>(b.shape_key->first) != std::bit_cast<std::uint32_t>(env.scale))
    return false;
  // No boxes, no spans.
  if ((handle_word(a.source_map) | handle_word(b.source_map) | handle_word(a.cold) | handle_word(b.cold)) != 0 ||
      !a.spans.empty() || !b.spans.empty())
    return false;
  // The style: its static texts by address, its sizes as floats.
  const TextStyle& sa = a.style;
  const TextStyle& sb = b.style;
  const std::uint8_t family = sa.family.tag(), font_style = sa.font_style.tag();
  if (family != sb.family.tag() || font_style != sb.font_style.tag() || sa.flags != sb.flags ||
      !same_run16<32>(&sa, &sb, VARIATIONS_AT) || !base::same_floats4(&sa.size, &sb.size))
    return false;
  if (family == ALTERNATIVE<decltype(sa.family.v), zevo_zovi::tok::Family::Named> &&
      view_differs(std::get_if<zevo_zovi::tok::Family::Named>(&sa.family.v)->name,
                   std::get_if<zevo_zovi::tok::Family::Named>(&sb.family.v)->name) != 0)
    return false;
  if (font_style == ALTERNATIVE<decltype(sa.font_style.v), zevo_zovi::tok::FontStyle::Oblique>) return false;
  // The one-byte layout fields alike, and of them: not secret, no case, not elided.
  std::array<std::uint64_t, 2> x, y;
  std::memcpy(x.data(), reinterpret_cast<const unsigned char*>(&a) + TEXT_BYTES_AT, sizeof x);
  std::memcpy(y.data(), reinterpret_cast<const unsigned char*>(&b) + TEXT_BYTES_AT, sizeof y);
  const std::uint64_t rtl0 = up.direction_set != 0 ? RTL_BYTE[0] : 0, rtl1 = up.direction_set != 0 ? RTL_BYTE[1] : 0;
  if ((((x[0] ^ y[0]) & TEXT_BYTES_MASK[0]) | ((x[1] ^ y[1]) & TEXT_BYTES_MASK[1]) |
       ((x[0] & (PLAIN_BYTES_MASK[0] | rtl0)) ^ PLAIN_BYTES[0]) |
       ((x[1] & (PLAIN_BYTES_MASK[1] | rtl1)) ^ PLAIN_BYTES[1])) != 0)
    return false;
  // No line limit; the plain values after the boxes the same bits.
  if (a.max_lines || b.max_lines || a.color_set != b.color_set ||
      std::bit_cast<std::uint32_t>(a.fade_width) != std::bit_cast<std::uint32_t>(b.fade_width) ||
      word_at(a, TRAIL_AT) != word_at(b, TRAIL_AT) || a.no_pretty_wrap != b.no_pretty_wrap ||
      a.layout_places_lines != b.layout_places_lines)
    return false;
  // The colour it was given.
  const zevo_zovi::color::Color& color = !a.color_set && env.foreground ? *env.foreground : a.color;
  if (!same_color(color, b.color)) return false;
  const auto* whole = n.text_layout->whole();
  return whole != nullptr && static_cast<bool>(*whole);
}

// The quick test's answer: the pair is proved, refused for good (as the whole test would
// refuse it), or left to the whole test.
enum class Quick : std::uint8_t { SAME, DIFFERS, UNSURE };

// The text: other words refuse the pair for good, as same_text would, so that an edited
// text (most refused pairs) costs no second test.
[[gnu::always_inline]] inline Quick quick_same_text(const TextSpec& a, const TextSpec& b, const Node& n,
                                                    const Inherit& up, const KeepEnv& env) {
  if (!base::same_bytes(a.text, b.text)) return Quick::DIFFERS;
  return quick_same_text_rest(a, b, n, up, env) ? Quick::SAME : Quick::UNSURE;
}

// same_slot, on the slots the proof read once.
[[gnu::always_inline]] inline bool quick_same_slot(const El& e, const Node& n, const KeepEnv& env) {
  using veda_layout::RetainedSlot;
  if (n.layout >= env.slots.size()) return false;
  const RetainedSlot& slot = env.slots[n.layout];
  if (slot.id != n.id || env.slot_nodes[n.layout] != veda_layout::LayoutStore::UNREACHED) return false;
  const std::uint32_t want = e.text ? RetainedSlot::MEASURED : 0;
  if ((slot.child_word & (RetainedSlot::TOUCHED | RetainedSlot::MEASURED)) != want) return false;
  if (slot.style.cold || e.style.cold) return veda_layout::style::eq_cold(slot.style, e.style);
  // Both cold pointers null and equal: the whole record in four vector compares is the hot test.
  static_assert(sizeof(CompactStyle) == 64);
  return same_run16<64>(&slot.style, &e.style, 0);
}

[[gnu::always_inline]] inline Quick quick_same_node(const El& e, const Node& n, const Inherit& up,
                                                    const KeepEnv& env) {
  constexpr Quick UNSURE = Quick::UNSURE;
  // No memo, rare or visual box on the element's side, no direction of its own.
  if ((handle_word(e.memo) | handle_word(e.cold) | word_at(e.visual, 16) | word_at(e.visual, 24) |
       (e.flags & (3u << 13))) != 0)
    return UNSURE;
  // No input, focus or rare record on the node's, which has a path.
  if ((handle_word(n.input) | handle_word(n.focus) | handle_word(n.cold)) != 0 || n.path.empty()) return UNSURE;
  // The marks, as same_flags has them; an element without flags (most leaves) adds none of
  // its own to what it inherits.
  if ((e.flags | e.spare_byte) == 0) {
    std::uint64_t marks = 0;
    for (std::size_t w = 0; w < 3; ++w) marks |= (word_at(n, MARKS_AT + 8 * w) ^ up.marks.w[w]) & MARK_MASK.w[w];
    if (marks != 0) return UNSURE;
  } else if (!same_flags(e, n, up)) {
    return UNSURE;
  }
  // The plain visual: with the element's boxes null the node's must be too, and its colour
  // compares as colours do.
  if ((word_at(n.visual, 16) | word_at(n.visual, 24)) != 0 || !same_color(e.visual.background, n.visual.background) ||
      word_at(e.visual, 32) != word_at(n.visual, 32))
    return UNSURE;
  // The record's inherited and own values.
  if (e.role >= el::a11y::ROLES.size()) return UNSURE;
  if (((handle_word(n.hover_motion) ^ handle_word(*up.hover)) |
       (word_at(n.motion, 0) ^ float_pair(up.spring[0], up.spring[1])) |
       (word_at(n, ZOOM_AT) ^ float_pair(e.spare_factor, env.rare.second_scale)) |
       view_differs(n.role, el::a11y::ROLES[e.role])) != 0)
    return UNSURE;
  if (e.key_text.has_value() || n.key.has_value())
    if (!(e.key_text.has_value() == n.key.has_value() && e.key_text == n.key)) return UNSURE;
  if ((e.handlers.present() || n.handlers) && !adoptable_handlers(e, n)) return UNSURE;
  if (e.text) {
    if (!n.text) return Quick::DIFFERS;
    if (const Quick text = quick_same_text(*e.text, *n.text, n, up, env); text != Quick::SAME) return text;
  } else if (n.text) {
    return Quick::DIFFERS;
  }
  return quick_same_slot(e, n, env) ? Quick::SAME : UNSURE;
}

// The whole test, out of line: it runs for the few pairs the quick one is unsure of.
[[gnu::noinline]] bool whole_same_node(const El& e, const Node& n, const Inherit& up, const KeepEnv& env) {
  return same_node(e, n, up, env);
}

// One element against the old node at its place: the quick test, else the whole one.
[[gnu::always_inline]] inline bool proved_node(const El& e, const Node& n, const Inherit& up, const KeepEnv& env) {
  const Quick quick = quick_same_node(e, n, up, env);
#ifndef NDEBUG
  if (quick != Quick::UNSURE && whole_same_node(e, n, up, env) != (quick == Quick::SAME))
    base::panic("flatten: the quick proof and the whole one disagree");
#endif
  if (quick != Quick::UNSURE) return quick == Quick::SAME;
  return whole_same_node(e, n, up, env);
}

// Whether `e` and its subtree flatten to the old nodes from `o` on; `next` is then the old
// index after the subtree. Leaves, most of the nodes, are checked in the loop.
bool same_subtree(const El& e, std::size_t o, const Inherit& up, const KeepEnv& env, std::size_t& next) {
  if (o >= env.limit) return false;
  const Node& n = env.old[o];
  if (!proved_node(e, n, up, env)) return false;
  const Inherit own = inherit_from(n, n.motion, env.rare);
  const std::size_t size = env.old.size();
  std::size_t c = o + 1;
  for (const El& child : e.children) {
    if (c >= env.limit || env.old[c].parent != o) return false;
    if (!child.children.empty()) {
      if (!same_subtree(child, c, own, env, c)) return false;
      continue;
    }
    // A leaf, checked here: its old node must have no children either.
    if (!proved_node(child, env.old[c], own, env)) return false;
    ++c;
    if (c < size && env.old[c].parent && *env.old[c].parent == c - 1) return false;
  }
  if (c < size && env.old[c].parent && *env.old[c].parent == o) return false;
  next = c;
  return true;
}

// What every kept node takes from its element: the element's handler set, as a rebuilt node
// would, and the element's text goes back to the pool the kept node's text would have
// refilled.
[[gnu::always_inline]] inline void take_element(El& e, Node& k, std::size_t at, FlattenScratch& scratch) {
  if (e.handlers.present() && !ptr_eq(e.handlers.shared(), k.handlers)) {
    // The proof found the sets alike but for a hover delay, which only the new set tells.
    const std::uint32_t before = noted_looks(k);
    const el::handler_set::Handlers& h = *e.handlers;
    k.handlers = e.handlers.shared();
    k.looks_of = k.handlers.get();
    k.looks = (before & ~HandlerLooks::HOVER_DELAY) |
              (h.hover_enter_delay != 0 || h.hover_leave_delay != 0 ? HandlerLooks::HOVER_DELAY : 0u);
  }
  if (e.text) el::text_spec::recycle(std::move(e.text));
  k.text_alike = k.text ? 2 : 0;
  if (k.text) scratch.carried.push_back(static_cast<std::uint32_t>(at) | FlattenScratch::KEPT_TEXT);
}

// Old node `i`, proved to be what `e` rebuilds, moves to the next new position; the moved-from
// node is the placeholder. A placeholder owns nothing, and keeps the plain values apply
// compares of an old node (its box, marks, text results and epoch).
void keep_node(El& e, std::size_t i, std::size_t first, std::size_t base, const Incoming& in, Walk& w) {
  FlattenScratch& scratch = w.scratch;
  const std::size_t at = base + (i - first);
  Node& n = old_node(scratch, i);
  w.store.reuse_slot(n.layout, static_cast<std::uint32_t>(at));
  Node& k = place(scratch, w.nodes, std::move(n));
  n.key.reset();
  n.moved = 1;
  k.parent = i == first ? in.parent : std::optional<std::size_t>(*k.parent + base - first);
  take_element(e, k, at, scratch);
}

// Calls `f` for `e` and each element of its subtree in pre-order, with old node `i` on.
template <class F>
void each_proved(El& e, std::size_t& i, const F& f) {
  f(e, i++);
  for (El& c : e.children) {
    if (c.children.empty())
      f(c, i++);
    else
      each_proved(c, i, f);
  }
}

// Old node `i` at the subtree's own place (flattening in place): it stays where it is, at the
// same index under the same parent, and the old tree takes its placeholder. Once the first
// node stays every later one does, since the placed count follows the old index.
[[gnu::always_inline]] inline void stay_node(El& e, std::size_t i, Walk& w) {
  Node& k = w.nodes[i];
  w.store.reuse_slot(k.layout, static_cast<std::uint32_t>(i));
  write_placeholder(w.scratch.old_nodes[i], k);
  take_element(e, k, i, w.scratch);
}

// Keeps old nodes [first, end), which `e` was proved to rebuild, as the next new nodes.
Flattened splice_kept(El& e, std::size_t first, std::size_t end, const Incoming& in, Walk& w) {
  FlattenScratch& scratch = w.scratch;
  const std::size_t base = placed(scratch, w.nodes);
  std::size_t i = first;
  if (stays_at(scratch, first)) {
    if (end > w.nodes.size()) base::panic("flatten: a kept subtree past the buffer's end");
    w.nodes[first].parent = in.parent;
    each_proved(e, i, [&](El& kept, std::size_t at) { stay_node(kept, at, w); });
    scratch.placed = end;
  } else {
    each_proved(e, i, [&](El& kept, std::size_t at) { keep_node(kept, at, first, base, in, w); });
  }
  if (i != end) base::panic("flatten: kept subtree ends elsewhere than proved");
  scratch.cursor = end;
  scratch.moved.push_back(memo_reuse::ReuseSpan{base, first, end - first, true, true, true});
  return {w.nodes[base].layout, false};
}

// The subtree kept whole, when `e` is proved to rebuild the old nodes at the cursor.
std::optional<Flattened> keep_unchanged(El& e, const Incoming& in, Walk& w) {
  FlattenScratch& scratch = w.scratch;
  if (!in.parent || in.row_kind != 0 || in.scroll_mode != 2 || !scratch.reuse_paths) return std::nullopt;
  const std::size_t limit = std::min<std::size_t>(scratch.match_limit, scratch.old_nodes.size());
  const std::size_t o = scratch.cursor;
  if (o >= limit) return std::nullopt;
  const Node& n = old_node(scratch, o);
  const Node& parent = w.nodes[*in.parent];
  if (n.path != scratch.path || !n.parent || parent.cold.present() || parent.rtl != 0 ||
      old_node(scratch, *n.parent).id != parent.id)
    return std::nullopt;
  // The proof reads the old nodes from `o` on as one run: in place, those past the new
  // nodes are still in the buffer; behind them (nodes were inserted) all go over first.
  std::span<Node> old = scratch.old_nodes;
  if (scratch.fresh != nullptr && !scratch.all_out) {
    if (o >= scratch.placed)
      old = std::span<Node>(w.nodes.data(), scratch.old_nodes.size());
    else
      move_all_out(scratch, w.nodes);
  }
  const PlainRare& rare = PlainRare::get();
  const Inherit up = inherit_from(parent, in.spring, rare);
  const KeepEnv env{old, limit, w.store, scratch.default_foreground, in.scale, rare};
  std::size_t end = o;
  if (!same_subtree(e, o, up, env, end)) return std::nullopt;
  return splice_kept(e, o, end, in, w);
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

bool lays_out_alike(const el::text_spec::TextSpec& a, const el::text_spec::TextSpec& b) {
  if (a.cold.present() || b.cold.present() || a.source_map || b.source_map || a.secure || b.secure) return false;
  return a.max_lines == b.max_lines && a.fade_width == b.fade_width && a.direction == b.direction &&
         a.rtl == b.rtl && a.wrap == b.wrap && a.elide == b.elide && a.fade_truncate == b.fade_truncate &&
         a.elide_mode == b.elide_mode && a.align == b.align && a.justify == b.justify &&
         a.secure_shaping == b.secure_shaping && a.fractional_height == b.fractional_height &&
         a.paragraphs == b.paragraphs && a.text_case == b.text_case && a.spare_value == b.spare_value &&
         a.no_pretty_wrap == b.no_pretty_wrap && a.layout_places_lines == b.layout_places_lines &&
         same_text_style(a.style, b.style) && base::same_bytes(a.text, b.text) && a.spans == b.spans;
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
