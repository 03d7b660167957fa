#version 450
layout(set = 0, binding = 0) uniform Frame { vec2 scale; } frame;
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position * frame.scale, 0.0, 1.0); }
