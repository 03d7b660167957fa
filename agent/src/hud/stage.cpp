#include <velloran_agent/hud/stage.hpp>

#include <velloran_agent/apps.hpp>
#include <velloran_agent/hud/pill.hpp>
#include <velloran_agent/playground/playground.hpp>
#include <velloran_agent/ui.hpp>

#include <veda/el/handlers.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda_kit/tokens/kit.hpp>

#include <fmt/format.h>

#include <cmath>

#include <veda_kit/layout.hpp>

namespace velloran_agent::hud::stage {

namespace layout = veda_kit::layout;
namespace {

using velloran::app::UiHudDisplay;
using velloran::app::UiHudTile;
using velloran::app::UiHudWorkspace;

std::optional<WorkspaceId> number(std::size_t n) {
  if (n > 255) return std::nullopt;
  auto id = WorkspaceId::make(static_cast<std::uint8_t>(n));
  if (!id) return std::nullopt;
  return *id;
}

UiHudWorkspace hud_workspace(const DemoWorkspace& demo, WorkspaceId id) {
  UiHudWorkspace w;
  w.workspace = id;
  w.fullscreen_layout = demo.layout == 3;
  for (std::size_t k = 0; k < demo.apps.size(); ++k) {
    UiHudTile t;
    t.bundle_id = std::string(demo.apps[k]);
    t.slot = std::uint64_t{id.value()} * 100 + k;
    t.frame = demo_tile(demo.layout, k, demo.apps.size());
    w.tiles.push_back(std::move(t));
  }
  return w;
}

std::uint64_t story_ms(const Player& play) {
  const double ms = std::round(play.now * 1000);
  return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Triggers the flow with the preview's row; a showing from hidden gets its entrance poll.
void show(Ui& ui, Player& play, std::optional<WorkspaceId> from) {
  HudPreview& p = *ui.stage_preview;
  const bool was_hidden = p.flow.phase == HudPhase::Hidden;
  p.flow.trigger(p.row(from.has_value(), from.value_or(WorkspaceId{})), story_ms(play));
  if (was_hidden && play.schedule)
    play.schedule(0.026, [](Ui& u, Player& pl) {
      if (u.stage_preview) story_poll(*u.stage_preview, story_ms(pl));
    });
}

void switch_scheduled(Ui& ui, Player& play, std::uint8_t workspace) {
  if (!ui.stage_preview) return;
  HudPreview& p = *ui.stage_preview;
  const std::uint8_t old = p.workspace;
  p.workspace = workspace;
  show(ui, play, old != workspace ? number(old) : std::nullopt);
}

void cancel(Player& play) {
  if (play.cancel) play.cancel();
}

}  // namespace

std::vector<DemoWorkspace> demo() {
  return {
      {{"com.apple.Terminal", "com.apple.Safari", "com.apple.Notes"}, 0},
      {{"com.apple.MobileSMS", "com.apple.mail"}, 1},
      {{"com.apple.finder", "com.apple.Music"}, 3},
      {{}, 1},
      {{"com.apple.iCal"}, 1},
  };
}

std::vector<DemoWorkspace> many() {
  auto out = demo();
  constexpr std::array<std::string_view, 3> extra = {"com.apple.Preview", "com.apple.TextEdit", "com.apple.Maps"};
  for (std::size_t k = 0; k < 5; ++k) {
    DemoWorkspace w;
    w.layout = 1;
    for (std::size_t i = 0; i < 3; ++i) w.apps.push_back(extra[(i + k) % 3]);
    out.push_back(std::move(w));
  }
  return out;
}

velloran::geometry::Rect demo_tile(std::uint8_t layout, std::size_t k, std::size_t n) {
  const auto i = static_cast<std::int32_t>(k);
  const auto c = static_cast<std::int32_t>(std::max<std::size_t>(n, 1));
  switch (layout) {
    case 0:
      if (k == 0) return {0, 0, n > 1 ? 860 : 1500, 1100};
      return {860, (i - 1) * 1100 / (c - 1), 640, 1100 / (c - 1)};
    case 1:
      return {i * 1500 / c, 0, 1500 / c, 1100};
    case 2:
      return {0, i * 1100 / c, 1500, 1100 / c};
    default:
      return {0, 0, 1500, 1100};
  }
}

HudPreview HudPreview::showing(std::uint8_t workspace, std::vector<DemoWorkspace> workspaces) {
  HudPreview p;
  apps::Catalog catalog;
  for (const auto& w : workspaces)
    for (const auto id : w.apps) {
      if (p.icons.contains(id)) continue;
      const apps::App app = catalog.get(id);
      if (!app.icon || app.icon->rgba.size() != std::size_t{app.icon->width} * app.icon->height * 4) continue;
      auto image = rizo_zozod::pixels::Pixels::make();
      image.set(app.icon->width, app.icon->height, app.icon->rgba);
      p.icons.emplace(std::string(id), std::move(image));
    }
  p.workspaces = std::move(workspaces);
  p.workspace = workspace;
  p.flow.enabled = true;
  p.flow.entering = true;
  p.flow.trigger(p.row(false, WorkspaceId{}), 0);
  p.flow.drawn = true;
  story_poll(p, flow::ENTRANCE_MS);
  return p;
}

UiHudDisplay HudPreview::row(bool has_from, WorkspaceId from) const {
  UiHudDisplay d;
  d.uuid = "stage";
  d.active = number(workspace);
  if (has_from) d.previous = from;
  for (std::size_t i = 0; i < workspaces.size(); ++i) {
    const auto id = number(i + 1);
    if (!id) continue;
    if (workspaces[i].apps.empty() && i + 1 != workspace) continue;
    d.workspaces.push_back(hud_workspace(workspaces[i], *id));
  }
  return d;
}

void story_poll(HudPreview& p, std::uint64_t t) {
  HudFlow& f = p.flow;
  if (f.phase != HudPhase::Hidden && f.entering && t >= f.enter_until_ms && f.drawn) {
    f.entering = false;
  } else if (f.phase == HudPhase::Shown && !f.hovered && !f.menu_open && t >= f.until_ms) {
    f.phase = HudPhase::Fading;
    f.until_ms = flow::after(t, flow::FADE_MS);
  } else if (f.phase == HudPhase::Fading && t >= f.until_ms) {
    f.reset();
  }
}

void switch_to(Ui& ui, Player& play, std::uint8_t workspace) {
  cancel(play);
  switch_scheduled(ui, play, workspace);
}

void step(Ui& ui, Player& play, int delta) {
  if (!ui.stage_preview) return cancel(play);
  const int current = ui.stage_preview->workspace;
  switch_to(ui, play, static_cast<std::uint8_t>(((delta + current - 1) % 5 + 5) % 5 + 1));
}

void burst(Ui& ui, Player& play, std::vector<std::uint8_t> workspaces) {
  cancel(play);
  if (workspaces.empty()) return;
  switch_scheduled(ui, play, workspaces.front());
  if (!play.schedule) return;
  for (std::size_t i = 1; i < workspaces.size(); ++i) {
    const std::uint8_t w = workspaces[i];
    play.schedule(static_cast<double>(i) * 0.16, [w](Ui& u, Player& pl) { switch_scheduled(u, pl, w); });
  }
}

void move_window(Ui& ui, Player& play) {
  cancel(play);
  if (!ui.stage_preview) return;
  HudPreview& p = *ui.stage_preview;
  if (p.workspaces.empty()) return;
  const std::size_t last = p.workspaces.size() - 1;
  const std::size_t from = std::min<std::size_t>(p.workspace == 0 ? 0 : p.workspace - 1, last);
  const std::size_t to = std::min<std::size_t>(p.workspace % 5, last);
  if (p.workspaces[from].apps.empty()) return;
  const std::string_view app = p.workspaces[from].apps.back();
  p.workspaces[from].apps.pop_back();
  p.workspaces[to].apps.push_back(app);
  show(ui, play, std::nullopt);
}

void relayout(Ui& ui, Player& play) {
  cancel(play);
  if (!ui.stage_preview) return;
  HudPreview& p = *ui.stage_preview;
  if (p.workspace == 0 || p.workspace > p.workspaces.size()) return;
  std::uint8_t& layout = p.workspaces[p.workspace - 1].layout;
  layout = layout == 0 ? 1 : layout == 1 ? 2 : layout == 2 ? 3 : 1;
  show(ui, play, std::nullopt);
}

void hide_then_show(Ui& ui, Player& play) {
  cancel(play);
  const std::uint64_t t = story_ms(play);
  std::uint8_t next = 2;
  if (ui.stage_preview) {
    HudPreview& p = *ui.stage_preview;
    if (p.flow.phase == HudPhase::Shown && std::holds_alternative<UiHudDisplay>(p.flow.content)) {
      p.flow.hovered = false;
      p.flow.phase = HudPhase::Fading;
      p.flow.until_ms = flow::after(t, flow::FADE_MS);
    }
    p.flow.enabled = true;
    next = static_cast<std::uint8_t>(p.workspace % 5 + 1);
  }
  if (!play.schedule) return;
  play.schedule(0.17, [](Ui& u, Player& pl) {
    if (u.stage_preview) story_poll(*u.stage_preview, story_ms(pl));
  });
  play.schedule(0.57, [next](Ui& u, Player& pl) { switch_scheduled(u, pl, next); });
}

std::span<const Trigger> triggers() {
  static const Trigger list[] = {
      {'r', "Switch 1, 2, 3 quickly", [](Ui& u, Player& p) { burst(u, p, {1, 2, 3}); }},
      {'n', "Next workspace", [](Ui& u, Player& p) { step(u, p, 1); }},
      {'p', "Previous workspace", [](Ui& u, Player& p) { step(u, p, 4); }},
      {'b', "Back and forth",
       [](Ui& u, Player& p) {
         const std::uint8_t current = u.stage_preview ? u.stage_preview->workspace : 1;
         burst(u, p, {static_cast<std::uint8_t>(current == 1 ? 3 : 1), current});
       }},
      {'m', "Move a window to the next workspace", move_window},
      {'l', "Change this workspace's layout", relayout},
      {'h', "Hide, then show the next workspace", hide_then_show},
  };
  return list;
}

namespace {

using veda::el::El;

// The capsule's view of the preview, as the live overlay builds it.
std::optional<pill::HudView> capsule_view(HudPreview& p, bool reduce_motion) {
  p.flow.drawn = true;
  if (!std::holds_alternative<UiHudDisplay>(p.flow.content)) return std::nullopt;
  return pill::view_of(p.flow, reduce_motion);
}

const UiHudWorkspace* active_workspace(const UiHudDisplay& d) {
  if (!d.active) return nullptr;
  for (const auto& w : d.workspaces)
    if (w.workspace == *d.active) return &w;
  return nullptr;
}

El press_zone(std::string_view key, std::string_view label, bool top, float w, float h) {
  El e = El().key(key).absolute(0, top ? 0 : h / 2);
  layout::size(e, w, h / 2);
  e = std::move(e).a11y_role("button").label(label).cursor(
      veda::input::cursor::Cursor{veda::input::cursor::Named::Pointer});
  e.set_on_press_tx<Ui>([top](Ui& ui, veda::el::Tx&) {
    ui.set_hud_position(top ? velloran::config::HudPosition::Top : velloran::config::HudPosition::Bottom);
  });
  return e;
}

}  // namespace

El miniature(HudPreview& preview, std::uint8_t position, std::uint8_t style, const veda_kit::Kit& kit,
             bool reduce_motion, float w, float h, float p) {
  const auto view = capsule_view(preview, reduce_motion);
  El root = El().key("hud-miniature").label("Workspace HUD preview");
  layout::size(root, w, h);
  root.visual.radius = kit.radius_lg;
  root.visual.background = kit.palette.bg_deep;
  root = std::move(root).clip_rounded(kit.radius_lg).border(kit.palette.border_weak, p);
  // Every tile of the active workspace, also with the fullscreen layout.
  if (view)
    if (const UiHudWorkspace* ws = active_workspace(view->display))
      for (const auto& t : ws->tiles) {
        const float x = 4 + (w - 4) * static_cast<float>(t.frame.x) / 1500;
        const float y = 4 + (h - 4) * static_cast<float>(t.frame.y) / 1100;
        El win = El().key(fmt::format("window{}", t.slot)).absolute(x, y);
        layout::size(win, std::max((w - 4) * static_cast<float>(t.frame.width) / 1500 - 4, 12.0f),
                     std::max((h - 4) * static_cast<float>(t.frame.height) / 1100 - 4, 12.0f));
        win.visual.radius = kit.radius_sm;
        win.visual.background = kit.palette.bg_layer_01;
        root.push_child(std::move(win).border(kit.palette.border_weak, p).a11y_hidden());
      }
  root.push_child(press_zone("show-top", "Show at the top", true, w, h));
  root.push_child(press_zone("show-bottom", "Show at the bottom", false, w, h));
  El capsule = El().key("capsule").absolute(0, position == 1 ? 16 : h - 16 - 44);
  layout::full_width(capsule);
  capsule = std::move(capsule).motion(0.12f, 0);
  if (view) capsule.push_child(pill::render_slot(*view, position, style, preview.icons, kit, false, w, p));
  root.push_child(std::move(capsule));
  return root;
}

El stage_window(std::uint64_t window, const std::array<float, 4>& f, const veda_kit::Kit& kit, float p) {
  El e = El().key(fmt::format("stage-tile{}", window)).absolute(f[0], f[1]);
  layout::size(e, f[2], f[3]);
  e.visual.radius = kit.radius_md;
  e.visual.background = kit.palette.bg_layer_01;
  return std::move(e).border(kit.palette.border_weak, p);
}

El stage(HudPreview& preview, const veda_kit::Kit& kit, bool reduce_motion, float p) {
  const auto view = capsule_view(preview, reduce_motion);
  El windows = El().key("stage-windows");
  layout::cover(windows);
  if (view)
    if (const UiHudWorkspace* ws = active_workspace(view->display)) {
      const float wp = 640 - 2 * p - 32, hp = 380 - 2 * p - 32;
      const std::size_t n = ws->fullscreen_layout ? std::min<std::size_t>(ws->tiles.size(), 1) : ws->tiles.size();
      for (std::size_t i = 0; i < n; ++i) {
        const auto& t = ws->tiles[i];
        const std::array<float, 4> frame{20 + wp * static_cast<float>(t.frame.x) / 1500,
                                         20 + hp * static_cast<float>(t.frame.y) / 1100,
                                         std::max(wp * static_cast<float>(t.frame.width) / 1500 - 8, 12.0f),
                                         std::max(hp * static_cast<float>(t.frame.height) / 1100 - 8, 12.0f)};
        windows.push_child(stage_window(t.slot, frame, kit, p));
      }
    }
  El spacer = El().key("screen-spacer");
  layout::flex(spacer, 1, 1);
  const auto capsules = [&](std::string_view key, std::uint8_t style) {
    El wrap = El().key(key);
    layout::full_width(wrap);
    if (view) wrap.push_child(pill::render_slot(*view, 0, style, preview.icons, kit, false, 640, p));
    return wrap;
  };
  El desktop = El().key("desktop-mock");
  layout::size(desktop, 640, 380);
  desktop.visual.radius = kit.radius_xl;
  desktop.visual.background = kit.palette.bg_base;
  desktop = std::move(desktop).border(kit.palette.border_weak, p);
  layout::column(desktop);
  layout::center_items(desktop);
  layout::gap(desktop, 14);
  desktop.style.set_pad_bottom(24);
  desktop.push_child(std::move(windows));
  desktop.push_child(std::move(spacer));
  desktop.push_child(capsules("icons", 1));
  desktop.push_child(capsules("layouts", 0));
  El root = El().key("hud-stage");
  layout::cover(root);
  layout::column(root);
  layout::center_both(root);
  root.style.set_padding_all(flexgrid::Dim::length(32));
  root.visual.background = kit.palette.bg_deep;
  root.push_child(std::move(desktop));
  return root;
}

std::span<const Scene> scenes() {
  static const Scene list[] = {
      {"hud-switch", [](Ui& ui) { scene_setup(ui, demo(), 1); }},
      {"hud-empty", [](Ui& ui) { scene_setup(ui, demo(), 4); }},
      {"hud-fullscreen", [](Ui& ui) { scene_setup(ui, demo(), 3); }},
      {"hud-many", [](Ui& ui) { scene_setup(ui, many(), 7); }},
  };
  return list;
}

void scene_setup(Ui& ui, std::vector<DemoWorkspace> workspaces, std::uint8_t workspace) {
  playground::reset_fixture(ui, Pane::Rules);
  ui.stage_preview = HudPreview::showing(workspace, std::move(workspaces));
}

}  // namespace velloran_agent::hud::stage
