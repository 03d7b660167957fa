// What the pipelines need to know of a SPIR-V unit: its specialization constants by name.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gpu::detail {

struct SpecConstant {
  std::string name;
  std::uint32_t id = 0;
  enum class Type : std::uint8_t { Bool, Int32, Uint32, Float32 } type = Type::Float32;
};

std::vector<SpecConstant> spec_constants(std::span<const std::uint32_t> words);
// The 4-byte value of a constant of that type, or why the number has none: it must be
// finite, and after truncation within range for an integer, or round to a finite float.
std::expected<std::uint32_t, std::string> spec_value(SpecConstant::Type type, double value);
// The constant's type as a shader names it ("u32").
const char* spec_type_name(SpecConstant::Type type);

}  // namespace gpu::detail
