#version 450
layout(set = 0, binding = 0) uniform Frame { vec2 scale; } frame;
layout(set = 0, binding = 2) uniform texture2D image;
layout(set = 0, binding = 3) uniform sampler smooth_sampler;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(sampler2D(image, smooth_sampler), uv * frame.scale); }
