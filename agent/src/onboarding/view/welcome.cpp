#include <velloran_agent/onboarding/view.hpp>

#include <zevo_zovi/color.hpp>

#include "parts.hpp"

namespace velloran_agent::onboarding::view {
namespace {

using namespace parts;

const Color INK = zevo_zovi::color::oklch(0.21f, 0.012f, 265);
const Color PAPER = zevo_zovi::color::oklch(0.97f, 0.012f, 270);
const Color BLACK{0, 0, 0, 1};
const Color WHITE{1, 1, 1, 1};

El tile(std::string_view key, float x, float y, float w, float h, float radius, Color fill) {
  El t = El().key(key);
  layout::size(t, w, h);
  t.visual.background = fill;
  return std::move(t).radius(radius).absolute(x, y);
}

}  // namespace

El title_block(const Kit& kit, std::string_view title, std::optional<std::string_view> body) {
  El block = column().key("title-block");
  layout::gap(block, 10);
  layout::center_items(block);
  layout::justify(block, flexgrid::content_align::CENTER);
  zevo_zovi::tok::TextStyle title_style = kit.body;
  title_style.size = 26;
  title_style.weight = kit.dark ? 540 : 600;
  title_style.line_height = 32;
  title_style.letter_spacing = -0.3f;
  block.push_child(text_el(title, title_style, kit.palette.text_base, "title"));
  if (body) {
    zevo_zovi::tok::TextStyle body_style = kit.body;
    body_style.size = 15;
    body_style.weight = 400;
    body_style.line_height = 22;
    body_style.letter_spacing = 0;
    El b = text_el(*body, body_style, kit.palette.text_muted, "body").align(veda::el::TextAlign::Center).wrap();
    layout::width(b, 440);
    block.push_child(std::move(b));
  }
  return block;
}

El welcome_hero(const Kit& kit, float hairline) {
  El badge = El().key("mark-badge");
  layout::size(badge, 92, 92);
  badge.visual.background = INK;
  badge = std::move(badge)
              .radius(22)
              .border(kit.dark ? alpha(WHITE, 0.1f) : alpha(BLACK, 0.12f), hairline)
              .box_shadow({0, 2, 4, 0, alpha(BLACK, kit.dark ? 0.45f : 0.16f), false})
              .box_shadow({0, 12, 28, 0, alpha(BLACK, kit.dark ? 0.55f : 0.18f), false});
  badge.push_child(tile("tile-master", 17, 24, 34, 44, 7, PAPER));
  badge.push_child(tile("tile-top", 53, 24, 22, 20.5f, 5.5f, alpha(PAPER, 0.88f)));
  badge.push_child(tile("tile-bottom", 53, 47.5f, 22, 20.5f, 5.5f, alpha(PAPER, 0.66f)));

  El halo = El().key("halo");
  layout::pad(halo, 16);
  halo = std::move(halo).radius(38).border(alpha(kit.palette.border_base, 0.35f), hairline);
  halo.push_child(std::move(badge));

  El hero = El().key("hero");
  hero.style.set_width(flexgrid::Dim::percent(1));
  layout::height(hero, 132);
  layout::center_items(hero);
  layout::justify(hero, flexgrid::content_align::CENTER);
  hero.push_child(std::move(halo));
  return hero;
}

El welcome(const Kit& kit, float hairline) {
  El page = column().key("welcome");
  layout::gap(page, 28);
  page.push_child(welcome_hero(kit, hairline));
  page.push_child(title_block(kit, "Spaces, tiled.",
                              "Your windows stay put until you start. Pausing or quitting puts every window back."));
  return page;
}

}  // namespace velloran_agent::onboarding::view
