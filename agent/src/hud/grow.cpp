#include <velloran_agent/hud/grow.hpp>

#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/input/cursor.hpp>

#include <fmt/format.h>

#include <algorithm>

#include <veda_kit/layout.hpp>

namespace velloran_agent::hud::grow {

namespace layout = veda_kit::layout;
namespace {

using pill::srgb;
using veda::el::El;
using velloran::app::UiHudWorkspace;

constexpr float PAD = 12;
constexpr float GAP = 8;
constexpr float SMALL = 0.62f;

float screen_width(bool portrait) { return portrait ? SCREEN_W_PORTRAIT : SCREEN_W; }

std::pair<float, float> canvas(bool portrait) { return portrait ? std::pair{1100.0f, 1500.0f} : std::pair{1500.0f, 1100.0f}; }

std::pair<float, float> inner(bool portrait, float p) {
  return {screen_width(portrait) - 2 * p - 6, SCREEN_H - 2 * p - 6};
}

}  // namespace

Rest rest(const std::vector<UiHudWorkspace>& entries, std::optional<WorkspaceId> focus, float w) {
  Rest r;
  float x = PAD;
  for (const auto& e : entries) {
    const float a = focus && *focus == e.workspace ? 1.0f : SMALL;
    r.slots.emplace_back(x, a);
    x += a * w + GAP;
  }
  r.end = x;
  return r;
}

std::array<float, 4> tile_rect(const velloran::geometry::Rect& f, bool portrait, float p) {
  const auto [cw, ch] = canvas(portrait);
  const auto [iw, ih] = inner(portrait, p);
  return {3.8f + iw * static_cast<float>(f.x) / cw, 3.8f + ih * static_cast<float>(f.y) / ch,
          std::max(iw * static_cast<float>(f.width) / cw - 1.6f, 2.0f),
          std::max(ih * static_cast<float>(f.height) / ch - 1.6f, 2.0f)};
}

El tile(std::string key, const std::array<float, 4>& r) {
  El t = El().key(key).absolute(r[0], r[1]);
  layout::size(t, r[2], r[3]);
  t.visual.radius = 3;
  t.visual.background = srgb(0xffffff, 0.11f);
  layout::center_both(t);
  return std::move(t).transition(pill::scale_fade());
}

El icon_row(float w, float h, const std::optional<std::string>& lead, const std::vector<std::string>& others,
            const Icons& icons, WorkspaceId workspace, bool interactive) {
  const float z = std::max(std::min(std::min(w, h) - 3, 18.0f), 6.0f);
  El row = El().key("apps");
  layout::gap(row, 3);
  layout::center_items(row);
  if (lead) row.push_child(pill::app_icon(icons, workspace, *lead, interactive, z));
  float budget = lead ? (w - 1.6f) - z : (w - 1.6f) + 3;
  for (const auto& id : others) {
    budget -= 0.7f * z + 3;
    if (budget < 0) break;
    El icon = pill::app_icon(icons, workspace, id, interactive, 0.7f * z);
    icon.visual.opacity = 0.55f;
    row.push_child(std::move(icon));
  }
  return row;
}

El screen(const UiHudWorkspace& s, bool portrait, const Icons& icons, bool interactive, float p) {
  const float w = screen_width(portrait);
  const auto [iw, ih] = inner(portrait, p);
  const std::string label = s.workspace.text();
  El e = El().key(fmt::format("ws{}", label));
  layout::size(e, w, SCREEN_H);
  e.visual.background = srgb(0xffffff, 0.05f);
  e.visual.radius = 5;
  e = std::move(e).border(srgb(0xffffff, 0.22f), p);
  if (interactive) {
    const WorkspaceId ws = s.workspace;
    e = std::move(e)
            .a11y_role("button")
            .label(fmt::format("Switch to workspace {}", label))
            .cursor(veda::input::cursor::Cursor{veda::input::cursor::Named::Pointer})
            .hover(srgb(0xffffff, 0.10f))
            .on_hover_change<HudOverlay>([ws](HudOverlay& o, bool in, veda::el::Tx&) {
              if (in) {
                o.hovered_workspace = ws;
              } else if (o.hovered_workspace == ws) {
                o.hovered_workspace.reset();
              }
            });
    e.set_on_press_tx<HudOverlay>([ws](HudOverlay& o, veda::el::Tx& tx) { o.switch_workspace(ws, tx); });
  }
  if (!s.fullscreen_layout && !s.tiles.empty()) {
    for (const auto& t : s.tiles) {
      const auto r = tile_rect(t.frame, portrait, p);
      El el = tile(fmt::format("t{}", t.slot), r).motion(0.12f, 0);
      const float z = std::min(std::min(r[2], r[3]) - 3, 18.0f);
      if (z >= 6 && t.bundle_id)
        el.push_child(pill::app_icon(icons, s.workspace, *t.bundle_id, interactive, z).motion(0.12f, 0));
      e.push_child(std::move(el));
    }
  } else if (!s.tiles.empty()) {
    const std::optional<std::string> lead = s.tiles.front().bundle_id;
    std::vector<std::string> others;
    const auto add = [&](const std::string& id) {
      if (lead == id || std::find(others.begin(), others.end(), id) != others.end()) return;
      others.push_back(id);
    };
    for (std::size_t i = 1; i < s.tiles.size(); ++i)
      if (s.tiles[i].bundle_id) add(*s.tiles[i].bundle_id);
    for (const auto& a : s.apps) add(a);
    El full = tile("full", {3.8f, 3.8f, iw - 1.6f, ih - 1.6f});
    full.push_child(icon_row(iw - 1.6f, ih - 1.6f, lead, others, icons, s.workspace, interactive));
    e.push_child(std::move(full));
  } else if (!s.apps.empty()) {
    El floating = El().key("floating");
    layout::cover(floating);
    layout::center_both(floating);
    floating.push_child(icon_row(iw, ih, std::nullopt, s.apps, icons, s.workspace, interactive));
    e.push_child(std::move(floating));
  } else {
    El dot = El().key("empty").absolute((w - 4) / 2 - p, 14 - p);
    layout::size(dot, 4, 4);
    dot.visual.radius = 2;
    dot.visual.background = srgb(0xffffff, 0.28f);
    e.push_child(std::move(dot).transition(pill::scale_fade()));
  }
  return e;
}

pill::Track track_with_mode(const std::vector<UiHudWorkspace>& entries, std::optional<WorkspaceId> focus,
                            bool portrait, const Icons& icons, bool interactive, float pixel) {
  const float w = screen_width(portrait);
  const Rest r = rest(entries, focus, w);
  pill::Track t;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto [x, a] = r.slots[i];
    const bool current = a == 1.0f;
    if (current) t.marker = std::array<float, 4>{x - 3, 2, w + 6, 38};
    El m = screen(entries[i], portrait, icons, interactive, pixel).absolute(x + a * w / 2 - w / 2, 5);
    m.visual.opacity = current ? 1.0f : 0.5f;
    m.spare_factor = a;
    m = std::move(m)
            .scale_motion(dovu_diradi::spring::Spring{0.12f, 0})
            .opacity_motion(dovu_diradi::spring::Spring{0.12f, 0})
            .motion(0.12f, 0)
            .transition(pill::scale_fade());
    t.items.push_back(std::move(m));
  }
  t.width = entries.empty() ? 2 * PAD : r.end - GAP + PAD;
  t.marker_radius = 9;
  return t;
}

}  // namespace velloran_agent::hud::grow
