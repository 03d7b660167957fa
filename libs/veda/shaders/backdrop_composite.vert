#version 450
// A backdrop-blur record's quad, grown by a pixel, placed as the instance shader places it.
layout(std140, set = 0, binding = 0) uniform Globals {
  vec2 viewport;
  vec2 pad;
  vec4 flags;
} g;
layout(std140, set = 0, binding = 3) uniform Projection { vec4 projection; };

layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 radii;
layout(location = 2) in vec4 fill;
layout(location = 3) in vec4 border;
layout(location = 4) in vec4 params;
layout(location = 5) in vec4 uv;
layout(location = 6) in vec4 clip;
layout(location = 7) in uvec4 fade;

layout(location = 0) flat out vec4 o_rect;
layout(location = 1) flat out vec4 o_radii;
layout(location = 2) flat out vec4 o_fill;
layout(location = 3) flat out vec4 o_clip;
layout(location = 4) flat out uvec4 o_fade;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
  vec2 point = rect.xy - 1.0 + corner * (rect.zw + 2.0);
  // A select, not a branch: see the instance shader.
  vec2 target = mix(g.viewport, projection.zw, bvec2(projection.z > 0.0));
  vec2 local = point - projection.xy;
  gl_Position = vec4(local.x / target.x * 2.0 - 1.0, 1.0 - local.y / target.y * 2.0, 0.0, 1.0);
  o_rect = rect;
  o_radii = radii;
  o_fill = fill;
  o_clip = clip;
  o_fade = fade;
}
