#include <velloran_agent/onboarding/arrange/view.hpp>

#include <velloran_agent/apps.hpp>
#include <velloran_agent/controls/controls.hpp>
#include <velloran_agent/panes/shortcuts/workspaces.hpp>
#include <velloran_agent/ui.hpp>

#include <veda/el/handlers.hpp>
#include <veda/el/input/cursor.hpp>

#include <algorithm>
#include <fmt/format.h>

#include "../view/parts.hpp"

namespace velloran_agent::onboarding::arrange {
namespace {

using namespace view::parts;
using veda::input::cursor::Cursor;
using veda::input::cursor::Named;
namespace sc = velloran::shortcuts;

std::string name_of(const Ui& ui, const std::string& id) {
  const apps::App* app = ui.app_catalog.find(id);
  return app ? app->name : apps::name_of(id);
}

std::shared_ptr<const apps::Pixels> icon_of(const Ui& ui, const std::string& id) {
  const apps::App* app = ui.app_catalog.find(id);
  return app ? app->icon : nullptr;
}

bool dragging(const Board& board) { return board.drag && board.drag->moved; }

Target drop_target(const Board& board) { return dragging(board) ? board.drag->target : Target::none(); }

El placed(El e, const Rect& r) {
  layout::size(e, r[2], r[3]);
  return std::move(e).absolute(r[0], r[1]);
}

}  // namespace

float icon_size(const Rect& tile) { return std::clamp(std::min(tile[2], tile[3]) - 8, 12.0f, 32.0f); }

std::optional<std::string> switch_keys(const sc::Shortcuts& s, WorkspaceId ws) {
  return panes::shortcuts::workspaces::switch_keys(s, ws);
}

El tile_view(const Ui& ui, const Kit& kit, const Board& board, const Geometry& geometry, const TileRef& tile,
             float hairline) {
  const std::string name = name_of(ui, tile.bundle_id);
  El t = El().key(fmt::format("tile-{}-{}", tile.workspace.text(), tile.index));
  t.visual.background = kit.palette.bg_layer_02;
  layout::center_items(t);
  layout::justify(t, flexgrid::content_align::CENTER);
  const bool lifted = dragging(board) && board.drag->from == tile.workspace && board.drag->index == tile.index;
  t = placed(std::move(t), tile.rect)
          .radius(std::max(kit.radius_lg - 5, 2.0f))
          .border(kit.palette.border_muted, hairline)
          .a11y_role("button")
          .label(fmt::format("{}, workspace {}", name, tile.workspace.text()))
          .help("Click to send it to the next workspace, or drag it to another")
          .cursor(Cursor{Named::Grab})
          .motion(0.3f, 0);
  t.visual.opacity = lifted ? 0.3f : 1;
  t = std::move(t).on_drag<Ui>([tile, geometry](Ui& u, veda::el::handlers::Drag& d, veda::el::tx::Tx&) {
    if (!u.tour) return;
    const Phase phase = d.phase == veda::el::handlers::Phase::Down   ? Phase::Down
                        : d.phase == veda::el::handlers::Phase::Move ? Phase::Move
                                                                     : Phase::Up;
    u.tour->board.drag_step(phase, d.cancelled, tile, geometry, d.start, d.moved);
  });
  t.push_child(controls::icon_or_initial(kit, icon_of(ui, tile.bundle_id), name, icon_size(tile.rect)).key("icon"));
  return t;
}

El strip(const Ui& ui, const Kit& kit, const Board& board, const Geometry& geometry) {
  El s = placed(El().key("floating"), {0, geometry.strip_top, BOARD_WIDTH, STRIP_HEIGHT}).radius(kit.radius_md).motion(0.3f, 0);
  layout::center_items(s);
  layout::justify(s, flexgrid::content_align::CENTER);
  if (drop_target(board) == Target::strip()) s.visual.background = kit.palette.bg_layer_02;
  const bool trivial = board.inventory && board.plan.is_trivial();
  if (trivial && !dragging(board)) {
    s.push_child(text_el("Nothing to arrange yet. New windows tile on the workspace you're on.", kit.body,
                         kit.palette.text_muted, "starter"));
  } else if (!board.plan.floating.empty()) {
    s.push_child(text_el("Floating:", kit.body, kit.palette.text_muted, "label"));
    for (std::size_t k = 0; k < board.plan.floating.size(); ++k) {
      const std::string id = board.plan.floating[k];
      if (k > 0) s.push_child(text_el("·", kit.body, kit.palette.text_faint, fmt::format("dot{}", k)));
      const std::string name = name_of(ui, id);
      El b = controls::quiet_button(kit, fmt::format("float-{}", k), name, [id](Ui& u, veda::el::tx::Tx&) {
        if (u.tour) u.tour->board.unfloat(id);
      });
      b.set_help(fmt::format("Tile {} instead", name));
      s.push_child(std::move(b));
    }
  } else {
    s.push_child(text_el("Drop here to float", kit.body, kit.palette.text_faint, "hint"));
  }
  return s;
}

El view(const Ui& ui, const Kit& kit, const Board& board, float hairline) {
  const Geometry geometry(board.plan.workspaces);
  El root = El().key("board");
  layout::size(root, BOARD_WIDTH, geometry.height);
  const sc::Shortcuts shortcuts = ui.doc.shortcuts();
  const Target target = drop_target(board);
  for (std::size_t i = 0; i < geometry.cards.size(); ++i) {
    const CardRect& card = geometry.cards[i];
    const PlannedWorkspace& planned = board.plan.workspaces[i];
    const std::string w = card.workspace.text();
    if (card.label) {
      root.push_child(text_el(*card.label == Screen::Main ? "Main display" : "Second display", kit.caption,
                              kit.palette.text_faint, fmt::format("caption-{}", w))
                          .absolute(card.x, card.y - 20));
    }
    El head = placed(El().key(fmt::format("head-{}", w)), {card.x, card.y, card.width, 20});
    layout::gap(head, 6);
    layout::center_items(head);
    zevo_zovi::tok::TextStyle number = kit.body_medium;
    number.features = "'tnum' 1";
    head.push_child(text_el(w, number, kit.palette.text_base, "number"));
    if (auto caps = switch_keys(shortcuts, card.workspace)) {
      head.push_child(text_el("·", kit.body, kit.palette.text_faint, "dot"));
      head.push_child(text_el(*caps, kit.body, kit.palette.text_muted, "keys"));
    }
    root.push_child(std::move(head));

    const bool is_target = target == Target::card(card.workspace);
    El c = placed(El().key(fmt::format("card-{}", w)), {card.x, card.y + CARD_HEAD, card.width, card.height});
    c.visual.background = kit.palette.bg_base;
    c = std::move(c).radius(kit.radius_lg).label(fmt::format("Workspace {}", w)).motion(0.3f, 0);
    c = is_target ? std::move(c).border(kit.palette.text_accent, 1.5f) : std::move(c).border(kit.palette.border_weak, hairline);
    for (const auto& layer : kit.elevation.raised) c = std::move(c).box_shadow(layer);
    c.visual.opacity = planned.apps.empty() && !is_target ? 0.55f : 1;
    root.push_child(std::move(c));

    const std::vector<Rect> tiles = geometry.tiles(card, planned.apps.size());
    for (std::size_t j = 0; j < tiles.size(); ++j) {
      root.push_child(tile_view(ui, kit, board, geometry, TileRef{planned.apps[j], j, tiles[j], card.workspace}, hairline));
    }
  }
  if (!board.plan.floating.empty() || dragging(board) || (board.inventory && board.plan.is_trivial())) {
    root.push_child(strip(ui, kit, board, geometry));
  }
  if (dragging(board)) {
    const TileDrag& d = *board.drag;
    const float size = icon_size(d.tile);
    El ghost = controls::icon_or_initial(kit, icon_of(ui, d.bundle_id), name_of(ui, d.bundle_id), size)
                   .key("ghost")
                   .cursor(Cursor{Named::Grabbing});
    for (const auto& layer : kit.elevation.floating) ghost = std::move(ghost).box_shadow(layer);
    root.push_child(std::move(ghost).absolute(d.tile[0] + d.grab[0] + d.offset[0] - size / 2,
                                              d.tile[1] + d.grab[1] + d.offset[1] - size / 2));
  }
  return root;
}

}  // namespace velloran_agent::onboarding::arrange
