#include <base/json.hpp>
#include <velloran/pair_map.hpp>

#include <algorithm>
#include <vector>

namespace velloran::pair_map {

using base::json::Json;

Json serialize(const WindowFrames& map) {
  std::vector<std::pair<model::PhysicalWindowId, geometry::Rect>> pairs(map.begin(), map.end());
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return base::json::write(pairs);
}

std::expected<WindowFrames, std::string> deserialize(const Json& value) {
  auto pairs = base::json::read_value<std::vector<std::pair<model::PhysicalWindowId, geometry::Rect>>>(value);
  if (!pairs) return std::unexpected(pairs.error());
  WindowFrames map;
  map.reserve(pairs->size());
  for (const auto& [key, frame] : *pairs) {
    if (!map.emplace(key, frame).second) return std::unexpected(std::string("duplicate map key"));
  }
  return map;
}

}  // namespace velloran::pair_map
