// Frames that do not draw and windows that should not: misses and their back-off, covered
// windows, rest, and the redraw requests of the windowing layer.
#include <veda/render/device.hpp>
#include <veda/render/layers.hpp>
#include <veda/render/renderer.hpp>
#include <veda/el/rewind/rewind.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/window/screen.hpp>

#include <gpu/device.hpp>
#include <platform/process.hpp>
#include <rivi_rodu/text_system.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <zevo_zovi/marks.hpp>

#include <atomic>
#include <cmath>

namespace veda::window::host {

namespace {
// How long a rest waits for the driver to take its flush; a queue still busy is not waited out.
constexpr std::uint64_t REST_FLUSH_NS = 50'000'000;
}  // namespace

namespace {
std::atomic<bool> first_occluded{false};
}

void Host::backoff_step(surface::backoff::Event event) {
  if (!win_) return;
  auto effects = surface::backoff::Backoff::step(win_->backoff, std::move(event)).into_iter();
  while (auto e = effects.next())
    if (*e == surface::backoff::BackoffEffect::StopPacing) win_->stop_pacing();
}

void Host::missed_frame(event_loop::Loop& loop, frame::host_step::MissKind kind, bool stepped) {
  using frame::host_step::MissKind;
  if (!win_) return;
  win_->timer_frame.requested.reset();
  const base::Instant now = loop.clock().now();
  if (kind == MissKind::Occluded) {
    zevo_zovi::marks::mark_once(first_occluded, "frame.occluded");
    if (show_ == ShowState::Shown) cover_ |= 2;
    state::first_frame::FirstFrame::step(gate_, state::first_frame::NoteReady{now});
    win_->set_live_resize(false);
    settled_ = true;
  }
  if (kind == MissKind::Skipped) win_->surface_ok = false;
  // The next frame cannot be proven unchanged.
  win_->presented.reset();
  const bool running = win_->link && win_->link->running;
  backoff_step(surface::backoff::Miss{kind, running, now});
  // The runtime runs its queued work without painting.
  if (!stepped)
    app_->with_driver([](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) { (void)core.covered_wake(d); });
  if (reports_) reports_->report(2, now, std::nullopt, std::nullopt);
  if (win_) meter_->set_pacing(platform::display_link::pacing(win_->link.get(), kind != MissKind::Occluded));
  if (kind == MissKind::Occluded) set_live_visible(false);
}

void Host::covered_frame(event_loop::Loop& loop) {
  if (!win_) return;
  win_->timer_frame.requested.reset();
  win_->presented.reset();
  win_->stop_pacing();
  const base::Instant now = loop.clock().now();
  state::first_frame::FirstFrame::step(gate_, state::first_frame::NoteReady{now});
  land_frame(loop);
  if (!win_) return;
  win_->set_live_resize(false);
  if (show_ != ShowState::Shown) return;
  set_live_visible(false);
  app_->with_driver([](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) { (void)core.covered_wake(d); });
  if (reports_) reports_->report(2, now, std::nullopt, std::nullopt);
}

void Host::set_cover(bool covered) {
  if (!win_) return;
  // From now on an occluded window counts as really occluded.
  win_->seen_unoccluded = true;
  const bool shown = show_ == ShowState::Shown;
  const bool any_before = cover_ != 0;
  if (shown) cover_ = static_cast<std::uint8_t>((cover_ & ~3u) | (covered ? 1u : 0u));
  backoff_step(surface::backoff::Cover{});
  if (!win_) return;
  win_->presented.reset();
  auto& core = app_->rt_mut();
  if (cover_ != 0 && shown) {
    win_->stop_pacing();
    settled_ = true;
    set_live_visible(false);
    core.cancel_timer_frame();
    rest_step(state::rest::RestNow{});
    return;
  }
  set_live_visible(shown && cover_ == 0);
  if (!win_->link)
    win_->link = platform::display_link::DisplayLink::make(*win_->window, [waker = frame_waker_] { (*waker)(); });
  if (any_before) {
    core.commit.rebuild = true;
    win_->request_redraw(clock_now());
  } else if (core.stale() || core.waiting_work()) {
    win_->request_redraw(clock_now());
  }
}

void Host::rest_step(const state::rest::Event& event) {
  const auto work = state::rest::RestState::step(rest_, event);
  if (work == state::rest::Work::None) return;
  auto& core = app_->rt_mut();
  if (core.text) core.text->rest();
  if (core.images) core.images->rest();
  if (core.motion.rewind) rewind::Rewind(core.motion.rewind).rest();
  const bool deep = work == state::rest::Work::Deep;
  // Layer textures, blur scratch and backdrop copies a resting window no longer draws with:
  // what a page that has gone made stays otherwise until the renderer goes.
  if (renderer_) {
    render::layers::CacheTable held;
    held.keys.swap(core.paint.cached_content);
    renderer_->give_back(deep, held);
    core.paint.cached_content.swap(held.keys);
  }
  // The device gives back what finished work held only through a poll, and the driver
  // destroys the pipelines let go of at its next submission: a resting window sends no frame
  // that would do either. The driver frees them after it signals that submission, so a second
  // one is waited for before the heaps are trimmed. The queue is idle by now: the wait is short.
  if (gpu_ && gpu_->device && !gpu_->is_lost()) {
    if (gpu_->queue)
      for (int i = 0; i < 2; ++i) (void)gpu_->queue->submit({});
    (void)gpu_->device->poll({true, REST_FLUSH_NS, std::nullopt});
  }
  // What the window's frames freed stays in the heaps of the threads that freed it (ours and
  // the driver's) until given back.
  ::platform::process::release_free_memory();
}

void Host::paint(event_loop::Loop& loop) {
  if (win_) win_->timer_frame.requested.reset();
  if (read_system_preferences(app_->rt_mut(), false)) app_->rt_mut().commit.rebuild = true;
  // After a full-screen transition the window buttons are placed again.
  if (win_ && win_->full_screen.take()) (void)sync_chrome();
  draw(loop, false);
  shell(loop);
}

}  // namespace veda::window::host

#include <veda/host/platform/macos/geometry.hpp>
#include <veda/host/window/frame_request.hpp>

namespace veda::window::host {

void Host::take_frame_request(event_loop::Loop& loop, bool animate, double now) {
  auto& core = app_->rt_mut();
  core.host.frame_timing = 2;
  auto request = std::exchange(core.host.window_frame, std::nullopt);
  if (!request) return;
  std::optional<std::pair<float, float>> size;
  if (request->content_size) {
    size = frame_request::clamp_size({(*request->content_size)[0], (*request->content_size)[1]}, options_.min_size,
                                     options_.min_size_fallback, options_.max_size);
    options_.size = *size;
    options_.pixel_size.reset();
  }
  if (!win_) return;
  namespace geo = platform::macos::geometry;
  std::vector<geo::Screen> screens;
  for (const auto& m : loop.monitors()) screens.push_back(m.screen);
  const auto monitor = win_->window->current_monitor();
  if (screens.empty() || !monitor) return;
  const double primary = geo::primary_height(screens);
  const auto current = geo::to_top_left(win_->window->frame(), primary);
  const auto visible = geo::to_top_left(monitor->screen.visible_frame, primary);
  const frame_request::Rect now_rect{current.x, current.y, current.width, current.height};
  const frame_request::Rect base = frame_anim_ ? frame_anim_->to : now_rect;
  const std::pair<float, float> new_size = size.value_or(std::pair{base[2], base[3]});
  const auto target = frame_request::place(base, new_size, {visible.x, visible.y, visible.width, visible.height},
                                           request->recentre, win_->window->scale_factor());
  std::optional<std::pair<float, float>> running;
  if (frame_anim_ && frame_anim_->spring) running = std::pair{frame_anim_->spring->duration, frame_anim_->spring->bounce};
  const auto spring = frame_request::spring_for(*request, running);
  if (animate && spring) {
    frame_anim_ = state::frame::FrameAnim::retarget(
        frame_anim_, dovu_diradi::spring::Spring::make(spring->first, spring->second), now_rect, target, now);
    settled_ = false;
    return;
  }
  frame_anim_.reset();
  (void)geo::set_window_frame(*win_->window, {target[0], target[1], target[2], target[3]}, screens);
}

void Host::step_frame_anim(event_loop::Loop& loop, double t) {
  if (!frame_anim_ || !win_) return;
  namespace geo = platform::macos::geometry;
  std::vector<geo::Screen> screens;
  for (const auto& m : loop.monitors()) screens.push_back(m.screen);
  if (screens.empty()) return;
  const double scale = win_->window->scale_factor() > 0 ? win_->window->scale_factor() : 1;
  auto [rect, speed] = frame_anim_->sample(t);
  for (float& v : rect) v = static_cast<float>(std::round(v * scale) / scale);
  (void)geo::set_window_frame(*win_->window, {rect[0], rect[1], rect[2], rect[3]}, screens);
  if (!frame_anim_->spring || t >= frame_anim_->end) frame_anim_.reset();
}

void Host::sync_origin(event_loop::Loop& loop) {
  if (!win_) return;
  std::vector<::platform::screens::Screen> screens;
  for (const auto& m : loop.monitors()) screens.push_back(m.screen);
  if (sync_screen_origin_core(app_->rt_mut(), *win_->window, screens)) win_->request_redraw(clock_now());
}

// The window goes straight to where its frame animation was heading.
void Host::land_frame(event_loop::Loop& loop) {
  if (win_) {
    win_->present_with_transaction(false);
    win_->set_live_resize(false);
  }
  if (auto anim = std::exchange(frame_anim_, std::nullopt); anim && win_) {
    namespace geo = platform::macos::geometry;
    std::vector<geo::Screen> screens;
    for (const auto& m : loop.monitors()) screens.push_back(m.screen);
    if (!screens.empty()) (void)geo::set_window_frame(*win_->window, {anim->to[0], anim->to[1], anim->to[2], anim->to[3]}, screens);
  }
  sync_origin(loop);
}

}  // namespace veda::window::host
