#include <veda_kit/overlays/menu.hpp>

#include <fmt/format.h>
#include <zevo_zovi/theme.hpp>

#include <veda_kit/layout.hpp>

namespace veda_kit::overlays::menu {

namespace {

using veda::el::El;
using zevo_zovi::Color;
using tokens::kit::TextStyle;

// The plain and raised colour and type sets.
struct Look {
  Color surface_fill;
  float surface_radius;
  std::optional<Color> surface_border;
  const tokens::kit::Shadows* surface_shadow;
  float rows_pad;
  Color separator;
  float sep_my, sep_mx;
  TextStyle label_type;
  Color label_colour;
  Color highlight;
  float item_radius;
  TextStyle item_type;
  Color item_colour;
  Color icon_colour;
  TextStyle description_type;
  Color description_colour;
  Color chevron;
};

Look look(const Kit& kit, bool raised) {
  const auto& p = kit.palette;
  if (!raised)
    return {p.bg_layer_01, 6, std::nullopt, &kit.elevation.floating, 2, p.border_muted, 2, -2, kit.caption_medium,
            p.text_faint, p.overlay_hover, 4, kit.body_tight, p.text_base, p.icon_base, kit.caption, p.text_faint,
            p.text_faint};
  Color border = p.plain_border_base;
  border.a *= 0.5f;
  if (kit.blend_over) border = zevo_zovi::theme::for_blend(border, kit.blend_over->r, kit.blend_over->g, kit.blend_over->b);
  return {p.surface_raised_stronger, kit.radius_md, border, &kit.elevation.medium, 4, p.border_weak, 4, -4,
          kit.small_medium, p.text_weak, p.surface_raised_hover, kit.radius_sm, kit.relaxed_medium, p.text_strong,
          p.plain_icon_base, kit.small, p.text_weak, p.plain_icon_base};
}

TextStyle with_line_height(TextStyle s, float lh) {
  s.line_height = lh;
  return s;
}

El elided(El e) {
  e.set_elide(veda::el::Elide::End);
  return e;
}

El item_row(const Kit& kit, const Look& lk, bool raised, const std::string& menu_key, std::size_t i, MenuItem item,
            std::vector<El>& extra) {
  const auto& p = kit.palette;
  const bool disabled = item.state == ControlState::Disabled;
  const bool open_sub = item.submenu && item.submenu->second;
  const bool highlighted = item.state == ControlState::Hovered || open_sub;
  // 1. Colours.
  Color label_colour = lk.item_colour, icon_colour = lk.icon_colour;
  if (disabled && raised) {
    label_colour = p.text_weak;
    icon_colour = p.plain_icon_base;
  } else if (!disabled && item.destructive) {
    label_colour = icon_colour = p.danger.fg;
  }
  // 2. The content row.
  El content = El().key("content").a11y_hidden();
  layout::flex(content, 1, 1);
  layout::min_width(content, 0);
  layout::gap(content, 8);
  layout::center_items(content);
  if (item.lead_el) content.push_child(std::move(*item.lead_el));
  if (item.icon) content.push_child(veda::el::icon(*item.icon, 14).key("icon").color(icon_colour));
  El label = elided(veda::el::text(item.label).key("label").font(lk.item_type).color(label_colour));
  if (item.description) {
    El text = El().key("text");
    layout::column(text);
    layout::flex(text, 1, 1);
    layout::min_width(text, 0);
    layout::gap(text, 2);
    text.push_child(std::move(label));
    text.push_child(
        elided(veda::el::text(*item.description).key("description").font(lk.description_type).color(lk.description_colour)));
    content.push_child(std::move(text));
  } else {
    content.push_child(std::move(label));
  }
  // 3. The row.
  const std::string row_key = fmt::format("{}-item{}", menu_key, i);
  El row = El().key(row_key).a11y_role(item.checked ? "menuitemcheckbox" : "menuitem").label(item.label);
  row.visual.radius = lk.item_radius;
  layout::gap(row, 8);
  layout::center_items(row);
  if (raised) {
    layout::pad_x(row, 8);
    layout::pad_y(row, 4);
  } else {
    row.style.set_pad_left(12);
    row.style.set_pad_right(6);
    if (item.description) {
      layout::min_height(row, 28);
      layout::pad_y(row, 6);
    } else {
      layout::height(row, 28);
    }
  }
  // 4. Accessibility.
  if (item.checked) row = std::move(row).checked(*item.checked);
  if (item.shortcut) row = std::move(row).shortcut_hint(*item.shortcut);
  if (item.description && item.badge)
    row = std::move(row).description(veda::el::CowText(fmt::format("{}, {}", *item.description, *item.badge)));
  else if (item.description || item.badge)
    row = std::move(row).description(veda::el::CowText(item.description ? *item.description : *item.badge));
  if (item.submenu) row = std::move(row).expanded(item.submenu->second);
  // 5. Highlight.
  if (highlighted)
    row.visual.background = lk.highlight;
  else if (!disabled)
    row = std::move(row).focus_highlight(lk.highlight);
  // 6. Children.
  row.push_child(std::move(content));
  const TextStyle small = with_line_height(kit.caption_medium, 11);
  if (item.shortcut) row.push_child(veda::el::text(*item.shortcut).key("shortcut").font(small).color(p.text_faint).a11y_hidden());
  if (item.badge) {
    El badge = El().key("badge").a11y_hidden();
    layout::height(badge, 16);
    layout::pad_x(badge, 4);
    layout::center_both(badge);
    badge.visual.radius = 2;
    badge.visual.background = p.bg_layer_02;
    badge = std::move(badge).border(p.border_base, 0.5f);
    badge.push_child(veda::el::text(*item.badge).font(small).color(p.text_muted));
    row.push_child(std::move(badge));
  }
  if (item.checked) {
    El ind = El().key("indicator").a11y_hidden();
    layout::size(ind, 16, 16);
    layout::center_both(ind);
    El mark = veda::el::icon(*kit.icon_check_small, 14).color(lk.icon_colour);
    mark.visual.opacity = *item.checked ? 1.0f : 0.0f;
    ind.push_child(std::move(mark));
    row.push_child(std::move(ind));
  }
  if (item.submenu)
    row.push_child(veda::el::icon(*kit.icon_caret_right, 16).key("chevron").a11y_hidden().mirror_in_rtl().color(lk.chevron));
  // 7. An open submenu is a popover of its own, right of the row.
  if (open_sub) {
    Menu sub = Menu::make(fmt::format("{}-sub", row_key));
    sub.entries = std::move(item.submenu->first);
    sub.raised = raised;
    std::vector<El> inner;
    El surface = std::move(sub).surface(kit, inner);
    extra.push_back(popover::anchored(kit, std::move(surface), row_key, 8, 0));
    for (El& e : inner) extra.push_back(std::move(e));
  }
  // 8-9. Disabled look, focus and actions.
  if (disabled && !raised) row = std::move(row).layer_opacity(0.5f);
  row = std::move(row).focusable(!disabled).focus_selected(item.checked.value_or(false)).disabled(disabled);
  return std::move(item.acts).apply(std::move(row), !disabled);
}

}  // namespace

MenuEntry MenuEntry::item(MenuItem item) { return {std::make_unique<MenuItem>(std::move(item))}; }

Menu Menu::item(MenuItem i) && {
  entries.push_back(MenuEntry::item(std::move(i)));
  return std::move(*this);
}

El Menu::surface(const Kit& kit, std::vector<El>& extra) && {
  const Look lk = look(kit, raised);
  // 1. The surface.
  El s = El().key(fmt::format("{}-menu", key)).a11y_role("menu").focus_group();
  layout::column(s);
  layout::min_width(s, min_width);
  layout::stretch_items(s);
  s.visual.radius = lk.surface_radius;
  s.visual.background = lk.surface_fill;
  if (lk.surface_border) s = std::move(s).border(*lk.surface_border, 1);
  s = shadows(kit, std::move(s), *lk.surface_shadow);
  // 2. The rows.
  El rows = El().key("rows");
  layout::column(rows);
  layout::stretch_items(rows);
  rows.style.set_padding_all(flexgrid::Dim::length(lk.rows_pad));
  // 3. The entries.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& entry = entries[i].v;
    if (std::holds_alternative<MenuEntry::Separator>(entry)) {
      El sep = El().key(fmt::format("sep{}", i)).a11y_hidden();
      layout::height(sep, 1);
      sep.visual.background = lk.separator;
      sep = std::move(sep).my(lk.sep_my).mx(lk.sep_mx);
      rows.push_child(std::move(sep));
    } else if (auto* l = std::get_if<MenuEntry::Label>(&entry)) {
      El row = El().key(fmt::format("label{}", i));
      layout::center_items(row);
      if (raised) {
        layout::pad_x(row, 8);
        layout::pad_y(row, 4);
      } else {
        layout::height(row, 28);
        layout::pad_x(row, 12);
      }
      row.push_child(veda::el::text(l->text).font(lk.label_type).color(lk.label_colour));
      rows.push_child(std::move(row));
    } else {
      auto& item = std::get<std::unique_ptr<MenuItem>>(entry);
      rows.push_child(item_row(kit, lk, raised, key, i, std::move(*item), extra));
    }
  }
  // 4. Long menus scroll inside the fitted height.
  s.push_child(popover::fit_scroll_bar(kit, key, std::move(rows)));
  return s;
}

El Menu::build(const Kit& kit, std::vector<El>& overlays) && {
  const std::string t = fmt::format("{}-trigger", key);
  if (trigger_el && !point && !skip_expanded) trigger_el = std::move(*trigger_el).expanded(open);
  El result = overlay::anchor_trigger(t, std::move(trigger_el));
  trigger_el.reset();
  if (!open) return result;
  std::string anchor = t;
  std::uint8_t where = placement;
  float distance = gap;
  if (point) {
    anchor = fmt::format("{}-point", key);
    El at = El().key(anchor).absolute((*point)[0], (*point)[1]);
    layout::size(at, 0, 0);
    overlays.push_back(std::move(at));
    where = 4;
    distance = 0;
  }
  std::optional<overlay::ModalPair> pair = std::move(modal);
  modal.reset();
  std::vector<El> extra;
  El s = std::move(*this).surface(kit, extra).focus_return(t);
  overlay::push_anchored_modal(kit, overlays, std::move(pair), std::move(s), anchor, where, distance);
  for (El& e : extra) overlays.push_back(std::move(e));
  return result;
}

}  // namespace veda_kit::overlays::menu
