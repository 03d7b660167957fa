#version 450
// A layer's blur, one pass at a time: an axis of the Gaussian, the area reduction or the
// scale back up. Positions are in texels of the pass's source.
layout(constant_id = 0) const int MODE = 0;
layout(constant_id = 1) const bool ADDITIVE = false;

layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform sampler linear_taps;
layout(std140, set = 0, binding = 2) uniform Uniforms {
  vec4 config;   // used extent xy, pass kind, tap count
  vec4 mapping;  // source texels per output texel
  vec4 taps[128];
} u;

layout(location = 0) out vec4 colour;

vec4 bounded_load(ivec2 t) {
  if (any(lessThan(t, ivec2(0))) || any(greaterThanEqual(t, ivec2(u.config.xy)))) return vec4(0.0);
  vec4 c = texelFetch(sampler2D(source, linear_taps), t, 0);
  return ADDITIVE ? clamp(c, 0.0, 1.0) : c;
}

// Bilinear with zero beyond the used extent, whatever the texture holds past it.
vec4 sample_at(vec2 p) {
  if (ADDITIVE) {
    vec2 q = p - 0.5;
    vec2 b = floor(q);
    vec2 f = q - b;
    ivec2 t = ivec2(b);
    return mix(mix(bounded_load(t), bounded_load(t + ivec2(1, 0)), f.x),
               mix(bounded_load(t + ivec2(0, 1)), bounded_load(t + ivec2(1, 1)), f.x), f.y);
  }
  vec2 size = vec2(textureSize(sampler2D(source, linear_taps), 0));
  vec2 c = clamp(p, vec2(0.5), u.config.xy - 0.5);
  vec2 edge = clamp(p + 0.5, 0.0, 1.0) * clamp(u.config.xy + 0.5 - p, 0.0, 1.0);
  return texture(sampler2D(source, linear_taps), c / size) * edge.x * edge.y;
}

vec4 reduce(vec2 p) {
  vec2 lo = (p - 0.5) * u.mapping.xy;
  vec2 hi = (p + 0.5) * u.mapping.xy;
  ivec2 a = ivec2(floor(lo));
  ivec2 b = ivec2(ceil(hi));
  vec4 sum = vec4(0.0);
  for (int y = a.y; y < b.y; ++y) {
    float wy = min(hi.y, float(y + 1)) - max(lo.y, float(y));
    for (int x = a.x; x < b.x; ++x) {
      float wx = min(hi.x, float(x + 1)) - max(lo.x, float(x));
      sum += bounded_load(ivec2(x, y)) * (wx * wy);
    }
  }
  return sum / (u.mapping.x * u.mapping.y);
}

void main() {
  vec2 p = gl_FragCoord.xy;
  if (MODE == 2) {
    colour = reduce(p);
    return;
  }
  if (MODE == 3) {
    colour = sample_at(p * u.mapping.xy);
    return;
  }
  vec2 axis = u.config.z <= 0.5 ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
  vec4 c = sample_at(p) * u.taps[0].y;
  int count = int(u.config.w);
  for (int i = 1; i < count; ++i) {
    vec2 d = axis * u.taps[i].x;
    c += (sample_at(p + d) + sample_at(p - d)) * u.taps[i].y;
  }
  colour = c;
}
