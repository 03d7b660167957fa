#include <typeset/colr.hpp>

#include <algorithm>

// FreeType 2.12 as packaged here reads the version 0 records of the COLR tables our font
// tools build but answers no version 1 query on them, so the graph is read from the table
// bytes, every offset checked. Variable paints take their deltas from the table's item
// variation store at the graph's coordinates.
namespace typeset::colr {

namespace {

class ColrBytes {
 public:
  explicit ColrBytes(std::span<const std::uint8_t> t) : t_(t) {}
  bool has(std::size_t at, std::size_t n) const { return at <= t_.size() && n <= t_.size() - at; }
  std::uint32_t u8(std::size_t at) const { return t_[at]; }
  std::uint32_t u16(std::size_t at) const { return (t_[at] << 8) | t_[at + 1]; }
  std::int32_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u24(std::size_t at) const { return (u16(at) << 8) | t_[at + 2]; }
  std::uint32_t u32(std::size_t at) const { return (u16(at) << 16) | u16(at + 2); }
  float f2dot14(std::size_t at) const { return static_cast<float>(i16(at)) / 16384.0f; }
  float fixed(std::size_t at) const { return static_cast<float>(static_cast<std::int32_t>(u32(at))) / 65536.0f; }
  std::size_t size() const { return t_.size(); }

 private:
  std::span<const std::uint8_t> t_;
};

// Offsets are kept one past, so that 0 is no node.
PaintRef colr_at(std::size_t at) { return {static_cast<std::uintptr_t>(at) + 1, false}; }

constexpr std::uint32_t NO_VARIATION = 0xFFFFFFFF;

}  // namespace

struct ColorGraph::Impl {
  Face face;
  std::span<const std::uint8_t> table;
  std::size_t base_list = 0, layer_list = 0, clip_list = 0;
  std::size_t index_map = 0, store = 0;
  std::vector<float> coords;  // normalized, -1 to 1

  bool stops(const ColrBytes& b, std::size_t at, Paint& out, bool var) const {
    if (!b.has(at, 3)) return false;
    const std::uint32_t extend = b.u8(at);
    out.extend = extend <= 2 ? static_cast<Extend>(extend) : Extend::Pad;
    const std::uint32_t n = b.u16(at + 1);
    const std::size_t size = var ? 10 : 6;
    if (!b.has(at + 3, std::size_t{n} * size)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::size_t s = at + 3 + std::size_t{i} * size;
      ColorStop stop{b.f2dot14(s), {static_cast<std::uint16_t>(b.u16(s + 2)), b.f2dot14(s + 4)}};
      if (var) {
        const std::uint32_t base = b.u32(s + 6);
        stop.offset += delta(b, base, 0) / 16384.0f;
        stop.color.alpha += delta(b, base, 1) / 16384.0f;
      }
      out.stops.push_back(stop);
    }
    return true;
  }

  // The delta of field `i` of a node whose first variation index is `base`, in the field's
  // own units (font units, or 2.14 and 16.16 steps): 0 without variations.
  float delta(const ColrBytes& b, std::uint32_t base, std::uint32_t i) const {
    if (base == NO_VARIATION || store == 0 || coords.empty()) return 0;
    std::uint32_t index = base + i;
    if (index < base) return 0;
    std::uint32_t outer = index >> 16, inner = index & 0xFFFF;
    if (index_map != 0) {
      const std::size_t m = index_map;
      if (!b.has(m, 2)) return 0;
      const std::uint32_t format = b.u8(m), entry_format = b.u8(m + 1);
      const std::size_t head = format == 0 ? 4 : 6;
      if (format > 1 || !b.has(m, head)) return 0;
      const std::uint32_t count = format == 0 ? b.u16(m + 2) : b.u32(m + 2);
      if (count == 0) return 0;
      const std::uint32_t size = ((entry_format >> 4) & 3) + 1, inner_bits = (entry_format & 0xF) + 1;
      const std::size_t at = m + head + std::size_t{std::min(index, count - 1)} * size;
      if (!b.has(at, size)) return 0;
      std::uint32_t entry = 0;
      for (std::uint32_t k = 0; k < size; ++k) entry = (entry << 8) | b.u8(at + k);
      outer = entry >> inner_bits;
      inner = entry & ((1u << inner_bits) - 1);
      if (entry == 0xFFFF || (size == 4 && entry == NO_VARIATION)) return 0;
    }
    return item_delta(b, outer, inner);
  }

  float item_delta(const ColrBytes& b, std::uint32_t outer, std::uint32_t inner) const {
    const std::size_t v = store;
    if (!b.has(v, 8) || b.u16(v) != 1) return 0;
    const std::size_t regions = v + b.u32(v + 2);
    const std::uint32_t datas = b.u16(v + 6);
    if (outer >= datas || !b.has(v + 8, std::size_t{datas} * 4) || !b.has(regions, 4)) return 0;
    const std::size_t d = v + b.u32(v + 8 + std::size_t{outer} * 4);
    if (!b.has(d, 6)) return 0;
    const std::uint32_t items = b.u16(d), word_field = b.u16(d + 2), used = b.u16(d + 4);
    const bool long_words = (word_field & 0x8000) != 0;
    const std::uint32_t words = std::min<std::uint32_t>(word_field & 0x7FFF, used);
    if (inner >= items || !b.has(d + 6, std::size_t{used} * 2)) return 0;
    const std::size_t wide = long_words ? 4 : 2, narrow = long_words ? 2 : 1;
    const std::size_t row = std::size_t{words} * wide + std::size_t{used - words} * narrow;
    const std::size_t deltas = d + 6 + std::size_t{used} * 2 + std::size_t{inner} * row;
    if (!b.has(deltas, row)) return 0;
    const std::uint32_t axes = b.u16(regions), region_count = b.u16(regions + 2);
    if (!b.has(regions + 4, std::size_t{region_count} * axes * 6)) return 0;
    double sum = 0;
    for (std::uint32_t r = 0; r < used; ++r) {
      const std::uint32_t region = b.u16(d + 6 + std::size_t{r} * 2);
      if (region >= region_count) continue;
      double scalar = 1;
      for (std::uint32_t a = 0; a < axes && scalar != 0; ++a) {
        const std::size_t at = regions + 4 + (std::size_t{region} * axes + a) * 6;
        const double start = b.f2dot14(at), peak = b.f2dot14(at + 2), end = b.f2dot14(at + 4);
        const double c = a < coords.size() ? coords[a] : 0;
        if (start > peak || peak > end || (start < 0 && end > 0 && peak != 0) || peak == 0) continue;
        if (c < start || c > end) scalar = 0;
        else if (c == peak) continue;
        else if (c < peak) scalar *= (c - start) / (peak - start);
        else scalar *= (end - c) / (end - peak);
      }
      if (scalar == 0) continue;
      std::int32_t value = 0;
      if (r < words) {
        const std::size_t at = deltas + std::size_t{r} * wide;
        value = long_words ? static_cast<std::int32_t>(b.u32(at)) : b.i16(at);
      } else {
        const std::size_t at = deltas + std::size_t{words} * wide + std::size_t{r - words} * narrow;
        value = long_words ? b.i16(at) : static_cast<std::int8_t>(b.u8(at));
      }
      sum += scalar * value;
    }
    return static_cast<float>(sum);
  }
};

ColorGraph::ColorGraph(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ColorGraph::ColorGraph(ColorGraph&&) noexcept = default;
ColorGraph& ColorGraph::operator=(ColorGraph&&) noexcept = default;
ColorGraph::~ColorGraph() = default;

std::optional<ColorGraph> ColorGraph::open(const Face& face, std::span<const std::int16_t> coords) {
  if (!face.valid()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->face = face;
  for (const std::int16_t c : coords) impl->coords.push_back(static_cast<float>(c) / 16384.0f);
  impl->table = face.table(make_tag("COLR"));
  const ColrBytes b(impl->table);
  if (b.has(0, 34) && b.u16(0) == 1) {
    const auto offset = [&](std::size_t at) -> std::size_t {
      const std::uint32_t o = b.u32(at);
      return o != 0 && b.has(o, 4) ? o : 0;
    };
    impl->base_list = offset(14);
    impl->layer_list = offset(18);
    impl->clip_list = offset(22);
    impl->index_map = offset(26);
    impl->store = offset(30);
  }
  return ColorGraph(std::move(impl));
}

std::optional<PaintRef> ColorGraph::root(std::uint32_t glyph) const {
  const ColrBytes b(impl_->table);
  const std::size_t list = impl_->base_list;
  if (list == 0) return std::nullopt;
  const std::uint32_t n = b.u32(list);
  if (!b.has(list + 4, std::size_t{n} * 6)) return std::nullopt;
  std::uint32_t lo = 0, hi = n;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const std::size_t r = list + 4 + std::size_t{mid} * 6;
    const std::uint32_t g = b.u16(r);
    if (g < glyph) {
      lo = mid + 1;
    } else if (g > glyph) {
      hi = mid;
    } else {
      const std::size_t at = list + b.u32(r + 2);
      if (!b.has(at, 1)) return std::nullopt;
      return colr_at(at);
    }
  }
  return std::nullopt;
}

std::optional<Paint> ColorGraph::paint(PaintRef ref) const {
  const ColrBytes b(impl_->table);
  if (ref.at == 0 || !b.has(ref.at - 1, 1)) return std::nullopt;
  const std::size_t at = ref.at - 1;
  const std::uint32_t format = b.u8(at);
  // Bytes each format needs after its format byte; a variable format is its plain one's fields
  // and a first variation index after them.
  static constexpr std::uint8_t need[33] = {0, 5, 4, 8, 15, 19, 15, 19, 11, 15, 5, 2, 6, 6, 7, 11, 7,
                                            11, 11, 15, 5, 9, 9, 13, 5, 9, 9, 13, 7, 11, 11, 15, 7};
  if (format > 32 || need[format] == 0 || !b.has(at + 1, need[format])) return std::nullopt;
  // The odd formats from 3 to 31 vary the one before them, but for 11 (a colour glyph).
  const bool var = format % 2 == 1 && format >= 3 && format <= 31 && format != 11;
  const std::uint32_t plain = var ? format - 1 : format;
  const auto child = [&](std::size_t field) -> std::optional<PaintRef> {
    const std::uint32_t o = b.u24(field);
    if (o == 0 || !b.has(at + o, 1)) return std::nullopt;
    return colr_at(at + o);
  };
  // The first variation index of a variable node, after its fields; none for a plain one.
  const std::uint32_t base = var ? b.u32(at + need[format] - 3) : NO_VARIATION;
  const auto d = [&](std::uint32_t i) { return impl_->delta(b, base, i); };
  Paint out;
  out.kind = static_cast<PaintKind>(plain);
  switch (plain) {
    case 1: {
      const std::uint32_t count = b.u8(at + 1), first = b.u32(at + 2);
      const std::size_t list = impl_->layer_list;
      if (list == 0) return std::nullopt;
      const std::uint32_t total = b.u32(list);
      if (std::uint64_t{first} + count > total || !b.has(list + 4, std::size_t{total} * 4)) return std::nullopt;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t p = list + b.u32(list + 4 + (std::size_t{first} + i) * 4);
        if (!b.has(p, 1)) return std::nullopt;
        out.layers.push_back(colr_at(p));
      }
      return out;
    }
    case 2:
      out.color = {static_cast<std::uint16_t>(b.u16(at + 1)), b.f2dot14(at + 3) + d(0) / 16384.0f};
      return out;
    case 4:
    case 6:
    case 8: {
      const std::uint32_t line = b.u24(at + 1);
      if (line == 0 || !impl_->stops(b, at + line, out, var)) return std::nullopt;
      if (plain == 4) {
        for (int i = 0; i < 6; ++i) out.v[i] = static_cast<float>(b.i16(at + 4 + 2 * i)) + d(i);
      } else if (plain == 6) {
        out.v = {static_cast<float>(b.i16(at + 4)),  static_cast<float>(b.i16(at + 6)),
                 static_cast<float>(b.u16(at + 8)),  static_cast<float>(b.i16(at + 10)),
                 static_cast<float>(b.i16(at + 12)), static_cast<float>(b.u16(at + 14))};
        for (int i = 0; i < 6; ++i) out.v[i] += d(i);
      } else {
        // Sweep angles carry a bias of one half turn, so that 0 to 360 degrees fit 2.14.
        out.v = {static_cast<float>(b.i16(at + 4)) + d(0), static_cast<float>(b.i16(at + 6)) + d(1),
                 (b.f2dot14(at + 8) + d(2) / 16384.0f + 1.0f) * 180.0f,
                 (b.f2dot14(at + 10) + d(3) / 16384.0f + 1.0f) * 180.0f, 0, 0};
      }
      return out;
    }
    case 10: {
      std::optional<PaintRef> c = child(at + 1);
      if (!c) return std::nullopt;
      out.child = *c;
      out.glyph = b.u16(at + 4);
      return out;
    }
    case 11: out.glyph = b.u16(at + 1); return out;
    case 32: {
      std::optional<PaintRef> source = child(at + 1), backdrop = child(at + 5);
      if (!source || !backdrop) return std::nullopt;
      out.child = *source;
      out.backdrop = *backdrop;
      out.mode = static_cast<std::uint8_t>(b.u8(at + 4));
      return out;
    }
    default: break;
  }
  // The transforming nodes: a child, then their numbers.
  std::optional<PaintRef> c = child(at + 1);
  if (!c) return std::nullopt;
  out.child = *c;
  const std::size_t f = at + 4;
  const auto f2 = [&](std::size_t field, std::uint32_t i) { return b.f2dot14(field) + d(i) / 16384.0f; };
  const auto fw = [&](std::size_t field, std::uint32_t i) { return static_cast<float>(b.i16(field)) + d(i); };
  switch (plain) {
    case 12: {
      const std::uint32_t o = b.u24(at + 4);
      if (o == 0 || !b.has(at + o, var ? 28 : 24)) return std::nullopt;
      // A variable transform keeps its first variation index after its six numbers.
      const std::uint32_t own = var ? b.u32(at + o + 24) : NO_VARIATION;
      for (int i = 0; i < 6; ++i)
        out.v[i] = b.fixed(at + o + 4 * i) + impl_->delta(b, own, static_cast<std::uint32_t>(i)) / 65536.0f;
      break;
    }
    case 14: out.v = {fw(f, 0), fw(f + 2, 1), 0, 0, 0, 0}; break;
    case 16: out.v = {f2(f, 0), f2(f + 2, 1), 0, 0, 0, 0}; break;
    case 18: out.v = {f2(f, 0), f2(f + 2, 1), fw(f + 4, 2), fw(f + 6, 3), 0, 0}; break;
    case 20: out.v = {f2(f, 0), f2(f, 0), 0, 0, 0, 0}; break;
    case 22: out.v = {f2(f, 0), f2(f, 0), fw(f + 2, 1), fw(f + 4, 2), 0, 0}; break;
    case 24: out.v = {f2(f, 0) * 180.0f, 0, 0, 0, 0, 0}; break;
    case 26: out.v = {f2(f, 0) * 180.0f, fw(f + 2, 1), fw(f + 4, 2), 0, 0, 0}; break;
    case 28: out.v = {f2(f, 0) * 180.0f, f2(f + 2, 1) * 180.0f, 0, 0, 0, 0}; break;
    case 30: out.v = {f2(f, 0) * 180.0f, f2(f + 2, 1) * 180.0f, fw(f + 4, 2), fw(f + 6, 3), 0, 0}; break;
    default: return std::nullopt;
  }
  out.kind = plain == 12 ? PaintKind::Transform
             : plain == 14 ? PaintKind::Translate
             : plain <= 22 ? PaintKind::Scale
             : plain <= 26 ? PaintKind::Rotate
                           : PaintKind::Skew;
  return out;
}

std::optional<ClipBox> ColorGraph::clip_box(std::uint32_t glyph) const {
  const ColrBytes b(impl_->table);
  const std::size_t list = impl_->clip_list;
  if (list == 0 || !b.has(list, 5) || b.u8(list) != 1) return std::nullopt;
  const std::uint32_t n = b.u32(list + 1);
  if (!b.has(list + 5, std::size_t{n} * 7)) return std::nullopt;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t r = list + 5 + std::size_t{i} * 7;
    if (glyph < b.u16(r) || glyph > b.u16(r + 2)) continue;
    const std::size_t box = list + b.u24(r + 4);
    if (!b.has(box, 9) || (b.u8(box) != 1 && b.u8(box) != 2)) return std::nullopt;
    // A variable box (format 2) keeps its first variation index after its corners.
    const std::uint32_t base = b.u8(box) == 2 && b.has(box + 9, 4) ? b.u32(box + 9) : NO_VARIATION;
    const auto corner = [&](std::size_t field, std::uint32_t i) {
      return static_cast<float>(b.i16(field)) + impl_->delta(b, base, i);
    };
    return ClipBox{corner(box + 1, 0), corner(box + 3, 1), corner(box + 5, 2), corner(box + 7, 3)};
  }
  return std::nullopt;
}

std::optional<float> ColorGraph::advance(std::uint32_t glyph) const {
  const ColrBytes hhea(impl_->face.table(make_tag("hhea")));
  const ColrBytes hmtx(impl_->face.table(make_tag("hmtx")));
  if (!hhea.has(34, 2) || glyph >= impl_->face.glyph_count()) return std::nullopt;
  const std::uint32_t metrics = hhea.u16(34);
  if (metrics == 0) return std::nullopt;
  const std::size_t at = std::size_t{std::min(glyph, metrics - 1)} * 4;
  if (!hmtx.has(at, 2)) return std::nullopt;
  return static_cast<float>(hmtx.u16(at));
}

}  // namespace typeset::colr
