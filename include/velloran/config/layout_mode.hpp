#pragma once
#include <velloran/config/choice.hpp>

#include <cstdint>

namespace velloran::config {

// The configured layout: "dwindle" or "columns".
enum class LayoutMode : std::uint8_t { Dwindle, Columns };

template <>
struct ChoiceInfo<LayoutMode> {
  static constexpr std::string_view TYPE_NAME = "enum LayoutMode";
  static constexpr std::array<std::string_view, 2> SPELLINGS = {"dwindle", "columns"};
};

}  // namespace velloran::config
