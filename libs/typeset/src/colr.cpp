#include <typeset/colr.hpp>

#include <algorithm>

// FreeType 2.12 as packaged here reads the version 0 records of the COLR tables our font
// tools build but answers no version 1 query on them, so the graph is read from the table
// bytes, every offset checked. Variable paints are not read.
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

}  // namespace

struct ColorGraph::Impl {
  Face face;
  std::span<const std::uint8_t> table;
  std::size_t base_list = 0, layer_list = 0, clip_list = 0;

  bool stops(const ColrBytes& b, std::size_t at, Paint& out) const {
    if (!b.has(at, 3)) return false;
    const std::uint32_t extend = b.u8(at);
    out.extend = extend <= 2 ? static_cast<Extend>(extend) : Extend::Pad;
    const std::uint32_t n = b.u16(at + 1);
    if (!b.has(at + 3, std::size_t{n} * 6)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::size_t s = at + 3 + std::size_t{i} * 6;
      out.stops.push_back({b.f2dot14(s), {static_cast<std::uint16_t>(b.u16(s + 2)), b.f2dot14(s + 4)}});
    }
    return true;
  }
};

ColorGraph::ColorGraph(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ColorGraph::ColorGraph(ColorGraph&&) noexcept = default;
ColorGraph& ColorGraph::operator=(ColorGraph&&) noexcept = default;
ColorGraph::~ColorGraph() = default;

std::optional<ColorGraph> ColorGraph::open(const Face& face, std::span<const std::int16_t>) {
  if (!face.valid()) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->face = face;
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
  // Bytes each format needs after its format byte.
  static constexpr std::uint8_t need[33] = {0, 5, 4, 0, 15, 0, 15, 0, 11, 0, 5, 2, 6, 0, 7, 0, 7,
                                            0, 11, 0, 5, 0, 9, 0, 5, 0, 9, 0, 7, 0, 11, 0, 7};
  if (format > 32 || need[format] == 0 || !b.has(at + 1, need[format])) return std::nullopt;
  const auto child = [&](std::size_t field) -> std::optional<PaintRef> {
    const std::uint32_t o = b.u24(field);
    if (o == 0 || !b.has(at + o, 1)) return std::nullopt;
    return colr_at(at + o);
  };
  Paint out;
  out.kind = static_cast<PaintKind>(format);
  switch (format) {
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
    case 2: out.color = {static_cast<std::uint16_t>(b.u16(at + 1)), b.f2dot14(at + 3)}; return out;
    case 4:
    case 6:
    case 8: {
      const std::uint32_t line = b.u24(at + 1);
      if (line == 0 || !impl_->stops(b, at + line, out)) return std::nullopt;
      if (format == 4) {
        for (int i = 0; i < 6; ++i) out.v[i] = static_cast<float>(b.i16(at + 4 + 2 * i));
      } else if (format == 6) {
        out.v = {static_cast<float>(b.i16(at + 4)),  static_cast<float>(b.i16(at + 6)),
                 static_cast<float>(b.u16(at + 8)),  static_cast<float>(b.i16(at + 10)),
                 static_cast<float>(b.i16(at + 12)), static_cast<float>(b.u16(at + 14))};
      } else {
        // Sweep angles carry a bias of one half turn, so that 0 to 360 degrees fit 2.14.
        out.v = {static_cast<float>(b.i16(at + 4)), static_cast<float>(b.i16(at + 6)),
                 (b.f2dot14(at + 8) + 1.0f) * 180.0f, (b.f2dot14(at + 10) + 1.0f) * 180.0f, 0, 0};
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
  switch (format) {
    case 12: {
      const std::uint32_t o = b.u24(at + 4);
      if (o == 0 || !b.has(at + o, 24)) return std::nullopt;
      for (int i = 0; i < 6; ++i) out.v[i] = b.fixed(at + o + 4 * i);
      break;
    }
    case 14: out.v = {static_cast<float>(b.i16(f)), static_cast<float>(b.i16(f + 2)), 0, 0, 0, 0}; break;
    case 16: out.v = {b.f2dot14(f), b.f2dot14(f + 2), 0, 0, 0, 0}; break;
    case 18:
      out.v = {b.f2dot14(f), b.f2dot14(f + 2), static_cast<float>(b.i16(f + 4)), static_cast<float>(b.i16(f + 6)), 0, 0};
      break;
    case 20: out.v = {b.f2dot14(f), b.f2dot14(f), 0, 0, 0, 0}; break;
    case 22:
      out.v = {b.f2dot14(f), b.f2dot14(f), static_cast<float>(b.i16(f + 2)), static_cast<float>(b.i16(f + 4)), 0, 0};
      break;
    case 24: out.v = {b.f2dot14(f) * 180.0f, 0, 0, 0, 0, 0}; break;
    case 26:
      out.v = {b.f2dot14(f) * 180.0f, static_cast<float>(b.i16(f + 2)), static_cast<float>(b.i16(f + 4)), 0, 0, 0};
      break;
    case 28: out.v = {b.f2dot14(f) * 180.0f, b.f2dot14(f + 2) * 180.0f, 0, 0, 0, 0}; break;
    case 30:
      out.v = {b.f2dot14(f) * 180.0f, b.f2dot14(f + 2) * 180.0f, static_cast<float>(b.i16(f + 4)),
               static_cast<float>(b.i16(f + 6)), 0, 0};
      break;
    default: return std::nullopt;
  }
  out.kind = format == 12 ? PaintKind::Transform
             : format == 14 ? PaintKind::Translate
             : format <= 22 ? PaintKind::Scale
             : format <= 26 ? PaintKind::Rotate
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
    return ClipBox{static_cast<float>(b.i16(box + 1)), static_cast<float>(b.i16(box + 3)),
                   static_cast<float>(b.i16(box + 5)), static_cast<float>(b.i16(box + 7))};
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
