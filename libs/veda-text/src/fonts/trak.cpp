#include <rivi_rodu/fonts/trak.hpp>
#include <typeset/font.hpp>

#include <cmath>

namespace rivi_rodu::fonts::trak {

namespace {

constexpr float TRAK_EPS = 1.0f / 8388608.0f;  // 2^-23

std::uint16_t trak_u16(std::span<const std::uint8_t> t, std::size_t at) {
  return static_cast<std::uint16_t>(t[at] << 8 | t[at + 1]);
}
std::uint32_t trak_u32(std::span<const std::uint8_t> t, std::size_t at) {
  return static_cast<std::uint32_t>(trak_u16(t, at)) << 16 | trak_u16(t, at + 2);
}
float trak_fixed(std::span<const std::uint8_t> t, std::size_t at) {
  return static_cast<float>(static_cast<std::int32_t>(trak_u32(t, at))) / 65536.0f;
}

}  // namespace

float Trak::track(float s) const {
  if (points.empty()) return 0;
  if (s <= points.front().first) return points.front().second;
  if (s > points.back().first) return points.back().second;
  std::size_t k = 0;
  while (points[k].first < s) ++k;
  const auto& [ps, pt] = points[k - 1];
  const auto& [ks, kt] = points[k];
  if (std::fabs(ks - ps) < TRAK_EPS) return (pt + kt) / 2;
  return pt + (s - ps) / (ks - ps) * (kt - pt);
}

float Trak::spacing(bool apply, float size, float reference) const {
  const float r = std::round(track(size));
  const float t = apply ? std::trunc(track(reference)) : 0.0f;
  return size * (t - r) / units_per_em;
}

std::optional<Trak> parse(std::span<const std::uint8_t> t, std::uint16_t units_per_em) {
  if (units_per_em == 0 || t.size() < 8) return std::nullopt;
  const std::size_t horiz = trak_u16(t, 6);
  if (horiz == 0 || horiz + 8 > t.size()) return std::nullopt;
  const std::size_t n_tracks = trak_u16(t, horiz), n_sizes = trak_u16(t, horiz + 2);
  const std::size_t size_table = trak_u32(t, horiz + 4);
  if (n_tracks == 0 || n_sizes == 0) return std::nullopt;
  const std::size_t entries = horiz + 8;
  if (entries + n_tracks * 8 > t.size() || size_table + n_sizes * 4 > t.size()) return std::nullopt;

  const auto track_value = [&](std::size_t i) { return trak_fixed(t, entries + i * 8); };
  std::size_t lo = n_tracks - 1;
  for (std::size_t i = 1; i < n_tracks; ++i) {
    if (track_value(i) > 0) {
      lo = i - 1;
      break;
    }
  }
  std::size_t hi = 0;
  for (std::size_t i = n_tracks - 1; i-- > 0;) {
    if (track_value(i) < 0) {
      hi = i + 1;
      break;
    }
  }
  const auto values_of = [&](std::size_t i) {
    const std::size_t at = trak_u16(t, entries + i * 8 + 6);
    std::vector<float> v(n_sizes, 0.0f);
    if (at + n_sizes * 2 > t.size()) return v;
    for (std::size_t k = 0; k < n_sizes; ++k) v[k] = static_cast<std::int16_t>(trak_u16(t, at + k * 2));
    return v;
  };
  const std::vector<float> lv = values_of(lo), hv = values_of(hi);
  float u = 0;
  if (lo != hi && std::fabs(track_value(hi) - track_value(lo)) >= TRAK_EPS) {
    u = -track_value(lo) / (track_value(hi) - track_value(lo));
  }
  Trak out;
  out.units_per_em = units_per_em;
  for (std::size_t k = 0; k < std::min(n_sizes, lv.size()); ++k) {
    const float v = k < hv.size() ? lv[k] + u * (hv[k] - lv[k]) : lv[k];
    out.points.emplace_back(trak_fixed(t, size_table + k * 4), v);
  }
  return out;
}

std::shared_ptr<const Trak> font_trak(Cache& cache, const typeset::Face& face) {
  if (!face.valid()) return nullptr;
  const typeset::FontRef ref = face.ref();
  const auto key = std::make_pair(ref.blob_id, ref.index);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  std::shared_ptr<const Trak> value;
  if (!face.table(typeset::make_tag("STAT")).empty()) {
    if (auto t = parse(face.table(typeset::make_tag("trak")), face.metrics().units_per_em)) {
      value = std::make_shared<const Trak>(std::move(*t));
    }
  }
  cache.emplace(key, value);
  return value;
}

}  // namespace rivi_rodu::fonts::trak
