#include <rivi_rodu/raster/hint.hpp>

#include <typeset/font.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rivi_rodu::raster::macos::smoothing::hint {

namespace {

std::uint16_t hint_u16(std::span<const std::uint8_t> t, std::size_t at) {
  return static_cast<std::uint16_t>((t[at] << 8) | t[at + 1]);
}

// The highest y of a named glyph's unhinted outline; −∞ for one without points.
std::optional<double> hint_top(const typeset::Face& face, std::span<const std::int16_t> coords, std::uint16_t standard,
                               std::string_view name) {
  std::optional<std::uint32_t> glyph = post_glyph(face, standard, name);
  if (!glyph) return std::nullopt;
  std::optional<typeset::Outline> o = face.outline(*glyph, coords, typeset::Hinting::None, 0);
  if (!o) return std::nullopt;
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < o->points.size(); i += 2) top = std::max(top, static_cast<double>(o->points[i]));
  return top;
}

}  // namespace

std::optional<std::uint32_t> post_glyph(std::span<const std::uint8_t> post, std::uint16_t standard,
                                        std::string_view name) {
  if (post.size() < 4 || post[0] != 0) return std::nullopt;
  if (post[1] == 1 && post[2] == 0 && post[3] == 0) return standard;
  if (!(post[1] == 2 && post[2] == 0 && post[3] == 0) || post.size() < 34) return std::nullopt;
  const std::size_t count = hint_u16(post, 32);
  const std::size_t names_at = 34 + 2 * count;
  if (names_at > post.size()) return std::nullopt;
  for (std::size_t g = 0; g < count; ++g)
    if (hint_u16(post, 34 + 2 * g) == standard) return static_cast<std::uint32_t>(g);
  std::size_t at = names_at;
  for (std::uint32_t i = 0; at < post.size(); ++i) {
    const std::size_t len = post[at];
    if (at + 1 + len > post.size()) return std::nullopt;
    const std::string_view s(reinterpret_cast<const char*>(post.data() + at + 1), len);
    if (s == name) {
      for (std::size_t g = 0; g < count; ++g)
        if (hint_u16(post, 34 + 2 * g) == 258 + i) return static_cast<std::uint32_t>(g);
      return std::nullopt;
    }
    at += 1 + len;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> post_glyph(const typeset::Face& face, std::uint16_t standard, std::string_view name) {
  return post_glyph(face.table(typeset::make_tag("post")), standard, name);
}

std::optional<HintMetrics> truetype_metrics(const typeset::Face& face, std::span<const std::int16_t> coords) {
  if (!face.valid() || face.table(typeset::make_tag("glyf")).empty()) return std::nullopt;
  std::span<const std::uint8_t> head = face.table(typeset::make_tag("head"));
  if (head.size() < 44) return std::nullopt;
  HintMetrics m;
  m.units_per_em = face.metrics().units_per_em;
  m.y_max = static_cast<std::int16_t>(hint_u16(head, 42));
  std::optional<double> o = hint_top(face, coords, 82, "o");
  if (!o) return std::nullopt;
  std::optional<double> x = hint_top(face, coords, 59, "X");
  if (!x) return std::nullopt;
  // An empty "o" or "X" would feed infinities into every hint made from these.
  if (!std::isfinite(*o) || !std::isfinite(*x) || *o <= 0 || *x <= 0 || m.y_max < *x || m.units_per_em <= 0)
    return std::nullopt;
  m.o_top = *o;
  m.cap_top = *x;
  const std::string& ps = face.postscript_name();
  m.zone_limit = ps.size() >= 5 && ps.starts_with(".SFNS") ? 79 : ps == "Helvetica" ? 85 : 0;
  return m;
}

std::optional<Hint> autohint(const HintMetrics& m, double p, double dl) {
  if (p < 7 || p > 18 || p != std::trunc(p) || m.o_top == m.cap_top) return std::nullopt;
  const double s = p / m.units_per_em;
  const double e = std::min(p * 0.015125, 0.3);
  const double xA = std::trunc(m.o_top * s + 2 * e + 0.5), cA = std::trunc(m.cap_top * s + 2 * e + 0.5);
  const double xB = std::trunc(m.o_top * s + 0.5), cB = std::trunc(m.cap_top * s + 0.5);
  const double mz = std::min({m.zone_limit != 0 ? m.zone_limit : m.cap_top, 0.333 * m.o_top, 0.5 * (m.cap_top - m.o_top)});
  const double z = mz * s;
  double xT = xA, cT = cA;
  if (xB != xA) {
    auto cost = [&](double xt, double ct) {
      double sum = 0;
      for (double D : {e, 0.0}) {
        const double div = m.o_top * s - z;
        const double s1 = div != 0 ? (xt - 2 * D - z) / div : 0;
        const double g = m.cap_top * s - m.o_top * s - z - 2 * D;
        double s2 = g != 0 ? (ct - xt - 2 * D - z) / g : 0;
        if (g != 0 && !(s2 >= 0.75 && s2 - s1 <= 0.3)) s2 = (m.cap_top * s - z - xt) / g;
        sum += std::fabs(s1 - 1) + std::fabs(s2 - 1);
      }
      return sum;
    };
    if (cost(xA, cA) > cost(xB, cB)) {
      xT = xB;
      cT = cB;
    }
  }
  const double lo = dl + z;
  const double x = m.o_top * s + dl;
  const double xt = xT - dl;
  const double middle = m.cap_top * s - z - dl;
  double mt = cT - 3 * dl - z;
  const double cap = m.cap_top * s + dl;
  double ct = cT - dl;
  const double s1 = x != lo ? (xt - lo) / (x - lo) : 0;
  double s2 = middle != x ? (mt - xt) / (middle - x) : 0;
  const double top = m.y_max * s + dl;
  double s3 = top != cap ? (top - ct) / (top - cap) : 0;
  if (!(s2 >= 0.75 && s2 - s1 <= 0.3)) {
    ct = cap;
    mt = middle;
    s3 = 1;
    s2 = middle != x ? (mt - xt) / (middle - x) : 0;
  }
  if (m.o_top / m.cap_top > 0.85 && s2 < 0.33) return std::nullopt;
  const Hint h{-dl, lo, x, xt, middle, mt, cap, ct, s1, s2, s3};
  // A map that is not finite or not increasing would fold the outline over itself.
  for (double v : h)
    if (!std::isfinite(v)) return std::nullopt;
  if (!(s1 > 0 && s2 > 0 && s3 > 0)) return std::nullopt;
  return h;
}

double map(const Hint& h, double y) {
  const double lo = h[1], x = h[2], xt = h[3], middle = h[4], mt = h[5], cap = h[6], ct = h[7];
  if (y < lo) return y;
  if (y <= x) return lo + (y - lo) * h[8];
  if (y <= middle) return xt + (y - x) * h[9];
  if (y <= cap) return y + (mt - middle);
  return ct + (y - cap) * h[10];
}

}  // namespace rivi_rodu::raster::macos::smoothing::hint
