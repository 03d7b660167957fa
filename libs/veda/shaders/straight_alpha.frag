#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Premultiplied composition to straight alpha; a transparent texel stays transparent black.
layout(set = 0, binding = 0) uniform texture2D source;
layout(location = 0) out vec4 fs_out;
void main() {
  vec4 c = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
  fs_out = c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0);
}
