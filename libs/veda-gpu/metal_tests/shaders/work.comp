#version 450
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
layout(constant_id = 0) const float GAIN = 1.0;
layout(set = 0, binding = 0) uniform Params { uint count; } params;
layout(std430, set = 0, binding = 1) buffer Data { float values[]; } data;
shared float tile[256];
shared uint total;
void main() {
  uint i = gl_LocalInvocationIndex;
  tile[i] = data.values[i % data.values.length()] * GAIN;
  if (i == 0) total = params.count;
  barrier();
  data.values[i % data.values.length()] = tile[255 - i] + float(total);
}
