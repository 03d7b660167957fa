#version 450
// How much of the frame to take away outside the arc, soft over one pixel.
layout(location = 0) flat in vec2 centre;
layout(location = 1) flat in float radius;
layout(location = 0) out vec4 fs_out;
void main() {
  float distance_ = length(gl_FragCoord.xy - centre);
  float outside = smoothstep(radius - 0.5, radius + 0.5, distance_);
  if (outside <= 0.0) discard;
  fs_out = vec4(0.0, 0.0, 0.0, outside);
}
