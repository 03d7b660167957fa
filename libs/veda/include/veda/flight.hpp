#pragma once
// The rule by which a name picks nodes: text flights, node and element queries and growth
// joins all select with it.
#include <optional>
#include <string_view>

namespace veda::flight {

// Whether `name` selects the node with this path and key: a node without a key never; a name
// equal to the key always; otherwise the name must end with "/" and the key, the path's last
// segment must be the key's and the name's head must match the path's head as a keyed suffix.
bool selects(std::string_view name, std::string_view path, std::optional<std::string_view> key);

}  // namespace veda::flight
