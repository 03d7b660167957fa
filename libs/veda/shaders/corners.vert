#version 450
// The bottom corners of a window that draws its own decorations: two squares in clip space.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 centre;
layout(location = 2) in float radius;
layout(location = 0) flat out vec2 o_centre;
layout(location = 1) flat out float o_radius;
void main() {
  o_centre = centre;
  o_radius = radius;
  gl_Position = vec4(position, 0.0, 1.0);
}
