#version 450
#extension GL_GOOGLE_include_directive : require
// Halves the source with thirteen taps: the inner diagonals and four 2×2 corner groups.
#include "backdrop_level.glsl"

void main() {
  vec2 at = uv * level.map.xy + level.map.zw;
  vec2 t = 1.0 / vec2(textureSize(sampler2D(source, linear_clamp), 0));
  vec4 a = tap(source, at + t * vec2(-2, -2));
  vec4 b = tap(source, at + t * vec2(0, -2));
  vec4 c = tap(source, at + t * vec2(2, -2));
  vec4 d = tap(source, at + t * vec2(-1, -1));
  vec4 e = tap(source, at + t * vec2(1, -1));
  vec4 f = tap(source, at + t * vec2(-2, 0));
  vec4 g = tap(source, at);
  vec4 h = tap(source, at + t * vec2(2, 0));
  vec4 i = tap(source, at + t * vec2(-1, 1));
  vec4 j = tap(source, at + t * vec2(1, 1));
  vec4 k = tap(source, at + t * vec2(-2, 2));
  vec4 l = tap(source, at + t * vec2(0, 2));
  vec4 m = tap(source, at + t * vec2(2, 2));
  colour = 0.125 * (d + e + i + j) + 0.03125 * ((a + b + f + g) + (b + c + g + h) + (f + g + k + l) + (g + h + l + m));
}
