// Unchanged subtrees of a commit: the proof that an element rebuilds exactly the old nodes at
// its place, and the move of such a subtree whole, with the texts' own equality it rests on.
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

}  // namespace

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

}  // namespace veda::runtime::commit::flatten
