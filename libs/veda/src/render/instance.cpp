#include <veda/render/instance.hpp>

#include <base/panic.hpp>
#include <veda_media/native_surface.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace veda::render::instance {

namespace {

constexpr std::array<std::uint32_t, 4> NO_FADE{};

bool instance_unclipped(const std::array<float, 4>& clip, const std::array<std::uint32_t, 4>& fade) {
  return clip == UNBOUNDED && fade == NO_FADE;
}

void scale_lanes(std::array<float, 4>& lanes, float by) {
  for (float& v : lanes) v *= by;
}

// The opacity of a folded layer, taken into its one record as paint would have.
void fold_opacity(Instance& inst, float o) {
  scale_lanes(inst.fill, o);
  switch (inst.kind().value_or(Kind::Effect)) {
    case Kind::Rect:
      scale_lanes(inst.border, o);
      inst.params[3] *= o;
      break;
    case Kind::Glyph:
      break;
    case Kind::Gradient:
      scale_lanes(inst.border, o);
      inst.params[3] *= o;
      scale_lanes(inst.uv, o);
      break;
    default:
      scale_lanes(inst.border, o);
      break;
  }
}

}  // namespace

std::optional<Kind> Instance::kind() const {
  const float k = params[1];
  for (int i = 0; i <= 13; ++i)
    if (k == static_cast<float>(i)) return static_cast<Kind>(i);  // -0 equals 0
  return std::nullopt;
}

std::uint16_t half_bits(float value) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  const std::uint32_t a = x & 0x7fffffffu;
  if (a > 0x7f800000u) return sign | 0x7e00u | ((a >> 13) & 0x3ffu);  // NaN stays NaN
  if (a >= 0x477ff000u) return sign | 0x7c00u;  // 65,520 and up round to infinity
  if (a < 0x38800000u) {                        // below 2^-14: a subnormal half
    if (a < 0x33000000u) return sign;           // at most 2^-25 rounds to zero
    const std::uint32_t exp = a >> 23;
    const std::uint32_t mant = (a & 0x7fffffu) | 0x800000u;
    const std::uint32_t shift = 126 - exp;
    std::uint32_t q = mant >> shift;
    const std::uint32_t rem = mant & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rem > halfway || (rem == halfway && (q & 1u))) ++q;
    return static_cast<std::uint16_t>(sign | q);
  }
  std::uint32_t h = (a >> 13) - (112u << 10);
  const std::uint32_t rem = a & 0x1fffu;
  if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;
  return static_cast<std::uint16_t>(sign | h);
}

std::array<std::uint32_t, 4> pack_fade(const std::array<float, 4>& widths, const std::array<float, 4>& origin,
                                       const std::array<float, 4>& clip) {
  std::array<std::uint16_t, 4> halves{};
  std::uint32_t offsets = 0;
  for (int e = 0; e < 4; ++e) {
    const float raw = widths[e];
    const bool tagged = raw > FADE_STOPS_TAG;
    const float w = tagged ? raw - FADE_STOPS_TAG : raw;
    std::uint32_t offset = 0;
    if (w != 0 && !std::isnan(w)) {
      float d = e < 2 ? (clip[e] - origin[e]) / std::fabs(w) : (origin[e] - clip[e]) / std::fabs(w);
      d = d >= 0 ? std::min(d, 1.f) : 0.f;  // NaN counts as 0
      offset = std::min(static_cast<std::uint32_t>(std::trunc(d * 127 + 0.5f)), 127u);
    }
    offsets |= (offset | (tagged ? 0x80u : 0u)) << (8 * e);
    halves[e] = half_bits(std::clamp(w, -65'504.f, 65'504.f));
  }
  return {std::uint32_t(halves[0]) | std::uint32_t(halves[1]) << 16,
          std::uint32_t(halves[2]) | std::uint32_t(halves[3]) << 16, offsets, 0};
}

std::uint32_t pack_clip_radii(const std::array<float, 4>& clip, const std::array<float, 4>& radii) {
  const float m = std::max(0.f, 0.5f * std::min(clip[2] - clip[0], clip[3] - clip[1]));
  std::array<float, 4> mag{};
  std::array<float, 4> signed_{};
  bool continuous = false;
  for (int i = 0; i < 4; ++i) {
    const float r = std::isnan(radii[i]) ? 0.f : std::min({std::fabs(radii[i]), m, 3.6893486e19f});
    mag[i] = r;
    signed_[i] = radii[i] < 0 && r > 0 ? -r : r;
    continuous = continuous || signed_[i] < 0;
  }
  if (signed_[0] == signed_[1] && signed_[1] == signed_[2] && signed_[2] == signed_[3])
    return mag[0] == 0 ? 0u : std::bit_cast<std::uint32_t>(signed_[0]);
  const float largest = *std::max_element(mag.begin(), mag.end());
  const bool coarse = largest > 63.5f;
  std::uint32_t word = (3u << 29) | (coarse ? 1u << 28 : 0u) | (continuous ? 1u << 31 : 0u);
  for (int i = 0; i < 4; ++i) {
    const float units = coarse ? mag[i] / 2 : mag[i] * 2;
    const auto count = std::min(static_cast<std::uint32_t>(std::round(units)), 127u);
    word |= count << (7 * i);
  }
  return word;
}

float largest_clip_radius(std::uint32_t word) {
  if (word == 0) return 0;
  if (((word >> 29) & 3u) != 3u) return std::fabs(std::bit_cast<float>(word));
  const float unit = (word >> 28) & 1u ? 2.f : 0.5f;
  std::uint32_t most = 0;
  for (int i = 0; i < 4; ++i) most = std::max(most, (word >> (7 * i)) & 127u);
  return static_cast<float>(most) * unit;
}

void end_layer(std::vector<Instance>& instances, std::vector<veda_media::native_surface::SurfaceDraw>& surfaces,
               std::vector<std::uint32_t>& spring_ids, std::size_t start, std::size_t surfaces_at_open) {
  if (start >= instances.size() || instances[start].kind() != Kind::Layer)
    base::panic("end_layer: no layer opens at the given index");
  const Instance opener = instances[start];
  const std::size_t k = instances.size() - start - 1;
  const std::size_t s = surfaces.size() > surfaces_at_open ? surfaces.size() - surfaces_at_open : 0;
  bool fold = k + s <= 1;
  if (fold && k + s == 1) fold = opener.radii == std::array<float, 4>{} && opener.border[1] == 0;
  fold = fold && opener.params[0] == 0 && opener.params[2] == 0 && opener.params[3] == 0;
  if (fold && k == 1 && instances[start + 1].kind() == Kind::Effect) fold = opener.fill[3] == 1;
  bool content_clipped = false;
  if (k == 1) content_clipped = !instance_unclipped(instances[start + 1].clip, instances[start + 1].fade);
  else if (s == 1) content_clipped = !instance_unclipped(surfaces[surfaces_at_open].clip, surfaces[surfaces_at_open].fade);
  const bool clip_moves = !content_clipped && opener.fade[3] == 0;
  fold = fold && (clip_moves || instance_unclipped(opener.clip, opener.fade));
  if (!fold) {
    Instance end;
    end.clip = {};
    end.params[1] = static_cast<float>(Kind::LayerEnd);
    instances.push_back(end);
    if (spring_ids.size() > start) spring_ids.push_back(spring_ids[start]);
    return;
  }
  const float o = opener.fill[3];
  if (k == 1) {
    Instance& inner = instances[start + 1];
    if (clip_moves) {
      inner.clip = opener.clip;
      inner.fade = opener.fade;
    }
    fold_opacity(inner, o);
  } else if (s == 1) {
    auto& surface = surfaces[surfaces_at_open];
    if (clip_moves) {
      surface.clip = opener.clip;
      surface.fade = opener.fade;
    }
    surface.opacity *= o;
    surface.position -= 1;
  }
  instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(start));
  if (spring_ids.size() > start) spring_ids.erase(spring_ids.begin() + static_cast<std::ptrdiff_t>(start));
}

std::array<float, 4> turned_bounds(const std::array<float, 4>& rect, const std::array<float, 2>& pivot, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  std::array<float, 4> out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < 4; ++i) {
    const float x = (i & 1) ? rect[2] : rect[0];
    const float y = (i & 2) ? rect[3] : rect[1];
    const float tx = pivot[0] + c * (x - pivot[0]) - s * (y - pivot[1]);
    const float ty = pivot[1] + s * (x - pivot[0]) + c * (y - pivot[1]);
    out = {std::min(out[0], tx), std::min(out[1], ty), std::max(out[2], tx), std::max(out[3], ty)};
  }
  return out;
}

std::array<float, 4> turned_glyph_bounds(const std::array<float, 4>& quad, float angle) {
  const float c = std::fabs(std::cos(angle));
  const float s = std::fabs(std::sin(angle));
  const float w = quad[2] * c + quad[3] * s;
  const float h = quad[3] * c + quad[2] * s;
  const float cx = quad[0] + quad[2] / 2;
  const float cy = quad[1] + quad[3] / 2;
  return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

}  // namespace veda::render::instance
