// Clip maths: rounded and continuous boxes, soft-edge ramps and the packed clip of a record.
#extension GL_EXT_samplerless_texture_functions : require
const float CONTINUOUS_K = 1.52866483;

float sd_continuous(vec2 p, vec2 hs, float r) {
  float e = CONTINUOUS_K * r;
  vec2 q = hs - abs(p);
  vec2 v = vec2(e) - q;
  if (v.x <= 0.0 || v.y <= 0.0) return max(-q.x, -q.y);
  float u = atan(v.y, v.x) * 4.0 / 3.14159265 - 1.0;
  float u2 = u * u;
  return length(v) - e * (1.14602295 + u2 * (-0.37573161 + u2 * (0.30796609 - 0.07724354 * u2)));
}

float sd_rounded(vec2 p, vec2 hs, vec4 radii) {
  float r = p.x <= 0.0 ? (p.y <= 0.0 ? radii.x : radii.w) : (p.y <= 0.0 ? radii.y : radii.z);
  float m = min(hs.x, hs.y);
  if (r < 0.0) return sd_continuous(p, hs, min(-r, m));
  r = min(r, m);
  precise vec2 q = abs(p) - hs + r;
  precise float d = min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
  return d;
}

float ramp(float d, float fade) {
  if (fade == 0.0) return clamp(d + 0.5, 0.0, 1.0);
  float x = clamp(d / abs(fade), 0.0, 1.0);
  return fade < 0.0 ? x : x * x * (3.0 - 2.0 * x);
}

// A ramp through (0, 0), the three stops and (1, 1); ts.w and ys.w are 1.
float ramp_stops(float d, float fade, vec4 ts, vec4 ys) {
  if (fade == 0.0) return ramp(d, fade);
  float w = abs(fade);
  if (d >= w) return 1.0;
  if (d <= 0.0) return 0.0;
  float x = d / w;
  float t0 = 0.0;
  float y0 = 0.0;
  for (int k = 0; k < 4; ++k) {
    float t1 = ts[k];
    float y1 = ys[k];
    if (x <= t1) {
      if (t1 - t0 < 1e-6) return y1;
      return mix(y0, y1, (x - t0) / (t1 - t0));
    }
    t0 = t1;
    y0 = y1;
  }
  return 1.0;
}

vec4 unpack_clip_radii(uint w) {
  if ((w & 0x60000000u) != 0x60000000u) return vec4(uintBitsToFloat(w));
  float unit = (w & 0x10000000u) != 0u ? 2.0 : 0.5;
  vec4 r = vec4(float(w & 127u), float((w >> 7) & 127u), float((w >> 14) & 127u),
                float((w >> 21) & 127u)) * unit;
  return (w & 0x80000000u) != 0u ? -r : r;
}

float clip_soft(float hard, float f, bool follows_stops, vec4 ts, vec4 ys) {
  return follows_stops ? ramp_stops(hard, f, ts, ys) : ramp(hard, f);
}

float clip_alpha_stops(vec2 p, vec4 c, uvec4 packed, vec2 stops) {
  vec2 lt = unpackHalf2x16(packed.x);
  vec2 rb = unpackHalf2x16(packed.y);
  vec4 f = vec4(lt.x, lt.y, rb.x, rb.y);
  precise vec4 hard = vec4(p.x - c.x, p.y - c.y, c.z - p.x, c.w - p.y);
  float alpha = 1.0;
  if (packed.z == 0u) {
    for (int e = 0; e < 4; ++e) alpha *= ramp(hard[e], f[e]);
  } else {
    bool any_stops = (packed.z & 0x80808080u) != 0u;
    vec4 ts = vec4(1.0);
    vec4 ys = vec4(1.0);
    if (any_stops) {
      uint lo = uint(stops.x + 0.5);
      uint hi = uint(stops.y + 0.5);
      ts = vec4(float(lo & 255u), float((lo >> 16) & 255u), float((hi >> 8) & 255u), 200.0) / 200.0;
      ys = vec4(float((lo >> 8) & 255u), float(hi & 255u), float((hi >> 16) & 255u), 200.0) / 200.0;
    }
    for (int e = 0; e < 4; ++e) {
      uint byte_ = (packed.z >> uint(8 * e)) & 255u;
      uint o = byte_ & 127u;
      bool tagged = (byte_ & 128u) != 0u;
      float a;
      if (o >= 127u) {
        a = ramp(hard[e], 0.0);
      } else if (o > 0u) {
        a = min(ramp(hard[e], 0.0), clip_soft(hard[e] + float(o) / 127.0 * abs(f[e]), f[e], tagged, ts, ys));
      } else {
        a = clip_soft(hard[e], f[e], tagged, ts, ys);
      }
      alpha *= a;
    }
  }
  if (packed.w != 0u) {
    vec2 hs = (c.zw - c.xy) * 0.5;
    alpha *= clamp(0.5 - sd_rounded(p - (c.xy + hs), hs, unpack_clip_radii(packed.w)), 0.0, 1.0);
  }
  return alpha;
}

float clip_alpha(vec2 p, vec4 c, uvec4 packed) { return clip_alpha_stops(p, c, packed, vec2(0.0)); }
