#pragma once
#include <cstdint>

namespace velloran::config {

// The configured layout: "dwindle" or "columns".
enum class LayoutMode : std::uint8_t { Dwindle, Columns };

}  // namespace velloran::config
