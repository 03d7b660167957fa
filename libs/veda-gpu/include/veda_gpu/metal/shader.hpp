#pragma once
// Shader sources on the native backend: the source hash that keys compiled and precompiled
// shaders.
#include <array>
#include <cstdint>
#include <string_view>

namespace veda_gpu::metal::shader {

// BLAKE3 of the text with every CRLF read as LF; a lone CR stays.
std::array<std::uint8_t, 32> source_hash(std::string_view text);

}  // namespace veda_gpu::metal::shader
