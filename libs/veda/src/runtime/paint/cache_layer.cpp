#include <veda/runtime/paint/cache_layer.hpp>

#include <veda/el/visuals.hpp>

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

}  // namespace veda::runtime::paint::cache_layer
