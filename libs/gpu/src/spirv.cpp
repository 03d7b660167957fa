#include "spirv.hpp"

#include <cmath>
#include <cstring>
#include <map>

#include <fmt/format.h>

namespace gpu::detail {

std::vector<SpecConstant> spec_constants(std::span<const std::uint32_t> words) {
  constexpr std::uint32_t OP_NAME = 5, OP_TYPE_BOOL = 20, OP_TYPE_INT = 21, OP_TYPE_FLOAT = 22,
                          OP_SPEC_TRUE = 48, OP_SPEC_FALSE = 49, OP_SPEC = 50, OP_DECORATE = 71,
                          DECORATION_SPEC_ID = 1;
  std::map<std::uint32_t, std::string> names;
  std::map<std::uint32_t, std::uint32_t> spec_ids;
  std::map<std::uint32_t, SpecConstant::Type> types;
  std::map<std::uint32_t, std::uint32_t> constant_types;
  for (std::size_t i = 5; i < words.size();) {
    const std::uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
    if (count == 0 || i + count > words.size()) break;
    const auto* w = words.data() + i;
    if (op == OP_NAME && count >= 3) {
      const char* text = reinterpret_cast<const char*>(w + 2);
      names[w[1]] = std::string(text, strnlen(text, (count - 2) * 4));
    } else if (op == OP_DECORATE && count >= 4 && w[2] == DECORATION_SPEC_ID) {
      spec_ids[w[1]] = w[3];
    } else if (op == OP_TYPE_BOOL) {
      types[w[1]] = SpecConstant::Type::Bool;
    } else if (op == OP_TYPE_INT && count >= 4) {
      types[w[1]] = w[3] ? SpecConstant::Type::Int32 : SpecConstant::Type::Uint32;
    } else if (op == OP_TYPE_FLOAT) {
      types[w[1]] = SpecConstant::Type::Float32;
    } else if ((op == OP_SPEC || op == OP_SPEC_TRUE || op == OP_SPEC_FALSE) && count >= 3) {
      constant_types[w[2]] = w[1];
    }
    i += count;
  }
  std::vector<SpecConstant> out;
  for (const auto& [id, spec] : spec_ids) {
    auto t = constant_types.find(id);
    if (t == constant_types.end()) continue;
    SpecConstant c;
    c.name = names.count(id) ? names[id] : std::to_string(spec);
    c.id = spec;
    c.type = types.count(t->second) ? types[t->second] : SpecConstant::Type::Float32;
    out.push_back(std::move(c));
  }
  return out;
}

const char* spec_type_name(SpecConstant::Type type) {
  switch (type) {
    case SpecConstant::Type::Bool: return "bool";
    case SpecConstant::Type::Int32: return "i32";
    case SpecConstant::Type::Uint32: return "u32";
    case SpecConstant::Type::Float32: return "f32";
  }
  return "?";
}

std::expected<std::uint32_t, std::string> spec_value(SpecConstant::Type type, double value) {
  auto refused = [&] {
    return std::unexpected(fmt::format("{} is not representable as {}", value, spec_type_name(type)));
  };
  if (!std::isfinite(value)) return refused();
  switch (type) {
    case SpecConstant::Type::Bool: return value != 0.0 ? 1u : 0u;
    case SpecConstant::Type::Int32: {
      const double t = std::trunc(value);
      if (t < -2147483648.0 || t > 2147483647.0) return refused();
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(t));
    }
    case SpecConstant::Type::Uint32: {
      const double t = std::trunc(value);
      if (t < 0.0 || t > 4294967295.0) return refused();
      return static_cast<std::uint32_t>(t);
    }
    case SpecConstant::Type::Float32: {
      // Halfway between the largest float and 2^128 and beyond, the nearest float is infinite.
      if (std::fabs(value) >= 0x1.ffffffp127) return refused();
      const float f = static_cast<float>(value);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      return bits;
    }
  }
  return refused();
}

}  // namespace gpu::detail
