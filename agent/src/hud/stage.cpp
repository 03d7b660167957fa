#include <velloran_agent/hud/stage.hpp>

#include <velloran_agent/apps.hpp>
#include <velloran_agent/ui.hpp>

#include <cmath>

namespace velloran_agent::hud::stage {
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

}  // namespace velloran_agent::hud::stage
