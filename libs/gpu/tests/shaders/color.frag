#version 450
layout(location = 0) flat in vec4 v_color;
layout(location = 0) out vec4 out_color;
// Overridable: 1 keeps the colour, 0 draws white.
layout(constant_id = 0) const float MODE = 1.0;
void main() {
  out_color = MODE > 0.5 ? v_color : vec4(1.0);
}
