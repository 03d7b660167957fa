#pragma once
// Applications whose windows float unless a rule decides otherwise.
#include <span>
#include <string_view>

namespace velloran::defaults {

// ASCII case-insensitive match against the built-in list.
bool floats_by_default(std::string_view bundle_id);
// The built-in list, in its order.
std::span<const std::string_view> built_in();

}  // namespace velloran::defaults
