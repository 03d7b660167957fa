#version 450
layout(set = 0, binding = 0) uniform Frame { vec2 scale; } frame;
layout(std430, set = 0, binding = 1) readonly buffer Quads { vec4 rects[]; } quads;
layout(push_constant) uniform Push { vec2 offset; } push;
layout(location = 0) in vec2 position;
layout(location = 0) out vec2 o_uv;
void main() {
  vec4 r = quads.rects[gl_InstanceIndex % quads.rects.length()];
  o_uv = position;
  gl_Position = vec4((r.xy + position * r.zw) * frame.scale + push.offset, 0.0, 1.0);
}
