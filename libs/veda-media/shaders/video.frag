#version 450
// Places the frame in its fitted rectangle (orientation, mirroring), converts YCbCr or BGRA
// to linear light, filters shrunken pictures by bounded supersampling, and applies the
// element's corners, clip-edge fades, rounded clip and opacity. Writes premultiplied colour.
layout(std140, set = 0, binding = 0) uniform Block {
  vec4 viewport;
  vec4 node;
  vec4 image;
  vec4 radii;
  vec4 clip;
  uvec4 fade;
  vec4 color;
  vec4 sampling;
  vec4 orient;
} u;
layout(set = 0, binding = 1) uniform texture2D plane0;
layout(set = 0, binding = 2) uniform texture2D plane1;
layout(set = 0, binding = 3) uniform sampler linear_clamp;

layout(location = 0) out vec4 colour;

const float CONTINUOUS_K = 1.52866483;

float sd_continuous(vec2 p, vec2 hs, float r) {
  float e = CONTINUOUS_K * r;
  vec2 w = hs - abs(p);
  vec2 v = vec2(e) - w;
  if (v.x <= 0.0 || v.y <= 0.0) return max(-w.x, -w.y);
  float t = atan(v.y, v.x) * 4.0 / 3.14159265 - 1.0;
  float t2 = t * t;
  return length(v) - e * (1.14602295 + t2 * (-0.37573161 + t2 * (0.30796609 - 0.07724354 * t2)));
}

float sd_rounded(vec2 p, vec2 hs, vec4 radii) {
  float r = p.x <= 0.0 ? (p.y <= 0.0 ? radii.x : radii.w) : (p.y <= 0.0 ? radii.y : radii.z);
  float m = min(hs.x, hs.y);
  if (r < 0.0) return sd_continuous(p, hs, min(-r, m));
  r = min(r, m);
  vec2 q = abs(p) - hs + r;
  return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}

float ramp(float d, float w) {
  if (w == 0.0) return clamp(d + 0.5, 0.0, 1.0);
  float x = clamp(d / abs(w), 0.0, 1.0);
  return w < 0.0 ? x : x * x * (3.0 - 2.0 * x);
}

vec4 unpack_clip_radii(uint w) {
  if ((w & 0x60000000u) != 0x60000000u) return vec4(uintBitsToFloat(w));
  float unit = (w & 0x10000000u) != 0u ? 2.0 : 0.5;
  vec4 r = vec4(float(w & 127u), float((w >> 7) & 127u), float((w >> 14) & 127u),
                float((w >> 21) & 127u)) * unit;
  return (w & 0x80000000u) != 0u ? -r : r;
}

float clip_factor(vec2 p) {
  vec4 c = u.clip;
  vec2 lt = unpackHalf2x16(u.fade.x);
  vec2 rb = unpackHalf2x16(u.fade.y);
  vec4 f = vec4(lt.x, lt.y, rb.x, rb.y);
  vec4 d = vec4(p.x - c.x, p.y - c.y, c.z - p.x, c.w - p.y);
  float alpha = 1.0;
  for (int e = 0; e < 4; ++e) {
    if (u.fade.z == 0u) {
      alpha *= ramp(d[e], f[e]);
      continue;
    }
    uint b = (u.fade.z >> uint(8 * e)) & 255u;
    uint o = b & 127u;
    float w = (b & 128u) != 0u ? -abs(f[e]) : f[e];
    if (o >= 127u)
      alpha *= ramp(d[e], 0.0);
    else if (o > 0u)
      alpha *= min(ramp(d[e], 0.0), ramp(d[e] + float(o) / 127.0 * abs(w), w));
    else
      alpha *= ramp(d[e], w);
  }
  if (u.fade.w != 0u) {
    vec2 hs = (c.zw - c.xy) * 0.5;
    alpha *= clamp(0.5 - sd_rounded(p - (c.xy + hs), hs, unpack_clip_radii(u.fade.w)), 0.0, 1.0);
  }
  return alpha;
}

float linear1(float x) {
  x = clamp(x, 0.0, 1.0);
  if (u.color.z > 1.5) return x;
  if (u.color.z > 0.5) return x < 0.081 ? x / 4.5 : pow((x + 0.099) / 1.099, 1.0 / 0.45);
  return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
}

vec3 linear3(vec3 c) { return vec3(linear1(c.r), linear1(c.g), linear1(c.b)); }

vec4 convert(vec4 s0, vec2 s1) {
  int kind = int(u.color.x + 0.5);
  if (kind == 0) {
    float a = s0.a;
    return vec4(linear3(s0.rgb) * a, a);
  }
  float y = s0.r;
  float cb = s1.x - 128.0 / 255.0;
  float cr = s1.y - 128.0 / 255.0;
  if (kind == 1) {
    y = (y - 16.0 / 255.0) * (255.0 / 219.0);
    cb *= 255.0 / 224.0;
    cr *= 255.0 / 224.0;
  }
  bool bt709 = u.color.y > 0.5;
  float kr = bt709 ? 0.2126 : 0.299;
  float kb = bt709 ? 0.0722 : 0.114;
  float r = y + 2.0 * (1.0 - kr) * cr;
  float b = y + 2.0 * (1.0 - kb) * cb;
  float g = (y - kr * r - kb * b) / (1.0 - kr - kb);
  return vec4(linear3(vec3(r, g, b)), 1.0);
}

void main() {
  vec2 p = gl_FragCoord.xy + u.viewport.zw;
  vec2 size = u.image.zw;
  vec2 local = p - u.image.xy;
  vec2 t = local / size;
  if (t.x < 0.0 || t.y < 0.0 || t.x >= 1.0 || t.y >= 1.0) discard;
  if (u.sampling.w > 0.5) local.x = size.x - local.x;
  // M's columns are (a, c) and (b, d).
  mat2 m = mat2(u.orient.x, u.orient.z, u.orient.y, u.orient.w);
  vec2 s = vec2(abs(u.orient.x) * size.x + abs(u.orient.y) * size.y,
                abs(u.orient.z) * size.x + abs(u.orient.w) * size.y);
  vec2 bp = m * (local - size * 0.5) + s * 0.5;
  vec2 coord = bp / s;
  vec2 frame = u.sampling.yz;
  vec4 c;
  if (u.sampling.x > 0.5) {
    ivec2 texel = clamp(ivec2(floor(bp)), ivec2(0), ivec2(frame) - 1);
    c = convert(texelFetch(sampler2D(plane0, linear_clamp), texel, 0),
                texelFetch(sampler2D(plane1, linear_clamp), texel / 2, 0).rg);
  } else {
    ivec2 taps = clamp(ivec2(ceil(frame / s)), ivec2(1), ivec2(8));
    c = vec4(0.0);
    for (int j = 0; j < taps.y; ++j)
      for (int i = 0; i < taps.x; ++i) {
        vec2 at = coord + ((vec2(float(i) + 0.5, float(j) + 0.5) / vec2(taps)) - 0.5) / s;
        c += convert(texture(sampler2D(plane0, linear_clamp), at),
                     texture(sampler2D(plane1, linear_clamp), at).rg);
      }
    c /= float(taps.x * taps.y);
  }
  vec2 h = u.node.zw * 0.5;
  float coverage = clamp(0.5 - sd_rounded(p - (u.node.xy + h), h, u.radii), 0.0, 1.0);
  colour = c * coverage * clip_factor(p) * u.color.w;
}
