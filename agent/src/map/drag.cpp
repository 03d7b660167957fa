#include <velloran_agent/map/drag.hpp>

#include <velloran_agent/ui.hpp>

#include <algorithm>
#include <cmath>

namespace velloran_agent::map::drag {

bool is_current(const Place& rule_place, const Place& target) {
  if (target.kind == Place::Route) return rule_place == target;
  if (target.kind == Place::Float) {
    return rule_place.kind == Place::Float || rule_place.kind == Place::Pin || rule_place.kind == Place::Ignore;
  }
  return rule_place == target;
}

std::optional<Drag> Drag::fixture(const rules::Doc& doc, float width) {
  const Layout layout = Layout::with_running(doc, {}, width);
  const std::vector<Rule> rules = doc.rules();
  const auto slack =
      std::ranges::find_if(rules, [](const Rule& r) { return r.bundle_id == "com.tinyspeck.slackmacgap"; });
  if (slack == rules.end()) return std::nullopt;
  const std::optional<Rect> spot = layout.spot(*slack);
  if (!spot) return std::nullopt;
  const float cw = layout.grid.column_width();
  const std::array<float, 2> p{cw * 0.5f + (cw + 8) * 3, 74};
  Drag d;
  d.rule = *slack;
  d.index = slack->index;
  d.origin = {spot->x, spot->y};
  d.size = {spot->width, spot->height};
  d.grab = {spot->width / 2, spot->height / 2};
  d.offset = {p[0] - d.origin[0] - d.grab[0], p[1] - d.origin[1] - d.grab[1]};
  d.target = layout.grid.target_at(p[0], p[1]);
  d.moved = true;
  return d;
}

void drag_step(Ui& ui, Phase phase, bool cancelled, const Rule& rule, const DropGrid& grid,
               std::array<float, 2> press, std::array<float, 2> translation, const Rect& spot) {
  if (phase == Phase::Down) {
    ui.map_menu.reset();
    Drag d;
    d.rule = rule;
    d.index = rule.index;
    d.origin = {spot.x, spot.y};
    d.size = {spot.width, spot.height};
    d.grab = press;
    ui.pending_rule = std::move(d);
    return;
  }
  if (phase == Phase::Move) {
    if (!ui.pending_rule || ui.pending_rule->index != rule.index) return;
    Drag& d = *ui.pending_rule;
    d.offset = translation;
    if (std::max(std::abs(translation[0]), std::abs(translation[1])) >= MOVE_THRESHOLD) d.moved = true;
    d.target = grid.target_at(spot.x + d.grab[0] + translation[0], spot.y + d.grab[1] + translation[1]);
    return;
  }
  if (!ui.pending_rule) return;
  Drag d = std::move(*ui.pending_rule);
  ui.pending_rule.reset();
  if (d.index != rule.index) return;
  if (!cancelled && d.moved && d.target && !is_current(d.rule.place, *d.target)) {
    const Place target = *d.target;
    ui.try_edit([&](rules::Doc& doc) { return doc.place_matching(d.rule, target); });
    return;
  }
  if (ui.doc.reload_pending) ui.reload_doc();
}

}  // namespace velloran_agent::map::drag
