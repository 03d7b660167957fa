#include <veda/host/platform/macos/panel.hpp>
#include <veda/host/platform/macos/panel_bridge.hpp>

#include <platform/screens.hpp>
#include <platform/ui/loop.hpp>
#include <platform/ui/panel.hpp>

#include <cstdio>

namespace veda::platform::macos {

namespace pn = ::platform::ui::panel;
using pointer::Input;

namespace {

Input resolve_input(Input input, bool interactive) {
  if (input != Input::Legacy) return input;
  return interactive ? Input::All : Input::None;
}

}  // namespace

std::optional<Panel> Panel::adopt_kind(pn::PanelServer& server, std::shared_ptr<::platform::ui::Window> shell,
                                       bool interactive, const PanelOptions& options, pointer::Waker waker,
                                       bool as_window, float width, float height) {
  if (!::platform::screens::is_process_main_thread() || !shell) return std::nullopt;
  const Input input = resolve_input(options.input, interactive);
  pn::PanelSettings s;
  s.style_mask = pn::STYLE_NON_ACTIVATING;
  s.can_become_key = options.takes_keyboard;
  s.as_window = as_window;
  s.becomes_key_only_if_needed = !options.takes_keyboard;
  s.level = pn::STATUS_LEVEL + options.level_offset;
  s.ignores_mouse = input != Input::All;
  if (as_window) {
    s.level = pn::FLOATING_LEVEL;
  }
  if (options.prepare_early) {
    s.alpha = 0;
    s.ignores_mouse = true;
    s.animation_behavior = 2;
  }
  auto made = server.make_panel(*shell, s);
  if (!made || !*made || (*made)->window_number() < 1) return std::nullopt;
  Panel p;
  p.options_ = options;
  p.options_.input = input;
  p.server_ = &server;
  p.panel_ = std::move(*made);
  p.window_ = std::move(shell);
  p.waker_ = std::move(waker);
  p.presence_ = std::make_shared<presentation::PresenceCell>();
  p.presence_->presence.capture_excluded = options.capture_hidden;
  if (as_window) {
    p.panel_->set_title(p.window_->title());
    p.panel_->set_frame(p.window_->frame());
  } else {
    // The content rectangle the panel was made with.
    p.panel_->set_frame({0, 0, width, height});
  }
  p.pointer_ = std::make_shared<pointer::PointerState>(input, options.pointer_tracking);
  p.bridge_ = std::make_unique<panel_bridge::Registration>(p.window_.get(), p.window_.get(), p.panel_.get(), as_window,
                                                           as_window ? nullptr : p.pointer_);
  return p;
}

std::optional<Panel> Panel::adopt_window(pn::PanelServer& server, std::shared_ptr<::platform::ui::Window> shell,
                                         const PanelWindowSettings& settings, float width, float height) {
  PanelOptions options;
  options.takes_keyboard = true;
  options.prepare_early = settings.hidden_at_start;
  options.input = Input::All;
  auto p = adopt_kind(server, std::move(shell), true, options, nullptr, true, width, height);
  if (!p) return p;
  if (settings.capture_excluded) p->set_capture_exclusion(*settings.capture_excluded);
  if (settings.shadow) p->panel_->set_has_shadow(*settings.shadow);
  if (settings.level) p->panel_->set_level(*settings.level);
  if (settings.collection_behavior) p->panel_->set_collection_behavior(*settings.collection_behavior);
  return p;
}

Panel::Panel(Panel&&) noexcept = default;
Panel& Panel::operator=(Panel&&) noexcept = default;

Panel::~Panel() {
  if (!panel_) return;
  remove_monitors();
  bridge_.reset();
  panel_->order_out();
}

void Panel::remove_monitors() {
  if (!server_) return;
  for (std::uint64_t token : monitors_) server_->remove_monitor(token);
  monitors_.clear();
}

void Panel::place(const geometry::OverlayLayout& layout, const geometry::OverlayOptions& options, base::Instant now) {
  const auto screens = server_->screens();
  const auto rect = geometry::overlay_rect_on(screens, server_->mouse_location(), layout, options,
                                              panel_->screen_number());
  if (!rect || *rect == panel_->frame()) return;
  window_->set_frame(*rect);
  panel_->set_frame(*rect);
  if (shown_or_fading_in()) observe(waker_, now);
}

void Panel::pump_server(base::Instant now) {
  if (server_) server_->pump(now);
}

std::optional<base::Instant> Panel::server_deadline() const {
  return server_ ? server_->pump_deadline() : std::nullopt;
}

bool Panel::occluded() const { return (panel_->occlusion() & ::platform::ui::OCCLUSION_VISIBLE) == 0; }

void Panel::keep_view() {
  if (auto* c = panel_bridge::contents(panel_.get()); c && (c->panel_content != window_.get() || c->view_window != panel_.get())) {
    c->panel_is_key = panel_->is_key();
    if (panel_bridge::reattach(panel_.get())) std::fputs("veda: panel lost its view; reattached\n", stderr);
  }
  if (panel_bridge::take_lost(panel_.get())) (void)pointer_->step(hold::Reattached{pointer_->last});
}

void Panel::show(presence::Fade fade, base::Instant now) {
  keep_view();
  auto effects = presence::Presence::step(presence_->presence, presence::Show{fade});
  refresh_monitors(now);
  observe(waker_, now);
  presentation::carry_out(panel_, presence_, std::move(effects));
}

void Panel::hide(presence::Fade fade) {
  presentation::apply(panel_, presence_, presence::Hide{fade});
  auto& p = *pointer_;
  p.poll_at.reset();
  remove_monitors();
  (void)p.step(hold::Reset{});
  p.moved.reset();
  p.last.reset();
  p.inside = false;
  p.release_lost.reset();
  if (p.cursor) {
    p.cursor.reset();
    server_->set_default_cursor();
  }
}

presentation::Prewarm Panel::prewarm() { return presentation::Prewarm(presence_, panel_); }

void Panel::set_capture_exclusion(bool excluded) {
  presentation::apply(panel_, presence_, presence::SetCaptureExclusion{excluded});
}

void Panel::observe(const pointer::Waker& waker, base::Instant now) { pointer_->observe(*panel_, *server_, waker, now); }

void Panel::set_regions(std::vector<pointer::Region> regions, base::Instant now) {
  if (!pointer_->set_regions(std::move(regions), shown_or_fading_in(), now)) return;
  pointer_->trace(*panel_, *server_, "regions", nullptr);
  if (presence_->presence.visible()) observe(nullptr, now);
}

bool Panel::polls(const pointer::PointerState& p) const {
  if (p.regions().empty() && !p.captured() && !p.cursor) return false;
  return monitors_.empty() || !server_->monitors_see_motion();
}

void Panel::update_poll(base::Instant now) {
  auto& p = *pointer_;
  if (p.input == Input::Regions && shown_or_fading_in()) {
    if (!polls(p)) p.poll_at.reset();
    else if (!p.poll_at) p.poll_at = now;
  } else {
    p.poll_at.reset();
  }
}

void Panel::observe_pointer(base::Instant now, bool unoccluded) {
  keep_view();
  auto& p = *pointer_;
  if (shown_or_fading_in()) {
    const bool idle_none = p.input == Input::None && !p.pointer_tracking && !p.captured() && !p.cursor;
    if (!idle_none) {
      if (unoccluded && p.poll_at && now >= *p.poll_at) {
        p.trace(*panel_, *server_, "poll", nullptr);
        observe(nullptr, now);
        if (p.input == Input::Regions && polls(p))
          p.poll_at = now + pointer::POLL_PERIOD;
        else
          p.poll_at.reset();
        return;
      }
      observe(nullptr, now);
    }
  }
  update_poll(now);
}

void Panel::pointer_released(base::Instant now) {
  (void)pointer_->step(hold::Released{});
  refresh_monitors(now);
  if (shown_or_fading_in()) observe(waker_, now);
}

void Panel::set_pointer_tracking(bool on, base::Instant now) {
  options_.pointer_tracking = on;
  pointer_->pointer_tracking = on;
  refresh_monitors(now);
}

void Panel::refresh_monitors(base::Instant now) {
  if (!shown_or_fading_in()) return;
  update_poll(now);
  auto& p = *pointer_;
  const bool wanted = p.pointer_tracking || p.input == Input::Regions || p.captured() || p.cursor.has_value();
  if (!wanted) {
    remove_monitors();
    return;
  }
  if (!monitors_.empty()) return;
  std::weak_ptr<pn::NativePanel> weak_panel = panel_;
  std::weak_ptr<pointer::PointerState> weak_state = pointer_;
  pn::PanelServer* server = server_;
  auto global = [weak_panel, weak_state, server, waker = waker_](const pn::MonitorEvent& event) {
    auto panel = weak_panel.lock();
    auto state = weak_state.lock();
    if (!panel || !state) return;
    state->trace(*panel, *server, "global", &event);
    state->reapply_cursor(*panel, *server);
    if (waker && *waker) (*waker)();
  };
  auto local = [weak_panel, weak_state, server, waker = waker_](const pn::MonitorEvent& event) {
    auto panel = weak_panel.lock();
    auto state = weak_state.lock();
    if (!panel || !state) return;
    state->trace(*panel, *server, "local", &event);
    state->reapply_cursor(*panel, *server);
    if (event.window_number == panel->window_number() && (event.type == 1 || event.type == 2)) {
      const float x = static_cast<float>(event.location_in_window[0]);
      const float y = static_cast<float>(panel->frame().height - event.location_in_window[1]);
      const bool hit = state->input == Input::All ||
                       (state->input == Input::Regions && pointer::any_region_contains(state->regions(), x, y));
      (void)state->step(hold::Button{{x, y}, event.type == 1, hit});
    }
    if (waker && *waker) (*waker)();
  };
  if (auto t = server_->add_global_monitor(pn::MONITOR_MASK, std::move(global))) monitors_.push_back(*t);
  if (auto t = server_->add_local_monitor(pn::MONITOR_MASK, std::move(local))) monitors_.push_back(*t);
  observe(waker_, now);
}

}  // namespace veda::platform::macos
