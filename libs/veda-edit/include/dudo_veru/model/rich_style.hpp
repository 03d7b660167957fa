#pragma once
// How rich text shows its marks and blocks.
#include <zevo_zovi/color.hpp>

#include <optional>

namespace dudo_veru::model {

struct RichStyle {
  RichStyle();  // the unstyled default

  std::optional<zevo_zovi::Color> code_color;  // absent: the field's own text colour
  std::optional<zevo_zovi::Color> second_color;
  zevo_zovi::Color code_background;  // behind inline code
  zevo_zovi::Color block_color;
  zevo_zovi::Color link_color;
  zevo_zovi::Color rule_color;
  bool operator==(const RichStyle&) const = default;
};

}  // namespace dudo_veru::model
