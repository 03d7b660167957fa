#version 450
layout(location = 0) flat in vec4 v_color;
layout(location = 0, index = 0) out vec4 out_color;
layout(location = 0, index = 1) out vec4 out_blend;
void main() {
  out_color = v_color;
  out_blend = vec4(0.0, 1.0, 0.5, 0.0);
}
