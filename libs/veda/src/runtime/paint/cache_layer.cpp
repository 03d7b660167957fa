#include <veda/runtime/paint/cache_layer.hpp>

#include "word_hash.hpp"

#include <veda/el/visuals.hpp>
#include <veda/runtime/paint/state.hpp>
#include <base/panic.hpp>
#include <veda_media/native_surface.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace veda::runtime::paint::cache_layer {

namespace {

constexpr std::uint64_t CACHE_K = 0x517cc1b727220a95ull;
constexpr float SCALE_EPS = 1e-4f;

bool scale_differs(float a, float b) { return std::fabs(a - b) > SCALE_EPS; }

}  // namespace

float cache_margin(std::span<const el::visuals::Shadow> shadows, float pixel_scale) {
  float m = 0;
  for (const auto& s : shadows)
    m = std::max(m, (std::fabs(s.x) + std::fabs(s.y) + std::max(s.spread, 0.0f) + 3 * s.blur) * pixel_scale);
  return m;
}

bool fits_cache(const std::array<float, 4>& b, const std::array<float, 4>& clip, float bleed) {
  const bool inside = b[0] >= clip[0] - bleed && b[1] >= clip[1] - bleed && b[2] <= clip[2] + bleed &&
                      b[3] <= clip[3] + bleed;
  return inside && std::ceil(b[2] - b[0]) <= MAX_CACHE_SIDE && std::ceil(b[3] - b[1]) <= MAX_CACHE_SIDE;
}

bool spoiled_by_scale(NodeCache& e, float pixel_scale, std::uint64_t generation, double now) {
  if (e.generation == generation || !scale_differs(pixel_scale, e.pixel_scale)) return false;
  if (scale_differs(pixel_scale, e.last_pixel_scale)) {
    e.scale_changed = 1;
    e.last_pixel_scale = pixel_scale;
    e.scale_time = now;
  }
  if (e.scale_changed == 0 || !(now - e.scale_time < SCALE_SETTLE)) return false;
  e.valid = 0;
  return true;
}

std::uint64_t content_key(std::uint64_t interaction, std::uint64_t salt, float hover) {
  const std::uint64_t k1 = (interaction ^ salt) * CACHE_K;
  const std::uint64_t h = std::bit_cast<std::uint32_t>(hover);
  return (h ^ std::rotl(k1, 5)) * CACHE_K;
}

Reuse reuse(const Opening& o) {
  Reuse r;
  r.state = {0, o.pixel_scale, 0};
  const NodeCache* e = o.entry;
  if (!e) return r;
  r.state = {e->scale_changed, e->last_pixel_scale, e->scale_time};
  const bool device_changed = scale_differs(e->device_scale, o.device_scale);
  if (device_changed || o.settle) {
    r.state.changed = 0;
    r.state.last = o.pixel_scale;
  } else if (scale_differs(o.pixel_scale, r.state.last)) {
    r.state = {1, o.pixel_scale, o.now};
  }
  if (e->generation != o.generation) return r;
  const bool same_content = o.key == e->content_key && !o.pending;
  if (!scale_differs(o.pixel_scale, e->pixel_scale)) {
    r.elided = e->valid != 0 && o.texture && same_content;
    return r;
  }
  // Being scaled: the old texture stands in, drawn scaled, only while the scale moves.
  const bool recent = !device_changed && !o.settle && o.texture && e->valid != 0 &&
                      (o.own_scale_moving || (r.state.changed != 0 && o.now - r.state.at < SCALE_SETTLE));
  if (!recent) return r;
  r.scale_changed_lately = true;
  r.elided = same_content;
  return r;
}

namespace {

using render::instance::Instance;
using render::instance::Kind;
using Edges = std::array<float, 4>;

std::uint64_t sixty_fourths(float v) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v * 64));
}

// The visual reach of a record past its rectangle, by kind.
float margin_of(const Instance& i) {
  const auto k = i.kind();
  if (!k) return 1;
  const float z = i.params[2];
  switch (*k) {
    case Kind::Shadow: return 3 * z + 1;
    case Kind::Effect: return z + 1;
    case Kind::Rect:
    case Kind::Gradient:
    case Kind::Dashed:
    case Kind::StopSegment: return 2 * z + 1;
    case Kind::Glyph: return 0;
    case Kind::Layer: return std::trunc(3 * std::clamp(z, 0.0f, 64.0f));
    default: return 1;
  }
}

struct Turn {
  float angle = 0;
  std::array<float, 2> pivot{};
};

}  // namespace

Content content_of(const LayerRecord& record, const Instance& marker, std::span<const Instance> content,
                   std::uint32_t flags, std::optional<std::uint64_t> own_key) {
  const float ox = record.box[0], oy = record.box[1];
  WordHash h;
  h.add(record.id);
  h.add(marker.params[2]);
  h.add(std::uint64_t{flags & 3u});
  h.add(record.pixel_scale);
  h.add(record.box[2]);
  h.add(record.box[3]);
  if (own_key) {
    h.add(std::uint64_t{1});
    h.add(*own_key);
  }
  Edges b{ox, oy, ox + record.box[2], oy + record.box[3]};
  // Nested layers open and close inside; a turned one turns what it holds about its pivot.
  std::vector<Turn> nested;
  for (const Instance& i : content) {
    h.add(sixty_fourths(i.rect[0] - ox));
    h.add(sixty_fourths(i.rect[1] - oy));
    h.add(sixty_fourths(i.rect[2]));
    h.add(sixty_fourths(i.rect[3]));
    for (const auto* lanes : {&i.radii, &i.fill, &i.border, &i.params, &i.uv})
      for (const float f : *lanes) h.add(f);
    for (int k = 0; k < 4; ++k) {
      const float c = i.clip[k];
      if (std::fabs(c) >= 1e6f) h.add(c);
      else h.add(sixty_fourths(c - (k % 2 == 0 ? ox : oy)));
    }
    for (const std::uint32_t w : i.fade) h.add(std::uint64_t{w});

    const auto kind = i.kind();
    if (kind == Kind::LayerEnd) {
      if (!nested.empty()) nested.pop_back();
      continue;
    }
    const float m = margin_of(i);
    Edges e{i.rect[0] - m, i.rect[1] - m, i.rect[0] + i.rect[2] + m, i.rect[1] + i.rect[3] + m};
    if (kind == Kind::Glyph && i.params[0] != 0) e = render::instance::turned_glyph_bounds(i.rect, i.params[0]);
    if (kind == Kind::Layer && i.border[1] != 0) e = render::instance::turned_bounds(e, {i.border[2], i.border[3]}, i.border[1]);
    for (auto t = nested.rbegin(); t != nested.rend(); ++t)
      if (t->angle != 0) e = render::instance::turned_bounds(e, t->pivot, t->angle);
    if (kind == Kind::Layer) nested.push_back({i.border[1], {i.border[2], i.border[3]}});
    const Edges c{std::max(e[0], i.clip[0]), std::max(e[1], i.clip[1]), std::min(e[2], i.clip[2]),
                  std::min(e[3], i.clip[3])};
    if (!(c[2] > c[0] && c[3] > c[1])) continue;
    b = {std::min(b[0], c[0]), std::min(b[1], c[1]), std::max(b[2], c[2]), std::max(b[3], c[3])};
  }
  const float grow = std::ceil(3 * std::clamp(marker.params[2], 0.0f, 64.0f));
  Content out;
  out.bounds = {std::floor(b[0] - grow), std::floor(b[1] - grow), std::ceil(b[2] + grow), std::ceil(b[3] + grow)};
  out.bounds[2] = std::max(out.bounds[2], out.bounds[0]);
  out.bounds[3] = std::max(out.bounds[3], out.bounds[1]);
  out.hash = h.h <= 1 ? 1 : h.h;
  return out;
}

}  // namespace veda::runtime::paint::cache_layer

namespace veda::runtime::paint::state {

using render::instance::Instance;

void PaintState::seal_cache_marker(std::vector<Instance>& instances, std::vector<std::uint32_t>& spring_ids,
                                   bool track_springs, std::size_t marker, const std::array<float, 4>& rect,
                                   std::uint64_t node_id, std::uint64_t hash) {
  if (marker >= instances.size()) base::panic("seal_cache_marker: no marker at the given index");
  Instance& m = instances[marker];
  m.rect = rect;
  for (int k = 0; k < 4; ++k) {
    m.radii[k] = static_cast<float>((node_id >> (16 * k)) & 0xffff);
    m.uv[k] = static_cast<float>((hash >> (16 * k)) & 0xffff);
  }
  m.params[3] = 1;
  Instance end;
  end.clip = {};
  end.params[1] = static_cast<float>(render::instance::Kind::LayerEnd);
  instances.push_back(end);
  if (track_springs) {
    const std::uint32_t id = marker < spring_ids.size() ? spring_ids[marker] : 0;
    spring_ids.resize(instances.size(), id);
  }
}

void PaintState::close_cached_layer(std::vector<Instance>& instances, std::vector<std::uint32_t>& spring_ids,
                                    bool track_springs, const cache_layer::LayerRecord& record,
                                    std::vector<veda_media::native_surface::SurfaceDraw>& surfaces,
                                    std::size_t surfaces_at_open,
                                    std::uint64_t& elided_count, std::uint64_t generation,
                                    std::optional<std::uint64_t> own_key) {
  const std::size_t marker = record.opener;
  if (marker >= instances.size() || instances[marker].kind() != render::instance::Kind::Layer)
    base::panic("close_cached_layer: no layer opens at the given index");
  const float ox = record.box[0], oy = record.box[1];
  if (record.elided) {
    const auto it = caches.find(record.id);
    if (it == caches.end()) base::panic("elided cache entry");
    auto& e = it->second;
    e.scale_changed = record.scale.changed;
    e.last_pixel_scale = record.scale.last;
    e.scale_time = record.scale.at;
    const float was = std::max(e.pixel_scale, 1e-4f);
    const float f = std::fabs(record.pixel_scale - e.pixel_scale) > 1e-4f ? record.pixel_scale / was : 1.0f;
    const float x = std::floor(ox + e.bounds[0] * f), y = std::floor(oy + e.bounds[1] * f);
    const std::array<float, 4> rect{x, y, std::max(std::ceil(ox + e.bounds[2] * f) - x, 0.0f),
                                    std::max(std::ceil(oy + e.bounds[3] * f) - y, 0.0f)};
    seal_cache_marker(instances, spring_ids, track_springs, marker, rect, record.id, e.hash);
    elided_count += record.count;
    return;
  }
  const bool surfaces_drawn = surfaces.size() != surfaces_at_open;
  if (marker + 1 == instances.size() && !surfaces_drawn) {
    instances.pop_back();
    if (track_springs && spring_ids.size() > instances.size()) spring_ids.resize(instances.size());
    caches.erase(record.id);
    cached_content.erase(record.id);
    return;
  }
  const std::uint32_t flags = (encode != 0 ? 1u : 0u) | (render_flag ? 2u : 0u);
  const std::span<const Instance> content(instances.data() + marker + 1, instances.size() - marker - 1);
  const auto c = cache_layer::content_of(record, instances[marker], content, flags, own_key);
  const auto& b = c.bounds;
  if (b[2] - b[0] > cache_layer::MAX_CACHE_SIDE || b[3] - b[1] > cache_layer::MAX_CACHE_SIDE) {
    caches.erase(record.id);
    cached_content.erase(record.id);
    render::instance::end_layer(instances, surfaces, spring_ids, marker, surfaces_at_open);
    return;
  }
  const auto held = cached_content.find(record.id);
  const bool unchanged = !surfaces_drawn && held != cached_content.end() && held->second == c.hash;
  cache_layer::NodeCache e;
  e.valid = 1;
  e.content_key = record.key;
  e.scale_changed = record.scale.changed;
  e.last_pixel_scale = record.scale.last;
  e.scale_time = record.scale.at;
  e.hash = c.hash;
  e.bounds = {b[0] - ox, b[1] - oy, b[2] - ox, b[3] - oy};
  e.count = record.count;
  e.generation = generation;
  e.pixel_scale = record.pixel_scale;
  e.device_scale = record.device_scale;
  caches.insert_or_assign(record.id, e);
  if (unchanged) {
    instances.resize(marker + 1);
    if (track_springs && spring_ids.size() > instances.size()) spring_ids.resize(instances.size());
  }
  seal_cache_marker(instances, spring_ids, track_springs, marker, {b[0], b[1], b[2] - b[0], b[3] - b[1]}, record.id,
                    c.hash);
}

}  // namespace veda::runtime::paint::state
