
// GPU springs: each record follows its spring node's x, y and opacity tracks, sampled in closed
// form at the frame's spring clock, so a moving list needs no new upload per frame. The clip
// stays where paint put it, in screen space.
#ifdef VEDA_STAGE_VERTEX
struct SpringTrack {
  vec4 abcd;
  vec2 rates;
  float goal;
  uint kind;
  vec2 start;  // whole seconds, fraction
  float duration;
  float pad;
};
struct SpringNode {
  SpringTrack x;
  SpringTrack y;
  SpringTrack opacity;
};
layout(std430, set = 1, binding = 0) readonly buffer SpringNodes { SpringNode spring_nodes[]; };
layout(std430, set = 1, binding = 1) readonly buffer SpringIds { uint spring_ids[]; };

// The motion library's exponential, step for step, so that near-critical coefficients, whose
// two terms nearly cancel, come out as they do on the CPU.
float spring_exp(float x) {
  if (x < -87.0) return 0.0;
  x = clamp(x, -87.0, 88.0);
  // The nearest whole number, halves away from zero.
  precise float q = x * 1.44269504;
  precise float n = trunc(q);
  if (abs(q - n) >= 0.5) n += sign(q);
  precise float r = (x - n * 0.693145751953125) - n * 1.4286068e-6;
  precise float p = 1.0 + r + r * r * (0.5 + r / 6.0 + r * r * (1.0 / 24.0 + r / 120.0 + r * r / 720.0));
  return ldexp(p, int(n));
}

// Value and velocity of a track at `time` (whole seconds, fraction).
vec2 spring_sample(SpringTrack s, vec2 time) {
  // The whole seconds subtract as integers: sub-frame precision survives days of uptime.
  float t = max(float(int(time.x) - int(s.start.x)) + (time.y - s.start.y), 0.0);
  if (s.kind == 0u || t >= s.duration) return vec2(s.goal, 0.0);
  if (s.kind == 1u) {
    float e = exp(-s.rates.x * t);
    float c = cos(s.rates.y * t);
    float n = sin(s.rates.y * t);
    return vec2(s.goal + e * (s.abcd.x * c + s.abcd.y * n), e * (s.abcd.z * c + s.abcd.w * n));
  }
  if (s.kind == 2u) {
    float e = exp(-s.rates.x * t);
    return vec2(s.goal + (s.abcd.x + s.abcd.y * t) * e, (s.abcd.z + s.abcd.w * t) * e);
  }
  float e1 = spring_exp(s.abcd.z * t);
  float e2 = spring_exp(s.abcd.w * t);
  return vec2(s.goal + s.abcd.x * e1 + s.abcd.y * e2, s.abcd.x * s.abcd.z * e1 + s.abcd.y * s.abcd.w * e2);
}

void spring_vs() {
  rect = in_rect;
  radii = in_radii;
  fill = in_fill;
  border = in_border;
  params = in_params;
  uv = in_uv;
  clip = in_clip;
  fade = in_fade;
  SpringNode node = spring_nodes[spring_ids[gl_InstanceIndex]];
  vec2 offset = vec2(spring_sample(node.x, g.pad).x, spring_sample(node.y, g.pad).x);
  float alpha = clamp(spring_sample(node.opacity, g.pad).x, 0.0, 1.0);
  float kind = kind_of(params.y);
  rect.xy += offset;
  fill *= alpha;
  // Opacity as a folded layer hands it on: what each kind already multiplied by it.
  if (kind < 0.5) {
    border *= alpha;
    params.w *= alpha;
  } else if (kind > 3.5 && kind < 4.5) {
    border *= alpha;
    uv *= alpha;
    params.w *= alpha;
  } else if (!(kind > 1.5 && kind < 2.5) && !(kind > 7.5 && kind < 8.5)) {
    border *= alpha;
  }
  // Segments and triangles carry their points too.
  if (kind > 4.5 && kind < 6.5) radii += vec4(offset, offset);
  if (kind > 5.5 && kind < 6.5) uv.xy += offset;
  base_vs();
}
#endif
