#include <rivi_rodu/raster/colr.hpp>

#include <rivi_rodu/raster/mask.hpp>
#include <typeset/font.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace rivi_rodu::raster::colr {

using typeset::colr::Extend;
using typeset::colr::Paint;
using typeset::colr::PaintKind;
using typeset::colr::PaintRef;

namespace {

std::uint32_t colr_u16(std::span<const std::uint8_t> t, std::size_t at) {
  return static_cast<std::uint32_t>((t[at] << 8) | t[at + 1]);
}
std::uint32_t colr_u32(std::span<const std::uint8_t> t, std::size_t at) {
  return (colr_u16(t, at) << 16) | colr_u16(t, at + 2);
}

Transform colr_mul(const Transform& A, const Transform& B) {
  return {A[0] * B[0] + A[2] * B[1], A[1] * B[0] + A[3] * B[1],        A[0] * B[2] + A[2] * B[3],
          A[1] * B[2] + A[3] * B[3], A[0] * B[4] + A[2] * B[5] + A[4], A[1] * B[4] + A[3] * B[5] + A[5]};
}

std::optional<Transform> colr_inverse(const Transform& t) {
  const float det = t[0] * t[3] - t[1] * t[2];
  if (!(std::fabs(det) >= 1e-12f)) return std::nullopt;
  const float a = t[3] / det, b = -t[1] / det, c = -t[2] / det, d = t[0] / det;
  return Transform{a, b, c, d, -(a * t[4] + c * t[5]), -(b * t[4] + d * t[5])};
}

bool colr_is_brush(PaintKind k) {
  return k == PaintKind::Solid || k == PaintKind::Linear || k == PaintKind::Radial || k == PaintKind::Sweep;
}

// The transform a transforming node stands for; none for other nodes.
std::optional<Transform> colr_node_transform(const Paint& p) {
  const auto& v = p.v;
  constexpr float deg = 0.017453292519943295f;
  switch (p.kind) {
    case PaintKind::Transform: return Transform{v[0], v[1], v[2], v[3], v[4], v[5]};
    case PaintKind::Translate: return Transform{1, 0, 0, 1, v[0], v[1]};
    case PaintKind::Scale: return Transform{v[0], 0, 0, v[1], v[2] - v[0] * v[2], v[3] - v[1] * v[3]};
    case PaintKind::Rotate: {
      const float c = std::cos(v[0] * deg), s = std::sin(v[0] * deg);
      return Transform{c, s, -s, c, v[1] - (c * v[1] - s * v[2]), v[2] - (s * v[1] + c * v[2])};
    }
    case PaintKind::Skew: {
      const float b = std::tan(v[1] * deg), c = -std::tan(v[0] * deg);
      return Transform{1, b, c, 1, -c * v[3], -b * v[2]};
    }
    default: return std::nullopt;
  }
}

Color colr_premul(const Color& straight, float alpha) {
  const float a = straight[3] * alpha;
  return {straight[0] * a, straight[1] * a, straight[2] * a, a};
}

}  // namespace

Color Palette::color(std::uint32_t index, float alpha) const {
  const std::uint64_t i = std::uint64_t{first} + index;
  if (i >= records.size()) return {0, 0, 0, 0};
  return colr_premul(records[i], alpha);
}

Palette read_palette(std::span<const std::uint8_t> cpal) {
  Palette p;
  if (cpal.size() < 12) return p;
  const std::uint32_t palettes = colr_u16(cpal, 4), count = colr_u16(cpal, 6), at = colr_u32(cpal, 8);
  if (palettes > 0 && cpal.size() >= 14) p.first = colr_u16(cpal, 12);
  for (std::uint32_t i = 0; i < count && std::size_t{at} + 4 * (std::size_t{i} + 1) <= cpal.size(); ++i) {
    const std::size_t r = std::size_t{at} + 4 * std::size_t{i};
    p.records.push_back({cpal[r + 2] / 255.0f, cpal[r + 1] / 255.0f, cpal[r] / 255.0f, cpal[r + 3] / 255.0f});
  }
  return p;
}

float extend(float t, Extend mode) {
  switch (mode) {
    case Extend::Repeat: return t - std::floor(t);
    case Extend::Reflect: {
      float u = t - 2 * std::trunc(t / 2);
      if (u < 0) u += 2;
      if (u > 1) u = 2 - u;
      return u;
    }
    case Extend::Pad: break;
  }
  return std::clamp(t, 0.0f, 1.0f);
}

std::array<Color, 64> gradient_table(std::span<const typeset::colr::ColorStop> stops, const Palette& palette) {
  std::array<Color, 64> table{};
  if (stops.empty()) return table;
  for (int i = 0; i < 64; ++i) {
    const float t = std::min(static_cast<float>(i) / 63.0f, 1.0f);
    const auto col = [&](const typeset::colr::ColorStop& s) { return palette.color(s.color.palette_index, s.color.alpha); };
    if (t <= stops.front().offset) {
      table[i] = col(stops.front());
    } else if (t > stops.back().offset) {
      table[i] = col(stops.back());
    } else {
      table[i] = col(stops.back());
      for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
        if (t >= stops[k].offset && t <= stops[k + 1].offset) {
          const Color a = col(stops[k]), b = col(stops[k + 1]);
          const float f = (t - stops[k].offset) / std::max(stops[k + 1].offset - stops[k].offset, 1e-6f);
          for (int c = 0; c < 4; ++c) table[i][c] = a[c] + (b[c] - a[c]) * f;
          break;
        }
      }
    }
  }
  return table;
}

namespace {

// The gradient parameter at a design-space point; none where it is undefined.
std::optional<float> colr_parameter(const Paint& b, float qx, float qy) {
  const auto& v = b.v;
  switch (b.kind) {
    case PaintKind::Linear: {
      const float dx = v[2] - v[0], dy = v[3] - v[1];
      return ((qx - v[0]) * dx + (qy - v[1]) * dy) / std::max(dx * dx + dy * dy, 1e-12f);
    }
    case PaintKind::Radial: {
      const float dx = v[3] - v[0], dy = v[4] - v[1], r0 = v[2], dr = v[5] - v[2];
      const float px = qx - v[0], py = qy - v[1];
      const float a = dx * dx + dy * dy - dr * dr;
      const float pp = px * px + py * py - r0 * r0;
      const float pd = px * dx + py * dy + r0 * dr;
      if (std::fabs(a) < 1e-6f) {
        const float div = 2 * pd;
        if (std::fabs(div) < 1e-6f) return std::nullopt;
        const float t = pp / div;
        if (r0 + t * dr < 0) return std::nullopt;
        return t;
      }
      const float disc = pd * pd - a * pp;
      if (disc < 0) return std::nullopt;
      const float root = std::sqrt(disc);
      const float t1 = (pd + root) / a, t2 = (pd - root) / a;
      const float hi = std::max(t1, t2), lo = std::min(t1, t2);
      if (r0 + hi * dr >= 0) return hi;
      if (r0 + lo * dr >= 0) return lo;
      return std::nullopt;
    }
    case PaintKind::Sweep: {
      if (std::fabs(v[3] - v[2]) <= 1e-6f) return 0.0f;
      float angle = std::atan2(qy - v[1], qx - v[0]) * (-180.0f / 3.14159265358979f);
      angle = std::fmod(angle, 360.0f);
      if (angle < 0) angle += 360.0f;
      return (angle - v[2]) / (v[3] - v[2]);
    }
    default: return std::nullopt;
  }
}

}  // namespace

void fill_brush(Layer& layer, std::uint32_t width, const Clip& mask, const Paint& brush, const Transform& transform,
                const Palette& palette) {
  const std::optional<Transform> inv = colr_inverse(transform);
  if (!inv || mask.x1 <= mask.x0 || mask.y1 <= mask.y0) return;
  const bool solid = brush.kind == PaintKind::Solid;
  if (!solid && !colr_is_brush(brush.kind)) return;
  const Color flat = solid ? palette.color(brush.color.palette_index, brush.color.alpha) : Color{};
  std::array<Color, 64> table{};
  if (!solid) table = gradient_table(brush.stops, palette);
  const std::uint32_t mw = static_cast<std::uint32_t>(mask.x1 - mask.x0);
  for (std::int32_t y = mask.y0; y < mask.y1; ++y) {
    for (std::int32_t x = mask.x0; x < mask.x1; ++x) {
      const float v = mask.mask[static_cast<std::size_t>(y - mask.y0) * mw + static_cast<std::size_t>(x - mask.x0)];
      if (!(v > 0)) continue;
      Color c = flat;
      if (!solid) {
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        const auto& m = *inv;
        std::optional<float> t = colr_parameter(brush, m[0] * cx + m[2] * cy + m[4], m[1] * cx + m[3] * cy + m[5]);
        if (!t || !std::isfinite(*t)) continue;
        const float e = extend(*t, brush.extend);
        c = table[static_cast<std::size_t>(std::clamp(std::floor(e * 63 + 0.5f), 0.0f, 63.0f))];
      }
      float* px = &layer.rgba[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
      const float keep = 1 - c[3] * v;
      for (int k = 0; k < 4; ++k) px[k] = c[k] * v + px[k] * keep;
    }
  }
}

void merge(const Layer& source, Layer& destination) {
  const std::size_t n = std::min(source.rgba.size(), destination.rgba.size()) / 4;
  for (std::size_t i = 0; i < n; ++i) {
    const float* s = &source.rgba[i * 4];
    float* d = &destination.rgba[i * 4];
    const float sa = s[3], da = d[3];
    float r[4];
    switch (source.mode) {
      case 0: std::fill(r, r + 4, 0.0f); break;
      case 1: std::copy(s, s + 4, r); break;
      case 2: std::copy(d, d + 4, r); break;
      case 4: for (int k = 0; k < 4; ++k) r[k] = d[k] + s[k] * (1 - da); break;
      case 5: for (int k = 0; k < 4; ++k) r[k] = s[k] * da; break;
      case 6: for (int k = 0; k < 4; ++k) r[k] = d[k] * sa; break;
      case 7: for (int k = 0; k < 4; ++k) r[k] = s[k] * (1 - da); break;
      case 8: for (int k = 0; k < 4; ++k) r[k] = d[k] * (1 - sa); break;
      case 9:
        for (int k = 0; k < 3; ++k) r[k] = d[k] * (1 - sa) + s[k] * da;
        r[3] = da;
        break;
      case 10:
        for (int k = 0; k < 3; ++k) r[k] = d[k] * sa + s[k] * (1 - da);
        r[3] = sa;
        break;
      case 11: for (int k = 0; k < 4; ++k) r[k] = d[k] * (1 - sa) + s[k] * (1 - da); break;
      case 12: for (int k = 0; k < 4; ++k) r[k] = std::min(s[k] + d[k], 1.0f); break;
      case 13: for (int k = 0; k < 4; ++k) r[k] = s[k] + d[k] - s[k] * d[k]; break;
      case 23:
        for (int k = 0; k < 3; ++k) r[k] = d[k] * (1 - sa) + s[k] * d[k] + s[k] * (1 - da);
        r[3] = sa + da - sa * da;
        break;
      default: for (int k = 0; k < 4; ++k) r[k] = s[k] + d[k] * (1 - sa); break;
    }
    std::copy(r, r + 4, d);
  }
}

typeset::Outline Pen::draw(const typeset::Outline& outline) const {
  typeset::Outline out = outline;
  for (std::size_t i = 0; i + 1 < out.points.size(); i += 2) {
    const float x = outline.points[i], y = outline.points[i + 1];
    out.points[i] = t_[0] * x + t_[2] * y + t_[4];
    out.points[i + 1] = t_[1] * x + t_[3] * y + t_[5];
  }
  return out;
}

Painter::Painter(const typeset::Face& face, std::span<const std::int16_t> coords, Palette palette, std::uint32_t width,
                 std::uint32_t height, const Transform& base)
    : face_(face), coords_(coords.begin(), coords.end()), palette_(std::move(palette)), width_(width), height_(height) {
  transforms_.push_back(base);
  const std::size_t n = static_cast<std::size_t>(width) * height;
  clips_.push_back({0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), std::vector<float>(n, 1.0f)});
  layers_.push_back({std::vector<float>(n * 4, 0.0f), 3});
  bytes_ = n * 4 * sizeof(float) * 2;
}

void Painter::push_transform(const Transform& t) { transforms_.push_back(colr_mul(transforms_.back(), t)); }

void Painter::pop_transform() {
  if (transforms_.size() > 1) transforms_.pop_back();
}

Clip Painter::mask(const typeset::Outline& path) const {
  const Clip& clip = clips_.back();
  Clip out;
  if (path.points.size() < 2) return out;
  float x0 = path.points[0], x1 = x0, y0 = path.points[1], y1 = y0;
  for (std::size_t i = 0; i + 1 < path.points.size(); i += 2) {
    x0 = std::min(x0, path.points[i]);
    x1 = std::max(x1, path.points[i]);
    y0 = std::min(y0, path.points[i + 1]);
    y1 = std::max(y1, path.points[i + 1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return out;
  const auto lo = [](float v) { return static_cast<std::int32_t>(std::clamp(std::floor(v), 0.0f, 1e6f)); };
  const auto hi = [](float v) { return static_cast<std::int32_t>(std::clamp(std::ceil(v), 0.0f, 1e6f)); };
  out.x0 = std::max(lo(x0), clip.x0);
  out.y0 = std::max(lo(y0), clip.y0);
  out.x1 = std::min(hi(x1), clip.x1);
  out.y1 = std::min(hi(y1), clip.y1);
  if (out.x1 <= out.x0 || out.y1 <= out.y0) {
    out.x1 = out.x0;
    out.y1 = out.y0;
    return out;
  }
  // The mask renderer's y points up: draw the path mirrored.
  typeset::Outline up = path;
  for (std::size_t i = 1; i < up.points.size(); i += 2) up.points[i] = -up.points[i];
  const std::uint32_t w = static_cast<std::uint32_t>(out.x1 - out.x0), h = static_cast<std::uint32_t>(out.y1 - out.y0);
  std::optional<mask::Mask> m = mask::fill_box(up, out.x0, -out.y1, w, h);
  out.mask.assign(static_cast<std::size_t>(w) * h, 0.0f);
  if (!m) return out;
  const std::uint32_t cw = static_cast<std::uint32_t>(clip.x1 - clip.x0);
  for (std::uint32_t r = 0; r < h; ++r) {
    for (std::uint32_t c = 0; c < w; ++c) {
      const std::size_t ci = static_cast<std::size_t>(out.y0 - clip.y0 + static_cast<std::int32_t>(r)) * cw +
                             static_cast<std::size_t>(out.x0 - clip.x0 + static_cast<std::int32_t>(c));
      out.mask[static_cast<std::size_t>(r) * w + c] = m->bytes[static_cast<std::size_t>(r) * w + c] / 255.0f * clip.mask[ci];
    }
  }
  return out;
}

Clip Painter::glyph_mask(std::uint32_t glyph) const {
  std::optional<typeset::Outline> o = face_.outline(glyph, coords_, typeset::Hinting::None, 0);
  if (!o) return Clip{};
  return mask(Pen(transforms_.back()).draw(*o));
}

void Painter::push_clip_glyph(std::uint32_t glyph) {
  Clip c = glyph_mask(glyph);
  bytes_ += c.mask.size() * sizeof(float);
  if (bytes_ > LAYER_BYTES) over_budget_ = true;
  clips_.push_back(std::move(c));
}

void Painter::push_clip_box(const typeset::colr::ClipBox& box) {
  typeset::Outline path;
  using V = typeset::Outline::Verb;
  path.verbs = {V::Move, V::Line, V::Line, V::Line, V::Close};
  path.points = {box.x_min, box.y_min, box.x_max, box.y_min, box.x_max, box.y_max, box.x_min, box.y_max};
  Clip c = mask(Pen(transforms_.back()).draw(path));
  bytes_ += c.mask.size() * sizeof(float);
  if (bytes_ > LAYER_BYTES) over_budget_ = true;
  clips_.push_back(std::move(c));
}

void Painter::pop_clip() {
  if (clips_.size() <= 1) return;
  bytes_ -= clips_.back().mask.size() * sizeof(float);
  clips_.pop_back();
}

bool Painter::push_layer(std::uint8_t mode) {
  const std::size_t n = static_cast<std::size_t>(width_) * height_ * 4;
  if (bytes_ + n * sizeof(float) > LAYER_BYTES) {
    over_budget_ = true;
    return false;
  }
  bytes_ += n * sizeof(float);
  layers_.push_back({std::vector<float>(n, 0.0f), mode});
  return true;
}

void Painter::pop_layer() {
  if (layers_.size() <= 1) return;
  merge(layers_.back(), layers_[layers_.size() - 2]);
  bytes_ -= layers_.back().rgba.size() * sizeof(float);
  layers_.pop_back();
}

void Painter::fill(const Paint& brush) {
  fill_brush(layers_.back(), width_, clips_.back(), brush, transforms_.back(), palette_);
}

void Painter::fill_glyph(std::uint32_t glyph, const Transform* brush_transform, const Paint& brush) {
  const Clip m = glyph_mask(glyph);
  const Transform t = brush_transform ? colr_mul(transforms_.back(), *brush_transform) : transforms_.back();
  fill_brush(layers_.back(), width_, m, brush, t, palette_);
}

namespace {

// Walks a glyph's graph into the painter; false when a node cannot be read, the graph is
// cyclic, too deep or too large, or the layers pass their budget.
class ColrWalker {
 public:
  ColrWalker(const typeset::colr::ColorGraph& graph, Painter& painter) : graph_(graph), painter_(painter) {}

  bool walk(PaintRef ref) {
    if (++nodes_ > MAX_NODES || path_.size() >= MAX_DEPTH || painter_.over_budget()) return false;
    if (std::find(path_.begin(), path_.end(), ref.at) != path_.end()) return false;
    std::optional<Paint> p = graph_.paint(ref);
    if (!p) return false;
    path_.push_back(ref.at);
    const bool ok = node(*p);
    path_.pop_back();
    return ok && !painter_.over_budget();
  }

 private:
  bool node(const Paint& p) {
    if (colr_is_brush(p.kind)) {
      painter_.fill(p);
      return true;
    }
    if (std::optional<Transform> t = colr_node_transform(p)) {
      painter_.push_transform(*t);
      const bool ok = walk(p.child);
      painter_.pop_transform();
      return ok;
    }
    switch (p.kind) {
      case PaintKind::Layers:
        for (const PaintRef& layer : p.layers)
          if (!walk(layer)) return false;
        return true;
      case PaintKind::Glyph: return glyph(p);
      case PaintKind::ColrGlyph: {
        std::optional<PaintRef> root = graph_.root(p.glyph);
        if (!root) return false;
        // A glyph met again inside its own graph is a cycle whatever node it enters by.
        if (std::find(glyphs_.begin(), glyphs_.end(), p.glyph) != glyphs_.end()) return false;
        glyphs_.push_back(p.glyph);
        const bool ok = walk(*root);
        glyphs_.pop_back();
        return ok;
      }
      case PaintKind::Composite: {
        if (!painter_.push_layer(3)) return false;
        bool ok = walk(p.backdrop);
        if (ok) {
          ok = painter_.push_layer(p.mode) && walk(p.child);
          painter_.pop_layer();
        }
        painter_.pop_layer();
        return ok;
      }
      default: return false;
    }
  }

  bool glyph(const Paint& p) {
    if (++nodes_ > MAX_NODES || path_.size() >= MAX_DEPTH) return false;
    std::optional<Paint> child = graph_.paint(p.child);
    if (!child) return false;
    if (colr_is_brush(child->kind)) {
      painter_.fill_glyph(p.glyph, nullptr, *child);
      return true;
    }
    if (std::optional<Transform> t = colr_node_transform(*child)) {
      std::optional<Paint> inner = graph_.paint(child->child);
      if (inner && colr_is_brush(inner->kind)) {
        painter_.fill_glyph(p.glyph, &*t, *inner);
        return true;
      }
    }
    painter_.push_clip_glyph(p.glyph);
    const bool ok = walk(p.child);
    painter_.pop_clip();
    return ok;
  }

  const typeset::colr::ColorGraph& graph_;
  Painter& painter_;
  std::vector<std::uintptr_t> path_;
  std::vector<std::uint32_t> glyphs_;
  std::uint32_t nodes_ = 0;
};

}  // namespace

std::optional<Image> rasterize(const typeset::Face& face, std::uint32_t glyph, std::span<const std::int16_t> coords,
                               float size) {
  std::optional<typeset::colr::ColorGraph> graph = typeset::colr::ColorGraph::open(face, coords);
  if (!graph) return std::nullopt;
  std::optional<PaintRef> root = graph->root(glyph);
  if (!root) return std::nullopt;
  std::span<const std::uint8_t> head = face.table(typeset::make_tag("head"));
  if (head.size() < 54) return std::nullopt;
  const std::uint32_t upem = colr_u16(head, 18);
  if (upem == 0 || !std::isfinite(size) || size <= 0) return std::nullopt;
  const float s = size / static_cast<float>(upem);
  double left, right, bottom, top;
  if (std::optional<typeset::colr::ClipBox> box = graph->clip_box(glyph)) {
    left = std::floor(box->x_min * s);
    right = std::ceil(box->x_max * s);
    bottom = std::floor(box->y_min * s);
    top = std::ceil(box->y_max * s);
  } else {
    std::optional<float> advance = graph->advance(glyph);
    if (!advance) return std::nullopt;
    left = 0;
    right = std::ceil(*advance * s);
    bottom = std::floor(-0.25 * size);
    top = std::ceil(static_cast<double>(size));
  }
  const double w = right - left, h = top - bottom;
  if (!(w >= 1 && w <= 1024 && h >= 1 && h <= 1024)) return std::nullopt;
  Image out;
  out.left = static_cast<std::int32_t>(left);
  out.top = static_cast<std::int32_t>(top);
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  Painter painter(face, coords, read_palette(face.table(typeset::make_tag("CPAL"))), out.width, out.height,
                  {s, 0, 0, -s, -static_cast<float>(left), static_cast<float>(top)});
  ColrWalker walker(*graph, painter);
  if (!walker.walk(*root)) return std::nullopt;
  const std::vector<float>& src = painter.base().rgba;
  auto frame = std::make_shared<rizo_zozod::pixels::Frame>();
  frame->rgba.resize(src.size());
  for (std::size_t i = 0; i < src.size(); ++i)
    frame->rgba[i] = static_cast<std::uint8_t>(std::min(255.0f, std::clamp(src[i], 0.0f, 1.0f) * 255.0f + 0.5f));
  frame->width = out.width;
  frame->height = out.height;
  frame->version = 1;
  out.pixels = rizo_zozod::pixels::Pixels::make();
  {
    std::lock_guard lock(out.pixels.frame->mutex);
    out.pixels.frame->frame = std::move(frame);
  }
  return out;
}

}  // namespace rivi_rodu::raster::colr
