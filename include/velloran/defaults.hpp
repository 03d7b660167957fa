#pragma once
// Applications whose windows float unless a rule decides otherwise.
#include <string_view>

namespace velloran::defaults {

// ASCII case-insensitive match against the built-in list.
bool floats_by_default(std::string_view bundle_id);

}  // namespace velloran::defaults
