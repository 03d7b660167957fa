#version 450
// One triangle over the whole level; uv from the top-left corner.
layout(location = 0) out vec2 o_uv;
void main() {
  vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
  o_uv = vec2(p.x, 1.0 - p.y);
}
