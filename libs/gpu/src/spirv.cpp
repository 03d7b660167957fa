#include "spirv.hpp"

#include <cstring>
#include <map>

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

std::uint32_t spec_value(SpecConstant::Type type, double value) {
  switch (type) {
    case SpecConstant::Type::Bool: return value != 0.0 ? 1u : 0u;
    case SpecConstant::Type::Int32: return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    case SpecConstant::Type::Uint32: return static_cast<std::uint32_t>(value);
    case SpecConstant::Type::Float32: {
      const float f = static_cast<float>(value);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      return bits;
    }
  }
  return 0;
}

}  // namespace gpu::detail
