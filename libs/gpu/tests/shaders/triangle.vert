#version 450
// Positions in target pixels (y down) for a 16x8 target; a flat colour per vertex.
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) flat out vec4 v_color;
void main() {
  v_color = color;
  gl_Position = vec4(position.x / 8.0 - 1.0, 1.0 - position.y / 4.0, 0.0, 1.0);
}
