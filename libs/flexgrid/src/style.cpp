#include <flexgrid/style.hpp>

namespace flexgrid {

TrackSize TrackSize::of(Breadth b) {
  if (b.kind == BreadthKind::Fr || b.kind == BreadthKind::FitContent)
    return {Breadth::automatic(), b};
  return {b, b};
}

Style::Style() = default;
Style::Style(const Style&) = default;
Style::Style(Style&&) noexcept = default;
Style& Style::operator=(const Style&) = default;
Style& Style::operator=(Style&&) noexcept = default;
Style::~Style() = default;

bool operator==(const Style& a, const Style& b) {
  return a.display == b.display && a.position == b.position && a.overflow_x == b.overflow_x &&
         a.overflow_y == b.overflow_y && a.scrollbar_width == b.scrollbar_width &&
         a.inset == b.inset && a.width == b.width && a.height == b.height &&
         a.min_width == b.min_width && a.min_height == b.min_height &&
         a.max_width == b.max_width && a.max_height == b.max_height &&
         a.aspect_ratio == b.aspect_ratio && a.margin == b.margin && a.padding == b.padding &&
         a.border == b.border && a.column_gap == b.column_gap && a.row_gap == b.row_gap &&
         a.align_items == b.align_items && a.align_self == b.align_self &&
         a.justify_items == b.justify_items && a.justify_self == b.justify_self &&
         a.align_content == b.align_content && a.justify_content == b.justify_content &&
         a.flex_direction == b.flex_direction && a.flex_wrap == b.flex_wrap &&
         a.flex_grow == b.flex_grow && a.flex_shrink == b.flex_shrink &&
         a.flex_basis == b.flex_basis && a.grid_template_columns == b.grid_template_columns &&
         a.grid_template_rows == b.grid_template_rows &&
         a.grid_auto_columns == b.grid_auto_columns && a.grid_auto_rows == b.grid_auto_rows &&
         a.grid_auto_flow == b.grid_auto_flow && a.grid_template_areas == b.grid_template_areas &&
         a.grid_row == b.grid_row && a.grid_column == b.grid_column;
}

}  // namespace flexgrid
