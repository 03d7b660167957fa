// Until the agent runs, the program shows the geometry and gap arithmetic of a
// sample display with three tiles.
#include <velloran/geometry.hpp>
#include <velloran/reconcile/settings.hpp>

#include <fmt/format.h>

int main() {
  using velloran::geometry::Rect;
  velloran::reconcile::Settings settings{
      .frame = Rect{0, 25, 1440, 875},
      .tolerance = 2,
      .spacing = {.inner = 10, .top = 8, .bottom = 8, .left = 8, .right = 8},
  };
  Rect usable = settings.spacing.usable(settings.frame);
  Rect canvas = settings.canvas();
  fmt::print("visible frame: {}\nusable frame:  {}\ncanvas:        {}\n", settings.frame, usable, canvas);

  // Three columns of equal weight, the remainder on the last.
  std::vector<std::pair<int, Rect>> tiles;
  std::int32_t x = canvas.x;
  for (int i = 0; i < 3; ++i) {
    std::int32_t w = i < 2 ? canvas.width / 3 : canvas.x + canvas.width - x;
    tiles.emplace_back(i + 1, Rect{x, canvas.y, w, canvas.height});
    x += w;
  }
  for (const auto& [key, frame] : settings.spacing.place(tiles, usable)) fmt::print("tile {}: {}\n", key, frame);
  return 0;
}
