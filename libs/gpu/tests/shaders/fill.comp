#version 450
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) buffer Data { uint values[]; };
layout(push_constant) uniform Immediates { uint add; };
layout(constant_id = 0) const uint SCALE = 1u;
void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i < values.length()) values[i] = i * SCALE + add;
}
