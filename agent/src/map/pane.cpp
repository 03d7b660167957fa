#include <velloran_agent/map/drag.hpp>
#include <velloran_agent/map/filter.hpp>
#include <velloran_agent/map/map.hpp>

#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <veda/el/handlers.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda_kit/overlays/menu.hpp>
#include <veda_kit/overlays/overlay.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <fmt/format.h>

#include <algorithm>

#include "map/look.hpp"

namespace velloran_agent::map {
namespace {

using veda::el::El;
using veda_kit::Kit;
namespace menu = veda_kit::overlays::menu;
namespace overlay = veda_kit::overlays::overlay;
using Named = veda::input::cursor::Named;

constexpr std::size_t SLOTS = 6;

veda::input::cursor::Cursor cursor(Named n) { return {n}; }

// The scrim and the modal wrapper of a pane menu: both close it.
overlay::ModalPair closing(std::string_view key) {
  auto [press, wrap] = overlay::dismissal<Ui>([](Ui& ui) { ui.map_menu.reset(); });
  return {overlay::scrim(key, press), std::move(wrap)};
}

menu::MenuItem item(std::string label) {
  menu::MenuItem i;
  i.label = std::move(label);
  return i;
}

std::string app_name(const Ui& ui, const std::string& bundle_id) {
  if (const apps::App* app = ui.app_catalog.find(bundle_id)) return app->name;
  return apps::name_of(bundle_id);
}

std::shared_ptr<const apps::Pixels> icon_of(const Ui& ui, const std::optional<std::string>& bundle_id) {
  if (!bundle_id) return nullptr;
  const apps::App* app = ui.app_catalog.find(*bundle_id);
  return app ? app->icon : nullptr;
}

// Tints that follow hover and press.
El tinted(const Kit& kit, El e) {
  return std::move(e).hover(kit.palette.overlay_hover).press(kit.palette.overlay_pressed);
}

El section_row(const Kit& kit, std::string_view key, float y, float width, std::string_view title,
               std::optional<El> trailing) {
  El row = El().key(key).absolute(0, y);
  row.style.set_width(flexgrid::Dim::length(width));
  look::column(row);
  row.push_child(controls::section_header(kit, title, std::move(trailing)));
  return row;
}

}  // namespace

std::string MapView::rule_name(const Ui& ui, const Rule& rule) {
  if (rule.bundle_id) return app_name(ui, *rule.bundle_id);
  if (rule.title) return *rule.title;
  if (rule.title_contains) return *rule.title_contains;
  return "Any app";
}

std::string MapView::chip_text(const Rule& rule) const {
  std::string base = rule_name(ui, rule);
  const std::optional<std::string>& filter = rule.title ? rule.title : rule.title_contains;
  if (filter && rule.bundle_id) base = fmt::format("{} “{}”", base, *filter);
  if (rule.place.kind == Place::Pin) return fmt::format("{} · pinned", base);
  if (rule.place.kind == Place::Ignore) return fmt::format("{} · ignored", base);
  return base;
}

El MapView::app_icon(const Rule& rule, float size) const {
  El icon = controls::icon_or_initial(kit, icon_of(ui, rule.bundle_id), rule_name(ui, rule), size);
  if (!rule.filtered()) return icon;
  El holder = El();
  look::size(holder, size, size);
  holder.push_child(std::move(icon));
  El dot = El().key("title-dot").absolute(size - 6, -2).radius(4).border(kit.palette.bg_layer_01, 1.5f);
  look::size(dot, 8, 8);
  dot.visual.background = kit.palette.icon_accent;
  holder.push_child(std::move(dot));
  return holder;
}

El MapView::chip(const Rule& rule) const {
  El row = El().radius(kit.radius_md);
  look::size(row, layout.grid.chip_width(), 32);
  look::pad_x(row, 6);
  look::gap(row, 8);
  look::center(row, false);
  row.push_child(app_icon(rule, 20));
  row.push_child(look::shrinking(veda::el::text(chip_text(rule)).key("name").font(look::body()).color(kit.palette.text_base)));
  return row;
}

El MapView::draggable(const Rule& rule, El content, std::vector<El>& layers) const {
  const std::optional<Rect> spot = layout.spot(rule);
  if (!spot) return content;
  const std::string name = rule_name(ui, rule);
  std::string help = name;
  if (rule.title) {
    help = fmt::format("{}, windows titled “{}”", name, *rule.title);
  } else if (rule.title_contains) {
    help = fmt::format("{}, windows whose title contains “{}”", name, *rule.title_contains);
  }
  const bool lifted = ui.pending_rule && ui.pending_rule->index == rule.index && ui.pending_rule->moved;
  // Focusable: a rule has no press of its own, yet the keyboard reaches it and the menu key
  // opens its menu.
  El wrapped = El()
                   .key(fmt::format("rule-{}", rule.index))
                   .a11y_role("button")
                   .label(name)
                   .help(std::move(help))
                   .focusable(true);
  wrapped = std::move(wrapped).cursor(cursor(Named::Grab));
  wrapped.visual.opacity = lifted ? 0.3f : 1.0f;
  wrapped.push_child(std::move(content));
  wrapped = std::move(wrapped).on_drag<Ui>([grid = layout.grid, spot = *spot, rule](Ui& ui, veda::el::handlers::Drag& d, veda::el::Tx&) {
    using P = veda::el::handlers::Phase;
    const drag::Phase phase = d.phase == P::Down ? drag::Phase::Down : d.phase == P::Move ? drag::Phase::Move : drag::Phase::Up;
    drag::drag_step(ui, phase, d.cancelled, rule, grid, d.start, d.moved, spot);
  });
  wrapped = std::move(wrapped).on_secondary_press<Ui>([index = rule.index](Ui& ui, veda::el::handlers::PointerEvent e, veda::el::Tx&) {
    ui.map_menu = MapMenu::rule(index, {e.x(), e.y()});
  });

  const std::string key = fmt::format("rule-{}-menu", rule.index);
  menu::Menu m = menu::Menu::make(key).trigger(std::move(wrapped));
  m.gap = 6;
  m.min_width = 160;
  const auto* open = ui.map_menu ? std::get_if<MapMenu::Rule>(&ui.map_menu->v) : nullptr;
  if (open && open->index == rule.index) {
    m.open = true;
    m.point = open->point;
    m.modal = closing(key);
    if (rule.bundle_id && !rule.title) {
      menu::MenuItem i = item("Title contains…");
      i.acts.press<Ui>([rule](Ui& ui) { ui.edit_filter(rule); });
      m = std::move(m).item(std::move(i));
    }
    const Place next = rule.place.kind == Place::Float ? Place::of(Place::Pin) : Place::of(Place::Float);
    menu::MenuItem place = item(next.kind == Place::Pin ? "Pin on all workspaces" : "Float");
    place.acts.press<Ui>([rule, next](Ui& ui) {
      ui.map_menu.reset();
      ui.try_edit([&](rules::Doc& d) { return d.place_matching(rule, next); });
    });
    m = std::move(m).item(std::move(place));
    menu::MenuItem remove = item("Remove rule");
    remove.acts.press<Ui>([rule](Ui& ui) {
      ui.map_menu.reset();
      ui.try_edit([&](rules::Doc& d) { return d.remove_matching(rule); });
    });
    m = std::move(m).item(std::move(remove));
  }
  return std::move(m).build(kit, layers);
}

El MapView::add_menu(std::string key, El trigger, bool floating, std::optional<WorkspaceId> workspace,
                     std::vector<El>& layers) const {
  const Place place = floating || !workspace ? Place::of(Place::Float) : Place::route(*workspace);
  const auto* open = ui.map_menu ? std::get_if<MapMenu::Add>(&ui.map_menu->v) : nullptr;
  menu::Menu m = menu::Menu::make(key).trigger(std::move(trigger));
  m.gap = 4;
  m.min_width = 220;
  if (open && open->place == place) {
    m.open = true;
    m.modal = closing(key);
    m.entries.push_back(menu::MenuEntry::label("Running apps"));
    if (ui.running_apps.empty()) {
      menu::MenuItem none = item("No apps are running");
      none.state = veda_kit::ControlState::Disabled;
      m = std::move(m).item(std::move(none));
    } else {
      const std::vector<std::string> ruled = filter::ruled_apps(ui.doc.rules());
      for (const apps::Running& app : ui.running_apps) {
        const bool named = std::ranges::find(ruled, app.bundle_id) != ruled.end();
        menu::MenuItem i = item(named ? fmt::format("{}…", app.name) : app.name);
        const apps::App* entry = ui.app_catalog.find(app.bundle_id);
        i = std::move(i).lead(controls::icon_or_initial(kit, entry ? entry->icon : nullptr, app.name, 16));
        i.acts.press<Ui>([bundle = app.bundle_id, place](Ui& ui) { ui.add_app(bundle, place); });
        m = std::move(m).item(std::move(i));
      }
    }
  }
  return std::move(m).build(kit, layers);
}

El MapView::add_button(WorkspaceId workspace) const {
  El b = El().key("add").a11y_role("button").label("Add an app here").radius(kit.radius_sm);
  look::size(b, 22, 22);
  look::center(b, true);
  b = tinted(kit, std::move(b));
  b.push_child(veda::el::icon(look::PLUS, 14).color(kit.palette.icon_muted));
  b = std::move(b).on_press<Ui>([workspace](Ui& ui) { ui.open_add_menu(Place::route(workspace)); });
  const auto* open = ui.map_menu ? std::get_if<MapMenu::Add>(&ui.map_menu->v) : nullptr;
  if (open && open->place == Place::route(workspace)) {
    b.visual.opacity = 1;
  } else if (ui.pending_rule) {
    b.visual.opacity = 0;
  } else {
    b = std::move(b).group_opacity(0, 1);
  }
  return b;
}

El MapView::column(std::size_t i, std::vector<El>& layers) const {
  const WorkspaceId ws = layout.grid.workspaces[i];
  const auto& p = kit.palette;
  const bool is_active = std::ranges::find(active, ws) != active.end();
  const bool is_target = target == Place::route(ws);
  const auto [x, y] = layout.grid.column_at(i);
  const float cw = layout.grid.column_width();
  El col = El().key(fmt::format("tile-{}", ws.text())).a11y_role("group").label(fmt::format("Workspace {}", ws.text()));
  col = std::move(col).absolute(x, y).radius(kit.radius_lg);
  look::size(col, cw, 100);
  const zevo_zovi::Color fill = is_target ? p.bg_layer_02 : p.bg_layer_01;
  col.visual.background = fill;
  // The fill as its own hover colour: the column becomes the add button's hover group
  // without a visible tint.
  col = std::move(col).hover(fill);
  const zevo_zovi::Color edge = is_target ? p.border_focus : is_active ? p.border_strong : p.border_weak;
  col = std::move(col).border(edge, is_target || is_active ? 1.5f : hairline);

  col.push_child(veda::el::text(ws.text())
                     .key("number")
                     .font(look::number())
                     .color(is_active ? p.text_base : p.text_muted)
                     .absolute(12, 10));
  col.push_child(add_menu(fmt::format("add-{}-menu", ws.text()), add_button(ws), false, ws, layers).absolute(cw - 30, 8));

  const std::vector<Rule>& rules = layout.columns[i];
  const std::size_t shown = rules.size() > SLOTS ? SLOTS - 1 : rules.size();
  const auto slot = [](std::size_t j) {
    return std::array<float, 2>{12 + 30 * static_cast<float>(j % 3), 38 + 30 * static_cast<float>(j / 3)};
  };
  for (std::size_t j = 0; j < shown; ++j) {
    const auto [sx, sy] = slot(j);
    col.push_child(draggable(rules[j], app_icon(rules[j], 24), layers).absolute(sx, sy));
  }
  if (rules.size() > SLOTS) {
    const auto [sx, sy] = slot(SLOTS - 1);
    El more = El().key("more").radius(kit.radius_md).absolute(sx, sy);
    look::size(more, 24, 24);
    look::center(more, true);
    more.visual.background = p.bg_layer_03;
    more.push_child(veda::el::text(fmt::format("+{}", rules.size() - (SLOTS - 1))).font(look::overflow()).color(p.text_muted));
    col.push_child(std::move(more));
  }
  return col;
}

El MapView::add_chip() const {
  El c = El().key("add-float").a11y_role("button").label("Add app").radius(kit.radius_md);
  look::size(c, layout.grid.chip_width(), 32);
  look::pad_x(c, 8);
  look::gap(c, 6);
  look::center(c, false);
  c = std::move(c).border(kit.palette.border_base, hairline);
  c = tinted(kit, std::move(c)).focusable(true).focus_ring(kit.palette.border_focus, 2, -2);
  c.push_child(veda::el::icon(look::PLUS, 14).color(kit.palette.icon_muted));
  c.push_child(veda::el::text("Add app").font(look::body()).color(kit.palette.text_muted));
  return std::move(c).on_press<Ui>([](Ui& ui) { ui.open_add_menu(Place::of(Place::Float)); });
}

El MapView::float_box(std::vector<El>& layers) const {
  const auto& p = kit.palette;
  const bool is_target = target && target->kind == Place::Float;
  El box = El().key("float-box").absolute(0, layout.grid.grid_height() + 72).radius(kit.radius_lg);
  look::size(box, layout.grid.width, layout.grid.float_height());
  box.visual.background = is_target ? p.bg_layer_02 : p.bg_layer_01;
  box = std::move(box).border(is_target ? p.border_focus : p.border_weak, is_target ? 1.5f : hairline);
  for (std::size_t i = 0; i < layout.floats.size(); ++i) {
    const auto [x, y] = layout.grid.chip_at(i);
    box.push_child(draggable(layout.floats[i], chip(layout.floats[i]), layers).absolute(x, y));
  }
  const auto [x, y] = layout.grid.chip_at(layout.floats.size());
  box.push_child(add_menu("add-float-menu", add_chip(), true, std::nullopt, layers).absolute(x, y));
  return box;
}

El MapView::default_chip(const defaults::DefaultFloat& chip, std::vector<El>& layers) const {
  const auto& p = kit.palette;
  const std::string name = app_name(ui, chip.bundle_id);
  const std::string text = chip.tiled ? fmt::format("{} · tiled", name) : name;
  const std::string key = fmt::format("default-{}-menu", chip.order);
  const auto* open = ui.map_menu ? std::get_if<MapMenu::Default>(&ui.map_menu->v) : nullptr;
  const bool is_open = open && open->order == chip.order;

  El c = El().key(fmt::format("default-{}", chip.order)).a11y_role("button").label(text).radius(kit.radius_md);
  c.style.set_height(flexgrid::Dim::length(32));
  look::pad_x(c, 6);
  look::gap(c, 8);
  look::center(c, false);
  if (is_open) c.visual.background = p.overlay_hover;
  c = tinted(kit, std::move(c)).focusable(true).focus_ring(p.border_focus, 2, -2);
  const apps::App* entry = ui.app_catalog.find(chip.bundle_id);
  c.push_child(controls::icon_or_initial(kit, entry ? entry->icon : nullptr, name, 20));
  c.push_child(look::shrinking(veda::el::text(text).key("name").font(look::body()).color(p.text_muted)));
  c.push_child(veda::el::icon(*kit.icon_chevron_down, 12).color(p.icon_muted));
  c = std::move(c).on_press<Ui>([order = chip.order](Ui& ui) { ui.map_menu = MapMenu::default_chip(order); });

  menu::Menu m = menu::Menu::make(key).trigger(std::move(c));
  m.gap = 4;
  m.min_width = 200;
  if (is_open) {
    m.open = true;
    m.modal = closing(key);
    const std::pair<const char*, std::optional<Place>> choices[] = {
        {"Float", std::nullopt}, {"Tile", Place::of(Place::Tile)}, {"Pin on all workspaces", Place::of(Place::Pin)}};
    for (const auto& [label, choice] : choices) {
      menu::MenuItem i = item(label);
      i.checked = choice ? choice->kind == Place::Tile && chip.tiled : !chip.tiled;
      i.acts.press<Ui>([bundle = chip.bundle_id, choice](Ui& ui) { ui.set_default_float(bundle, choice); });
      m = std::move(m).item(std::move(i));
    }
  }
  return std::move(m).build(kit, layers);
}

El MapView::ghost() const {
  const auto& d = ui.pending_rule;
  if (!d || !d->moved) return El();
  const Rule* found = nullptr;
  for (const auto& col : layout.columns) {
    for (const Rule& r : col) {
      if (!found && r.index == d->index) found = &r;
    }
  }
  for (const Rule& r : layout.floats) {
    if (!found && r.index == d->index) found = &r;
  }
  if (!found) return El();
  El content = d->size[1] == 32 ? chip(*found) : app_icon(*found, 24);
  El g = El().key("ghost").absolute(d->origin[0] + d->offset[0], d->origin[1] + d->offset[1]);
  g = std::move(g).cursor(cursor(Named::Grabbing));
  g.push_child(std::move(content));
  return veda_kit::shadows(kit, std::move(g), kit.elevation.floating);
}

El pane(Ui& ui, const Kit& kit, std::vector<El>& layers, float hairline) {
  MapView view{ui, kit, hairline, Layout::with_running(ui.doc, ui.running_ids, ui.content_width), {}, std::nullopt};
  if (ui.snapshot) view.active = ui.snapshot->active_workspaces;
  if (ui.pending_rule && ui.pending_rule->moved) view.target = ui.pending_rule->target;
  const DropGrid& grid = view.layout.grid;
  const float w = grid.width;

  El map = El().key("map");
  look::size(map, w, grid.height());
  map.push_child(section_row(kit, "where", 0, w, "Where new windows open",
                             controls::caption(kit, "Optional. Any window can move to any workspace")));
  for (std::size_t i = 0; i < grid.workspaces.size(); ++i) map.push_child(view.column(i, layers));
  map.push_child(section_row(kit, "float-heading", grid.grid_height() + 48, w, "Floating", std::nullopt));
  map.push_child(view.float_box(layers));
  if (ui.pending_rule && ui.pending_rule->moved) {
    El g = view.ghost();
    if (g.key_text) map.push_child(std::move(g));
  }

  El rules = El().key("rules");
  look::column(rules);
  rules.push_child(std::move(map));
  if (!view.layout.defaults.empty()) {
    El section = El().key("defaults").mt(24);
    look::column(section);
    section.style.set_width(flexgrid::Dim::length(w));
    look::gap(section, 8);
    section.push_child(controls::section_header(kit, "Floating by default", std::nullopt));
    El chips = El().key("default-floats");
    look::wrap_row(chips);
    look::pad_x(chips, 8);
    look::gap(chips, 8);
    for (const auto& chip : view.layout.defaults) chips.push_child(view.default_chip(chip, layers));
    section.push_child(std::move(chips));
    rules.push_child(std::move(section));
  }
  return view::scroll_body("rules-body", std::move(rules));
}

}  // namespace velloran_agent::map
