#version 450
#extension GL_GOOGLE_include_directive : require
// Doubles the coarser level with a tent and crossfades it with the finer one.
#include "backdrop_level.glsl"

void main() {
  vec2 t = 1.0 / vec2(textureSize(sampler2D(source, linear_clamp), 0));
  vec4 tent = tap(source, uv) * 4.0;
  tent += (tap(source, uv + vec2(t.x, 0)) + tap(source, uv - vec2(t.x, 0)) + tap(source, uv + vec2(0, t.y)) +
           tap(source, uv - vec2(0, t.y))) * 2.0;
  tent += tap(source, uv + t) + tap(source, uv - t) + tap(source, uv + vec2(t.x, -t.y)) + tap(source, uv + vec2(-t.x, t.y));
  colour = mix(tap(fine, uv), tent / 16.0, level.w.x);
}
