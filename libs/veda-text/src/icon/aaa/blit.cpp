#include <rivi_rodu/icon/aaa.hpp>

#include "icon/aaa/fixed.hpp"

namespace rivi_rodu::icon::aaa::blit {

using namespace fixed;
using u8 = std::uint8_t;

namespace {

u8* pixel(Mask& m, i32 x, i32 y) {
  i64 idx = (i64{y} - m.top) * static_cast<i64>(m.stride) + (i64{x} - m.left) + 1;
  if (idx < 0 || idx >= static_cast<i64>(m.bytes.size())) return nullptr;
  return &m.bytes[static_cast<std::size_t>(idx)];
}

void add_alpha(Mask& m, i32 x, i32 y, u8 a) {
  if (u8* p = pixel(m, x, y)) *p = static_cast<u8>(std::min(255, int{*p} + a));
}

// A lone pixel's coverage: set when the strip is a whole row and nothing else may add to
// the pixel, else added in proportion to the strip's height.
void single_alpha(Mask& m, i32 x, i32 y, i32 alpha, u8 full_alpha, bool too_close) {
  u8 a = static_cast<u8>(std::clamp(alpha, 0, 255));
  if (full_alpha == 255 && !too_close) {
    if (u8* p = pixel(m, x, y)) *p = a;
  } else {
    add_alpha(m, x, y, static_cast<u8>((int{a} * full_alpha) >> 8));
  }
}

// The area of the triangle a pixel's corner cuts off, as coverage.
u8 partial(i32 a, i32 s) {
  u32 v = static_cast<u32>(a >> 11) * static_cast<u32>(s >> 11) * static_cast<u32>(a >> 11);
  return static_cast<u8>((v >> 8) & 255);
}

u8 sub_sat(u8 a, u8 b) { return a > b ? static_cast<u8>(a - b) : 0; }

void put(std::vector<u8>& out, i64 i, u8 v) {
  if (i >= 0 && i < static_cast<i64>(out.size())) out[static_cast<std::size_t>(i)] = v;
}

// Coverage below the line from l to r (x offsets within the first pixel) along a run.
void below_line(std::vector<u8>& out, i64 base, i32 l, i32 r, i32 s, u8 full_alpha) {
  i32 k = ceil_int(r);
  if (k <= 0) return;
  if (k == 1) {
    put(out, base, static_cast<u8>((((((i64{l} + r) / 2) >> 8) & 255) * full_alpha) >> 8));
    return;
  }
  i32 last = wsub(r, wshl(k - 1, 16));
  i32 last_h = static_cast<i32>((i64{last} * s) >> 16);
  put(out, base + k - 1, static_cast<u8>((i64{last} * last_h) >> 25));
  i32 a = sat_add(last_h, s / 2);
  for (i32 i = k - 2; i >= 1; --i) {
    put(out, base + i, static_cast<u8>(a >> 8));
    a = sat_add(a, s);
  }
  put(out, base, static_cast<u8>(full_alpha - partial(65536 - l, s)));
}

void above_line(std::vector<u8>& out, i64 base, i32 l, i32 r, i32 s, u8 full_alpha) {
  i32 k = ceil_int(r);
  if (k <= 0) return;
  if (k == 1) {
    put(out, base, static_cast<u8>(((((131072 - i64{l} - r) >> 9) & 255) * full_alpha) >> 8));
    return;
  }
  i32 first = 65536 - l;
  i32 first_h = static_cast<i32>((i64{first} * s) >> 16);
  put(out, base, static_cast<u8>((i64{first} * first_h) >> 25));
  i32 a = sat_add(first_h, s / 2);
  for (i32 i = 1; i <= k - 2; ++i) {
    put(out, base + i, static_cast<u8>(a >> 8));
    a = sat_add(a, s);
  }
  put(out, base + k - 1, static_cast<u8>(full_alpha - partial(wsub(r, wshl(k - 1, 16)), s)));
}

}  // namespace

void blit_aaa_trapezoid_row(Mask& m, i32 y, i32 ul, i32 ur, i32 ll, i32 lr, i32 l_s, i32 r_s, u8 full_alpha,
                            bool too_close) {
  i32 L = floor_int(ul), R = ceil_int(lr);
  i32 n = R - L;
  if (n == 1) {
    i32 alpha = static_cast<i32>(((i64{ur} - ul + (i64{lr} - ll)) / 2) >> 8);
    single_alpha(m, L, y, alpha, full_alpha, too_close);
    return;
  }
  if (n < 1) return;
  std::vector<u8> alphas(static_cast<std::size_t>(n) + 1, full_alpha);
  std::vector<u8> temp(static_cast<std::size_t>(n) + 1, 0);

  i32 uL = floor_int(ul), lL = ceil_int(ll);
  if (uL + 2 == lL) {
    i32 first = wsub(wadd(wshl(uL, 16), 65536), ul);
    i32 second = wsub(wsub(ll, wshl(uL, 16)), 65536);
    alphas[0] = sub_sat(alphas[0], static_cast<u8>(full_alpha - partial(first, l_s)));
    alphas[1] = sub_sat(alphas[1], partial(second, l_s));
  } else {
    below_line(temp, 0, wsub(ul, wshl(uL, 16)), wsub(ll, wshl(uL, 16)), l_s, full_alpha);
    for (i32 i = uL; i < lL; ++i) {
      i64 k = i64{i} - L;
      if (k >= 0 && k <= n) alphas[k] = sub_sat(alphas[k], temp[k]);
    }
  }

  i32 uR = floor_int(ur), lR = ceil_int(lr);
  if (uR + 2 == lR) {
    i32 first = wsub(wadd(wshl(uR, 16), 65536), ur);
    i32 second = wsub(wsub(lr, wshl(uR, 16)), 65536);
    alphas[n - 2] = sub_sat(alphas[n - 2], partial(first, r_s));
    alphas[n - 1] = sub_sat(alphas[n - 1], static_cast<u8>(full_alpha - partial(second, r_s)));
  } else {
    std::fill(temp.begin(), temp.end(), 0);
    above_line(temp, i64{uR} - L, wsub(ur, wshl(uR, 16)), wsub(lr, wshl(uR, 16)), r_s, full_alpha);
    for (i32 i = uR; i < lR; ++i) {
      i64 k = i64{i} - L;
      if (k >= 0 && k <= n) alphas[k] = sub_sat(alphas[k], temp[k]);
    }
  }

  for (i32 i = 0; i < n; ++i) add_alpha(m, L + i, y, alphas[i]);
}

void blit_trapezoid_row(Mask& m, i32 y, i32 ul, i32 ur, i32 ll, i32 lr, i32 l_s, i32 r_s, u8 full_alpha,
                        bool too_close) {
  if (ul > ur) return;
  if (ll > lr) {
    // The edges crossed inside the strip: meet at the averaged crossing.
    i64 v = (i64{std::max(std::min(ul, ll), std::min(ur, lr))} + std::min(std::max(ul, ll), std::max(ur, lr))) / 2;
    ll = lr = static_cast<i32>(v);
  }
  if (ul == ur && ll == lr) return;
  i32 a_ul = std::min(ul, ll), a_ll = std::max(ul, ll);
  i32 a_ur = std::min(ur, lr), a_lr = std::max(ur, lr);
  i32 join_left = ceil_fixed(a_ll);
  i32 join_rite = floor_fixed(a_ur);
  if (join_left > join_rite) {
    blit_aaa_trapezoid_row(m, y, a_ul, a_ur, a_ll, a_lr, l_s, r_s, full_alpha, too_close);
    return;
  }

  if (a_ul < join_left) {
    i32 n = ceil_int(wsub(join_left, a_ul));
    if (n == 1) {
      i32 alpha = static_cast<i32>(((i64{join_left} - a_ul + (i64{join_left} - a_ll)) / 2) >> 8);
      single_alpha(m, a_ul >> 16, y, alpha, full_alpha, too_close);
    } else if (n == 2) {
      i32 first = wsub(wsub(join_left, 65536), a_ul);
      i32 second = wsub(wsub(a_ll, a_ul), first);
      add_alpha(m, a_ul >> 16, y, partial(first, l_s));
      add_alpha(m, (a_ul >> 16) + 1, y, static_cast<u8>(full_alpha - partial(second, l_s)));
    } else {
      blit_aaa_trapezoid_row(m, y, a_ul, join_left, a_ll, join_left, l_s, I32_MAX, full_alpha, too_close);
    }
  }

  if (join_left < join_rite) {
    i32 count = wsub(a_ur, join_left) >> 16;
    for (i32 i = 0; i < count; ++i) add_alpha(m, (join_left >> 16) + i, y, full_alpha);
  }

  if (a_lr > join_rite) {
    i32 n = ceil_int(wsub(a_lr, join_rite));
    if (n == 1) {
      i32 alpha = static_cast<i32>(((i64{a_ur} - join_rite + (i64{a_lr} - join_rite)) / 2) >> 8);
      single_alpha(m, join_rite >> 16, y, alpha, full_alpha, too_close);
    } else if (n == 2) {
      i32 first = wsub(wadd(join_rite, 65536), a_ur);
      i32 second = wsub(wsub(a_lr, a_ur), first);
      add_alpha(m, join_rite >> 16, y, static_cast<u8>(full_alpha - partial(first, r_s)));
      add_alpha(m, (join_rite >> 16) + 1, y, partial(second, r_s));
    } else {
      blit_aaa_trapezoid_row(m, y, join_rite, a_ur, join_rite, a_lr, I32_MAX, r_s, full_alpha, too_close);
    }
  }
}

}  // namespace rivi_rodu::icon::aaa::blit
