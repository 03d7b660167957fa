#include <velloran_stage/window.hpp>

#include "../build.hpp"

#include <array>
#include <string>

namespace velloran_stage::window {

using namespace build;

El lights(bool active) {
  const Color grey = oklch(0.36f, 0.003f, 265);
  const std::array<Color, 3> colors = active ? std::array<Color, 3>{oklch(0.68f, 0.2f, 27), oklch(0.82f, 0.16f, 82),
                                                                     oklch(0.74f, 0.19f, 145)}
                                             : std::array<Color, 3>{grey, grey, grey};
  El row = gap(row_c(keyed("lights")), 3.2f);
  for (std::size_t i = 0; i < colors.size(); ++i) {
    El dot = fill(size(keyed("light" + std::to_string(i)), 5, 5), colors[i]);
    row.push_child(std::move(dot).radius(2.5f).border(black(0.22f), 0.4f));
  }
  return row;
}

El space(std::string_view key) { return grow(keyed(key), 1); }

El words(std::string_view key, std::string_view text, const zevo_zovi::tok::TextStyle& style, Color color) {
  return veda::el::text(text).key(key).font(style).color(color).truncate_fade();
}

}  // namespace velloran_stage::window
