// Glyphs drawn from their outlines, and subpixel atlas masks.
#ifdef VEDA_STAGE_FRAGMENT
layout(set = 0, binding = 4) uniform utexture2D outlines;

const bool OUTLINE_SUBPIXEL = false;
// The three subpixel coverages of a subpixel glyph; w is 1 when set.
vec4 lcd_cov = vec4(0.0);

uvec4 outline_texel(uint i) { return texelFetch(outlines, ivec2(int(i & 1023u), int(i >> 10)), 0); }

// x runs -1..1 and y 0..2 radii: the band search looks 2r down for what a move lifted.
vec2 outline_move(uint m) { return vec2(float(int(m & 3u) - 1), float((m >> 2) & 3u)); }

float outline_hint(uint hint, float y) {
  vec4 h0 = uintBitsToFloat(outline_texel(hint));
  vec4 h1 = uintBitsToFloat(outline_texel(hint + 1u));
  vec4 h2 = uintBitsToFloat(outline_texel(hint + 2u));
  if (y < h0.y) return y;
  if (y <= h0.z) return (y - h0.y) * h2.x + h0.y;
  if (y <= h1.x) return (y - h0.z) * h2.y + h0.w;
  if (y <= h1.z) return y + (h1.y - h1.x);
  return (y - h1.z) * h2.z + h1.w;
}

float outline_limit(float start, float end, float a2, float a1, float limit, bool rising) {
  float sg = rising ? 1.0 : -1.0;
  float c = start - limit;
  if (c * sg >= 0.0) return 0.0;
  if ((end - limit) * sg <= 0.0) return 1.0;
  float sq = sqrt(max(a1 * a1 - 4.0 * a2 * c, 0.0));
  float qq = a1 >= 0.0 ? -(a1 + sq) * 0.5 : -(a1 - sq) * 0.5;
  float root;
  if ((a1 < 0.0) == rising) root = a2 == 0.0 ? 0.0 : qq / a2;
  else root = qq == 0.0 ? 0.0 : c / qq;
  return clamp(root, 0.0, 1.0);
}

float outline_inside(vec2 a2, vec2 a1, vec2 q1, float t1, float t2, float hx) {
  if (t2 <= t1) return 0.0;
  float tm = (t1 + t2) * 0.5;
  float d = (t2 - t1) * 0.5;
  float x_mid = (a2.x * tm + a1.x) * tm + q1.x + hx;
  float yd = 2.0 * a2.y * tm + a1.y;
  float xd = 2.0 * a2.x * tm + a1.x;
  return 2.0 * d * x_mid * yd + (2.0 * d * d * d / 3.0) * (a2.x * yd + 2.0 * a2.y * xd);
}

float outline_integrate(vec2 q1, vec2 q2, vec2 q3, float lo, float hi, float hx) {
  vec2 a2 = q1 - 2.0 * q2 + q3;
  vec2 a1 = 2.0 * (q2 - q1);
  bool yr = q3.y >= q1.y;
  bool xr = q3.x >= q1.x;
  float t_first = outline_limit(q1.y, q3.y, a2.y, a1.y, yr ? lo : hi, yr);
  float t_second = outline_limit(q1.y, q3.y, a2.y, a1.y, yr ? hi : lo, yr);
  float t_left = outline_limit(q1.x, q3.x, a2.x, a1.x, -hx, xr);
  float t_right = outline_limit(q1.x, q3.x, a2.x, a1.x, hx, xr);
  float T0 = t_first;
  float T1 = t_second;
  if (T1 <= T0) return 0.0;
  t_left = clamp(t_left, T0, T1);
  t_right = clamp(t_right, T0, T1);
  float t1 = xr ? t_left : t_right;
  float t2 = max(xr ? t_right : t_left, t1);
  float sum = outline_inside(a2, a1, q1, t1, t2, hx);
  float s0 = xr ? t2 : T0;
  float s1 = xr ? T1 : t1;
  float d = max(s1 - s0, 0.0);
  float tm = (s0 + s1) * 0.5;
  sum += d * (2.0 * a2.y * tm + a1.y) * 2.0 * hx;
  return sum;
}

float outline_root(float p0, float p1, float p2, float c) {
  float a2 = p0 - 2.0 * p1 + p2;
  float a1 = 2.0 * (p1 - p0);
  float a0 = p0 - c;
  if (abs(a2) < 1e-6) {
    float b = abs(a1) < 1e-6 ? 1e-6 : a1;
    return clamp(-a0 / b, 0.0, 1.0);
  }
  float sq = sqrt(max(a1 * a1 - 4.0 * a2 * a0, 0.0));
  float t0 = (-a1 - sq) / (2.0 * a2);
  float t1 = (-a1 + sq) / (2.0 * a2);
  return clamp(t0 >= -1e-4 && t0 <= 1.0 + 1e-4 ? t0 : t1, 0.0, 1.0);
}

// A band's pieces with their moves and hint applied; rows be0..be1 moved with p0.
struct OutlinePiece {
  vec2 p0;
  vec2 p1;
  vec2 p2;
  float be0;
  float be1;
  bool connector;
  float right;
};

OutlinePiece outline_piece(uint at, float scale, float r, uint hint, float e0, float e1) {
  uvec4 a = outline_texel(at);
  uvec4 b = outline_texel(at + 1u);
  OutlinePiece pc;
  vec2 m0 = outline_move(b.z & 15u) * r;
  vec2 m2 = outline_move((b.z >> 4) & 15u) * r;
  pc.p0 = uintBitsToFloat(a.xy) * scale + m0;
  pc.p1 = uintBitsToFloat(a.zw) * scale + m0;
  pc.p2 = uintBitsToFloat(b.xy) * scale + m2;
  pc.be0 = e0 + m0.y;
  pc.be1 = e1 + m0.y;
  if (hint != 0u) {
    pc.p0.y = outline_hint(hint, pc.p0.y);
    pc.p1.y = outline_hint(hint, pc.p1.y);
    pc.p2.y = outline_hint(hint, pc.p2.y);
    pc.be0 = outline_hint(hint, pc.be0);
    pc.be1 = outline_hint(hint, pc.be1);
  }
  pc.connector = (b.z & 256u) != 0u;
  pc.right = uintBitsToFloat(b.w);
  return pc;
}

const float OUTLINE_UNBOUNDED = 1e30;

// The bands b0..b1 a box from lo to hi (rest pixels, y up) meets.
ivec2 outline_bands(uvec4 head, float lo, float hi, float scale) {
  int n = int(head.y);
  if (n <= 1) return ivec2(0, 0);
  float y0 = uintBitsToFloat(head.z);
  float u = uintBitsToFloat(head.w);
  int b0 = clamp(int(floor((lo / scale - y0) * u)), 0, n - 1);
  int b1 = clamp(int(floor((hi / scale - y0) * u)), 0, n - 1);
  return ivec2(b0, b1);
}

vec2 outline_rows(uvec4 head, int band, float scale) {
  if (int(head.y) <= 1) return vec2(-OUTLINE_UNBOUNDED, OUTLINE_UNBOUNDED);
  float y0 = uintBitsToFloat(head.z);
  float u = uintBitsToFloat(head.w);
  return vec2((y0 + float(band) / u) * scale, (y0 + float(band + 1) / u) * scale);
}

float outline_coverage(uint rec, uint hint, vec2 local, float scale, float r, float hw, float hx) {
  uvec4 head = outline_texel(rec);
  float reach = hint != 0u ? OUTLINE_HINT_REACH : 0.0;
  ivec2 bands = outline_bands(head, local.y - hw - 2.0 * r - reach, local.y + hw + reach, scale);
  float sum = 0.0;
  for (int band = bands.x; band <= bands.y; ++band) {
    uvec4 entry = outline_texel(head.x + uint(band));
    vec2 rows = outline_rows(head, band, scale);
    bool sorted_ = entry.y > 4u;
    for (uint k = 0u; k < entry.y; ++k) {
      uint at = entry.x + 2u * k;
      float right = uintBitsToFloat(outline_texel(at + 1u).w);
      if (right * scale + r - local.x <= -hx) {
        if (sorted_) break;
        continue;
      }
      OutlinePiece pc = outline_piece(at, scale, r, hint, rows.x, rows.y);
      float wlo = -hw;
      float whi = hw;
      if (pc.connector) {
        pc.p1 = (pc.p0 + pc.p2) * 0.5;
      } else {
        wlo = max(-hw, pc.be0 - local.y);
        whi = min(hw, pc.be1 - local.y);
      }
      vec2 q1 = pc.p0 - local;
      vec2 q3 = pc.p2 - local;
      float lo = max(wlo, min(q1.y, q3.y));
      float hi = min(whi, max(q1.y, q3.y));
      if (hi <= lo || max(q1.x, q3.x) <= -hx) continue;
      if (min(q1.x, q3.x) >= hx) {
        sum += 2.0 * hx * (clamp(q3.y, wlo, whi) - clamp(q1.y, wlo, whi));
      } else {
        sum += outline_integrate(q1, pc.p1 - local, q3, lo, hi, hx);
      }
    }
  }
  return min(abs(sum) / (4.0 * hx * hw), 1.0);
}

float outline_slug(uint rec, uint hint, vec2 local, float scale, float r, float hw) {
  uvec4 head = outline_texel(rec);
  float reach = hint != 0u ? OUTLINE_HINT_REACH : 0.0;
  ivec2 bands = outline_bands(head, local.y - hw - 2.0 * r - reach, local.y + hw + reach, scale);
  float across = 0.0;
  float winding = 0.0;
  float down = 0.0;
  for (int band = bands.x; band <= bands.y; ++band) {
    uvec4 entry = outline_texel(head.x + uint(band));
    vec2 rows = outline_rows(head, band, scale);
    for (uint k = 0u; k < entry.y; ++k) {
      OutlinePiece pc = outline_piece(entry.x + 2u * k, scale, r, hint, rows.x, rows.y);
      if (pc.connector) {
        pc.p1 = (pc.p0 + pc.p2) * 0.5;
        pc.be0 = -OUTLINE_UNBOUNDED;
        pc.be1 = OUTLINE_UNBOUNDED;
      }
      vec2 q0 = pc.p0 - local;
      vec2 q1 = pc.p1 - local;
      vec2 q2 = pc.p2 - local;
      float ylo = max(min(q0.y, q2.y), pc.be0 - local.y);
      float yhi = min(max(q0.y, q2.y), pc.be1 - local.y);
      if (q0.y != q2.y && ylo <= 0.0 && 0.0 < yhi) {
        float t = outline_root(q0.y, q1.y, q2.y, 0.0);
        float x = (1.0 - t) * (1.0 - t) * q0.x + 2.0 * (1.0 - t) * t * q1.x + t * t * q2.x;
        float s = sign(q2.y - q0.y);
        across += s * clamp(x / (2.0 * hw) + 0.5, 0.0, 1.0);
        if (x > 0.0) winding += s;
      }
      if (q0.x != q2.x && min(q0.x, q2.x) <= 0.0 && 0.0 < max(q0.x, q2.x)) {
        float t = outline_root(q0.x, q1.x, q2.x, 0.0);
        float y = (1.0 - t) * (1.0 - t) * q0.y + 2.0 * (1.0 - t) * t * q1.y + t * t * q2.y;
        if (abs(y) < hw && pc.be0 - local.y <= y && y < pc.be1 - local.y) {
          down -= sign(q2.x - q0.x) * (clamp(y / (2.0 * hw) + 0.5, 0.0, 1.0) - (y > 0.0 ? 1.0 : 0.0));
        }
      }
    }
  }
  return (min(abs(across), 1.0) + min(abs(winding + down), 1.0)) * 0.5;
}

float outline_rgb(uint rec, uint hint, vec2 local, float scale, float r, float hw) {
  float third = 2.0 * hw / 3.0;
  vec3 c = vec3(outline_coverage(rec, hint, local - vec2(third, 0.0), scale, r, hw, hw),
                outline_coverage(rec, hint, local, scale, r, hw, hw),
                outline_coverage(rec, hint, local + vec2(third, 0.0), scale, r, hw, hw));
  lcd_cov = vec4(c, 1.0);
  return (c.x + c.y + c.z) / 3.0;
}

float outline_glyph(vec2 screen) {
  float z = radii.w;
  uint rec = uint(border.x);
  uint hint = uint(border.y);
  float r = border.z;
  uint mode = uint(roundEven(border.w));
  float hw = 0.5 / z;
  float across = mode == 3u ? 3.0 : 1.0;
  vec2 local = vec2((screen.x - radii.x) / across, radii.y - screen.y) / z;
  if (mode == 1u) return outline_slug(rec, hint, local, radii.z, r, hw);
  if (mode == 2u && OUTLINE_SUBPIXEL) return outline_rgb(rec, hint, local, radii.z, r, hw);
  return outline_coverage(rec, hint, local, radii.z, r, hw, hw);
}

float lcd_mask(vec2 screen) {
  vec2 at = floor(screen - rect.xy);
  ivec2 t = ivec2(uv.xy + vec2(3.0 * at.x, at.y));
  vec3 c = vec3(atlas_texel(t), atlas_texel(t + ivec2(1, 0)), atlas_texel(t + ivec2(2, 0)));
  lcd_cov = vec4(c, 1.0);
  return (c.x + c.y + c.z) / 3.0;
}

float voduvoze_coverage(vec2 screen) {
  if (radii.w > 0.0) return outline_glyph(screen);
  if (radii.x > 0.5 && uv.z <= 0.0 && params.x == 0.0) return lcd_mask(screen);
  return atlas_coverage(screen);
}
#endif
