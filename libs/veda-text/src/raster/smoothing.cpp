#include <rivi_rodu/raster/smoothing.hpp>

#include "raster/round_f32.hpp"

#include <platform/user_defaults.hpp>
#include <typeset/font.hpp>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>

namespace rivi_rodu::raster::macos {

bool smoothing_allowed(const platform::defaults::Value& value) {
  using Kind = platform::defaults::Value::Kind;
  switch (value.kind) {
    case Kind::Integer: return value.integer != 0;
    case Kind::String: {
      std::string_view s = value.text;
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
      bool negative = false;
      if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
      }
      if (s.empty()) return true;
      // Magnitudes up to 2^63 fit; only zero matters, but an overflow is not a number.
      std::uint64_t magnitude = 0;
      for (char c : s) {
        if (c < '0' || c > '9') return true;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::uint64_t{1} << 63) / 10) return true;
        magnitude = magnitude * 10 + digit;
        if (magnitude > (std::uint64_t{1} << 63)) return true;
      }
      if (!negative && magnitude == (std::uint64_t{1} << 63)) return true;
      return magnitude != 0;
    }
    case Kind::Absent:
    case Kind::BadNumber:
    case Kind::Other: return true;
  }
  return true;
}

bool smoothing_allowed_by_user(platform::defaults::UserDefaults& defaults) {
  static const bool allowed = smoothing_allowed(defaults.value("AppleFontSmoothing"));
  return allowed;
}

}  // namespace rivi_rodu::raster::macos

namespace rivi_rodu::raster::macos::smoothing {

namespace {

using SmPt = std::array<double, 2>;

double sm_to32(double v) { return round_f32(v); }

SmPt sm_end(const Cmd& c) {
  switch (c.kind) {
    case Cmd::Quad: return {c.p[2], c.p[3]};
    case Cmd::Cubic: return {c.p[4], c.p[5]};
    default: return {c.p[0], c.p[1]};
  }
}

// ∫ (x dy − y dx) ÷ 2 over a cubic: the integrand has degree 5, which three Gauss–Legendre
// nodes integrate exactly.
double sm_cubic_area(SmPt p0, SmPt p1, SmPt p2, SmPt p3) {
  static constexpr double nodes[3] = {-0.7745966692414834, 0.0, 0.7745966692414834};
  static constexpr double weights[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    const double t = (nodes[i] + 1) / 2, u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    const double x = b0 * p0[0] + b1 * p1[0] + b2 * p2[0] + b3 * p3[0];
    const double y = b0 * p0[1] + b1 * p1[1] + b2 * p2[1] + b3 * p3[1];
    const double d0 = -3 * u * u, d1 = 3 * u * u - 6 * u * t, d2 = 6 * u * t - 3 * t * t, d3 = 3 * t * t;
    const double dx = d0 * p0[0] + d1 * p1[0] + d2 * p2[0] + d3 * p3[0];
    const double dy = d0 * p0[1] + d1 * p1[1] + d2 * p2[1] + d3 * p3[1];
    sum += weights[i] * (x * dy - y * dx);
  }
  return sum / 2 / 2;  // the node map's Jacobian, then the half of the integrand
}

SmPt sm_lerp(SmPt a, SmPt b, double t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; }

// de Casteljau at t: the first half's three points, then the second half's.
void sm_split_cubic(SmPt p0, SmPt p1, SmPt p2, SmPt p3, double t, std::array<SmPt, 4>& a, std::array<SmPt, 4>& b) {
  const SmPt p01 = sm_lerp(p0, p1, t), p12 = sm_lerp(p1, p2, t), p23 = sm_lerp(p2, p3, t);
  const SmPt p012 = sm_lerp(p01, p12, t), p123 = sm_lerp(p12, p23, t);
  const SmPt m = sm_lerp(p012, p123, t);
  a = {p0, p01, p012, m};
  b = {m, p123, p23, p3};
}

double sm_sq(double v) { return v * v; }

void sm_flatten_quad(Cmds& out, SmPt p0, SmPt p1, SmPt p2, int depth) {
  if (depth <= 22 &&
      (sm_sq(p0[0] - 2 * p1[0] + p2[0]) > 0.6400000000000001 || sm_sq(p0[1] - 2 * p1[1] + p2[1]) > 0.6400000000000001)) {
    const SmPt a = sm_lerp(p0, p1, 0.5), b = sm_lerp(p1, p2, 0.5), m = sm_lerp(a, b, 0.5);
    sm_flatten_quad(out, p0, a, m, depth + 1);
    sm_flatten_quad(out, m, b, p2, depth + 1);
    return;
  }
  out.push_back({Cmd::Line, {p2[0], p2[1]}});
}

void sm_flatten_cubic(Cmds& out, SmPt p0, SmPt p1, SmPt p2, SmPt p3, int depth) {
  constexpr double limit = 0.07111111111111111;
  const bool flat = sm_sq(p0[0] - 2 * p1[0] + p2[0]) <= limit && sm_sq(p1[0] - 2 * p2[0] + p3[0]) <= limit &&
                    sm_sq(p0[1] - 2 * p1[1] + p2[1]) <= limit && sm_sq(p1[1] - 2 * p2[1] + p3[1]) <= limit;
  if (flat || depth > 22) {
    out.push_back({Cmd::Line, {p3[0], p3[1]}});
    return;
  }
  std::array<SmPt, 4> a, b;
  sm_split_cubic(p0, p1, p2, p3, 0.5, a, b);
  sm_flatten_cubic(out, a[0], a[1], a[2], a[3], depth + 1);
  sm_flatten_cubic(out, b[0], b[1], b[2], b[3], depth + 1);
}

// The points of each command, in place.
template <class F>
void sm_each_point(Cmds& cmds, F&& f) {
  for (Cmd& c : cmds) {
    const int n = c.kind == Cmd::Quad ? 2 : c.kind == Cmd::Cubic ? 3 : c.kind == Cmd::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) f(c.p[2 * i], c.p[2 * i + 1]);
  }
}

}  // namespace

double signed_area(const Cmds& cmds) {
  double area = 0;
  SmPt cur{0, 0}, start{0, 0};
  for (const Cmd& c : cmds) {
    switch (c.kind) {
      case Cmd::Move: cur = start = {c.p[0], c.p[1]}; break;
      case Cmd::Line:
        area += (cur[0] * c.p[1] - c.p[0] * cur[1]) / 2;
        cur = {c.p[0], c.p[1]};
        break;
      case Cmd::Quad: {
        const SmPt ctl{c.p[0], c.p[1]}, e{c.p[2], c.p[3]};
        const SmPt c1{cur[0] + 2 * (ctl[0] - cur[0]) / 3, cur[1] + 2 * (ctl[1] - cur[1]) / 3};
        const SmPt c2{e[0] + 2 * (ctl[0] - e[0]) / 3, e[1] + 2 * (ctl[1] - e[1]) / 3};
        area += sm_cubic_area(cur, c1, c2, e);
        cur = e;
        break;
      }
      case Cmd::Cubic:
        area += sm_cubic_area(cur, {c.p[0], c.p[1]}, {c.p[2], c.p[3]}, {c.p[4], c.p[5]});
        cur = {c.p[4], c.p[5]};
        break;
      case Cmd::Close:
        area += (cur[0] * start[1] - start[0] * cur[1]) / 2;
        cur = start;
        break;
    }
  }
  return area;
}

namespace normalize {

Cmds flush(const Cmds& cmds) {
  Cmds out;
  struct Seg {
    Cmd cmd;
    SmPt from;
  };
  std::vector<Seg> segs;
  SmPt cur{0, 0};
  auto write = [&] {
    if (segs.empty()) return;
    const SmPt last = sm_end(segs.back().cmd);
    out.push_back({Cmd::Move, {last[0], last[1]}});
    for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
      const Cmd& c = it->cmd;
      const SmPt f = it->from;
      switch (c.kind) {
        case Cmd::Line: out.push_back({Cmd::Line, {f[0], f[1]}}); break;
        case Cmd::Quad: out.push_back({Cmd::Quad, {c.p[0], c.p[1], f[0], f[1]}}); break;
        default: out.push_back({Cmd::Cubic, {c.p[2], c.p[3], c.p[0], c.p[1], f[0], f[1]}}); break;
      }
    }
    out.push_back({Cmd::Close, {}});
    segs.clear();
  };
  for (const Cmd& c : cmds) {
    switch (c.kind) {
      case Cmd::Move:
        write();
        cur = {c.p[0], c.p[1]};
        break;
      case Cmd::Close: write(); break;
      default:
        segs.push_back({c, cur});
        cur = sm_end(c);
        break;
    }
  }
  write();
  return out;
}

}  // namespace normalize

namespace flatten {

Cmds flatten(const Cmds& cmds) {
  Cmds out;
  out.reserve(cmds.size());
  SmPt cur{0, 0};
  for (const Cmd& in : cmds) {
    Cmd c = in;
    for (double& v : c.p) v = sm_to32(v);
    switch (c.kind) {
      case Cmd::Quad:
        sm_flatten_quad(out, cur, {c.p[0], c.p[1]}, {c.p[2], c.p[3]}, 0);
        break;
      case Cmd::Cubic:
        sm_flatten_cubic(out, cur, {c.p[0], c.p[1]}, {c.p[2], c.p[3]}, {c.p[4], c.p[5]}, 0);
        break;
      default: out.push_back(c); break;
    }
    if (c.kind != Cmd::Close) cur = sm_end(c);
  }
  return out;
}

}  // namespace flatten

std::vector<double> roots(double p0, double p1, double p2, double p3) {
  const double a = (p3 - p0) + 3 * (p1 - p2);
  const double b = p0 - 2 * p1 + p2;
  const double c = p1 - p0;
  const double d = (p0 - p1) * p3 + p2 * (p2 - p0) + p1 * (p1 - p2);
  std::vector<double> found;
  if (d < 0) return found;
  if (a == 0) {
    if (b != 0) found.push_back((p0 - p1) / (2 * b));
  } else if (!(b == 0 && d == 0)) {
    const double q = -b - (b < 0 ? -1.0 : 1.0) * std::sqrt(d);
    found.push_back(q / a);
    found.push_back(c / q);
  }
  std::vector<double> kept;
  for (double t : found)
    if (std::isfinite(t) && t >= 1e-10 && t <= 0.9999999999) kept.push_back(t);
  std::sort(kept.begin(), kept.end());
  std::vector<double> out;
  for (double t : kept)
    if (out.empty() || t - out.back() >= 1e-12) out.push_back(t);
  return out;
}

namespace {

void sm_split_at_roots(const std::array<SmPt, 4>& curve, const std::vector<double>& ts, std::vector<std::array<SmPt, 4>>& out) {
  std::array<SmPt, 4> rest = curve;
  double t0 = 0;
  for (double t : ts) {
    std::array<SmPt, 4> a, b;
    sm_split_cubic(rest[0], rest[1], rest[2], rest[3], (t - t0) / (1 - t0), a, b);
    out.push_back(a);
    rest = b;
    t0 = t;
  }
  out.push_back(rest);
}

}  // namespace

std::vector<std::array<double, 6>> monotonic_parts(std::array<double, 2> from, const std::array<double, 6>& c) {
  const std::array<SmPt, 4> curve{from, SmPt{c[0], c[1]}, SmPt{c[2], c[3]}, SmPt{c[4], c[5]}};
  std::vector<std::array<SmPt, 4>> xs;
  sm_split_at_roots(curve, roots(curve[0][0], curve[1][0], curve[2][0], curve[3][0]), xs);
  std::vector<std::array<SmPt, 4>> parts;
  for (const auto& x : xs) sm_split_at_roots(x, roots(x[0][1], x[1][1], x[2][1], x[3][1]), parts);
  std::vector<std::array<double, 6>> out;
  out.reserve(parts.size());
  for (const auto& p : parts) out.push_back({p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1]});
  return out;
}

void Dilator::feed(const Cmd& cmd) {
  switch (cmd.kind) {
    case Cmd::Move:
      if (open_) close();
      x_ = sx_ = sm_to32(cmd.p[0]);
      y_ = sy_ = sm_to32(cmd.p[1]);
      emitted_ = false;
      break;
    case Cmd::Line: emit(false, {cmd.p[0], cmd.p[1]}); break;
    case Cmd::Quad: {
      const double cx = cmd.p[0], cy = cmd.p[1], qx = cmd.p[2], qy = cmd.p[3];
      cubic({x_ + 2 * (cx - x_) / 3, y_ + 2 * (cy - y_) / 3, qx + 2 * (cx - qx) / 3, qy + 2 * (cy - qy) / 3, qx, qy});
      break;
    }
    case Cmd::Cubic: cubic(cmd.p); break;
    case Cmd::Close:
      if (open_) close();
      break;
  }
}

Cmds Dilator::finish() {
  if (open_) close();
  return std::move(out_);
}

void Dilator::close() {
  emit(false, {sx_, sy_});
  out_.push_back({Cmd::Close, {}});
  open_ = false;
  emitted_ = false;
}

void Dilator::cubic(const std::array<double, 6>& c) {
  for (const auto& part : monotonic_parts({x_, y_}, c)) emit(true, part);
}

void Dilator::emit(bool is_cubic, const std::array<double, 6>& c) {
  constexpr double tiny = 0x1p-150;
  const double ex = is_cubic ? c[4] : c[0], ey = is_cubic ? c[5] : c[1];
  const double dx = ex - x_, dy = ey - y_;
  const float sx = dx > tiny ? 1.0f : dx < -tiny ? -1.0f : 0.0f;
  const float sy = dy > tiny ? 1.0f : dy < -tiny ? -1.0f : 0.0f;
  const float tx = ox_ * sy, ty = oy_ - oy_ * sx;
  out_.push_back({emitted_ ? Cmd::Line : Cmd::Move, {x_ + tx, y_ + ty}});
  emitted_ = open_ = true;
  if (is_cubic)
    out_.push_back({Cmd::Cubic, {c[0] + tx, c[1] + ty, c[2] + tx, c[3] + ty, ex + tx, ey + ty}});
  else
    out_.push_back({Cmd::Line, {ex + tx, ey + ty}});
  x_ = sm_to32(ex);
  y_ = sm_to32(ey);
}

std::size_t MetricsKeyHash::operator()(const MetricsKey& k) const {
  constexpr std::uint64_t seed = 0x51'7c'c1'b7'27'22'0a'95ull;
  std::uint64_t h = 0;
  for (std::uint64_t w : {k.font, std::uint64_t{k.index}, k.coords_hash}) h = (std::rotl(h, 5) ^ w) * seed;
  return static_cast<std::size_t>(h);
}

std::uint8_t ink_level(float r, float g, float b) {
  const double v = std::round(4.0 * (0.2126 * r + 0.7152 * g + 0.0722 * b));
  if (!(v >= 0)) return 0;
  return static_cast<std::uint8_t>(std::min(v, 4.0));
}

std::uint8_t Smoothing::level(std::size_t ink) const {
  if (levels.empty()) return 0;
  return ink < levels.size() ? levels[ink] : levels[0];
}

void Smoothing::set_inks(float r, float g, float b, std::span<const layout::span::Span> spans) {
  levels.clear();
  levels.push_back(ink_level(r, g, b));
  for (const layout::span::Span& s : spans)
    levels.push_back(s.color ? ink_level((*s.color)[0], (*s.color)[1], (*s.color)[2]) : levels[0]);
}

const std::optional<hint::HintMetrics>& Smoothing::metrics(const typeset::Face& face, const MetricsKey& key,
                                                           std::span<const std::int16_t> coords) {
  auto it = hint_metrics.find(key);
  if (it != hint_metrics.end()) return it->second;
  if (hint_metrics.size() >= 256) hint_metrics.clear();
  return hint_metrics.emplace(key, hint::truetype_metrics(face, coords)).first->second;
}

namespace {
bool sm_hinted_size(double ppem) { return ppem >= 7 && ppem <= 18 && ppem == std::trunc(ppem); }
}  // namespace

std::optional<hint::Hint> Smoothing::hint(const typeset::Face& face, std::uint64_t font_id, std::uint32_t index,
                                          std::uint64_t coords_hash, std::span<const std::int16_t> coords, double ppem,
                                          double dilation) {
  if (hinting == 0 || !sm_hinted_size(ppem)) return std::nullopt;
  const auto& m = metrics(face, {font_id, index, coords_hash}, coords);
  if (!m) return std::nullopt;
  return hint::autohint(*m, ppem, dilate != 0 ? dilation : 0);
}

std::optional<Cmds> Smoothing::outline(const Request& r) {
  if (r.face == nullptr || !r.face->valid()) return std::nullopt;
  const double u = r.face->metrics().units_per_em;
  std::optional<typeset::Outline> o = r.face->outline(r.glyph, r.coords, typeset::Hinting::None, 0);
  if (!o || u <= 0) return std::nullopt;
  // design_outline: font units to pixels.
  const double k = static_cast<double>(r.ppem) / u;
  Cmds cmds;
  cmds.reserve(o->verbs.size());
  std::size_t p = 0;
  for (typeset::Outline::Verb v : o->verbs) {
    Cmd c;
    c.kind = static_cast<std::uint8_t>(v);
    const std::size_t n = v == typeset::Outline::Verb::Quad ? 2 : v == typeset::Outline::Verb::Cubic ? 3
                          : v == typeset::Outline::Verb::Close ? 0 : 1;
    if (p + 2 * n > o->points.size()) return std::nullopt;
    for (std::size_t i = 0; i < 2 * n; ++i) c.p[i] = static_cast<double>(o->points[p + i]) * k;
    p += 2 * n;
    cmds.push_back(c);
  }
  if (r.skew != 0) {
    const double t = std::tan(r.skew * 0.017453292519943295);
    sm_each_point(cmds, [t](double& x, double y) { x += y * t; });
  }
  const std::optional<hint::HintMetrics>* m = nullptr;
  if (r.skew == 0 && hinting != 0 && sm_hinted_size(r.ppem)) m = &metrics(*r.face, {r.font_id, r.index, r.coords_hash}, r.coords);

  // prepare_outline
  const double fx = r.fx;
  sm_each_point(cmds, [fx](double& x, double) { x += fx; });
  if (dilate != 0) {
    if (signed_area(cmds) < 0) cmds = normalize::flush(cmds);
    const float d32 = static_cast<float>(r.d);
    Dilator dil(d32, d32);
    for (const Cmd& c : cmds) dil.feed(c);
    cmds = dil.finish();
  }
  if (hinting != 0 && m != nullptr && *m) {
    if (std::optional<hint::Hint> h = hint::autohint(**m, r.ppem, dilate != 0 ? r.d : 0)) {
      sm_each_point(cmds, [&h](double&, double& y) { y = hint::map(*h, y); });
    }
  }
  if (flatten_curves != 0) cmds = flatten::flatten(cmds);
  return cmds;
}

std::optional<mask::Mask> Smoothing::mask(const Request& r) {
  std::optional<Cmds> cmds = outline(r);
  if (!cmds) return std::nullopt;
  if (r.fy != 0) {
    const double fy = r.fy;
    sm_each_point(*cmds, [fy](double&, double& y) { y -= fy; });
  }
  typeset::Outline path;
  for (const Cmd& c : *cmds) {
    path.verbs.push_back(static_cast<typeset::Outline::Verb>(c.kind));
    const int n = c.kind == Cmd::Quad ? 4 : c.kind == Cmd::Cubic ? 6 : c.kind == Cmd::Close ? 0 : 2;
    for (int i = 0; i < n; ++i) path.points.push_back(static_cast<float>(c.p[i]));
  }
  std::optional<mask::Mask> m = mask::fill(path);
  if (!m || m->width == 0 || m->height == 0) return std::nullopt;
  if (std::all_of(m->bytes.begin(), m->bytes.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  return m;
}

Rasterized Smoothing::rasterize(MaskSink& atlas, const Request& request) {
  std::optional<mask::Mask> m = mask(request);
  if (!m) return {};
  std::optional<atlas::AtlasGlyph> slot = atlas.put(m->width, m->height, m->bytes, m->left, m->top);
  if (!slot) return {Rasterized::Kind::NoRoom, {}};
  return {Rasterized::Kind::Placed, *slot};
}

}  // namespace rivi_rodu::raster::macos::smoothing
