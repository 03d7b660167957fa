#version 450
// A triangle strip covering the target; colour from a dynamic-offset uniform.
layout(set = 0, binding = 0) uniform Tint { vec4 tint; };
layout(location = 0) flat out vec4 v_color;
void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
  v_color = tint;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
