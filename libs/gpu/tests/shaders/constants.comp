#version 450
layout(local_size_x = 1) in;
layout(std430, set = 0, binding = 0) buffer Out { uint values[]; };
// One overridable constant of each type a pipeline can set.
layout(constant_id = 0) const uint U = 0u;
layout(constant_id = 1) const int I = 0;
layout(constant_id = 2) const float F = 0.0;
layout(constant_id = 3) const bool B = false;
void main() {
  values[0] = U;
  values[1] = uint(I);
  values[2] = floatBitsToUint(F);
  values[3] = B ? 1u : 0u;
}
