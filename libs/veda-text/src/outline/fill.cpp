#include <rivi_rodu/outline/fill.hpp>
#include <rivi_rodu/outline/lanes.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Arithmetic order is part of the contract with the GPU fill: every expression below is
// evaluated left to right as written, in 32-bit floats, without fused multiply-adds.

namespace rivi_rodu::outline::fill {

thread_local Scratch SCRATCH;

namespace {

using lanes::Portable;
using store::as_float;
using store::Texel;

constexpr float FILL_HX = 0.5f;
constexpr float FILL_HW = 0.5f;

struct FillHint {
  float lo = 0, x = 0, xt = 0, middle = 0, mt = 0, cap = 0, ct = 0, s1 = 0, s2 = 0, s3 = 0;
};

Texel fill_read(std::span<const Texel> texels, std::uint64_t pos) { return pos < texels.size() ? texels[pos] : Texel{}; }

float fill_hint_y(const FillHint& h, float y) {
  if (y < h.lo) return y;
  if (y <= h.x) return h.lo + (y - h.lo) * h.s1;
  if (y <= h.middle) return h.xt + (y - h.x) * h.s2;
  if (y <= h.cap) return y + (h.mt - h.middle);
  return h.ct + (y - h.cap) * h.s3;
}

std::uint32_t fill_band(float v, float s, float y0, float u, std::uint32_t count) {
  const float f = std::floor((v / s - y0) * u);
  if (!(f >= 0.0f)) return 0;
  if (f >= static_cast<float>(count - 1)) return count - 1;
  return static_cast<std::uint32_t>(f);
}

float fill_clamp(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

// The parameter at which a monotone quadratic's coordinate (q1 + a1 t + a2 t²) reaches v.
template <class F, class M>
F fill_solve(F a2, F a1, F q1, F q3, float v, M rises) {
  using lanes::select;
  const F c = q1 - F(v);
  const F sign = select(rises, F(1.0f), F(-1.0f));
  const auto at0 = c * sign >= F(0.0f);
  const auto at1 = (q3 - F(v)) * sign <= F(0.0f);
  const F sq = lanes::vsqrt(lanes::vmax(a1 * a1 - F(4.0f) * a2 * c, F(0.0f)));
  const auto a1_pos = a1 >= F(0.0f);
  const F qq = select(a1_pos, F(-0.5f) * (a1 + sq), F(-0.5f) * (a1 - sq));
  const auto by_a2 = (a1 < F(0.0f)) == rises;
  const F num = select(by_a2, qq, c);
  const F den = select(by_a2, a2, qq);
  const auto zero = den == F(0.0f);
  F t = select(zero, F(0.0f), num / select(zero, F(1.0f), den));
  t = lanes::vmin(lanes::vmax(t, F(0.0f)), F(1.0f));
  t = select(at1, F(1.0f), t);
  return select(at0, F(0.0f), t);
}

// What one piece adds inside and right of the box, between its y crossings t0 < t1.
template <class F>
F fill_integral(F q1x, F q2x, F q3x, float a2y, float a1y, float t0, float t1) {
  using lanes::select;
  const F a2x = q1x - F(2.0f) * q2x + q3x;
  const F a1x = F(2.0f) * (q2x - q1x);
  const auto xr = q3x >= q1x;
  F tx0 = fill_solve(a2x, a1x, q1x, q3x, -FILL_HX, xr);
  F tx1 = fill_solve(a2x, a1x, q1x, q3x, FILL_HX, xr);
  tx0 = lanes::vmin(lanes::vmax(tx0, F(t0)), F(t1));
  tx1 = lanes::vmin(lanes::vmax(tx1, F(t0)), F(t1));
  const F u1 = select(xr, tx0, tx1);
  const F u2 = lanes::vmax(select(xr, tx1, tx0), u1);
  const F tm = (u1 + u2) / F(2.0f);
  const F d = (u2 - u1) / F(2.0f);
  const F x_mid = (a2x * tm + a1x) * tm + q1x + F(FILL_HX);
  const F dx = F(2.0f) * a2x * tm + a1x;
  const F dy = F(2.0f * a2y) * tm + F(a1y);
  const F inside_v = F(2.0f) * d * x_mid * dy + F(2.0f) * (d * d * d) / F(3.0f) * (a2x * dy + F(2.0f * a2y) * dx);
  const F inside = select(u2 <= u1, F(0.0f), inside_v);
  const F start = select(xr, u2, F(t0));
  const F end = select(xr, F(t1), u1);
  const F len = lanes::vmax(end - start, F(0.0f));
  const F m = (start + end) / F(2.0f);
  const F right = len * (F(2.0f * a2y) * m + F(a1y)) * F(2.0f) * F(FILL_HX);
  return inside + right;
}

}  // namespace

void rows_in(Scratch& sc, std::span<const Texel> texels, const Params& prm, std::uint32_t first, std::uint32_t rows) {
  sc.pieces.clear();
  sc.spans.clear();
  sc.row_start.clear();
  sc.first_row = first;
  sc.pen_x = prm.pen_x;
  sc.row_start.push_back(0);
  const Texel head = fill_read(texels, prm.record);
  const std::uint32_t count = std::min<std::uint32_t>(head[1], 64);
  const float y0 = as_float(head[2]);
  const float u = as_float(head[3]);
  const float s = prm.scale;
  const float r = prm.dilation;
  const bool hinted = prm.hint != 0;
  const float reach = hinted ? 1.5f : 0.0f;
  FillHint h;
  if (hinted) {
    const Texel a = fill_read(texels, prm.hint), b = fill_read(texels, std::uint64_t{prm.hint} + 1),
                c = fill_read(texels, std::uint64_t{prm.hint} + 2);
    h = {as_float(a[1]), as_float(a[2]), as_float(a[3]), as_float(b[0]), as_float(b[1]),
         as_float(b[2]), as_float(b[3]), as_float(c[0]),  as_float(c[1]), as_float(c[2])};
  }
  const auto row_y = [&](std::uint32_t j) { return prm.pen_y - (static_cast<float>(j) + 0.5f); };
  const auto band_range = [&](float ly, std::uint32_t& b0, std::uint32_t& b1) {
    if (count > 1) {
      b0 = fill_band(ly - FILL_HW - 2.0f * r - reach, s, y0, u, count);
      b1 = fill_band(ly + FILL_HW + reach, s, y0, u, count);
    } else {
      b0 = b1 = 0;
    }
  };
  if (count == 0 || rows == 0) {
    sc.row_start.resize(rows + 1, 0);
    return;
  }
  std::uint32_t block0 = 0, block1 = 0, unused = 0;
  band_range(row_y(first + rows - 1), block0, unused);
  band_range(row_y(first), unused, block1);
  block1 = std::max(block1, block0);

  for (std::uint32_t b = block0; b <= block1; ++b) {
    const Texel entry = fill_read(texels, std::uint64_t{head[0]} + b);
    const std::uint64_t start = entry[0];
    // Pieces past the mirror read as zeros and add nothing.
    const std::uint64_t room = start < texels.size() ? (texels.size() - start + 1) / 2 : 0;
    const std::uint64_t n = std::min<std::uint64_t>(entry[1], room);
    const float bf = static_cast<float>(b);
    const float e0 = count == 1 ? -3e38f : (y0 + bf / u) * s;
    const float e1 = count == 1 ? 3e38f : (y0 + (bf + 1.0f) / u) * s;
    for (std::uint64_t k = 0; k < n; ++k) {
      const Texel t0 = fill_read(texels, start + 2 * k), t1 = fill_read(texels, start + 2 * k + 1);
      const std::uint32_t code = t1[2];
      const auto move = [r](std::uint32_t c, float& mx, float& my) {
        mx = static_cast<float>(static_cast<int>(c & 3) - 1) * r;
        my = static_cast<float>((c >> 2) & 3) * r;
      };
      float oax = 0, oay = 0, obx = 0, oby = 0;
      move(code & 15, oax, oay);
      move((code >> 4) & 15, obx, oby);
      Prepared p{};
      p.p0x = as_float(t0[0]) * s + oax;
      p.p0y = as_float(t0[1]) * s + oay;
      p.p1x = as_float(t0[2]) * s + oax;
      p.p1y = as_float(t0[3]) * s + oay;
      p.p2x = as_float(t1[0]) * s + obx;
      p.p2y = as_float(t1[1]) * s + oby;
      p.be0 = e0 + oay;
      p.be1 = e1 + oay;
      if (hinted) {
        p.p0y = fill_hint_y(h, p.p0y);
        p.p1y = fill_hint_y(h, p.p1y);
        p.p2y = fill_hint_y(h, p.p2y);
        p.be0 = fill_hint_y(h, p.be0);
        p.be1 = fill_hint_y(h, p.be1);
      }
      p.connector = (code & 256) != 0;
      if (p.connector) {
        p.p1x = (p.p0x + p.p2x) / 2.0f;
        p.p1y = (p.p0y + p.p2y) / 2.0f;
      }
      p.band = b;
      sc.pieces.push_back(p);
    }
  }

  for (std::uint32_t j = first; j < first + rows; ++j) {
    const float ly = row_y(j);
    std::uint32_t rb0 = 0, rb1 = 0;
    band_range(ly, rb0, rb1);
    for (std::uint32_t i = 0; i < sc.pieces.size(); ++i) {
      const Prepared& p = sc.pieces[i];
      if (p.band < rb0 || p.band > rb1) continue;
      float wlo = -FILL_HW, whi = FILL_HW;
      if (!p.connector) {
        wlo = std::fmax(wlo, p.be0 - ly);
        whi = std::fmin(whi, p.be1 - ly);
      }
      const float q1y = p.p0y - ly, q2y = p.p1y - ly, q3y = p.p2y - ly;
      const float lo = std::fmax(wlo, std::fmin(q1y, q3y));
      const float hi = std::fmin(whi, std::fmax(q1y, q3y));
      if (hi <= lo) continue;
      Span sp{};
      sp.piece = i;
      sp.lo = lo;
      sp.hi = hi;
      sp.right = 2.0f * FILL_HX * (fill_clamp(q3y, wlo, whi) - fill_clamp(q1y, wlo, whi));
      const float a2y = q1y - 2.0f * q2y + q3y;
      const float a1y = 2.0f * (q2y - q1y);
      const bool yr = q3y >= q1y;
      sp.t0 = fill_solve(a2y, a1y, q1y, q3y, yr ? lo : hi, yr);
      sp.t1 = fill_solve(a2y, a1y, q1y, q3y, yr ? hi : lo, yr);
      sc.spans.push_back(sp);
    }
    sc.row_start.push_back(static_cast<std::uint32_t>(sc.spans.size()));
  }
  sc.row_y.assign(rows, 0.0f);
  for (std::uint32_t j = 0; j < rows; ++j) sc.row_y[j] = row_y(first + j);
}

void texels_in(Scratch& sc, std::uint32_t coverage, std::uint32_t first_column, std::uint32_t width, std::uint32_t rows,
               std::vector<std::uint8_t>& out) {
  const float across = coverage == 3 ? 3.0f : 1.0f;
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(width) * rows, 0);
  for (std::uint32_t j = 0; j < rows && j + 1 < sc.row_start.size(); ++j) {
    const std::uint32_t s0 = sc.row_start[j], s1 = sc.row_start[j + 1];
    if (s0 == s1) continue;
    const float ly = sc.row_y[j];
    std::uint8_t* row = out.data() + base + static_cast<std::size_t>(j) * width;
    for (std::uint32_t c = 0; c < width; c += 4) {
      Portable lx;
      for (int l = 0; l < 4; ++l) {
        lx.v[l] = (static_cast<float>(first_column + c + static_cast<std::uint32_t>(l)) + 0.5f - sc.pen_x) / across;
      }
      Portable acc(0.0f);
      for (std::uint32_t si = s0; si < s1; ++si) {
        const Span& sp = sc.spans[si];
        const Prepared& p = sc.pieces[sp.piece];
        const Portable q1x = Portable(p.p0x) - lx;
        const Portable q3x = Portable(p.p2x) - lx;
        const lanes::Mask left = lanes::vmax(q1x, q3x) <= Portable(-FILL_HX);
        const lanes::Mask right = lanes::vmin(q1x, q3x) >= Portable(FILL_HX);
        const lanes::Mask mid = !(left || right);
        Portable add = lanes::select(right, Portable(sp.right), Portable(0.0f));
        if (mid.any() && sp.t1 > sp.t0) {
          const float q1y = p.p0y - ly, q2y = p.p1y - ly, q3y = p.p2y - ly;
          const float a2y = q1y - 2.0f * q2y + q3y;
          const float a1y = 2.0f * (q2y - q1y);
          const Portable q2x = Portable(p.p1x) - lx;
          const Portable v = fill_integral(q1x, q2x, q3x, a2y, a1y, sp.t0, sp.t1);
          add = lanes::select(mid, v, add);
        }
        if (left.any() || right.any() || mid.any()) acc = acc + add;
      }
      for (std::uint32_t l = 0; l < 4 && c + l < width; ++l) {
        const float cov = std::fmin(std::fabs(acc.v[l]), 1.0f) * 255.0f;
        row[c + l] = static_cast<std::uint8_t>(std::nearbyint(cov));
      }
    }
  }
}

void fill_mask(std::span<const Texel> texels, const Params& params, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint8_t>& out) {
  Scratch& sc = SCRATCH;
  if (sc.busy) {
    std::fputs("fill_mask: nested fill on one thread\n", stderr);
    std::abort();
  }
  sc.busy = true;
  rows_in(sc, texels, params, 0, height);
  texels_in(sc, params.coverage, 0, width, height, out);
  sc.busy = false;
}

}  // namespace rivi_rodu::outline::fill
