// An overlay's sync: the requests other threads posted and the app's queued updates, applied
// in a fixed order; the show; where the overlay goes; and the presence effects.
#include <veda/host/clipboard/client.hpp>
#include <veda/runtime/frame/present_worker.hpp>
#include <veda/host/overlay/core.hpp>
#include <veda/host/overlay/placement.hpp>
#include <veda/el/platform/accent.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/host/platform/macos/panel.hpp>
#include <veda/render/device.hpp>
#include <veda/render/prewarm.hpp>
#include <veda/render/renderer.hpp>

#include <base/panic.hpp>
#include <platform/ui/loop.hpp>
#include <platform/ui/panel.hpp>
#include <zevo_zovi/marks.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "popup.hpp"

namespace veda::overlay {

namespace {

namespace geo = platform::macos::geometry;

geo::OverlayLayout layout_of(const options::Layout& l) {
  return geo::OverlayLayout{l.requested_size, l.margin, l.side_margin, l.align, l.edge};
}

geo::OverlayOptions native_options(const options::Options& o) {
  return geo::OverlayOptions{placement::native_target(o.display), o.placement};
}

std::vector<::platform::screens::Screen> sync_screens(const ::platform::ui::Loop& loop) {
  std::vector<::platform::screens::Screen> out;
  for (const auto& m : loop.monitors()) out.push_back(m.screen);
  return out;
}

}  // namespace

void OverlayCore::sync(::platform::ui::Loop& ev, app::OverlayApp& app) {
  loop = &ev;
  auto& core = app.rt_mut();
  const auto advance_if_not_drawing = [&] {
    if (not_drawing()) advance_at(app, now());
  };
  // 1. Finished clipboard reads and writes.
  if (clipboard->receive_core(core.frame.actions)) {
    needs_frame = true;
    advance_if_not_drawing();
  }
  // Drag-outs that ended since the last sync.
  if (auto ended = drag_inbox->take(); !ended.empty()) {
    core.finished_drag_outs.insert(core.finished_drag_outs.end(), std::make_move_iterator(ended.begin()),
                                   std::make_move_iterator(ended.end()));
    needs_frame = true;
    advance_if_not_drawing();
  }
  // 2. A pop-up menu's answer.
  if (popup && app.popup_answer(popup->presenter)) {
    needs_frame = true;
    advance_if_not_drawing();
  }
  // 3. A live value changed while they show.
  if (core.frame.live.state != runtime::motion::live_latch::HIDDEN && core.frame.live.pending()) needs_frame = true;
  // 4. Queued pointer work.
  if (!core.frame.actions.empty()) {
    needs_frame = true;
    advance_if_not_drawing();
  }
  // 5. The whole request record.
  Requests r = shared->take_requests();
  // 6. The input mode, applied once the pointer is idle.
  if (r.input) {
    pending_input = *r.input;
    apply_input(app);
  }
  // 7.-10. Presentation and placement options.
  if (r.capture_hidden) {
    options.capture_hidden = *r.capture_hidden;
    if (panel) {
      panel->set_capture_exclusion(*r.capture_hidden);
      auto n = shared->native();
      n.capabilities.sharing = static_cast<std::uint8_t>(2 * (*r.capture_hidden ? 1 : 0));
      shared->set_native(n);
    }
  }
  if (r.panel_flag) options.panel_flag = *r.panel_flag;
  if (r.pointer_tracking) {
    options.pointer_tracking = *r.pointer_tracking;
    if (panel) panel->set_pointer_tracking(*r.pointer_tracking, now());
  }
  bool placement_changed = false;
  if (r.placement) {
    options.placement = std::move(r.placement);
    placement_changed = true;
  }
  if (r.display) {
    options.display = std::move(*r.display);
    placement_changed = true;
  }
  // 11. The app's queued updates.
  const app::Drained drained = app.drain_updates();
  if (r.live_changed) core.commit.rebuild = true;
  if (drained.ran || r.live_changed) clipboard->flush_core(core);
  if (drained.redraw || r.live_changed) {
    needs_frame = true;
    advance_if_not_drawing();
  } else if (drained.ran) {
    const bool needed_commit = core.needs_commit();
    open_popup(app);
    if ((!needed_commit && core.needs_commit()) || !core.frame.actions.empty()) {
      needs_frame = true;
      advance_if_not_drawing();
    } else {
      // Nothing to draw: the wakes the updates asked for still come.
      core.frame.schedule_wakes_from(core.frame.wake_delays, core.clock);
    }
  }
  // 12. Geometry.
  const std::uint8_t edge = r.edge.value_or(layout.edge);
  const float margin = r.margin.value_or(layout.margin);
  const auto align = r.align.value_or(std::pair{layout.align, layout.side_margin});
  const auto size = r.size ? std::array<float, 2>{r.size->first, r.size->second} : layout.size;
  if (r.size) layout.requested_size = size;
  if (edge != layout.edge || margin != layout.margin || align.first != layout.align ||
      align.second != layout.side_margin || size != layout.size || placement_changed) {
    layout.edge = edge;
    layout.margin = margin;
    layout.align = align.first;
    layout.side_margin = align.second;
    const auto before = layout.size;
    resolve_size();
    if (layout.size == before) {
      if (auto* live = surface.live()) {
        place_window(app);
        rescale(app, live->window->scale_factor());
      }
    } else {
      resized(app);
    }
  }
  // 13. Early preparation. A panel that parks while hidden does it only when it can take the
  // warm renderer without waiting for it, so that a device is never opened on this thread at
  // start; the warm-up's end wakes it.
  if (options.prepare_early && shared->status.load(std::memory_order_acquire) == 0) {
    if (release_policy != presence::Release::Hold) {
      prepare(ev, app, false);
    } else {
      std::function<void()> wake;
      if (!warm_awaited)
        wake = [w = shared->waker_copy()] {
          if (w) (*w)();
        };
      const auto ready = render::prewarm::readiness(std::move(wake));
      warm_awaited = ready == render::prewarm::Readiness::Running;
      if (ready == render::prewarm::Readiness::Ready) prepare(ev, app, false);
    }
  }
  // 14. Level.
  if (r.level) {
    level = r.level;
    if (panel) panel->native()->set_level(*level);
  }
  // 15. Presence.
  if (r.presence) {
    if (std::holds_alternative<PresenceRequest::Hide>(r.presence->v)) {
      fn_key(app);
      hide_now(app);
    } else if (!presence.shown()) {
      show(ev, app, std::get<PresenceRequest::FadeIn>(r.presence->v).duration);
    }
  }
  // 16. Pending input.
  apply_input(app);
  // 17. Capabilities, and focus.
  if (presence.shown()) {
    set_capabilities_pointer();
    if (r.focus && options.takes_keyboard && panel) panel->native()->make_key();
  }
}

void OverlayCore::set_capabilities_pointer() {
  const bool needs = options.pointer_tracking || effective_input() == options::Input::Regions;
  auto n = shared->native();
  n.capabilities.pointer = needs && !(panel && panel->monitors_installed()) ? 4 : 1;
  shared->set_native(n);
}

void OverlayCore::hide_now(app::OverlayApp& app) {
  carry_out(app, presence::Presence::step(presence, presence::HideEvent{now()}, release_policy, release_delay));
}

void OverlayCore::show(::platform::ui::Loop& ev, app::OverlayApp& app, base::Duration fade) {
  auto& core = app.rt_mut();
  if (core.dark != dark) {
    core.dark = dark;
    core.commit.rebuild = true;
  }
  accent_changed(core, platform::accent::system_accent());
  needs_frame = true;
  if (scroll_bars_changed(core)) core.commit.rebuild = true;
  // A window made while no compositing manager ran has no alpha, and one made under a manager
  // that has gone shows black where it is clear: made again as the screen offers it now.
  {
    const ::platform::ui::Window* window = surface.live() ? surface.live()->window.get() : surface.parked().get();
    const auto offered = window ? ev.alpha_visual_offered() : std::nullopt;
    if (offered && window->surface_handle().alpha != *offered) release();
  }
  // 2. The size of this moment; a surface made for another one is resized below.
  const auto resolved = layout.size;
  resolve_size();
  const bool prepared = !surface.live();
  if (prepared) {
    prepare(ev, app, true);
    if (shared->status.load(std::memory_order_acquire) == 2 && shared->failure()) return;
  }
  auto* live = surface.live();
  if (!live) return;
  app.set_live_visible(true);
  if (core.frame.live.pending()) needs_frame = true;
  if (!prepared && layout.size != resolved) resized(app);
  if (!(live = surface.live())) return;
  if (!early_keep() && !keep_scene) core.commit.rebuild = true;
  place_window(app);
  rescale(app, live->window->scale_factor());
  if (early_keep() && needs_frame) {
    commit_at(app, now());
    warm_frame(app);
  }
  if (panel) panel->show(fade, now());
  else live->window->set_visible(true);
  if (early_keep() && !needs_frame) zevo_zovi::marks::mark("frame.first.presented");
  carry_out(app, presence::Presence::step(presence, presence::ShownEvent{}, release_policy));
  (void)window::surface::pacing::HiddenPace::apply(hidden_pace, window::surface::pacing::HiddenPace::Reset{});
  backoff_step(window::surface::backoff::ResetOccluded{});
  reuse_candidate = true;
  const bool now_occluded = panel ? panel->occluded() : false;
  if (now_occluded != presence.occluded()) occluded(app, now_occluded);
  if ((live = surface.live()) && !presence.occluded() && link_waker) {
    if (!live->link)
      live->link = platform::display_link::DisplayLink::make(*live->window, [waker = link_waker] { (*waker)(); });
    else
      live->link->update_display(*live->window);
  }
  if (!early_keep()) needs_frame = true;
  settled = false;
}

void OverlayCore::resolve_size() {
  if (loop) {
    const auto screens = sync_screens(*loop);
    std::optional<std::uint32_t> screen;
    if (panel) screen = panel->native()->screen_number();
    std::array<double, 2> pointer{0, 0};
    if (auto* server = services().panels ? services().panels(*loop) : nullptr) pointer = server->mouse_location();
    if (auto rect = geo::overlay_rect_on(screens, pointer, layout_of(layout), native_options(options), screen)) {
      layout.size = {static_cast<float>(rect->width), static_cast<float>(rect->height)};
      return;
    }
    auto m = placement::monitor(options.display, loop->monitors(), loop->primary_monitor());
    if (!m) return;
    if (options.placement && std::holds_alternative<geo::Fill>(*options.placement)) {
      const double c = m->screen.backing_scale;
      layout.size = {static_cast<float>(m->width_px / c), static_cast<float>(m->height_px / c)};
      return;
    }
    if (options.placement)
      if (const auto* f = std::get_if<geo::Frame>(&*options.placement)) {
        layout.size = {std::max(f->width, 1.0f), std::max(f->height, 1.0f)};
        return;
      }
  }
  layout.size = {std::max(layout.requested_size[0], 1.0f), std::max(layout.requested_size[1], 1.0f)};
}

void OverlayCore::place_window(app::OverlayApp& app) {
  auto* live = surface.live();
  auto window = live ? live->window : surface.parked();
  if (!window || !loop) return;
  const auto screens = sync_screens(*loop);
  if (panel) {
    panel->place(layout_of(layout), native_options(options), now());
  } else if (auto m = placement::monitor(options.display, loop->monitors(), loop->primary_monitor())) {
    placement::Spec spec{layout.size, layout.margin, layout.side_margin, layout.align, layout.edge};
    if (auto p = placement::position(spec, options.placement, *m, geo::primary_height(screens))) {
      const double c = m->screen.backing_scale;
      const geo::TopLeft rect{static_cast<float>((*p)[0] / c), static_cast<float>((*p)[1] / c), layout.size[0],
                              layout.size[1]};
      (void)geo::set_window_frame(*window, rect, screens);
    }
  }
  sync_live_origin(app);
  // A pointer that did not move keeps its place in the moved window.
  const auto frame = geo::to_top_left(panel ? panel->native()->frame() : window->frame(), geo::primary_height(screens));
  const double scale = window->scale_factor() > 0 ? window->scale_factor() : 1;
  const std::array<std::int32_t, 2> now_outer{static_cast<std::int32_t>(std::lround(frame.x * scale)),
                                              static_cast<std::int32_t>(std::lround(frame.y * scale))};
  if (outer && *outer != now_outer) {
    auto& p = app.rt_mut().pointer.pointer;
    if (p) {
      (*p)[0] -= static_cast<float>((now_outer[0] - (*outer)[0]) / scale);
      (*p)[1] -= static_cast<float>((now_outer[1] - (*outer)[1]) / scale);
    }
  }
  outer = now_outer;
}

void OverlayCore::sync_live_origin(app::OverlayApp& app) {
  auto* live = surface.live();
  if (!live || !loop) return;
  const auto screens = sync_screens(*loop);
  if (auto origin = geo::content_origin(panel ? *live->window : *live->window, screens)) {
    auto& core = app.rt_mut();
    if (panel) {
      const auto f = geo::to_top_left(panel->native()->frame(), geo::primary_height(screens));
      origin = std::array<float, 2>{f.x, f.y};
    }
    if (core.set_window_origin((*origin)[0], (*origin)[1]) && core.report_rects(settled, true)) {
      needs_frame = true;
      if (!presence.hidden()) settled = false;
    }
  }
}

void OverlayCore::carry_out(app::OverlayApp& app, presence::Effects effects) {
  auto it = std::move(effects).into_iter();
  while (auto e = it.next()) {
    switch (*e) {
      case presence::Effect::Rest:
        if (auto* live = surface.live(); live && live->link) live->link->stop();
        app.set_live_visible(false);
        backoff_step(window::surface::backoff::Clear{});
        presented.reset();
        shows_kept = false;
        break;
      case presence::Effect::HidePanel: {
        auto& core = app.rt_mut();
        if (options.takes_keyboard) app.window_focus(false);
        if (popup) app.popup_cancel(popup->presenter);
        core.cancel_pointer();
        if (presence.hidden() && !core.frame.actions.empty()) advance_at(app, now());
        shows_kept = false;
        if (auto* live = surface.live()) {
          input_method_off();
          if (panel) panel->hide(base::Duration{});
          live->window->set_visible(false);
        }
        break;
      }
      case presence::Effect::Park:
        park();
        break;
      case presence::Effect::Release: {
        if (surface.live() || surface.parked()) release();
        auto g = std::move(gpu);
        renderer.reset();
        if (g && g.use_count() > 1 && !g->is_lost()) (void)g->queue->submit({});
        g.reset();
        shared->set_surface_summary(std::nullopt);
        // The renderer and its atlas went with the release.
        trim_heap(Trim::Released);
        break;
      }
    }
  }
}

}  // namespace veda::overlay
