#pragma once
// A map keyed by window, written as a JSON array of [key, value] pairs sorted by key.
#include <base/json_fwd.hpp>
#include <velloran/geometry.hpp>
#include <velloran/model.hpp>

#include <expected>
#include <string>
#include <unordered_map>

namespace velloran::pair_map {

using WindowFrames = std::unordered_map<model::PhysicalWindowId, geometry::Rect>;

base::json::Json serialize(const WindowFrames& map);
// Fails on a window listed twice ("duplicate map key") or on a wrong shape.
std::expected<WindowFrames, std::string> deserialize(const base::json::Json& value);

}  // namespace velloran::pair_map
