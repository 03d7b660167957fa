#include <velloran_agent/hud/menu.hpp>

#include <velloran_agent/hud/overlay.hpp>
#include <velloran_agent/rules/doc.hpp>
#include <velloran_agent/ui.hpp>

#include <platform/screens.hpp>
#include <platform/ui/panel.hpp>
#include <veda/el/tx.hpp>
#include <veda/host/overlay/monitor.hpp>

#include <fmt/format.h>

#include <cstdio>

namespace velloran_agent::hud {

namespace menu {
namespace {

veda::popup_menu::Entry item(std::string id, std::string title, std::string symbol, bool checked = false) {
  veda::popup_menu::PopupItem i;
  i.id = std::move(id);
  i.title = std::move(title);
  i.symbol = std::move(symbol);
  i.checked = checked;
  return veda::popup_menu::Entry{std::move(i)};
}

bool floats_now(std::uint8_t kind, bool floats_by_default) {
  if (kind == FLOAT || kind == PIN) return true;
  if (kind == TILE || kind == IGNORE) return false;
  return floats_by_default;  // route or none
}

}  // namespace

veda::popup_menu::PopupMenu build_app_menu(std::string_view name, WorkspaceId workspace, std::uint8_t kind,
                                           WorkspaceId rule_workspace, bool floats_by_default) {
  veda::popup_menu::PopupMenu m;
  if (floats_now(kind, floats_by_default)) {
    m.entries.push_back(item("toggle-float", fmt::format("Tile {}", name), "rectangle.split.2x1"));
  } else {
    m.entries.push_back(item("toggle-float", fmt::format("Float {}", name), "rectangle.on.rectangle"));
  }
  if (kind == PIN) {
    m.entries.push_back(item("toggle-pin", fmt::format("Unpin {}", name), "pin.slash"));
  } else {
    m.entries.push_back(item("toggle-pin", fmt::format("Pin {} on all workspaces", name), "pin"));
  }
  m.entries.push_back(veda::popup_menu::Entry{veda::popup_menu::Entry::Separator{}});
  m.entries.push_back(item("toggle-route", fmt::format("Always open {} on Workspace {}", name, workspace.text()),
                           "arrow.down.right.square", kind == ROUTE && rule_workspace == workspace));
  if (kind == ROUTE && rule_workspace != workspace) {
    m.entries.push_back(item("clear-route", fmt::format("Always open {} on Workspace {}", name, rule_workspace.text()),
                             "arrow.down.right.square", true));
  }
  return m;
}

RulePlace resolve_app_menu_pick(std::string_view id, WorkspaceId workspace, std::uint8_t kind,
                                WorkspaceId rule_workspace, bool floats_by_default) {
  const auto to = [&](std::uint8_t k) { return RulePlace{k, workspace}; };
  if (id == "toggle-float") {
    if (kind == FLOAT || kind == PIN) return to(floats_by_default ? TILE : NO_RULE);
    if (kind == TILE || kind == IGNORE) return to(floats_by_default ? NO_RULE : FLOAT);
    return to(floats_by_default ? TILE : FLOAT);
  }
  if (id == "toggle-pin") {
    if (kind == PIN) return to(floats_by_default ? NO_RULE : FLOAT);
    return to(PIN);
  }
  if (id == "toggle-route") return to(kind == ROUTE && rule_workspace == workspace ? NO_RULE : ROUTE);
  if (id == "clear-route") return to(NO_RULE);
  return to(NOTHING);
}

}  // namespace menu

namespace {

std::optional<rules::Place> place_of(std::uint8_t kind, WorkspaceId workspace) {
  if (kind > menu::IGNORE) return std::nullopt;
  return rules::Place{static_cast<rules::Place::Kind>(kind), workspace};
}

}  // namespace

LiveHudSink::LiveHudSink(velloran::app::bridge::UiBridge bridge, veda::app::AppHandle<Ui> app,
                         std::optional<std::filesystem::path> config)
    : bridge_(std::move(bridge)), app_(std::move(app)), config_(std::move(config)) {}

void LiveHudSink::switch_workspace(WorkspaceId workspace, veda::el::tx::Tx&) {
  bridge_.send(velloran::app::bridge::UiRequest::SwitchWorkspace{workspace});
}

menu::RulePlace LiveHudSink::app_place(std::string_view bundle_id) {
  const rules::Doc doc = config_ ? rules::Doc::load_from(*config_) : rules::Doc::load();
  const auto place = doc.app_place(bundle_id);
  if (!place) return {};
  return {static_cast<std::uint8_t>(place->kind), place->workspace};
}

std::expected<void, std::string> LiveHudSink::set_app_place(std::string_view bundle_id, std::uint8_t kind,
                                                            WorkspaceId workspace) {
  // The edit runs on the file as read under the lock, so a change made meanwhile survives.
  rules::Doc doc = config_ ? rules::Doc::load_from(*config_) : rules::Doc::load();
  const std::string id(bundle_id);
  auto saved = doc.edit_and_save([&](rules::Doc& d) -> std::expected<void, std::string> {
    d.set_app_place(id, place_of(kind, workspace));
    return {};
  });
  if (!saved) {
    const std::string why = saved.error();
    std::fprintf(stderr, "velloran: the HUD menu could not save the rule for %s: %s\n", id.c_str(), why.c_str());
    app_.update([why](Ui& ui, veda::el::tx::Tx&) { ui.config_error = why; });
    return std::unexpected(why);
  }
  bridge_.send(velloran::app::bridge::UiRequest::Retile{});
  app_.update_if([config = config_](Ui& ui, veda::el::tx::Tx&) {
    if (ui.pending_rule) return false;
    ui.doc = config ? rules::Doc::load_from(*config) : rules::Doc::load();
    ui.look_up_apps();
    return true;
  });
  return {};
}

namespace menu::macos {
namespace {

struct Monitor {
  std::vector<veda::overlay::OverlayHandle<HudOverlay>> handles;
  std::uint64_t token = 0;  // the window server's monitor
  explicit Monitor(std::vector<veda::overlay::OverlayHandle<HudOverlay>> h) : handles(std::move(h)) {}
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  ~Monitor() {
    if (token) veda::overlay::monitor::remove(token);
  }
};
thread_local std::optional<Monitor> MONITOR;

// `icons_own`: the click also reaches the panel, which takes a right press or a control-click
// as a secondary press: over an icon that already opens the application's menu.
bool route(const Click& click, bool icons_own) {
  if (!MONITOR) return false;
  const bool right = click.type == 3;
  const bool control_left = click.type == 1 && (click.modifier_flags & CONTROL_FLAG) != 0;
  if (!right && !control_left) return false;
  if (click.window_number < 0 || click.window_number > static_cast<std::int64_t>(UINT32_MAX)) return false;
  const auto number = static_cast<std::uint32_t>(click.window_number);
  for (const auto& h : MONITOR->handles) {
    const auto own = h.core().window_number();
    if (!own || *own != number) continue;
    const float height = static_cast<float>(click.window_height.value_or(140.0));
    const float x = static_cast<float>(click.x), y = height - static_cast<float>(click.y);
    const bool leave_icons = icons_own;
    h.update_if([x, y, leave_icons](HudOverlay& o, veda::el::tx::Tx& tx) {
      if (leave_icons && o.hovered_app) return false;
      o.secondary_click_at(tx, x, y);
      return true;
    });
    return true;
  }
  return false;
}

}  // namespace

void install(std::vector<veda::overlay::OverlayHandle<HudOverlay>> handles) {
  if (!platform::screens::is_process_main_thread()) return;
  MONITOR.reset();
  MONITOR.emplace(std::move(handles));
  MONITOR->token = veda::overlay::monitor::add_local(MONITOR_MASK, [](const platform::ui::panel::MonitorEvent& e) {
    (void)route_unswallowed(Click{e.type, e.modifier_flags, static_cast<std::int64_t>(e.window_number),
                                  e.location_in_window[0], e.location_in_window[1], std::nullopt});
  });
}

void uninstall() { MONITOR.reset(); }

bool route_click(const Click& click) { return route(click, false); }

bool route_unswallowed(const Click& click) { return route(click, true); }

}  // namespace menu::macos

}  // namespace velloran_agent::hud
