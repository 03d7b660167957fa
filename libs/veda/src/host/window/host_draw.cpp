// A window frame through the frame steps: the gate (surface replacement, visibility, back-off,
// display-link target), acquire, the runtime step, render, present and settle.
#include <veda/runtime/frame/host_step.hpp>
#include <veda/host/platform/macos/surface.hpp>
#include <veda/render/device.hpp>
#include <veda/render/layers.hpp>
#include <veda/render/renderer.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/tracker.hpp>
#include <veda/tooling/trace.hpp>
#include <veda/host/window/frame_request.hpp>
#include <veda/host/window/host/draw.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/window/state/rest.hpp>

#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/surface.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/text_system.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <zevo_zovi/marks.hpp>

#include <base/panic.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace veda::window::host::draw {

namespace hs = frame::host_step;

namespace {

std::atomic<bool> first_encoded{false};

struct Texture final : hs::SurfaceTexture {
  std::shared_ptr<gpu::SurfaceTexture> frame;
};

struct Prepared final : hs::PreparedFrame {
  std::shared_ptr<gpu::SurfaceTexture> frame;
  std::shared_ptr<gpu::TextureView> view;
  std::shared_ptr<gpu::CommandEncoder> encoder;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Without a link the frames come every 16.667 ms from the back-off deadline.
constexpr base::Duration UNLINKED_PERIOD = std::chrono::microseconds(16'667);

}  // namespace

std::optional<double> display_hz(const surface::Win& win) {
  std::optional<double> hz;
  if (win.link) hz = win.link->refresh_hz();
  else if (win.window)
    if (auto monitor = win.window->current_monitor(); monitor && monitor->refresh_millihertz != 0)
      hz = monitor->refresh_millihertz / 1000.0;
  if (hz && !(std::isfinite(*hz) && *hz > 0)) hz.reset();
  return hz;
}

class WindowFrame final : public hs::FrameHost, public hs::DriverSide {
 public:
  WindowFrame(Host& host, event_loop::Loop& loop, bool forced) : h_(host), loop_(loop), forced_(forced) {}

  hs::Gate gate() override {
    if (!h_.win_) return hs::Gate::Skip;
    if (h_.options_.launcher) {
      hidden_ = h_.show_ != ShowState::Shown;
    } else if (h_.show_ != ShowState::Shown || h_.cover_ != 0) {
      h_.covered_frame(loop_);
      return hs::Gate::Skip;
    }
    const base::Instant now = loop_.clock().now();
    const auto& deadline = h_.win_->backoff.deadline;
    if (!forced_ && deadline && now < *deadline && !h_.gate_.waiting()) return hs::Gate::Skip;
    if (!h_.renderer_ || !h_.gpu_ || h_.gpu_->is_lost() || !h_.win_->surface_ok || !h_.win_->surface) {
      if (!h_.replace_surface(loop_)) return hs::Gate::Skip;
      h_.backoff_step(surface::backoff::Clear{});
    }
    if (!h_.win_) return hs::Gate::Skip;
    auto& link = h_.win_->link;
    h_.win_->timer_frame.requested.reset();
    if (!hidden_) {
      const bool occluded = (h_.win_->window->occlusion() & ::platform::ui::OCCLUSION_VISIBLE) == 0;
      if (occluded && h_.win_->seen_unoccluded) {
        h_.missed_frame(loop_, hs::MissKind::Occluded, false);
        return hs::Gate::Skip;
      }
      if (!occluded) h_.win_->seen_unoccluded = true;
    }
    if (!hidden_ && !forced_ && link) {
      const auto flow = link->next_frame();
      if (flow.kind == ::platform::ui::ControlFlow::Kind::Wait) return hs::Gate::Skip;
      if (flow.kind == ::platform::ui::ControlFlow::Kind::WaitUntil) target_ = flow.until;
    }
    // Before it was ever seen the window is presumed shown, and draws, for a few frames at most.
    if (!hidden_ && !h_.win_->seen_unoccluded) {
      if (h_.win_->presume_left-- < 2) h_.win_->seen_unoccluded = true;
      presume_ = platform::macos::surface::PresumeShown::make(h_.win_->window);
      if (!presume_ || !h_.win_->surface) {
        h_.missed_frame(loop_, hs::MissKind::Occluded, false);
        return hs::Gate::Skip;
      }
    }
    if (h_.waker_.handle.native->number.load(std::memory_order_acquire) == 0) {
      const std::uint64_t number = h_.win_->window->window_number();
      h_.waker_.handle.native->number.store(number <= 0xffffffffu ? static_cast<std::uint32_t>(number) : 0,
                                            std::memory_order_release);
    }
    if (!hidden_) h_.meter_->redraw(link && link->running, now);
    if (!h_.renderer_) return hs::Gate::Skip;
    const bool timer_frame = std::exchange(h_.timer_mark_, false) | std::exchange(h_.app_mark_, false);
    auto& core = h_.app_->rt();
    const bool quiet = !hidden_ && !forced_ && timer_frame && h_.win_->presented && !h_.frame_anim_ &&
                       core.frame.live.state != runtime::motion::live_latch::HIDDEN && !core.host.window_frame &&
                       !presume_ && !(h_.win_->materials && h_.win_->materials->active());
    if (!quiet) return hs::Gate::Full;
    h_.win_->set_live_resize(false);
    h_.backoff_step(surface::backoff::Clear{});
    // A quiet frame has no material installed behind it.
    h_.app_->rt_mut().paint.native_materials = false;
    if (h_.reports_) h_.reports_->hz = display_hz(*h_.win_);
    return hs::Gate::Quiet;
  }

  // A forced frame draws inside a live resize: the new size and the new frame appear together.
  void before_acquire() override {
    if (!hidden_ && !forced_) {
      const double t = runtime_seconds(target_.value_or(loop_.clock().now()));
      h_.take_frame_request(loop_, true, t);
      if (!h_.settled_) h_.step_frame_anim(loop_, t);
    }
    if (h_.win_) {
      h_.win_->set_live_resize(forced_ && !hidden_);
      // The paint leaves a material's place clear only while the layer has it behind.
      h_.app_->rt_mut().paint.native_materials = h_.win_->materials && h_.win_->materials->active();
    }
  }

  std::variant<std::unique_ptr<hs::SurfaceTexture>, hs::MissKind> acquire() override {
    if (!h_.win_ || !h_.renderer_ || !h_.win_->surface) return hs::MissKind::Skipped;
    auto got = acquire_checked(1);
    if (auto* miss = std::get_if<hs::MissKind>(&got)) return *miss;
    if (auto* drawables = h_.win_->window->drawables()) drawables->next_drawable();
    // The drawable this frame presents into, by its number in the present log (0: none).
    if (h_.win_->layer_hook && h_.win_->present_log)
      if (const std::uint64_t n = h_.win_->present_log->latest.exchange(0, std::memory_order_acq_rel)) drawable_ = n;
    if (!started_) started_ = loop_.clock().now();
    if (h_.script_) h_.script_->first_frame(*started_);
    auto t = std::make_unique<Texture>();
    t->frame = std::move(std::get<std::shared_ptr<gpu::SurfaceTexture>>(got));
    return t;
  }

  hs::StepOutput step_runtime() override {
    if (!started_) started_ = loop_.clock().now();
    const base::Instant at = target_.value_or(*started_);
    zevo_zovi::marks::mark("frame.first.build");
    hs::StepOutput out;
    out.target = target_;
    if (hidden_) {
      h_.clock_.hold(at);
      out.changed = h_.app_->driver<bool>(0, [](runtime::RuntimeCore& c, runtime::driver::AppDriver& d, int) {
        return c.frame_split(d, 0, 0);
      });
    } else if (!loop_frame(at, out)) {
      const auto [more, advanced] =
          h_.app_->driver<std::pair<bool, double>>(at, [&](runtime::RuntimeCore& c, runtime::driver::AppDriver& d,
                                                           base::Instant when) {
            return h_.clock_.advance_core(c, d, when, false);
          });
      out.changed = more;
      out.advanced = advanced;
    }
    (void)h_.app_->rt_mut().loop_checked();
    out.more = out.changed;
    return out;
  }

  // A frame in which only loops move rewrites last frame's instances instead of stepping; the
  // renderer then compares just those.
  bool loop_frame(base::Instant at, hs::StepOutput& out) {
    auto& core = h_.app_->rt_mut();
    if (forced_ || h_.frame_anim_ || core.host.window_frame || !h_.renderer_) return false;
    const double dt = static_cast<double>(at.saturating_since(h_.clock_.instant()).count()) / 1e9;
    auto step = core.loop_step(dt);
    auto* changed = std::get_if<std::vector<std::uint32_t>>(&step);
    if (!changed) return false;
    (void)h_.clock_.frame_step(at, false);
    h_.renderer_->set_hint({core.paint.keep.cycles.begins, std::move(*changed)});
    out.changed = true;
    out.advanced = dt;
    return true;
  }

  // A timer frame of a settled window: the runtime steps first, and a step that changed nothing
  // against the last settled frame draws nothing.
  hs::StepOutput step_quiet() override {
    started_ = loop_.clock().now();
    const base::Instant at = target_.value_or(*started_);
    const auto [more, advanced] =
        h_.app_->driver<std::pair<bool, double>>(at, [&](runtime::RuntimeCore& c, runtime::driver::AppDriver& d,
                                                         base::Instant when) {
          return h_.clock_.advance_core(c, d, when, false);
        });
    (void)h_.app_->rt_mut().loop_checked();
    hs::StepOutput out;
    out.target = target_;
    out.changed = more;
    out.more = more;
    out.advanced = advanced;
    return out;
  }

  bool is_unchanged(const hs::StepOutput& out) override {
    if (!h_.win_ || !h_.renderer_) return false;
    const auto next = h_.win_->next_tick(started_.value_or(loop_.clock().now()));
    return surface::presented::Presented::unchanged_core(h_.win_->presented, h_.app_->rt(), h_.win_->config, out.more,
                                                         next);
  }

  void on_unchanged() override {
    if (!h_.win_) return;
    // A frame that changes no pixel still moves the cursor and the input method along.
    h_.sync_platform();
    h_.win_->stop_pacing();
    h_.meter_->set_pacing(platform::display_link::pacing(h_.win_->link.get(), false));
    if (h_.reports_) h_.reports_->report(1, loop_.clock().now(), target_, std::nullopt);
  }

  void sync_after_step(hs::StepOutput& out) override {
    presume_.reset();
    h_.sync_platform();
    h_.backoff_step(surface::backoff::ResetAll{});
    const base::Instant now = loop_.clock().now();
    if (hidden_ && h_.win_)
      (void)surface::pacing::HiddenPace::apply(h_.win_->hidden_pace, surface::pacing::HiddenPace::Set{started_.value_or(now)});
    out.step_ms = std::chrono::duration<double, std::milli>(now.saturating_since(started_.value_or(now))).count();
  }

  std::unique_ptr<hs::PreparedFrame> prepare_render(std::unique_ptr<hs::SurfaceTexture> texture) override {
    if (!h_.win_ || !h_.renderer_) base::panic("window and gpu live across frame");
    if (!h_.trace_ && h_.args_.native && h_.args_.trace && !h_.trace_done_) open_trace();
    auto p = std::make_unique<Prepared>();
    p->frame = std::move(static_cast<Texture&>(*texture).frame);
    p->view = p->frame->texture()->create_view({});
    p->width = h_.win_->config.width;
    p->height = h_.win_->config.height;
    p->encoder = h_.gpu_->device->create_command_encoder({"veda frame"});
    return p;
  }

  bool render(hs::PreparedFrame& prepared, const hs::StepOutput&) override {
    if (!h_.win_ || !h_.renderer_) return false;
    auto& p = static_cast<Prepared&>(prepared);
    auto& core = h_.app_->rt_mut();
    rivi_rodu::atlas::Atlas* atlas = core.text ? &core.text->atlas : nullptr;
    if (!atlas) {
      if (!h_.spare_atlas_) h_.spare_atlas_ = std::make_unique<rivi_rodu::atlas::Atlas>(rivi_rodu::atlas::Atlas::make());
      atlas = h_.spare_atlas_.get();
    }
    // The images the paint placed reach the GPU before the frame that draws them.
    if (core.images) h_.renderer_->upload_images(core.images->pages);
    h_.renderer_->prepare_with_precision(*h_.gpu_->device, *h_.gpu_->queue, *atlas, core.instances, p.width, p.height,
                                         h_.renderer_->srgb_blend());
    // The next paint elides a cached layer only while the renderer still holds its content.
    render::layers::CacheTable held;
    held.keys.swap(core.paint.cached_content);
    held.keys.clear();
    h_.renderer_->cache_keys(held);
    core.paint.cached_content.swap(held.keys);
    const gpu::Color clear = core.paint.dark ? gpu::Color{0, 0, 0, 1} : gpu::Color{1, 1, 1, 1};
    // A copy into the surface keeps the last frame, so a change repaints only where it lies.
    const auto& texture = p.frame->texture();
    if (texture && (texture->descriptor().usage & gpu::texture_usage::COPY_DST))
      h_.renderer_->draw_kept(p.encoder, texture, clear);
    else
      h_.renderer_->draw_load(p.encoder, p.view, gpu::LoadOp::Clear, clear, std::nullopt);
    return false;
  }

  base::Instant submit_and_present(std::unique_ptr<hs::PreparedFrame> prepared) override {
    if (!h_.win_ || !h_.renderer_) return loop_.clock().now();
    auto& p = static_cast<Prepared&>(*prepared);
    h_.renderer_->submit(*h_.gpu_->queue, p.encoder);
    zevo_zovi::marks::mark_once(first_encoded, "frame.first.encoded");
    if (h_.reports_) encoded_at_ = loop_.clock().now();
    if (h_.win_->materials)
      h_.win_->materials->present(h_.app_->rt().materials, h_.app_->rt().scale, [&] { p.frame->present(); });
    else
      p.frame->present();
    if (h_.win_->shadow) h_.win_->shadow->after_submit();
    h_.replace_count_ = 0;
    // Finished submissions give their objects back only through a poll; the first frame's
    // work being done is what the first-frame gate waits for.
    (void)h_.gpu_->device->poll({});
    if (h_.gate_.phase != state::first_frame::Phase::Presented) {
      state::first_frame::FirstFrame::step(h_.gate_, state::first_frame::FramePresented{});
      zevo_zovi::marks::mark("frame.first.gpu_done");
    }
    const base::Instant submitted = loop_.clock().now();
    // The interaction this frame built ends with its submission; the platform reports no
    // present time here.
    auto& core = h_.app_->rt_mut();
    if (core.commit.tracker && tooling::interaction::gate::on())
      if (auto finished = core.commit.tracker->finish_with(core.telemetry_now(), std::nullopt,
                                                           tooling::interaction::slow_ms()))
        core.interaction_finished(std::move(*finished));
    return submitted;
  }

  // A material that was just installed behind the layer takes its place in a new paint.
  bool prepare_reacquire(bool blend, hs::StepOutput& out) override {
    if (blend) return reblend();
    h_.app_->rt_mut().paint.native_materials = true;
    const bool changed = h_.app_->driver<bool>(0, [](runtime::RuntimeCore& c, runtime::driver::AppDriver& d, int) {
      return c.frame_split(d, 0, 0);
    });
    out.changed = out.changed || changed;
    out.more = out.more || changed;
    return true;
  }

  void on_missed(hs::MissKind kind, bool stepped) override {
    if (kind == hs::MissKind::Skipped || !hidden_) {
      h_.missed_frame(loop_, kind, stepped);
      return;
    }
    // A hidden launcher waits for a fresh frame again, at its own growing pace.
    if (!h_.win_) return;
    namespace ff = state::first_frame;
    ff::FirstFrame::step(h_.gate_, ff::FreshFrameWanted{});
    const base::Instant now = loop_.clock().now();
    h_.backoff_step(surface::backoff::HiddenMiss{h_.gate_.phase != ff::Phase::Idle, now});
    if (h_.reports_) h_.reports_->report(2, now, std::nullopt, std::nullopt);
  }

  void settle(base::Instant presented_at, const hs::StepOutput& out) override {
    h_.meter_->count(frame::surface_stats::Counter::PRESENTS);
    ++h_.drawn_frames_;
    if (h_.trace_) trace_frame(presented_at, out);
    if (!h_.first_presented_) {
      h_.first_presented_ = true;
      (void)zevo_zovi::marks::presented();  // also ends the start-up count
    }
    if (h_.reports_ && encoded_at_) {
      // Encoding is what the frame spent between its step and the submission.
      const base::Instant started = started_.value_or(presented_at);
      const double since_start =
          std::chrono::duration<double, std::milli>(encoded_at_->saturating_since(started)).count();
      h_.reports_->report(0, *encoded_at_, out.target,
                          frame::encoded::Timing{started, out.step_ms, std::max(since_start - out.step_ms, 0.0)});
    }
    if (!h_.win_) return;
    auto& link = h_.win_->link;
    if (link) {
      link->presented = presented_at;
    } else if (!hidden_) {
      link = platform::display_link::DisplayLink::retry(*h_.win_->window, [waker = h_.frame_waker_] { (*waker)(); });
    }
    const base::Instant started = started_.value_or(presented_at);
    const auto next = hidden_ ? std::nullopt : h_.win_->next_tick(started);
    h_.settled_ = surface::presented::Presented::settle_core(h_.win_->presented, h_.app_->rt(), h_.win_->config,
                                                             out.more || h_.frame_anim_.has_value() ||
                                                                 h_.app_->rt().paint.video_wants_frame,
                                                             next, !hidden_,
                                                             false);
    if (hidden_) return;
    if (!forced_ && h_.app_->rt().host.window_frame) {
      const std::uint8_t timing = h_.app_->rt().host.frame_timing;
      h_.take_frame_request(loop_, true,
                            surface_request_time(runtime_seconds(target_.value_or(started)), timing));
      if (h_.frame_anim_) h_.settled_ = false;
    }
    h_.rest_step(state::rest::Schedule{false, started});
    if (!h_.settled_) {
      if (!link || (!link->running && !link->start()))
        h_.backoff_step(surface::backoff::SetDeadline{started + UNLINKED_PERIOD});
    } else {
      h_.win_->stop_pacing();
      h_.clock_.hold(presented_at);
    }
    h_.meter_->set_pacing(platform::display_link::pacing(link.get(), false));
  }

  // DriverSide.
  bool blend_differs() override { return h_.renderer_ && !surface::blend_matches(*h_.renderer_, h_.app_->rt()); }
  bool reblend() override {
    if (!h_.win_ || !h_.win_->surface || !h_.gpu_ || !h_.renderer_) return false;
    return surface::reblend_core(*h_.win_->surface, *h_.gpu_, h_.win_->config, *h_.renderer_, nullptr,
                                 h_.app_->rt_mut());
  }
  void missed_skipped() override { on_missed(hs::MissKind::Skipped, false); }
  void consume_deferred_tick() override {}
  // Once a frame: materials the paint recorded become active behind the layer (which then
  // presents in the compositor's transaction), and a frame without any lets them go.
  bool materials_changed() override {
    if (!h_.win_ || !h_.win_->surface || !h_.win_->materials) return false;
    auto& core = h_.app_->rt();
    auto* win = h_.win_.get();
    return win->materials->update(core.host.translucent, !core.materials.empty(), [win](bool on) {
      win->present_flag.material_wants = on ? 1 : 0;
      win->present_flag.apply(*win->window);
    });
  }
  void presented(base::Instant at) override {
    auto answer = h_.clock_.step(frame::clock::Presented{at});
    if (auto* replay = std::get_if<frame::clock::Replay>(&answer)) {
      auto& core = h_.app_->rt_mut();
      core.scene.store().delay(replay->tracks, replay->delay * core.time_scale);
    }
  }

 private:
  void open_trace() {
    auto& core = h_.app_->rt();
    const double hz = display_hz(*h_.win_).value_or(60);
    h_.trace_ = std::make_unique<tooling::trace::Trace>(
        tooling::trace::Trace::open_clock(*h_.args_.trace, "wall", core.viewport[0], core.viewport[1], hz, core.scale));
    h_.trace_->trace_all = h_.args_.trace_all;
    h_.trace_start_ = started_.value_or(loop_.clock().now());
    if (h_.win_->layer_hook && h_.win_->present_log) h_.trace_->record_presents(h_.win_->present_log, h_.trace_start_);
    h_.trace_->record_surface(h_.stats_, nullptr);
  }

  // The line of a drawn frame; after --frames N of them the window stops.
  void trace_frame(base::Instant at, const hs::StepOutput& out) {
    const auto ms_from_start = [&](base::Instant t) {
      const double ms = t >= h_.trace_start_ ? static_cast<double>(t.saturating_since(h_.trace_start_).count()) / 1e6
                                             : -static_cast<double>(h_.trace_start_.saturating_since(t).count()) / 1e6;
      return std::round(ms * 1000) / 1000;
    };
    tooling::trace::Timing timing;
    if (out.target) timing.target_ms = ms_from_start(*out.target);
    if (h_.win_) timing.hz = display_hz(*h_.win_);
    timing.frame = drawable_;
    // An interval from a frame drawn after a rest says nothing about pacing.
    timing.interval = !h_.settled_ || h_.args_.frames.has_value();
    h_.trace_->frame_timed_core(h_.app_->rt_mut(), timing, ms_from_start(at), out.step_ms);
    ++h_.traced_frames_;
    if (h_.args_.frames && h_.traced_frames_ >= *h_.args_.frames) {
      h_.trace_->settle_presents(std::chrono::duration<double>(0.15));
      h_.trace_done_ = true;
    }
  }

  // Seconds on the runtime clock at `at`; 0 before the runtime started.
  double runtime_seconds(base::Instant at) const {
    const auto& start = h_.app_->rt().started;
    if (!start) return 0;
    return at >= *start ? static_cast<double>(at.saturating_since(*start).count()) / 1e9
                        : -static_cast<double>(start->saturating_since(at).count()) / 1e9;
  }
  static double surface_request_time(double t, std::uint8_t timing) { return frame_request::request_time(t, timing); }

  // A texture, or the miss; an outdated surface is configured again before each retry.
  std::variant<std::shared_ptr<gpu::SurfaceTexture>, hs::MissKind> acquire_checked(std::uint32_t retries) {
    using frame::surface_stats::Counter;
    auto& win = *h_.win_;
    if (!win.surface_ok || h_.gpu_->is_lost()) {
      h_.meter_->count(Counter::OUTDATED);
      return hs::MissKind::Skipped;
    }
    for (;;) {
      auto frame = win.surface->get_current_texture();
      if (frame.texture) return std::move(frame.texture);
      // Out of memory is not a wait for the compositor: with a running link a timeout would be
      // retried every vsync. The surface is given up and replaced after the back-off instead.
      if (frame.status == gpu::SurfaceStatus::OutOfMemory) {
        h_.meter_->count(Counter::OUTDATED);
        return hs::MissKind::Skipped;
      }
      hs::MissKind kind = hs::MissKind::Timeout;
      if (frame.status == gpu::SurfaceStatus::Occluded) kind = hs::MissKind::Occluded;
      if (frame.status == gpu::SurfaceStatus::Outdated || frame.status == gpu::SurfaceStatus::Lost)
        kind = hs::MissKind::Outdated;
      h_.meter_->count(kind == hs::MissKind::Occluded  ? Counter::OCCLUDED
                       : kind == hs::MissKind::Timeout ? Counter::TIMEOUT
                                                       : Counter::OUTDATED);
      if (kind != hs::MissKind::Outdated) return kind;
      auto done = surface::configure(*win.surface, *h_.gpu_, win.config);
      if (!done) {
        std::fprintf(stderr, "veda: a surface refused its configuration: %s\n", done.error().c_str());
        return hs::MissKind::Skipped;
      }
      if (retries == 0) return hs::MissKind::Outdated;
      --retries;
    }
  }

  Host& h_;
  event_loop::Loop& loop_;
  bool forced_ = false;
  bool hidden_ = false;
  std::optional<base::Instant> target_;
  std::optional<base::Instant> started_;
  std::optional<std::uint64_t> drawable_;
  std::optional<base::Instant> encoded_at_;  // kept only while frame reports are on
  std::optional<platform::macos::surface::PresumeShown> presume_;
};

}  // namespace veda::window::host::draw

namespace veda::window::host {

void Host::draw(event_loop::Loop& loop, bool forced) {
  if (trace_done_) return;
  {
    draw::WindowFrame frame(*this, loop, forced);
    (void)frame::host_step::drive(frame, frame);
  }
  if (trace_done_) close(loop);
}

}  // namespace veda::window::host
