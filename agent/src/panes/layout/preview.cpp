#include <velloran_agent/panes/layout/preview.hpp>

#include <veda/el/el.hpp>
#include <veda_kit/tokens/kit.hpp>
#include <zevo_zovi/color.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "panes/layout/els.hpp"

namespace velloran_agent::panes::layout::preview {
namespace {

using veda::el::El;
using zevo_zovi::color::oklch;
using zevo_zovi::color::oklcha;
namespace els = velloran_agent::panes::els;
using els::black;
using els::white;

El bar(std::string_view key, float left, float top, float w, float h, float alpha) {
  return els::fill(els::size(El().key(key).absolute(left, top), w, h), white(alpha)).radius(h / 2);
}

El glow(std::string_view key, float w, float h, float cx, float cy, zevo_zovi::Color c) {
  zevo_zovi::Color clear = c;
  clear.a = 0;
  return els::size(El().key(key).absolute(0, 0), w, h).radial_gradient(cx, cy, 0.6f * w, 0.8f * h, {{0, c}, {1, clear}});
}

El window(const veda_kit::Kit& kit, std::size_t index, const Rect& frame, float s, float hairline) {
  const auto& p = kit.palette;
  El title = els::fill(els::height(els::full_width(El().key("title-bar")), MENU_BAR), p.bg_layer_02)
                 .border_sides(0, 0, hairline, 0, p.border_weak);
  const zevo_zovi::Color lights[3] = {oklcha(0.68f, 0.15f, 25, 0.85f), oklcha(0.8f, 0.13f, 85, 0.85f),
                                      oklcha(0.72f, 0.13f, 145, 0.85f)};
  for (int j = 0; j < 3; ++j) {
    title.push_child(els::fill(els::size(El().key(fmt::format("light-{}", j)).absolute(3 + 4.5f * j, 1.75f), 3.5f, 3.5f),
                               lights[j])
                         .radius(1.75f));
  }
  El w = els::size(El().key(fmt::format("window-{}", index))
                       .absolute(s * static_cast<float>(frame.x), s * static_cast<float>(frame.y) + MENU_BAR),
                   s * static_cast<float>(frame.width), s * static_cast<float>(frame.height));
  w = els::column(std::move(w));
  w = els::fill(std::move(w), p.bg_base)
          .gradient(white(0.035f), white(0))
          .border_gradient(white(0.24f), black(0.30f), hairline)
          .box_shadow({0, 1, 4, 0, black(0.35f), false})
          .clip_rounded(3.5f)
          .motion(0.22f, 0);
  return std::move(w).child(std::move(title));
}

}  // namespace

El wallpaper(float width, float height) {
  El e = els::fill(els::size(El().key("wallpaper").absolute(0, 0), width, height), oklch(0.24f, 0.07f, 280))
             .linear_gradient(2.3561945f, {{0.0f, oklch(0.27f, 0.09f, 285)},
                                           {0.55f, oklch(0.3f, 0.1f, 315)},
                                           {1.0f, oklch(0.25f, 0.06f, 225)}});
  e.push_child(glow("glow", width, height, 0.78f, 0.12f, oklcha(0.62f, 0.15f, 330, 0.42f)));
  e.push_child(glow("pool", width, height, 0.1f, 1.0f, oklcha(0.55f, 0.1f, 210, 0.3f)));
  return e;
}

El menu_bar(float hairline, float screen_width) {
  return els::fill(els::size(El().key("menu-bar").absolute(0, 0), screen_width, MENU_BAR), black(0.26f))
      .border_sides(0, 0, hairline, 0, white(0.06f))
      .child(bar("logo", 6, 2.25f, 2.5f, 2.5f, 0.8f))
      .child(bar("app", 11, 2.5f, 9, 2, 0.55f))
      .child(bar("menu", 22, 2.5f, 14, 2, 0.3f))
      .child(bar("status", screen_width - 30, 2.5f, 8, 2, 0.3f))
      .child(bar("clock", screen_width - 19, 2.5f, 13, 2, 0.5f));
}

El display(const veda_kit::Kit& kit, std::string_view key, std::string_view label, std::uint32_t display_width,
           std::uint32_t display_height, float hairline, float drawing_width, std::span<const Rect> frames) {
  const float s = display_width > 0 ? drawing_width / static_cast<float>(display_width) : 0.0f;
  const float screen_h = s * static_cast<float>(display_height) + MENU_BAR;
  El screen = els::size(El().key("screen"), drawing_width, screen_h).clip_rounded(6);
  screen.push_child(wallpaper(drawing_width, screen_h));
  screen.push_child(menu_bar(hairline, drawing_width));
  for (std::size_t i = 0; i < frames.size(); ++i) screen.push_child(window(kit, i, frames[i], s, hairline));

  return els::pad_all(El().key(key), 3)
      .a11y_role("image")
      .label(label)
      .radius(9)
      .border_gradient(white(0.16f), black(0.45f), hairline)
      .box_shadow({0, 1, 2, 0, black(0.18f), false})
      .box_shadow({0, 6, 18, 0, black(0.16f), false})
      .child(std::move(screen));
}

std::array<Rect, 3> split_frames(const velloran::spacing::Spacing& gaps, velloran::config::LayoutMode mode) {
  const Rect u = gaps.usable(Rect{0, 0, 1280, 800});
  const std::int32_t g = std::max(gaps.inner, 0);
  const std::int32_t h = g - g / 2;
  const std::int32_t x = u.x - h, y = u.y - h, W = u.width + g, H = u.height + g;
  std::vector<std::pair<int, Rect>> tiles;
  if (mode == velloran::config::LayoutMode::Columns) {
    const std::int32_t a = W / 3, b = 2 * W / 3;
    tiles = {{0, {x, y, a, H}}, {1, {x + a, y, b - a, H}}, {2, {x + b, y, W - b, H}}};
  } else {
    const std::int32_t a = W / 2, m = H / 2;
    tiles = {{0, {x, y, a, H}}, {1, {x + a, y, W - a, m}}, {2, {x + a, y + m, W - a, H - m}}};
  }
  tiles = gaps.place(std::move(tiles), u);
  return {tiles[0].second, tiles[1].second, tiles[2].second};
}

Rect single_frame(const velloran::spacing::Spacing& gaps) {
  return gaps.single_in(gaps.usable(Rect{0, 0, 3440, 1440}));
}

}  // namespace velloran_agent::panes::layout::preview
