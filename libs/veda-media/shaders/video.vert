#version 450
// One native-surface picture: a four-vertex strip over the element box.
layout(std140, set = 0, binding = 0) uniform Block {
  vec4 viewport;  // target width, height, origin x, y
  vec4 node;
  vec4 image;
  vec4 radii;
  vec4 clip;
  uvec4 fade;
  vec4 color;     // kind, matrix, transfer, opacity
  vec4 sampling;  // exact, frame width, frame height, mirrored
  vec4 orient;
} u;

void main() {
  vec2 corner = vec2(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1));
  vec2 l = u.node.xy + corner * u.node.zw - u.viewport.zw;
  gl_Position = vec4(l.x / u.viewport.x * 2.0 - 1.0, 1.0 - l.y / u.viewport.y * 2.0, 0.0, 1.0);
}
