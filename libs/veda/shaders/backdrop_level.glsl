// What the pyramid passes share: their inputs and the clamp to the copied region.
layout(set = 0, binding = 0) uniform texture2D source;
layout(set = 0, binding = 1) uniform texture2D fine;
layout(set = 0, binding = 2) uniform sampler linear_clamp;
layout(std140, set = 0, binding = 3) uniform Level {
  vec4 w;       // x: the coarser level's share in an up pass
  vec4 region;  // the region in the source's uv
  vec4 map;     // source uv from target uv
  vec4 place;   // the pyramid window in device pixels
} level;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

vec4 tap(texture2D t, vec2 at) {
  return texture(sampler2D(t, linear_clamp), clamp(at, level.region.xy, level.region.zw));
}
