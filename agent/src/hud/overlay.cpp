#include <velloran_agent/hud/overlay.hpp>

#include <velloran_agent/apps.hpp>
#include <velloran_agent/hud/menu.hpp>
#include <velloran_agent/hud/pill.hpp>

#include <base/clock.hpp>
#include <platform/ui/x11_panel.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/popup_menu.hpp>
#include <veda/runtime/cx.hpp>
#include <veda_theme_sablecot/theme.hpp>
#include <velloran/defaults.hpp>
#include <velloran/macos/displays.hpp>
#include <zevo_zovi/boxed.hpp>

#include <algorithm>
#include <cstdint>

#include <veda_kit/layout.hpp>

namespace velloran_agent::hud {

namespace layout = veda_kit::layout;
namespace {

using veda::el::El;
using veda::el::Tx;
using velloran::app::UiHudDisplay;

std::uint64_t now() { return env().now_ms ? env().now_ms() : monotonic_ms(); }

bool connected(std::uint32_t id) {
  if (!env().display_ids) return false;
  for (const auto& [name, number] : env().display_ids())
    if (number == id) return true;
  return false;
}

veda::el::tx::Duration wait_of(std::uint64_t ms) {
  return {ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000)};
}

bool up_with_display(const HudFlow& f) {
  return f.phase != HudPhase::Hidden && std::holds_alternative<UiHudDisplay>(f.content);
}

}  // namespace

Env& env() {
  static Env e{monotonic_ms, nullptr, nullptr, nullptr};
  return e;
}

void use_screens(platform::screens::Screens& screens) {
  env().watch_displays = [&screens](std::function<void()> changed) { return screens.watch_changes(std::move(changed)); };
  // On X11 the panels place themselves on these same screens, so every HUD target id names a
  // screen the overlay host knows and two displays' HUDs never stack on one. They ask on every
  // frame, the driver on every event, and each read is a round trip to the server: when the
  // screens tell of their changes, both read a copy that a change throws away.
  auto copy = std::make_shared<ScreensCopy>();
  if (!screens.watch_changes([copy] { copy->forget(); })) copy.reset();
  env().display_ids = [&screens, copy] {
    return copy ? copy->ids(screens) : velloran::macos::displays::display_ids(screens);
  };
  platform::ui::x11::use_screens([&screens, copy] { return copy ? copy->read(screens) : screens.screens(); });
}

std::vector<platform::screens::Screen> ScreensCopy::read(platform::screens::Screens& screens) {
  std::lock_guard lock(mutex);
  if (!held) held = screens.screens();
  return *held;
}

std::unordered_map<std::string, std::uint32_t> ScreensCopy::ids(platform::screens::Screens& screens) {
  // Screens are read on the main thread alone; elsewhere the map is empty.
  if (!screens.on_main_thread()) return {};
  std::lock_guard lock(mutex);
  if (!held_ids) held_ids = velloran::macos::displays::display_ids(screens);
  return *held_ids;
}

void ScreensCopy::forget() {
  std::lock_guard lock(mutex);
  held.reset();
  held_ids.reset();
}

std::uint64_t monotonic_ms() {
  const auto nanos = base::real_clock().now().nanos;
  return nanos <= 0 ? 0 : static_cast<std::uint64_t>(nanos) / 1'000'000;
}

HudOverlay::HudOverlay(bool enabled, std::uint8_t style_, std::uint8_t position_, std::shared_ptr<HudSink> sink_)
    : sink(std::move(sink_)), style(style_), position(position_) {
  flow.enabled = enabled;
}

const UiHudDisplay* HudOverlay::shown_display() const { return std::get_if<UiHudDisplay>(&flow.content); }

bool HudOverlay::polls_display() const { return display_id.has_value() && !env().display_changes; }

void HudOverlay::reset() {
  flow.reset();
  hovered_app.reset();
  hovered_workspace.reset();
  wake_at_ms = 0;
  if (handle) handle->hide();
}

void HudOverlay::schedule_wake(Tx& tx) {
  if (auto ms = flow::next_wake(flow, now(), polls_display())) wake_in(tx, *ms);
}

void HudOverlay::wake_in(Tx& tx, std::uint64_t ms, bool polled) {
  const std::uint64_t t = now();
  const std::uint64_t at = t > UINT64_MAX - ms ? UINT64_MAX : t + ms;
  // The runtime's clock may run a frame ahead of this one, so a wake that fires up to a frame
  // early still finds the next one asked for.
  constexpr std::uint64_t EARLY_MS = 20;
  if (polled && wake_at_ms > t + EARLY_MS && wake_at_ms <= at) return;
  wake_at_ms = at;
  tx.wake_after(wait_of(ms));
}

bool HudOverlay::own_handle(std::shared_ptr<veda::overlay::SharedCore> core) {
  handle = std::move(core);
  return true;
}

bool HudOverlay::show_event(UiHudDisplay display, veda::overlay::DisplayTarget target, std::optional<std::uint32_t> id,
                            const Icons& new_icons, const Names& new_names, bool reduce, Tx& tx) {
  // 1. Move unless already on that very display.
  if (!(display_id && id && *display_id == *id)) {
    if (handle) handle->set_display(std::move(target));
    display_id = id;
  }
  // 2.-4.
  const std::uint8_t shown = flow.trigger(std::move(display), now());
  if (shown == flow::DROPPED) return false;
  if (shown == flow::SHOWN_FROM_HIDDEN) {
    wake_at_ms = 0;  // what was asked before the hide may never come
    if (handle)
      handle->fade_in(std::chrono::milliseconds(faded_in_once ? flow::LATER_FADE_IN_MS : flow::FIRST_FADE_IN_MS));
    faded_in_once = true;
  }
  // 5. New entries win.
  for (const auto& [k, v] : new_icons) icons.insert_or_assign(k, v);
  for (const auto& [k, v] : new_names) names.insert_or_assign(k, v);
  reduce_motion = reduce;
  schedule_wake(tx);
  return true;
}

bool HudOverlay::show_toast(velloran::app::bridge::UiHudToast toast, bool reduce, Tx& tx) {
  if (handle) handle->set_display(veda::overlay::DisplayTarget{veda::overlay::DisplayTarget::Primary{}});
  display_id.reset();
  hovered_app.reset();
  hovered_workspace.reset();
  if (flow.trigger_toast(std::move(toast), now()) == flow::SHOWN_FROM_HIDDEN) {
    wake_at_ms = 0;
    if (handle)
      handle->fade_in(std::chrono::milliseconds(faded_in_once ? flow::LATER_FADE_IN_MS : flow::FIRST_FADE_IN_MS));
    faded_in_once = true;
  }
  reduce_motion = reduce;
  schedule_wake(tx);
  return true;
}

bool HudOverlay::hide() {
  reset();
  return false;
}

bool HudOverlay::displays_changed() {
  if (flow.phase == HudPhase::Hidden || !display_id || connected(*display_id)) return false;
  reset();
  return false;
}

bool HudOverlay::set_enabled(bool on, Tx& tx) {
  if (!flow.set_enabled(on, now())) return false;
  wake_in(tx, !handle || handle->blends() ? flow::FADE_MS : 1);
  return true;
}

bool HudOverlay::set_style(std::uint8_t value) {
  const bool changed = value != style;
  style = value;
  return changed;
}

bool HudOverlay::set_position(std::uint8_t value) {
  if (value == position) return false;
  position = value;
  // The framework's edge flag is the inverse: 0 = top.
  if (handle) handle->set_edge(static_cast<std::uint8_t>(position == 1 ? 0 : 1));
  return true;
}

void HudOverlay::set_hovered(bool hovered, Tx& tx) {
  if (flow.phase == HudPhase::Hidden) {
    flow.hovered = false;
    if (!hovered && !flow.menu_open) {
      hovered_app.reset();
      hovered_workspace.reset();
    }
    return;
  }
  flow.set_hovered(hovered, now());
  if (!hovered && !flow.menu_open) {
    hovered_app.reset();
    hovered_workspace.reset();
  }
  schedule_wake(tx);
}

void HudOverlay::set_hovered_app(WorkspaceId workspace, std::string_view bundle_id, bool on) {
  if (on) {
    hovered_app.emplace(workspace, std::string(bundle_id));
  } else if (hovered_app && hovered_app->first == workspace && hovered_app->second == bundle_id) {
    hovered_app.reset();
  }
}

void HudOverlay::switch_workspace(WorkspaceId workspace, Tx& tx) {
  if (sink) sink->switch_workspace(workspace, tx);
  schedule_wake(tx);
}

void HudOverlay::secondary_click_at(Tx& tx, float x, float y) {
  if (!up_with_display(flow)) return;
  if (hovered_app) {
    const auto [ws, id] = *hovered_app;
    open_app_menu(ws, id, tx, x, y);
    return;
  }
  if (!hovered_workspace) return;
  const UiHudDisplay* d = shown_display();
  const auto it = std::find_if(d->workspaces.begin(), d->workspaces.end(),
                               [&](const velloran::app::UiHudWorkspace& w) { return w.workspace == *hovered_workspace; });
  if (it == d->workspaces.end()) return;
  const auto list = icons::apps(*it);
  if (list.size() == 1) open_app_menu(*hovered_workspace, list.front(), tx, x, y);
}

void HudOverlay::open_app_menu(WorkspaceId workspace, std::string_view bundle_id, Tx& tx, float x, float y) {
  const auto named = names.find(bundle_id);
  const std::string name = named != names.end() ? named->second : apps::name_of(bundle_id);
  const menu::RulePlace place = sink ? sink->app_place(bundle_id) : menu::RulePlace{};
  const bool floats = velloran::defaults::floats_by_default(bundle_id);
  veda::popup_menu::Call call;
  call.request.menu = menu::build_app_menu(name, workspace, place.kind, place.workspace, floats);
  call.request.anchor_point = {x, y};
  if (up_with_display(flow)) {
    flow.set_menu_open(true, now());
  } else {
    flow.menu_open = false;
  }
  call.request.callback = veda::el::Fn<void(veda::States, const std::optional<std::string>&, Tx&)>::make(
      [id = std::string(bundle_id), place, floats, workspace](veda::States s, const std::optional<std::string>& picked,
                                                              Tx& t) {
        s.as<HudOverlay>().menu_answered(id, place.kind, place.workspace, floats, workspace, picked, t);
      });
  tx.popup_calls.push_back(zevo_zovi::Boxed<veda::popup_menu::Call>::make(std::move(call)));
}

void HudOverlay::menu_answered(std::string_view bundle_id, std::uint8_t kind, WorkspaceId rule_workspace, bool floats,
                               WorkspaceId workspace, const std::optional<std::string>& picked, Tx& tx) {
  if (picked) {
    const menu::RulePlace result = menu::resolve_app_menu_pick(*picked, workspace, kind, rule_workspace, floats);
    // The live sink reports a failed write itself.
    if (result.kind != menu::NOTHING && sink) (void)sink->set_app_place(bundle_id, result.kind, result.workspace);
  }
  flow.menu_open = false;
  if (flow.phase == HudPhase::Shown && !flow.hovered)
    flow.until_ms = std::max(flow.until_ms, flow::after(now(), flow::LEAVE_GRACE_MS));
  schedule_wake(tx);
}

bool overlay_poll(HudOverlay& o, Tx& tx) {
  // Reading the screens is a round trip to the display server: only when no notice comes.
  const bool check = o.polls_display();
  const flow::PollResult r =
      flow::poll(o.flow, now(), check, check && connected(*o.display_id), !o.handle || o.handle->blends());
  if (r.hide) {
    o.hovered_app.reset();
    o.hovered_workspace.reset();
    o.wake_at_ms = 0;
    if (o.handle) o.handle->hide();
    return false;
  }
  if (r.wake_ms) o.wake_in(tx, *r.wake_ms, true);
  return r.redraw;
}

El overlay_view(HudOverlay& o, veda::runtime::cx::CxCore& cx) {
  if (o.reduce_motion) cx.reduce_motion = true;
  o.flow.first_drawn(now());
  const auto& kit = veda_theme_sablecot::kit(true);
  const float pixel = cx.scale > 0 ? 1.0f / cx.scale : 1.0f;
  El root = El().key("hud-root");
  root.style.set_width(flexgrid::Dim::percent(1));
  root.style.set_height(flexgrid::Dim::percent(1));
  layout::center_both(root);
  const bool shown = o.flow.phase == HudPhase::Shown;
  if (o.shown_display()) {
    const pill::HudView view = pill::view_of(o.flow, cx.reduce_motion);
    root.push_child(pill::render_slot(view, o.position, o.style, o.icons, kit, true, 860, pixel));
  } else if (const auto* toast = std::get_if<velloran::app::bridge::UiHudToast>(&o.flow.content)) {
    root.push_child(pill::toast_slot(*toast, shown, cx.reduce_motion, o.position, pixel, kit));
  }
  return root;
}

}  // namespace velloran_agent::hud
