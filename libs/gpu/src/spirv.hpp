// What the pipelines need to know of a SPIR-V unit: its specialization constants by name.
#pragma once

#include <cstdint>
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
// The 4-byte value of a constant of that type.
std::uint32_t spec_value(SpecConstant::Type type, double value);

}  // namespace gpu::detail
