#include <velloran_agent/host/app.hpp>
#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/host/window.hpp>
#include <velloran_agent/map/defaults.hpp>
#include <velloran_agent/onboarding/onboarding.hpp>
#include <velloran_agent/panes/workspaces/pane.hpp>
#include <velloran_agent/playground/playground.hpp>
#include <velloran_agent/view.hpp>

#include "hud_link.hpp"

#include <veda/el/tx.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda_mac/frames.hpp>

#include <velloran/deep_link.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <utility>

namespace velloran_agent::host {
namespace {

using dudo_veru::keys::Key;

// Drops what the Rules pane holds open, then reloads a document that went stale meanwhile.
void drop_rules_pane_state(Ui& ui) {
  ui.pending_rule.reset();
  ui.map_menu.reset();
}

}  // namespace

SettingsApp base_app() {
  veda::app::AppSpec<Ui> spec;
  spec.name = "Velloran";
  spec.view = &view::view;
  spec.state = [] { return playground::blank_fixture(); };
  spec.fixture = [] { return playground::blank_fixture(); };
  spec.poll = &poll;
  spec.key = [](veda::states::StateRef state, const dudo_veru::keys::KeyEvent& event,
                const dudo_veru::keys::Mods&) {
    if (state.type != veda::states::type_id<Ui>()) return false;
    return on_key(*static_cast<Ui*>(state.value), event);
  };
  spec.size = {WINDOW_SIZE.first, WINDOW_SIZE.second};

  SettingsApp out{veda::app::App<Ui>(std::move(spec)), {}, {}};
  auto& app = out.app;
  app.on_close = [](Ui& ui, veda::el::Tx&) { on_close(ui); };
  // Only the settings window takes the keyboard; HUD panels never become key.
  app.on_focus = [](Ui&, bool focused) {
    KEY_WINDOW_TITLE = focused ? std::optional<std::string>("Velloran") : std::nullopt;
  };
  app.on_created = [](const veda::window::handle::WindowHandle& handle) { settings_window_created(handle); };
  app.on_open_url = [](Ui& ui, const std::string& url, veda::el::Tx&) { on_open_url(ui, url); };
  app.on_reopen = [](Ui& ui, bool) { return on_reopen(ui); };
  app.handle().update([handle = app.handle()](Ui& ui, veda::el::Tx&) { ui.app_handle = handle; });
  playground::attach(app);

  auto& w = out.window;
  w.title = "Velloran";
  w.size = WINDOW_SIZE;
  w.min_size = WINDOW_MIN_SIZE;
  w.min_size_fallback = WINDOW_MIN_SIZE;
  w.chrome.traffic_light_inset = std::pair<float, float>{18, 18};
  w.chrome.transparent_title_bar = true;
  w.resizable = true;
  return out;
}

std::expected<void, std::string> run(SettingsApp settings) {
  std::optional<std::vector<std::string>> list = std::exchange(settings.app.arg_list, std::nullopt);
  const bool accessory = settings.app.accessory;
  veda::app::choose_gpu_backend(settings.app.gpu_backend);
  std::vector<std::shared_ptr<veda::window::spec::AnyWindowSpec>> specs;
  specs.push_back(std::make_shared<veda::window::spec::Erased<Ui>>(std::move(settings.app), "main",
                                                                   std::move(settings.window), false));
  for (auto& extra : settings.extra) specs.push_back(std::move(extra));
  veda::window::event_loop::SpecFactory factory =
      [specs = std::move(specs)](const std::vector<veda::window::spec::Display>&) mutable { return std::exchange(specs, {}); };
  return veda::app::run_app(list, std::move(factory), accessory);
}

void setup(Ui& ui, std::function<void()> waker) {
  if (ui.in_playground || !ui.bridge) return;
  ui.bridge->set_waker([waker = std::move(waker)] { waker(); });
}

bool poll(Ui& ui, veda::el::Tx& tx, double now) {
  if (!ui.in_playground && !ui.frame_remembered) ui.frame_remembered = veda_mac::remember_frame("Velloran");
  const bool activity_visible = ui.selected_pane == Pane::Activity && !ui.tour && !ui.stage_preview;
  bool changed = onboarding::poll(ui, tx);
  changed = ui.activity_pane.poll(activity_visible, ui.in_playground) || changed;
  // The engine writes an asked-for snapshot on its own time; nothing else may wake a frame then.
  if (activity_visible)
    if (const auto again = ui.activity_pane.next_poll(now)) tx.wake_at(*again);
  if (panes::workspaces::poll_displays(ui, now)) changed = true;
  if (map::defaults::poll(ui, now)) changed = true;
  if (!ui.bridge) return changed;

  auto news = ui.bridge->take_news();
  if (news.snapshot) {
    hud_link::set_enabled(ui.hud_driver, news.snapshot->hud);
    ui.snapshot = std::move(news.snapshot);
    if (ui.tour) (void)onboarding::poll(ui, tx);
    changed = true;
  }
  if (news.hud) hud_link::trigger(ui.hud_driver, std::move(*news.hud));
  if (news.toast) hud_link::trigger_toast(ui.hud_driver, std::move(*news.toast));
  if (news.inventory) changed = onboarding::inventory(ui, std::move(*news.inventory)) || changed;
  if (news.config_changed) ui.doc.reload_pending = true;
  // A rule being dragged keeps the document it was picked from; a later poll reloads.
  if (ui.doc.reload_pending && !ui.pending_rule) {
    ui.reload_doc();
    changed = true;
  }
  return changed;
}

bool on_key(Ui& ui, const dudo_veru::keys::KeyEvent& event) {
  if (std::holds_alternative<Key::Escape>(event.key.v)) {
    if (ui.sheet && !ui.tour) {
      ui.close_sheet();
      return true;
    }
    if (ui.pending_rule || ui.map_menu) {
      drop_rules_pane_state(ui);
      if (ui.doc.reload_pending) ui.reload_doc();
      return true;
    }
    if (ui.tour && ui.tour->board.drag) {
      // Cancels the tile drag only; the rest of the gesture finds no drag.
      ui.tour->board.drag.reset();
      return true;
    }
    if (ui.tour) {
      (void)onboarding::run(ui, onboarding::flow::Event::of(onboarding::flow::Event::Kind::Close));
      return true;
    }
  }
  if (ui.tour || ui.stage_preview) return false;
  std::optional<char32_t> c;
  if (const auto* command = std::get_if<Key::Command>(&event.key.v)) c = command->character;
  if (!c || !event.mods.cmd || event.mods.shift || event.mods.alt || ui.sheet) return false;
  if (*c < U'1' || *c > U'9') return false;
  const int n = static_cast<int>(*c - U'1');
  if (ui.activity_lab()) {
    if (n > 6) return false;
    ui.select_pane(static_cast<Pane>(n));
    return true;
  }
  if (n <= 4) {
    ui.select_pane(static_cast<Pane>(n));
    return true;
  }
  if (n == 5) {
    ui.select_pane(Pane::Labs);
    return true;
  }
  return false;
}

void on_close(Ui& ui) {
  drop_rules_pane_state(ui);
  ui.close_sheet();
  if (ui.doc.reload_pending) ui.reload_doc();
  if (ui.tour) (void)onboarding::run(ui, onboarding::flow::Event::of(onboarding::flow::Event::Kind::Close));
  if (ui.app_handle) ui.app_handle->shared()->core->set_dock_icon(0);
}

void on_open_url(Ui& ui, const std::string& url) {
  auto link = velloran::deep_link::parse_url(url);
  if (!link) {
    fmt::print(stderr, "velloran: ignored deep link ({})\n", velloran::deep_link::message(link.error()));
    return;
  }
  ui.open_target(link->resolve());
  if (ui.app_handle) bring_window_forward(ui.app_handle->shared()->core);
}

bool on_reopen(Ui& ui) {
  if (ui.app_handle) bring_window_forward(ui.app_handle->shared()->core);
  return true;
}

}  // namespace velloran_agent::host
