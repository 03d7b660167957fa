// The instance shader: one quad per record, coverage computed per fragment by kind.
// Stage files define VEDA_STAGE_VERTEX or VEDA_STAGE_FRAGMENT.
const float SHADOW_INSIDE = 0.99863125;
const float PINNED_KIND = -1.0;
// A pinned text draws one kind, and only records without border, continuous corner or a clip
// with offsets, stops or rounding, and composites neither turned, scaled nor holed (the
// renderer sends it no others). The bordered box text takes such boxes with a border too.
const bool PINNED_PLAIN = false;
const bool PINNED_BORDERED = false;
const float OUTLINE_HINT_REACH = 1.5;

layout(std140, set = 0, binding = 0) uniform Globals {
  vec2 viewport;
  vec2 pad;
  vec4 flags;
} g;
layout(std140, set = 0, binding = 3) uniform Projection { vec4 projection; };

float kind_of(float lane) { return PINNED_KIND >= 0.0 ? PINNED_KIND : lane; }
// Whether a box may have a border: the compiler drops the border's code from the plain text.
bool box_borderless() { return PINNED_PLAIN && !PINNED_BORDERED; }

vec2 turn(vec2 q, float angle) {
  float c = cos(angle);
  float s = sin(angle);
  return vec2(c * q.x - s * q.y, s * q.x + c * q.y);
}

#ifdef VEDA_STAGE_VERTEX
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 radii;
layout(location = 2) in vec4 fill;
layout(location = 3) in vec4 border;
layout(location = 4) in vec4 params;
layout(location = 5) in vec4 uv;
layout(location = 6) in vec4 clip;
layout(location = 7) in uvec4 fade;

layout(location = 0) out vec2 o_p;
layout(location = 1) flat out vec4 o_rect;
layout(location = 2) flat out vec4 o_radii;
layout(location = 3) flat out vec4 o_fill;
layout(location = 4) flat out vec4 o_border;
layout(location = 5) flat out vec4 o_params;
layout(location = 6) flat out vec4 o_uv;
layout(location = 7) flat out vec4 o_clip;
layout(location = 8) flat out uvec4 o_fade;

void base_vs() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
  float kind = kind_of(params.y);
  // Boxes, gradients and dashes cover nothing farther out than their soft edge, images than
  // half a pixel: the quad stops there, so no fragment is shaded to add nothing.
  float grow = max(params.z, 0.5);
  if (kind > 0.5 && kind < 1.5) grow = 1.0 + 3.0 * params.z;
  else if (kind > 1.5 && kind < 2.5) grow = 0.0;
  else if (kind > 2.5 && kind < 3.5) grow = 1.0;
  else if (kind > 6.5 && kind < 7.5) grow = 0.5;
  else if (kind > 4.5 && kind < 9.5) grow = 1.0;
  vec2 lo = rect.xy - grow;
  vec2 size = kind > 11.5 ? vec2(0.0) : rect.zw + 2.0 * grow;
  vec2 hi = lo + size;
  if (kind < 1.5 && uv.z < 0.0) {
    lo = max(lo, rect.xy + uv.xy);
    hi = max(min(hi, rect.xy + vec2(-uv.z, uv.w)), lo);
  }
  // Half a pixel past the clip rectangle every pixel's clip alpha is 0, whatever its fades and
  // rounding: an unturned quad stops there, so a scrolled-off part shades nothing.
  bool turned = (kind > 1.5 && kind < 2.5 && params.x != 0.0) || (kind > 7.5 && kind < 8.5 && border.y != 0.0);
  vec2 clo = max(lo, clip.xy - 0.5);
  vec2 chi = max(min(hi, clip.zw + 0.5), clo);
  lo = turned ? lo : clo;
  hi = turned ? hi : chi;
  vec2 p = vec2(corner.x > 0.5 ? hi.x : lo.x, corner.y > 0.5 ? hi.y : lo.y);
  vec2 point = p;
  if (kind > 1.5 && kind < 2.5 && params.x != 0.0) {
    vec2 c = rect.xy + rect.zw * 0.5;
    point = turn(p - c, params.x) + c;
  } else if (kind > 7.5 && kind < 8.5 && border.y != 0.0) {
    point = turn(p - border.zw, border.y) + border.zw;
  }
  // A select, not a branch: a software rasterizer folds uniforms that steer a branch into the
  // code and builds a new vertex shader each time a layer binds its own projection.
  vec2 target = mix(g.viewport, projection.zw, bvec2(projection.z > 0.0));
  vec2 local = point - projection.xy;
  gl_Position = vec4(local.x / target.x * 2.0 - 1.0, 1.0 - local.y / target.y * 2.0, 0.0, 1.0);
  o_p = p;
  o_rect = rect;
  o_radii = radii;
  o_fill = fill;
  o_border = border;
  o_params = params;
  o_uv = uv;
  o_clip = clip;
  o_fade = fade;
}

void main() { base_vs(); }
#endif

#ifdef VEDA_STAGE_FRAGMENT
layout(set = 0, binding = 1) uniform texture2D atlas;
layout(set = 0, binding = 2) uniform texture2D images;

layout(location = 0) in vec2 i_p;
layout(location = 1) flat in vec4 rect;
layout(location = 2) flat in vec4 radii;
layout(location = 3) flat in vec4 fill;
layout(location = 4) flat in vec4 border;
layout(location = 5) flat in vec4 params;
layout(location = 6) flat in vec4 uv;
layout(location = 7) flat in vec4 clip;
layout(location = 8) flat in uvec4 fade;

// The circular half of `sd_rounded`, to the same arithmetic.
float sd_circular(vec2 p, vec2 hs, vec4 radii) {
  float r = p.x <= 0.0 ? (p.y <= 0.0 ? radii.x : radii.w) : (p.y <= 0.0 ? radii.y : radii.z);
  r = min(r, min(hs.x, hs.y));
  precise vec2 q = abs(p) - hs + r;
  precise float d = min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
  return d;
}

float sd_box(vec2 p, vec2 hs, vec4 radii) { return PINNED_PLAIN ? sd_circular(p, hs, radii) : sd_rounded(p, hs, radii); }

// `clip_alpha_stops` of a clip without offsets, stops or rounding.
float clip_plain(vec2 p, vec4 c, uvec4 packed) {
  vec2 lt = unpackHalf2x16(packed.x);
  vec2 rb = unpackHalf2x16(packed.y);
  vec4 f = vec4(lt.x, lt.y, rb.x, rb.y);
  precise vec4 hard = vec4(p.x - c.x, p.y - c.y, c.z - p.x, c.w - p.y);
  float alpha = 1.0;
  for (int e = 0; e < 4; ++e) alpha *= ramp(hard[e], f[e]);
  return alpha;
}

float clip_of(vec2 p) { return PINNED_PLAIN ? clip_plain(p, clip, fade) : clip_alpha_stops(p, clip, fade, g.flags.zw); }

float cover(float d, float s) {
  precise float c = clamp(0.5 - d / (2.0 * s), 0.0, 1.0);
  return c;
}

float border_over_a(float d, float inner_d, float s) { return max(cover(d, s) - cover(inner_d, s), 0.0); }

vec4 border_over(vec4 back, vec4 edge, float d, float inner_d, float s, float bw, float opacity, bool shrink) {
  float ring = border_over_a(d, inner_d, s);
  float hide = clamp(edge.a / clamp(opacity, 1e-6, 1.0), 0.0, 1.0);
  float under = cover(d + ((shrink && hide > 0.999) ? bw * 0.5 : 0.0), s);
  return edge * ring + back * under * (1.0 - hide * ring);
}

// Kind 0 with a border: the ring of per-side widths or of one width.
vec4 box_with_border(vec2 screen, vec2 hs, vec2 centre, float d, float s) {
  float bw = params.x;
  vec4 w = uv;
  bool sides = uv.z >= 0.0 && any(notEqual(w, vec4(0.0)));
  float inner_d;
  if (sides) {
    vec2 ihs = max(hs - vec2((w.y + w.w) * 0.5, (w.x + w.z) * 0.5), vec2(0.0));
    vec2 ic = centre + vec2((w.w - w.y) * 0.5, (w.x - w.z) * 0.5);
    vec4 cut = vec4(max(w.x, w.w), max(w.x, w.y), max(w.z, w.y), max(w.z, w.w));
    vec4 ir = sign(radii) * max(abs(radii) - cut, vec4(0.0));
    inner_d = sd_box(screen - ic, ihs, ir);
  } else {
    inner_d = d + bw;
  }
  bool shrink = !sides && any(notEqual(radii, vec4(0.0)));
  return border_over(fill, border, d, inner_d, s, bw, params.w, shrink);
}

// Arc length along the ring's centre line of the point nearest p, and the whole length.
vec2 ring_arc(vec2 p, vec2 size, vec4 r, float bw) {
  float h = bw * 0.5;
  vec2 hs = size * 0.5;
  float m = min(hs.x, hs.y);
  vec4 rc = max(min(abs(r), vec4(m)) - h, vec4(0.0));
  vec4 arc = rc * 1.5707964;
  float top = max(size.x - bw - rc.x - rc.y, 0.0);
  float right = max(size.y - bw - rc.y - rc.z, 0.0);
  float bottom = max(size.x - bw - rc.z - rc.w, 0.0);
  float left = max(size.y - bw - rc.w - rc.x, 0.0);
  float s_tr = top;
  float s_right = s_tr + arc.y;
  float s_br = s_right + right;
  float s_bottom = s_br + arc.z;
  float s_bl = s_bottom + bottom;
  float s_left = s_bl + arc.w;
  float s_tl = s_left + left;
  float total = s_tl + arc.x;
  float s;
  if (p.x <= hs.x && p.y <= hs.y) {
    vec2 cc = vec2(h + rc.x);
    if (p.x < cc.x && p.y < cc.y) s = s_tl + (rc.x > 0.0 ? rc.x * atan(cc.y - p.y, cc.x - p.x) : 0.0);
    else if (abs(p.y - h) <= abs(p.x - h)) s = clamp(p.x - cc.x, 0.0, top);
    else s = s_left + clamp(size.y - h - rc.w - p.y, 0.0, left);
  } else if (p.y <= hs.y) {
    vec2 cc = vec2(size.x - h - rc.y, h + rc.y);
    if (p.x > cc.x && p.y < cc.y) s = s_tr + (rc.y > 0.0 ? rc.y * atan(p.x - cc.x, cc.y - p.y) : 0.0);
    else if (abs(p.y - h) <= abs(size.x - h - p.x)) s = clamp(p.x - (h + rc.x), 0.0, top);
    else s = s_right + clamp(p.y - cc.y, 0.0, right);
  } else if (p.x > hs.x) {
    vec2 cc = size - vec2(h + rc.z);
    if (p.x > cc.x && p.y > cc.y) s = s_br + (rc.z > 0.0 ? rc.z * atan(p.y - cc.y, p.x - cc.x) : 0.0);
    else if (abs(size.x - h - p.x) <= abs(size.y - h - p.y)) s = s_right + clamp(p.y - (h + rc.y), 0.0, right);
    else s = s_bottom + clamp(cc.x - p.x, 0.0, bottom);
  } else {
    vec2 cc = vec2(h + rc.w, size.y - h - rc.w);
    if (p.x < cc.x && p.y > cc.y) s = s_bl + (rc.w > 0.0 ? rc.w * atan(cc.x - p.x, p.y - cc.y) : 0.0);
    else if (abs(size.y - h - p.y) <= abs(p.x - h)) s = s_bottom + clamp(size.x - h - rc.z - p.x, 0.0, bottom);
    else s = s_left + clamp(cc.y - p.y, 0.0, left);
  }
  return vec2(s, total);
}

float dash_cov(float s, float total, vec3 pattern) {
  float nominal = pattern.x + pattern.y;
  float k = max(total, 0.001) / (max(floor(total / nominal + 0.5), 1.0) * nominal);
  float period = nominal * k;
  float dash = pattern.x * k;
  float a = s + pattern.z * k - dash * 0.5;
  float m = a - period * floor(a / period + 0.5);
  return clamp(dash * 0.5 - abs(m) + 0.5, 0.0, 1.0);
}

float erf_approx(float x) {
  float a = abs(x);
  float r = 1.0 + (0.278393 + (0.230389 + 0.078108 * x * x) * a) * a;
  float r2 = r * r;
  return sign(x) * (1.0 - 1.0 / (r2 * r2));
}

float gaussian(float x, float sigma) {
  return exp(-x * x / (2.0 * sigma * sigma)) / (sqrt(2.0 * 3.14159265) * sigma);
}

float shadow_x(float x, float y, vec2 hs, float sigma, float corner) {
  float delta = min(hs.y - corner - abs(y), 0.0);
  float curved = hs.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
  float k = sqrt(0.5) / sigma;
  return (0.5 + 0.5 * erf_approx((x + curved) * k)) - (0.5 + 0.5 * erf_approx((x - curved) * k));
}

float shadow(vec2 p, vec2 hs, float sigma, float corner) {
  if (abs(p.x) <= hs.x - 6.0 * sigma && abs(p.y) <= hs.y - corner - 6.0 * sigma) return SHADOW_INSIDE;
  float start = clamp(-3.0 * sigma, p.y - hs.y, p.y + hs.y);
  float end = clamp(3.0 * sigma, p.y - hs.y, p.y + hs.y);
  float step_ = (end - start) / 4.0;
  float sum = 0.0;
  for (int k = 0; k < 4; ++k) {
    float y = start + step_ * (float(k) + 0.5);
    sum += shadow_x(p.x, p.y - y, hs, sigma, corner) * gaussian(y, sigma) * step_;
  }
  return sum;
}

// Exact pixel area against a square corner, the rounded distance against any other.
float box_cov(vec2 p, vec2 hs, vec4 r) {
  float rq = p.x <= 0.0 ? (p.y <= 0.0 ? r.x : r.w) : (p.y <= 0.0 ? r.y : r.z);
  if (rq == 0.0) {
    precise vec2 o = clamp(min(p + 0.5, hs) - max(p - 0.5, -hs), vec2(0.0), vec2(1.0));
    precise float area = o.x * o.y;
    return area;
  }
  return clamp(0.5 - sd_rounded(p, hs, r), 0.0, 1.0);
}

// One triangle edge p0 -> p1 with the third corner c.
float edge_soft(vec2 screen, vec2 p0, vec2 p1, vec2 c) {
  vec2 e = p1 - p0;
  float len2 = max(dot(e, e), 1e-12);
  float side = sign(e.x * (c.y - p0.y) - e.y * (c.x - p0.x));
  vec2 q = screen - p0;
  float d = (e.x * q.y - e.y * q.x) * side / sqrt(len2);
  float t = dot(q, e) / len2;
  if (t < 0.0 || t > 1.0) return d >= 0.0 ? 1.0 : 0.0;
  return clamp(d + 0.5, 0.0, 1.0);
}

// Whether the fragment lies on the third corner's side of the edge; points on the line go to
// the positive side, so neighbours sharing the edge split its pixels.
float edge_owns(vec2 screen, vec2 p0, vec2 p1, vec2 c) {
  bool swap_ = p1.x < p0.x || (p1.x == p0.x && p1.y < p0.y);
  vec2 a = swap_ ? p1 : p0;
  vec2 b = swap_ ? p0 : p1;
  precise float s = (b.x - a.x) * (screen.y - a.y) - (b.y - a.y) * (screen.x - a.x);
  precise float sc = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  bool mine = sc >= 0.0 ? s >= 0.0 : s < 0.0;
  return mine ? 1.0 : 0.0;
}

float triangle_edge(vec2 screen, vec2 p0, vec2 p1, vec2 c, bool soft) {
  return soft ? edge_soft(screen, p0, p1, c) : edge_owns(screen, p0, p1, c);
}

vec4 fetch_image(ivec2 t) {
  vec4 c = texelFetch(images, t, 0);
  if (params.z <= 0.5) c = vec4(c.rgb * c.a, c.a);
  if (g.flags.x > 0.5) {
    if (c.a <= 0.0) return vec4(0.0);
    vec3 s = clamp(c.rgb / c.a, 0.0, 1.0);
    vec3 enc = mix(1.055 * pow(s, vec3(1.0 / 2.4)) - 0.055, 12.92 * s, lessThanEqual(s, vec3(0.0031308)));
    c = vec4(enc * c.a, c.a);
  }
  return c;
}

vec4 image_colour(vec2 screen, float d) {
  vec2 local = (screen - rect.xy) * uv.zw / rect.zw - 0.5;
  vec2 base = floor(local);
  vec2 f = local - base;
  ivec2 lo = ivec2(uv.xy);
  ivec2 hi = ivec2(uv.xy + uv.zw - 1.0);
  ivec2 t0 = clamp(ivec2(uv.xy + base), lo, hi);
  ivec2 t1 = clamp(ivec2(uv.xy + base) + 1, lo, hi);
  vec4 a = mix(fetch_image(t0), fetch_image(ivec2(t1.x, t0.y)), f.x);
  vec4 b = mix(fetch_image(ivec2(t0.x, t1.y)), fetch_image(t1), f.x);
  return mix(a, b, f.y) * fill.a * clamp(0.5 - d, 0.0, 1.0);
}

float atlas_texel(ivec2 t) {
  ivec2 size = textureSize(atlas, 0);
  if (t.x < 0 || t.y < 0 || t.x >= size.x || t.y >= size.y) return 0.0;
  return texelFetch(atlas, t, 0).r;
}

float atlas_coverage(vec2 screen) {
  bool rotated = params.x != 0.0;
  if (uv.z > 0.0 || rotated) {
    vec2 p = rotated ? i_p : screen;
    vec2 span = uv.z > 0.0 ? uv.zw : rect.zw;
    vec2 local = (p - rect.xy) * span / rect.zw - 0.5;
    vec2 base = floor(local);
    vec2 f = local - base;
    ivec2 t = ivec2(uv.xy + base);
    float a = mix(atlas_texel(t), atlas_texel(t + ivec2(1, 0)), f.x);
    float b = mix(atlas_texel(t + ivec2(0, 1)), atlas_texel(t + ivec2(1, 1)), f.x);
    return mix(a, b, f.y);
  }
  return atlas_texel(ivec2(uv.xy + floor(screen - rect.xy)));
}

float glyph_coverage(vec2 screen) { return atlas_coverage(screen); }

vec4 glyph_colour(vec2 screen) {
  float cov = glyph_coverage(screen);
  if (params.w < 0.0) {
    precise float q = roundEven(clamp(cov, 0.0, 1.0) * 255.0) / 255.0;
    return vec4(q);
  }
  float shaped = params.w == 1.0 ? cov : (cov <= 0.0 ? 0.0 : pow(cov, params.w));
  return fill * shaped;
}

vec4 stroke_colour(vec2 screen) {
  float hw = params.x;
  float w = max(hw, 0.5);
  float weight = min(2.0 * hw, 1.0);
  vec2 a = radii.xy;
  vec2 b = radii.zw;
  vec2 ab = b - a;
  vec2 pa = screen - a;
  float len = length(ab);
  bool round_caps = params.z > 0.5;
  float d;
  if (len < 1e-4) {
    if (!round_caps) return vec4(0.0);
    d = length(pa) - w;
  } else if (round_caps) {
    float h = clamp(dot(pa, ab) / dot(ab, ab), 0.0, 1.0);
    d = length(pa - ab * h) - w;
  } else {
    vec2 dir = ab / len;
    float along = dot(pa, dir);
    float across = abs(dir.x * pa.y - dir.y * pa.x);
    vec2 q = vec2(abs(along - len * 0.5) - len * 0.5, across - w);
    d = min(max(q.x, q.y), 0.0) + length(max(q, 0.0));
  }
  return fill * (clamp(0.5 - d, 0.0, 1.0) * weight);
}

vec4 triangle_colour(vec2 screen) {
  vec2 a = radii.xy;
  vec2 b = radii.zw;
  vec2 c = uv.xy;
  uint bits = uint(params.x + 0.5);
  float cov = triangle_edge(screen, a, b, c, (bits & 1u) != 0u) *
              triangle_edge(screen, b, c, a, (bits & 2u) != 0u) *
              triangle_edge(screen, c, a, b, (bits & 4u) != 0u);
  return fill * cov;
}

vec4 gradient_segment(vec2 screen, float d, float s, vec2 centre) {
  float cov = cover(d, s);
  float t0 = params.x;
  float t1 = params.w;
  bool open0 = t0 >= 1.5;
  bool open1 = t1 >= 1.5;
  if (open0) t0 -= 2.0;
  if (open1) t1 -= 2.0;
  float t;
  if (uv.z > 0.0) t = length((screen - rect.xy - uv.xy) / uv.zw);
  else t = 0.5 + dot(screen - centre, uv.xy);
  if ((open0 && t < t0) || (open1 && t >= t1)) return vec4(0.0);
  float u = t1 <= t0 + 1e-6 ? (t >= t0 ? 1.0 : 0.0) : clamp((t - t0) / (t1 - t0), 0.0, 1.0);
  return mix(fill, border, u) * cov;
}

vec4 inset_shadow(vec2 screen, vec2 hs, vec2 centre) {
  float spread = params.x;
  vec2 ih = max(hs - spread, vec2(0.0));
  vec2 q = screen - centre - uv.xy;
  float lit;
  if (params.z < 0.3) {
    lit = box_cov(q, ih, sign(radii) * max(abs(radii) - spread, vec4(0.0)));
  } else {
    lit = shadow(q, ih, params.z, max(min(abs(radii.x) - spread, min(ih.x, ih.y)), 0.0));
  }
  return fill * box_cov(screen - centre, hs, radii) * (1.0 - clamp(lit, 0.0, 1.0));
}

vec4 layer_texel(ivec2 t, bool additive) {
  vec4 c = texelFetch(images, t, 0);
  return additive ? clamp(c, 0.0, 1.0) : c;
}

vec4 layer_bilinear(vec2 local, ivec2 lo, ivec2 hi, bool transparent_outside, bool additive) {
  vec2 base = floor(local);
  vec2 f = local - base;
  ivec2 t = ivec2(base);
  vec4 v[4];
  for (int k = 0; k < 4; ++k) {
    ivec2 tk = t + ivec2(k & 1, k >> 1);
    if (transparent_outside) {
      v[k] = any(lessThan(tk, lo)) || any(greaterThan(tk, hi)) ? vec4(0.0) : layer_texel(tk, additive);
    } else {
      v[k] = layer_texel(clamp(tk, lo, hi), additive);
    }
  }
  return mix(mix(v[0], v[1], f.x), mix(v[2], v[3], f.x), f.y);
}

// The plain form composites an unturned, unscaled texture without a hole: a software
// rasterizer shades both sides of every branch, so the other paths' fetches would cost it nine
// texel reads a pixel instead of one.
vec4 layer_composite(vec2 screen) {
  bool additive = params.x == 1.0;
  vec4 c;
  if (!PINNED_PLAIN && border.y != 0.0) {
    vec2 p = turn(screen - border.zw, -border.y) + border.zw - rect.xy;
    c = layer_bilinear(p - 0.5, ivec2(0), ivec2(rect.zw) - 1, true, additive);
  } else {
    vec2 p = screen - rect.xy;
    if (any(lessThan(p, vec2(0.0))) || any(greaterThanEqual(p, rect.zw))) discard;
    if (!PINNED_PLAIN && uv.z > 0.0) {
      ivec2 size = textureSize(images, 0);
      c = layer_bilinear(p * uv.zw / rect.zw - 0.5, ivec2(0), size - 1, false, additive);
    } else {
      c = layer_texel(ivec2(floor(p)), additive);
    }
  }
  float hole = 1.0;
  if (!PINNED_PLAIN && radii.w > 0.0) {
    hole = clamp((length(screen - radii.xy) - (radii.z + radii.w) * 0.5) / max(radii.w - radii.z, 1.0) + 0.5,
                 0.0, 1.0);
  }
  return c * fill.a * clip_of(screen) * hole;
}

vec4 kind_colour(float kind, vec2 screen, vec2 hs, vec2 centre) {
  float s = max(params.z, 0.5);
  if (kind < 0.5) {
    float d = sd_box(screen - centre, hs, radii);
    if (box_borderless() || params.x == 0.0) return fill * cover(d, s);
    return box_with_border(screen, hs, centre, d, s);
  }
  if (kind < 1.5) {
    float sigma = max(params.z, 0.01);
    float corner = min(abs(radii.x), min(hs.x, hs.y));
    precise vec4 c = fill * shadow(screen - centre, hs, sigma, corner);
    if (uv.z > 0.0) {
      c *= clamp(0.5 + sd_rounded(screen - (rect.xy + uv.xy + uv.zw * 0.5), uv.zw * 0.5, vec4(radii.w)), 0.0, 1.0);
    }
    return c;
  }
  if (kind < 2.5) return glyph_colour(screen);
  if (kind < 3.5) return inset_shadow(screen, hs, centre);
  if (kind < 4.5) {
    float d = sd_rounded(screen - centre, hs, radii);
    float t = clamp((screen.y - rect.y) / max(rect.w, 1.0), 0.0, 1.0);
    if (params.x > 0.0) {
      return border_over(fill, mix(border, uv, t), d, d + params.x, s, params.x, params.w,
                         any(notEqual(radii, vec4(0.0))));
    }
    return mix(fill, uv, t) * cover(d, s);
  }
  if (kind < 5.5) return stroke_colour(screen);
  if (kind < 6.5) return triangle_colour(screen);
  if (kind < 7.5) return image_colour(screen, sd_box(screen - centre, hs, radii));
  if (kind > 9.5 && kind < 10.5) {
    float d = sd_rounded(screen - centre, hs, radii);
    float bw = params.x;
    float ring = cover(d, s) - cover(d + bw, s);
    float t = clamp((screen.y - rect.y) / max(rect.w, 1.0), 0.0, 1.0);
    vec2 arc = ring_arc(screen - rect.xy, rect.zw, radii, bw);
    return mix(fill, border, t) * ring * dash_cov(arc.x, arc.y, uv.xyz);
  }
  if (kind > 10.5 && kind < 11.5) {
    return gradient_segment(screen, sd_rounded(screen - centre, hs, radii), s, centre);
  }
  return vec4(0.0);
}

// Flat translucent fills and plain grey glyph masks land on the byte a CPU blend would store.
bool byte_exact(float kind) {
  if (kind < 0.5) return (box_borderless() || params.x == 0.0) && fill.a > 0.0 && fill.a < 1.0;
  if (kind > 1.5 && kind < 2.5) {
    return radii.w == 0.0 && radii.x == 0.0 && params.x == 0.0 && uv.z == 0.0 && params.w >= 0.0;
  }
  return false;
}

// Deep inside the ring of a bordered box with no background nothing is drawn: the pixel would
// add exactly 0, so it leaves before any distance is computed. The margin holds for per-side
// widths and continuous corners alike.
bool in_ring_hole(vec2 q, vec2 hs) {
  if (box_borderless() || params.x == 0.0 || fill != vec4(0.0)) return false;
  bool sides = uv.z >= 0.0 && any(notEqual(uv, vec4(0.0)));
  float bw = sides ? max(max(uv.x, uv.y), max(uv.z, uv.w)) : params.x;
  vec4 r = abs(radii);
  float margin = bw + max(max(r.x, r.y), max(r.z, r.w)) * 1.52866483 + max(params.z, 0.5) + 1.0;
  return all(lessThanEqual(abs(q), hs - margin));
}

layout(location = 0) out vec4 fs_out;
vec4 fs_premul();
void main() { fs_out = fs_premul(); }
vec4 fs_premul() {
  vec2 screen = gl_FragCoord.xy + projection.xy;
  vec2 hs = rect.zw * 0.5;
  vec2 centre = rect.xy + hs;
  float kind = kind_of(params.y);
  if (kind > 7.5 && kind < 8.5) return layer_composite(screen);
  if (kind > 11.5) discard;
  if (kind < 0.5 && in_ring_hole(screen - centre, hs)) discard;
  precise vec4 source = kind_colour(kind, screen, hs, centre) * clip_of(screen);
  if (g.flags.y > 0.5 && projection.z == 0.0 && byte_exact(kind)) {
    precise vec4 q = roundEven(clamp(source, 0.0, 1.0) * 255.0) / 255.0;
    return q;
  }
  return source;
}
#endif
