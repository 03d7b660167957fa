#include <velloran/status_item/status_item.hpp>

#include <fmt/format.h>

#include <cmath>

namespace velloran::status_item::drawing {

namespace {

constexpr double HEIGHT = 16;
constexpr double RADIUS = 2.5;
constexpr double FRAME_LINE = 1.25;
constexpr double TILE_LINE = 0.75;
constexpr double LABEL_GAP = 4;
constexpr double LAYOUT_GAP = 5;

struct Frame {
  double width;
  double height;
  double box_width;  // the normalised box the tiles are given in
  double box_height;
};

Frame frame_of(const WorkspaceLayout& layout) {
  if (layout.portrait) return Frame{11, 15, 1100, 1500};
  return Frame{15, 11, 1500, 1100};
}

}  // namespace

menu_bar::Image paused_image() {
  auto image = menu_bar::Image::drawn(16.5, HEIGHT, false, [](menu_bar::Canvas& canvas) {
    canvas.stroke_rounded_rect({0.5, 2.5, 15, 11}, RADIUS, FRAME_LINE);
    canvas.fill_rounded_rect({5, 5.25, 2, 5.5}, 0.75);
    canvas.fill_rounded_rect({9, 5.25, 2, 5.5}, 0.75);
  });
  image.is_template = true;
  image.accessibility_description = "Velloran paused";
  return image;
}

menu_bar::Image layouts_image(const std::vector<WorkspaceLayout>& layouts) {
  std::vector<double> label_widths;
  for (const auto& layout : layouts) label_widths.push_back(std::ceil(menu_bar::text_width(layout.label)));
  const std::size_t n = std::min(layouts.size(), label_widths.size());

  double width = 0;
  if (n > 0) {
    width = 0.5 + LAYOUT_GAP * static_cast<double>(n - 1) + 1;
    for (std::size_t i = 0; i < n; ++i) width += frame_of(layouts[i]).width + LABEL_GAP + label_widths[i];
  }
  auto image = menu_bar::Image::drawn(width, HEIGHT, false, [&](menu_bar::Canvas& canvas) {
    double x = 0.5;
    for (std::size_t i = 0; i < n; ++i) {
      const auto& layout = layouts[i];
      Frame f = frame_of(layout);
      double y0 = (HEIGHT - f.height) / 2;
      menu_bar::Rect outline{x, y0, f.width, f.height};
      if (!layout.tiles) {
        canvas.fill_rounded_rect(outline, RADIUS);
      } else {
        canvas.stroke_rounded_rect(outline, RADIUS, FRAME_LINE);
        for (const auto& t : *layout.tiles) {
          // Tiles are given top-down; the image grows upward.
          canvas.stroke_rounded_rect({x + f.width * t.x / f.box_width,
                                      y0 + f.height * (f.box_height - t.y - t.height) / f.box_height,
                                      f.width * t.width / f.box_width, f.height * t.height / f.box_height},
                                     0, TILE_LINE);
        }
      }
      canvas.draw_text(layout.label, x + f.width + LABEL_GAP, 0.5);
      x += f.width + LABEL_GAP + label_widths[i] + LAYOUT_GAP;
    }
  });
  image.is_template = true;
  image.accessibility_description = accessibility_description(layouts);
  return image;
}

std::string numbers_title(const std::vector<std::uint8_t>& numbers) {
  if (numbers.empty()) return "";
  return " " + fmt::format("{}", fmt::join(numbers, " \u00B7 "));
}

std::optional<std::string> accessibility_description(const std::vector<WorkspaceLayout>& layouts) {
  bool any_display = false;
  for (const auto& layout : layouts) any_display = any_display || layout.display.has_value();
  if (!any_display) return std::nullopt;
  std::string text;
  for (const auto& layout : layouts) {
    if (!text.empty()) text += ", ";
    text += layout.display ? fmt::format("workspace {} on {}", layout.label, *layout.display)
                           : fmt::format("workspace {}", layout.label);
  }
  text[0] = 'W';
  return text;
}

}  // namespace velloran::status_item::drawing
