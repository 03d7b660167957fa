#include <veda_layout/style.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <base/panic.hpp>

namespace veda_layout::style {

using flexgrid::Align;
using flexgrid::DimKind;
using flexgrid::Display;
using flexgrid::Style;

namespace {

// Size slots of the kind word and the hot floats, in hot order.
enum SizeSlot { WIDTH, HEIGHT, MIN_WIDTH, MIN_HEIGHT, MAX_WIDTH, MAX_HEIGHT };

float* size_field(CompactStyle& c, int slot) { return &c.width + slot; }
const float* size_field(const CompactStyle& c, int slot) { return &c.width + slot; }

// The hot code of a size, or nothing when the hot part cannot hold its kind.
std::optional<std::uint16_t> size_code(Dim d, bool allow_max_content) {
  switch (d.kind) {
    case DimKind::Length: return kind::LENGTH;
    case DimKind::Percent: return kind::PERCENT;
    case DimKind::Auto: return kind::AUTO;
    case DimKind::MaxContent:
      if (allow_max_content) return kind::MAX_CONTENT;
      return std::nullopt;
    default: return std::nullopt;
  }
}

Dim size_decode(std::uint16_t code, float v, bool allow_max_content) {
  switch (code) {
    case kind::LENGTH: return Dim::length(v);
    case kind::PERCENT: return Dim::percent(v);
    case kind::MAX_CONTENT: if (allow_max_content) return {DimKind::MaxContent, v};
      [[fallthrough]];
    default: return {DimKind::Auto, v};
  }
}

std::optional<std::uint16_t> half(float v) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  if ((bits & 0xFFFFu) != 0) return std::nullopt;
  return static_cast<std::uint16_t>(bits >> 16);
}

float unhalf(std::uint16_t h) { return std::bit_cast<float>(std::uint32_t{h} << 16); }

bool is_length_or_percent(Dim d) { return d.kind == DimKind::Length || d.kind == DimKind::Percent; }

std::uint8_t pack_align(Align a) {
  return static_cast<std::uint8_t>((a.keyword & 0x0F) | ((a.safety & 0x03) << 4));
}

Align unpack_align(std::uint8_t b) {
  std::uint8_t k = b & 0x0F;
  std::uint8_t s = (b >> 4) & 0x03;
  return {k > 9 ? std::uint8_t{9} : k, s > 2 ? std::uint8_t{0} : s};
}

std::uint8_t pack_align_self(Align a) { return a == Align{} ? 0xFF : pack_align(a); }
Align unpack_align_self(std::uint8_t b) { return b == 0xFF ? Align{} : unpack_align(b); }

std::uint8_t display_code(Display d) {
  switch (d) {
    case Display::Flex: return 0;
    case Display::Block: return 1;
    case Display::Grid: return 2;
    case Display::FlowRoot: return 3;
    default: return 4;
  }
}

Display display_decode(std::uint8_t code) {
  switch (code) {
    case 0: return Display::Flex;
    case 1: return Display::Block;
    case 2: return Display::Grid;
    case 3: return Display::FlowRoot;
    default: return Display::None;
  }
}

bool zero_length(Dim d) { return d.kind == DimKind::Length && d.value == 0.0f; }

// Whether the properties outside the hot part are all at their defaults.
bool cold_only_default(const Style& s) {
  static const Style defaults;
  auto zero_edges = [](const flexgrid::Edges<Dim>& e) {
    return zero_length(e.left) && zero_length(e.right) && zero_length(e.top) &&
           zero_length(e.bottom);
  };
  const auto& in = s.inset;
  return s.display != Display::Grid && !s.aspect_ratio && in.left.is_auto() &&
         in.right.is_auto() && in.top.is_auto() && in.bottom.is_auto() &&
         zero_edges(s.margin) && zero_edges(s.border) && s.scrollbar_width == 0.0f &&
         !s.justify_items.set() && s.justify_items == Align{} && s.justify_self == Align{} &&
         s.grid_row.is_auto() && s.grid_column.is_auto() && s.grid_template_columns.empty() &&
         s.grid_template_rows.empty() && s.grid_auto_columns.empty() &&
         s.grid_auto_rows.empty() && s.grid_template_areas.empty() &&
         s.grid_auto_flow == defaults.grid_auto_flow;
}

// Fills every hot field; returns whether the hot part holds the style exactly.
bool pack_hot(const Style& s, CompactStyle& c) {
  bool exact = true;
  const Dim sizes[6] = {s.width, s.height, s.min_width, s.min_height, s.max_width, s.max_height};
  std::uint16_t kinds = 0;
  for (int i = 0; i < 6; ++i) {
    auto code = size_code(sizes[i], i < 2);
    if (!code) exact = false;
    *size_field(c, i) = sizes[i].value;
    kinds |= static_cast<std::uint16_t>(code.value_or(0) << (2 * i));
  }
  const Dim pads[4] = {s.padding.left, s.padding.right, s.padding.top, s.padding.bottom};
  float* pad_fields[4] = {&c.pad_left, &c.pad_right, &c.pad_top, &c.pad_bottom};
  for (int i = 0; i < 4; ++i) {
    if (!is_length_or_percent(pads[i])) exact = false;
    *pad_fields[i] = pads[i].value;
    if (pads[i].kind == DimKind::Percent) kinds |= static_cast<std::uint16_t>(1u << (12 + i));
  }
  c.kinds = kinds;

  auto pack_half = [&](float v) {
    auto h = half(v);
    if (!h) exact = false;
    return h.value_or(0);
  };
  if (!is_length_or_percent(s.column_gap) || !is_length_or_percent(s.row_gap)) exact = false;
  c.column_gap = pack_half(s.column_gap.value);
  c.row_gap = pack_half(s.row_gap.value);
  c.flex_grow = pack_half(s.flex_grow);
  c.flex_shrink = pack_half(s.flex_shrink);

  auto wrap = static_cast<std::uint8_t>(s.flex_wrap);
  c.flow = static_cast<std::uint8_t>((static_cast<std::uint8_t>(s.flex_direction) & 3) |
                                     ((wrap & 3) << 2) |
                                     ((static_cast<std::uint8_t>(s.overflow_x) & 3) << 4) |
                                     ((static_cast<std::uint8_t>(s.overflow_y) & 3) << 6));
  if (static_cast<std::uint8_t>(s.flex_direction) > 3 || wrap > 2 ||
      static_cast<std::uint8_t>(s.overflow_x) > 3 || static_cast<std::uint8_t>(s.overflow_y) > 3)
    exact = false;

  auto pos = static_cast<std::uint8_t>(s.position);
  if (pos > 2) exact = false;
  std::uint8_t box = display_code(s.display);
  if (static_cast<std::uint8_t>(s.display) > 4) exact = false;
  box |= static_cast<std::uint8_t>((pos & 3) << 3);
  if (s.column_gap.kind == DimKind::Percent) box |= 0x20;
  if (s.row_gap.kind == DimKind::Percent) box |= 0x40;
  if (zero_length(s.flex_basis)) box |= 0x80;
  else if (!s.flex_basis.is_auto()) exact = false;
  c.box = box;

  c.align_items = pack_align(s.align_items);
  c.align_self = pack_align_self(s.align_self);
  c.justify_content = static_cast<std::uint8_t>((c.justify_content & CompactStyle::SNAP_CHILDREN) |
                                                (pack_align(s.justify_content) & 0x7F));
  c.align_content = pack_align(s.align_content);
  for (Align a : {s.align_items, s.align_self, s.justify_content, s.align_content})
    if (a.keyword > 9 || a.safety > 2) exact = false;

  return exact && cold_only_default(s);
}

// The engine style of the hot part alone.
Style decode_hot(const CompactStyle& c) {
  Style s;
  Dim* sizes[6] = {&s.width, &s.height, &s.min_width, &s.min_height, &s.max_width, &s.max_height};
  for (int i = 0; i < 6; ++i)
    *sizes[i] = size_decode((c.kinds >> (2 * i)) & 3, *size_field(c, i), i < 2);
  Dim* pads[4] = {&s.padding.left, &s.padding.right, &s.padding.top, &s.padding.bottom};
  const float pad_values[4] = {c.pad_left, c.pad_right, c.pad_top, c.pad_bottom};
  for (int i = 0; i < 4; ++i)
    *pads[i] = (c.kinds >> (12 + i)) & 1 ? Dim::percent(pad_values[i]) : Dim::length(pad_values[i]);
  s.column_gap = c.box & 0x20 ? Dim::percent(unhalf(c.column_gap)) : Dim::length(unhalf(c.column_gap));
  s.row_gap = c.box & 0x40 ? Dim::percent(unhalf(c.row_gap)) : Dim::length(unhalf(c.row_gap));
  s.flex_grow = unhalf(c.flex_grow);
  s.flex_shrink = unhalf(c.flex_shrink);
  s.flex_basis = c.box & 0x80 ? Dim::zero() : Dim::automatic();
  s.flex_direction = static_cast<flexgrid::FlexDirection>(c.flow & 3);
  std::uint8_t wrap = (c.flow >> 2) & 3;
  s.flex_wrap = static_cast<flexgrid::FlexWrap>(wrap == 3 ? 1 : wrap);
  s.overflow_x = static_cast<flexgrid::Overflow>((c.flow >> 4) & 3);
  s.overflow_y = static_cast<flexgrid::Overflow>((c.flow >> 6) & 3);
  s.display = display_decode(c.box & 7);
  std::uint8_t pos = (c.box >> 3) & 3;
  s.position = static_cast<flexgrid::Position>(pos == 3 ? 0 : pos);
  s.align_items = unpack_align(c.align_items);
  s.align_self = unpack_align_self(c.align_self);
  s.justify_content = unpack_align(c.justify_content & 0x7F);
  s.align_content = unpack_align(c.align_content);
  return s;
}

// Writes a size into the hot part when it fits there; false when the cold path must run.
bool try_hot_size(CompactStyle& c, int slot, Dim v) {
  if (c.cold) return false;
  auto code = size_code(v, slot < 2);
  if (!code) return false;
  *size_field(c, slot) = v.value;
  c.kinds = static_cast<std::uint16_t>((c.kinds & ~(3u << (2 * slot))) | (*code << (2 * slot)));
  return true;
}

bool try_hot_pad(CompactStyle& c, int side, Dim v) {
  if (c.cold || !is_length_or_percent(v)) return false;
  float* fields[4] = {&c.pad_left, &c.pad_right, &c.pad_top, &c.pad_bottom};
  *fields[side] = v.value;
  std::uint16_t bit = static_cast<std::uint16_t>(1u << (12 + side));
  c.kinds = v.kind == DimKind::Percent ? (c.kinds | bit) : (c.kinds & ~bit);
  return true;
}

}  // namespace

CompactStyle::CompactStyle(const CompactStyle& o)
    : width(o.width), height(o.height), min_width(o.min_width), min_height(o.min_height),
      max_width(o.max_width), max_height(o.max_height), pad_left(o.pad_left),
      pad_right(o.pad_right), pad_top(o.pad_top), pad_bottom(o.pad_bottom),
      cold(o.cold ? std::make_unique<Style>(*o.cold) : nullptr), column_gap(o.column_gap),
      row_gap(o.row_gap), flex_grow(o.flex_grow), flex_shrink(o.flex_shrink), kinds(o.kinds),
      flow(o.flow), box(o.box), align_items(o.align_items), align_self(o.align_self),
      justify_content(o.justify_content), align_content(o.align_content) {}
CompactStyle& CompactStyle::operator=(const CompactStyle& o) {
  if (this != &o) *this = CompactStyle(o);
  return *this;
}

void CompactStyle::set_snap_children(bool on) {
  justify_content = static_cast<std::uint8_t>(on ? (justify_content | SNAP_CHILDREN)
                                                 : (justify_content & ~SNAP_CHILDREN));
}

bool CompactStyle::hot_equal(const CompactStyle& o) const {
  auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  const float* a = &width;
  const float* b = &o.width;
  for (int i = 0; i < 10; ++i)
    if (bits(a[i]) != bits(b[i])) return false;
  return column_gap == o.column_gap && row_gap == o.row_gap && flex_grow == o.flex_grow &&
         flex_shrink == o.flex_shrink && kinds == o.kinds && flow == o.flow && box == o.box &&
         align_items == o.align_items && align_self == o.align_self &&
         justify_content == o.justify_content && align_content == o.align_content;
}

bool operator==(const CompactStyle& a, const CompactStyle& b) {
  if (!a.cold && !b.cold) return a.hot_equal(b);
  return eq_cold(a, b);
}

bool needs_cold(const Style& s) {
  CompactStyle scratch;
  return !pack_hot(s, scratch);
}

CompactStyle from_style(const Style& s) {
  CompactStyle c;
  if (!pack_hot(s, c)) c.cold = std::make_unique<Style>(s);
  return c;
}

Style to_style(const CompactStyle& c) { return c.cold ? *c.cold : decode_hot(c); }

CompactStyle clone_cold(const CompactStyle& s) { return CompactStyle(s); }

bool eq_cold(const CompactStyle& a, const CompactStyle& b) {
  if (!a.cold && !b.cold) base::panic("eq_cold needs a style with a cold part");
  if (a.snap_children() != b.snap_children()) return false;
  if (a.cold && b.cold) return *a.cold == *b.cold;
  const CompactStyle& hot = a.cold ? b : a;
  const Style& rec = a.cold ? *a.cold : *b.cold;
  if (needs_cold(rec)) return false;
  Style decoded = decode_hot(hot);
  decoded.align_items = rec.align_items;
  decoded.align_self = rec.align_self;
  decoded.justify_content = rec.justify_content;
  decoded.align_content = rec.align_content;
  return decoded == rec && pack_align(rec.align_items) == hot.align_items &&
         pack_align_self(rec.align_self) == hot.align_self &&
         (pack_align(rec.justify_content) & 0x7F) == (hot.justify_content & 0x7F) &&
         pack_align(rec.align_content) == hot.align_content;
}

void modify_cold_with(CompactStyle& s, void (*change)(Style&, void*), void* context) {
  bool snap = s.snap_children();
  std::unique_ptr<Style> rec = s.cold ? std::move(s.cold) : std::make_unique<Style>(decode_hot(s));
  change(*rec, context);
  CompactStyle packed;
  if (!pack_hot(*rec, packed)) packed.cold = std::move(rec);
  s = std::move(packed);
  s.set_snap_children(snap);
}

void CompactStyle::set_width(Dim v) {
  if (!try_hot_size(*this, WIDTH, v)) modify_cold(*this, [&](Style& s) { s.width = v; });
}
void CompactStyle::set_height(Dim v) {
  if (!try_hot_size(*this, HEIGHT, v)) modify_cold(*this, [&](Style& s) { s.height = v; });
}
void CompactStyle::set_min_width(Dim v) {
  if (!try_hot_size(*this, MIN_WIDTH, v)) modify_cold(*this, [&](Style& s) { s.min_width = v; });
}
void CompactStyle::set_min_height(Dim v) {
  if (!try_hot_size(*this, MIN_HEIGHT, v)) modify_cold(*this, [&](Style& s) { s.min_height = v; });
}
void CompactStyle::set_max_width(Dim v) {
  if (!try_hot_size(*this, MAX_WIDTH, v)) modify_cold(*this, [&](Style& s) { s.max_width = v; });
}
void CompactStyle::set_max_height(Dim v) {
  if (!try_hot_size(*this, MAX_HEIGHT, v)) modify_cold(*this, [&](Style& s) { s.max_height = v; });
}

// Margins live only in the cold part: a zero margin on a hot-only style changes nothing.
void CompactStyle::set_margin_top(float v) {
  if (!cold && v == 0.0f && !std::signbit(v)) return;
  modify_cold(*this, [&](Style& s) { s.margin.top = Dim::length(v); });
}
void CompactStyle::set_margin_right(float v) {
  if (!cold && v == 0.0f && !std::signbit(v)) return;
  modify_cold(*this, [&](Style& s) { s.margin.right = Dim::length(v); });
}
void CompactStyle::set_margin_bottom(float v) {
  if (!cold && v == 0.0f && !std::signbit(v)) return;
  modify_cold(*this, [&](Style& s) { s.margin.bottom = Dim::length(v); });
}
void CompactStyle::set_margin_left(float v) {
  if (!cold && v == 0.0f && !std::signbit(v)) return;
  modify_cold(*this, [&](Style& s) { s.margin.left = Dim::length(v); });
}
void CompactStyle::set_margin_x(Dim v) {
  if (!cold && zero_length(v) && !std::signbit(v.value)) return;
  modify_cold(*this, [&](Style& s) { s.margin.left = s.margin.right = v; });
}
void CompactStyle::set_margin_y(Dim v) {
  if (!cold && zero_length(v) && !std::signbit(v.value)) return;
  modify_cold(*this, [&](Style& s) { s.margin.top = s.margin.bottom = v; });
}

void CompactStyle::set_pad_left(float v) {
  if (!try_hot_pad(*this, 0, Dim::length(v)))
    modify_cold(*this, [&](Style& s) { s.padding.left = Dim::length(v); });
}
void CompactStyle::set_pad_right(float v) {
  if (!try_hot_pad(*this, 1, Dim::length(v)))
    modify_cold(*this, [&](Style& s) { s.padding.right = Dim::length(v); });
}
void CompactStyle::set_pad_top(float v) {
  if (!try_hot_pad(*this, 2, Dim::length(v)))
    modify_cold(*this, [&](Style& s) { s.padding.top = Dim::length(v); });
}
void CompactStyle::set_pad_bottom(float v) {
  if (!try_hot_pad(*this, 3, Dim::length(v)))
    modify_cold(*this, [&](Style& s) { s.padding.bottom = Dim::length(v); });
}
void CompactStyle::set_padding_all(Dim v) {
  if (!cold && is_length_or_percent(v)) {
    for (int side = 0; side < 4; ++side) try_hot_pad(*this, side, v);
    return;
  }
  modify_cold(*this, [&](Style& s) { s.padding = {v, v, v, v}; });
}

void CompactStyle::set_border(flexgrid::Edges<float> w) {
  auto zero = [](float f) { return f == 0.0f && !std::signbit(f); };
  if (!cold && zero(w.left) && zero(w.right) && zero(w.top) && zero(w.bottom)) return;
  modify_cold(*this, [&](Style& s) {
    s.border = {Dim::length(w.left), Dim::length(w.right), Dim::length(w.top), Dim::length(w.bottom)};
  });
}

void CompactStyle::set_gap(float column, float row) {
  auto hc = half(column);
  auto hr = half(row);
  if (!cold && hc && hr) {
    column_gap = *hc;
    row_gap = *hr;
    box &= static_cast<std::uint8_t>(~0x60);
    return;
  }
  modify_cold(*this, [&](Style& s) {
    s.column_gap = Dim::length(column);
    s.row_gap = Dim::length(row);
  });
}

void CompactStyle::set_grow(float v) {
  if (auto h = half(v); !cold && h) {
    flex_grow = *h;
    flex_shrink = 0x3F80;
    box |= 0x80;
    return;
  }
  modify_cold(*this, [&](Style& s) {
    s.flex_grow = v;
    s.flex_shrink = 1.0f;
    s.flex_basis = Dim::zero();
  });
}

void CompactStyle::set_flex_shrink(float v) {
  if (auto h = half(v); !cold && h) {
    flex_shrink = *h;
    return;
  }
  modify_cold(*this, [&](Style& s) { s.flex_shrink = v; });
}

void CompactStyle::set_aspect_ratio(std::optional<float> ratio) {
  if (!cold && !ratio) return;
  modify_cold(*this, [&](Style& s) { s.aspect_ratio = ratio; });
}

void CompactStyle::set_absolute_inset(flexgrid::Edges<Dim> inset) {
  modify_cold(*this, [&](Style& s) {
    s.position = flexgrid::Position::Absolute;
    s.inset = inset;
  });
}

void CompactStyle::set_grid_cell(std::uint16_t i) {
  modify_cold(*this, [&](Style& s) {
    int line = std::min<int>(i + 1, flexgrid::GRID_LINE_LIMIT);
    s.grid_column = {flexgrid::GridLine::line(static_cast<std::int16_t>(line)),
                     flexgrid::GridLine::span(1)};
    s.grid_row = {flexgrid::GridLine::line(1), flexgrid::GridLine::span(1)};
  });
}

void CompactStyle::set_equal_columns(std::uint32_t n) {
  modify_cold(*this, [&](Style& s) {
    s.display = Display::Grid;
    flexgrid::TrackEntry entry;
    entry.tracks.push_back({flexgrid::Breadth::automatic(), flexgrid::Breadth::fr(1.0f)});
    std::uint32_t count = std::max<std::uint32_t>(n, 1);
    s.grid_template_columns.assign(std::min<std::uint32_t>(count, flexgrid::GRID_LINE_LIMIT), entry);
  });
}

}  // namespace veda_layout::style
