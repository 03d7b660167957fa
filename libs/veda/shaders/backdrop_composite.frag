#version 450
#extension GL_GOOGLE_include_directive : require
// The blurred backdrop inside the record's rounded rectangle, cut by its clip and faded.
#include "clip.glsl"

layout(std140, set = 0, binding = 0) uniform Globals {
  vec2 viewport;
  vec2 pad;
  vec4 flags;
} g;
layout(std140, set = 0, binding = 3) uniform Projection { vec4 projection; };
layout(set = 1, binding = 0) uniform texture2D blurred;
layout(set = 1, binding = 1) uniform sampler linear_clamp;
layout(std140, set = 1, binding = 2) uniform Level {
  vec4 w;
  vec4 region;
  vec4 map;
  vec4 place;
} level;

layout(location = 0) flat in vec4 rect;
layout(location = 1) flat in vec4 radii;
layout(location = 2) flat in vec4 fill;
layout(location = 3) flat in vec4 clip;
layout(location = 4) flat in uvec4 fade;
layout(location = 0) out vec4 colour;

void main() {
  vec2 screen = gl_FragCoord.xy + projection.xy;
  vec2 hs = rect.zw * 0.5;
  float d = sd_rounded(screen - (rect.xy + hs), hs, radii);
  vec4 c = texture(sampler2D(blurred, linear_clamp), (screen - level.place.xy) / level.place.zw);
  colour = c * clamp(0.5 - d, 0.0, 1.0) * clip_alpha_stops(screen, clip, fade, g.flags.zw) * fill.a;
}
