#pragma once
// Light declarations for headers that declare JSON forms of their records.
// Sources that read or write JSON include <base/json.hpp>.
#include <nlohmann/json_fwd.hpp>

namespace base::json {
// Objects keep their keys in insertion order, so records write in declaration order.
using Json = nlohmann::ordered_json;
}  // namespace base::json
