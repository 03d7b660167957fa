// An overlay's frames: the gate, the runtime step (with a clock-only step when nothing waits),
// render to transparent, submit and present on the present worker, and settle; the warm frame
// before a show; and the runtime's advance while the overlay cannot draw.
#include <veda/runtime/frame/present_worker.hpp>
#include <veda/host/input/host_events.hpp>
#include <veda/host/overlay/core.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/host/platform/macos/panel.hpp>
#include <veda/render/device.hpp>
#include <veda/render/renderer.hpp>
#include <veda/runtime/core.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/tracker.hpp>
#include <veda/host/window/surface/win.hpp>

#include <base/panic.hpp>
#include <base/trace.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/surface.hpp>
#include <platform/ui/loop.hpp>
#include <platform/ui/panel.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/text_system.hpp>
#include <rizo_zozod/image_atlas.hpp>
#include <zevo_zovi/marks.hpp>

#include <algorithm>
#include <array>
#include <chrono>

#include "frame_copy.hpp"
#include "popup.hpp"

namespace veda::overlay {

namespace {

namespace hs = frame::host_step;
namespace bk = window::surface::backoff;
using window::surface::pacing::HiddenPace;

// Without a running link an active overlay draws every 16.667 ms.
constexpr base::Duration OVERLAY_UNLINKED = std::chrono::nanoseconds(16'667'000);
// Low Power Mode holds a built-in display to 60 Hz.
constexpr std::uint64_t LOW_POWER_PERIOD = 16'666'666;
constexpr base::Duration HIDDEN_COMMIT_GAP = std::chrono::milliseconds(250);

std::uint64_t link_period(const platform::display_link::DisplayLink& link) {
  std::uint64_t p = link.effective_period_ns();
  if (link.low_power && p < LOW_POWER_PERIOD) p = LOW_POWER_PERIOD;
  return p;
}

struct OverlayPrepared {
  std::shared_ptr<gpu::SurfaceTexture> frame;
  std::shared_ptr<gpu::TextureView> view;
  std::shared_ptr<gpu::CommandEncoder> encoder;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

bool runtime_idle(const runtime::RuntimeCore& core) { return core.pointer.press.held() == nullptr; }

bool material_installed(const Live& live) { return live.materials && live.materials->active(); }

// A frame with materials in view presents on the main thread, in step with them.
bool materials_involved(const Live& live) {
  if (!live.materials) return false;
  if (live.materials->active()) return true;
  const auto& slots = live.materials->slots();
  return std::any_of(slots.begin(), slots.end(), [](const system_material::Slot& s) { return s.alpha.has_value(); });
}

}  // namespace

// One frame attempt of an overlay, built per attempt.
class OverlayFrame {
 public:
  OverlayFrame(OverlayCore& core, app::OverlayApp& app, bool warm) : c_(core), app_(app), warm_(warm) {}

  hs::Gate gate() {
    if (c_.presented) took_candidate_ = std::exchange(c_.reuse_candidate, false);
    if (runtime_idle(app_.rt())) c_.apply_input(app_);
    auto* live = c_.surface.live();
    if (!live || !c_.renderer || !c_.gpu) return hs::Gate::Skip;
    const base::Instant now = c_.now();
    if (!warm_) {
      has_panel_ = c_.panel != nullptr;
      if (!c_.occlusion_checked) {
        c_.occlusion_checked = true;
        const bool occ = c_.panel ? c_.panel->occluded() : false;
        if (c_.presence.shown() ? occ != c_.presence.occluded() : occ) c_.occluded(app_, occ);
      }
    }
    const auto& deadline = c_.backoff.deadline;
    if (warm_) {
      if (c_.settled && !c_.needs_frame) return hs::Gate::Skip;
    } else if (c_.miss_latch == 2) {
      return hs::Gate::Skip;
    } else if (c_.presence.occluded()) {
      if (deadline && now < *deadline) return hs::Gate::Skip;
      (void)c_.meter->skipped(now);
      c_.missed(app_, hs::MissKind::Occluded, false, c_.miss_latch != 0);
      return hs::Gate::Skip;
    } else if (c_.settled && !c_.needs_frame) {
      return hs::Gate::Skip;
    } else {
      if (deadline && now < *deadline) return hs::Gate::Skip;
      c_.backoff_step(bk::Clear{});
    }
    live = c_.surface.live();
    if (!live) return hs::Gate::Skip;
    // An installed material follows every frame, as a window's does.
    if (!warm_ && c_.presented && took_candidate_ && !app_.has_compositor() &&
        app_.rt().frame.actions.empty() && window::surface::blend_matches(*c_.renderer, app_.rt()) &&
        !material_installed(*live) && (!live->link || live->link->defers_start(now)))
      return hs::Gate::Quiet;
    if (!warm_ && live->link) {
      const auto flow = live->link->next_frame();
      if (flow.kind == ::platform::ui::ControlFlow::Kind::Wait) return hs::Gate::Skip;
      if (flow.kind == ::platform::ui::ControlFlow::Kind::WaitUntil) target_ = flow.until;
    }
    if (live->worker) {
      if (auto failure = live->worker->wait()) {
        worker_failed(*failure);
        return hs::Gate::Skip;
      }
      // Finished submissions give their objects back only through a poll.
      (void)c_.gpu->device->poll({});
    }
    link_running_ = live->link && live->link->running;
    if (!warm_) (void)c_.meter->redraw(link_running_, now);
    return hs::Gate::Full;
  }

  // A present that failed on the worker: the surface is given up as a skipped miss would.
  void worker_failed(const std::string& failure) { c_.present_failed(app_, failure); }

  hs::StepOutput step_runtime() {
    start_ = c_.now();
    copy_material_flag();
    const base::Instant at = target_.value_or(*start_);
    hs::StepOutput out;
    out.target = target_;
    auto& core = app_.rt_mut();
    if (warm_) {
      (void)c_.clock.step(frame::clock::Hold{at});
      out.changed = app_.frame(0);
    } else if (c_.quiet && !c_.needs_frame && !app_.has_poll() && !core.needs_commit() && core.frame.actions.empty() &&
               !core.waiting_work()) {
      const auto [lead, step] = c_.clock.frame_step(at, false);
      out.advanced = lead + step;
      out.changed = false;
    } else {
      const auto [changed, advanced] = app_.driver<std::pair<bool, double>>(
          at, [&](runtime::RuntimeCore& rc, runtime::driver::AppDriver& d, base::Instant when) {
            return c_.clock.advance_core(rc, d, when, false);
          });
      out.changed = changed;
      out.advanced = advanced;
    }
    out.more = out.changed;
    return out;
  }

  // The paint leaves a material's place clear only while the layer has it behind.
  void copy_material_flag() {
    if (auto* live = c_.surface.live()) app_.rt_mut().paint.native_materials = material_installed(*live);
  }

  // Once an attempt: materials the paint recorded become active behind the layer, which then
  // presents in the compositor's transaction; a frame without any lets them go.
  bool materials_changed() {
    auto* live = c_.surface.live();
    if (!live || !live->materials) return false;
    const auto& core = app_.rt();
    return live->materials->update(core.host.translucent, !core.materials.empty(), [live](bool on) {
      live->present_flag.material_wants = on ? 1 : 0;
      live->present_flag.apply(*live->window);
    });
  }

  // Only a compositor is told how long the step took.
  void sync_after_step(hs::StepOutput& out) {
    out.step_ms = 0;
    if (app_.has_compositor()) {
      const base::Instant now = c_.now();
      out.step_ms = std::chrono::duration<double, std::milli>(now.saturating_since(start_.value_or(now))).count();
    }
    end_of_step();
  }

  void end_of_step() {
    // Requests a window would act on after its frame; an overlay acts on none of them here.
    auto& host = app_.rt_mut().host;
    host.leave_request = runtime::latch::NO_LEAVE;
    host.window_request &= 2u;
    host.settle_request = 2;
    // The input method follows the focused field, which is also what lets the view's key
    // presses carry the input method's direct commits.
    if (auto* live = c_.surface.live(); live && c_.options.takes_keyboard)
      if (auto* ime = live->window->ime()) {
        const bool focused = c_.panel ? c_.panel->native()->is_key() : live->window->has_focus();
        app_.with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
          const auto& rect = core.paint.content.ime;
          std::optional<std::array<float, 4>> caret;
          if (rect.present) caret = rect.rect;
          input::host_events::sync_ime(*ime, core, d, *c_.ime_sync, *c_.ime_bridge, focused, caret);
        });
      }
    if (auto* live = c_.surface.live(); live && c_.panel) {
      const bool uses = c_.effective_input() == options::Input::Regions || c_.effective_input() == options::Input::All;
      c_.panel->set_regions(uses ? app_.rt().hit.input_regions : std::vector<std::array<float, 4>>{}, c_.now());
    }
  }

  std::optional<OverlayPrepared> prepare_render(std::shared_ptr<gpu::SurfaceTexture> texture) {
    auto* live = c_.surface.live();
    if (!live || !c_.renderer || !c_.gpu) base::panic("overlay surface, renderer and gpu live across frame");
    OverlayPrepared p;
    p.frame = std::move(texture);
    p.width = live->config.width;
    p.height = live->config.height;
    p.encoder = c_.gpu->device->create_command_encoder({"veda overlay frame"});
    return p;
  }

  bool render(OverlayPrepared& p, const hs::StepOutput& out) {
    if (!c_.renderer || !c_.surface.live() || !c_.gpu) return false;
    // A frame drawn into the kept image and read back from it never needs the surface's view.
    auto view = [&p] {
      if (!p.view) p.view = p.frame->texture()->create_view({});
      return p.view;
    };
    if (app_.has_compositor()) {
      app::CompositorFrame frame;
      frame.device = c_.gpu->device.get();
      frame.queue = c_.gpu->queue.get();
      frame.encoder = p.encoder.get();
      frame.target = view().get();
      frame.renderer = c_.renderer.get();
      frame.width = p.width;
      frame.height = p.height;
      frame.format = c_.renderer->target_format();
      frame.advanced = out.advanced;
      frame.step_ms = out.step_ms;
      return app_.render_compositor(frame);
    }
    if (!std::exchange(prepared_, false) && !prepare_frame(p.width, p.height)) return false;
    // An overlay always starts from transparent. A copy into the surface keeps the last frame,
    // so a change repaints only where it lies and an unchanged frame is only copied.
    const gpu::Color clear{0, 0, 0, 0};
    const auto& texture = p.frame->texture();
    kept_drawn_ = texture && (texture->descriptor().usage & gpu::texture_usage::COPY_DST);
    // A frame read back by copy is read from the kept image: the surface's is never shown.
    if (kept_drawn_ && c_.surface.live()->copy)
      c_.renderer->draw_kept_image(p.encoder, texture->width(), texture->height(), texture->format(), clear);
    else if (kept_drawn_)
      c_.renderer->draw_kept(p.encoder, texture, clear);
    else
      c_.renderer->draw_load(p.encoder, view(), gpu::LoadOp::Clear, clear, std::nullopt);
    return false;
  }

  bool prepare_frame(std::uint32_t width, std::uint32_t height) {
    auto& core = app_.rt_mut();
    rivi_rodu::atlas::Atlas* atlas = core.text ? &core.text->atlas : nullptr;
    if (!atlas) return false;
    // The images the paint placed reach the GPU before the frame that draws them.
    if (core.images) c_.renderer->upload_images(core.images->pages);
    c_.renderer->prepare_with_precision(*c_.gpu->device, *c_.gpu->queue, *atlas, core.instances, width, height,
                                        c_.renderer->srgb_blend());
    return true;
  }

  // A stepped frame whose records leave every pixel of the kept image as it is: the window
  // already shows that image, so nothing is drawn, copied or presented. Decided before a
  // surface image is taken, since one taken must be presented.
  bool kept_unchanged(hs::StepOutput& out) {
    auto* live = c_.surface.live();
    if (warm_ || !c_.shows_kept || !live || !c_.renderer || !c_.gpu || app_.has_compositor() ||
        materials_involved(*live) || !(live->config.usage & gpu::texture_usage::COPY_DST) ||
        !window::surface::blend_matches(*c_.renderer, app_.rt()))
      return false;
    const auto& config = live->config;
    if (!prepare_frame(config.width, config.height)) return false;
    prepared_ = true;
    if (!c_.renderer->kept_unchanged(config.width, config.height, config.format, gpu::Color{0, 0, 0, 0})) return false;
    prepared_ = false;
    sync_after_step(out);
    c_.renderer->submit_uploads();
    finish_interaction();
    const base::Instant at = c_.now();
    clock_presented(at);
    ++c_.unchanged_frames;
    base::trace::mark("overlay: frame unchanged");
    settle(at, out, false);
    return true;
  }

  base::Instant submit_and_present(OverlayPrepared p) {
    auto* live = c_.surface.live();
    if (!live || !c_.gpu || !c_.renderer) return c_.now();
    // A frame read back waits on the device, whose waits belong to the main thread alone (two
    // threads polling it at once can tear down what the other waits on).
    const bool off_main = !warm_ && !materials_involved(*live) && !live->copy;
    if (off_main && !live->worker) {
      live->worker = std::move(c_.spare_worker);
      if (!live->worker && (live->worker = frame::present_worker::PresentWorker::spawn())) ++c_.worker_spawns;
    }
    if (off_main && live->worker) {
      c_.renderer->submit_uploads();
      auto queue = c_.gpu->queue;
      auto fault = services().worker_fault;
      auto failure = live->worker->run(
          [encoder = std::move(p.encoder), queue = std::move(queue), frame = std::move(p.frame),
           fault = std::move(fault)]() mutable -> std::optional<std::string> {
            if (fault)
              if (auto f = fault()) return f;
            queue->submit({encoder->finish()});
            frame->present();
            return std::nullopt;
          });
      if (failure) {
        worker_failed(*failure);
        return c_.now();
      }
      zevo_zovi::marks::mark("frame.presented");
    } else {
      // A frame read back carries its read-back in its own submission.
      const bool reads_back =
          live->copy &&
          live->copy->record(*p.encoder, kept_drawn_ ? c_.renderer->kept_texture() : p.frame->texture(), copied_part());
      frame_copy::NotingQueue queue(*c_.gpu->queue);
      c_.renderer->submit(queue, p.encoder);
      auto& core = app_.rt();
      if (live->materials) live->materials->present(core.materials, core.scale, [&] { p.frame->present(); });
      else p.frame->present();
      if (reads_back && !queue.last()) live->copy->drop_recorded();
      if (reads_back && queue.last()) {
        const auto before = live->copy->pixels_put();
        if (live->copy->put_recorded(*queue.last())) {
          const auto put = live->copy->pixels_put() - before;
          c_.shared->copied_pixels.fetch_add(put, std::memory_order_relaxed);
          c_.shared->last_copied_pixels.store(put, std::memory_order_relaxed);
        }
      }
      if (!warm_) zevo_zovi::marks::mark("frame.presented");
    }
    return c_.now();
  }

  // What this frame drew again, when the window shows the frame before it; none: the whole.
  std::optional<frame_copy::FrameCopy::Part> copied_part() const {
    if (!kept_drawn_ || !c_.shows_kept || !c_.renderer) return std::nullopt;
    const auto& repaint = c_.renderer->last_repaint();
    if (repaint.whole) return std::nullopt;
    std::optional<std::array<std::uint32_t, 4>> box;  // x0, y0, x1, y1
    for (const auto& r : repaint.rects) {
      if (r.width == 0 || r.height == 0) continue;
      const std::array<std::uint32_t, 4> b{r.x, r.y, r.x + r.width, r.y + r.height};
      box = box ? std::array{std::min((*box)[0], b[0]), std::min((*box)[1], b[1]), std::max((*box)[2], b[2]),
                             std::max((*box)[3], b[3])}
                : b;
    }
    if (!box) return frame_copy::FrameCopy::Part{};
    return frame_copy::FrameCopy::Part{(*box)[0], (*box)[1], (*box)[2] - (*box)[0], (*box)[3] - (*box)[1]};
  }

  void settle(base::Instant presented_at, const hs::StepOutput& out, bool presented = true) {
    if (!warm_) {
      if (presented) {
        c_.shows_kept = kept_drawn_;
        ++c_.presents;
        c_.meter->count(frame::surface_stats::Counter::PRESENTS);
      }
      (void)c_.meter->tick(presented_at);
    } else {
      ++c_.warm_frames;
    }
    c_.needs_frame = false;
    auto* live = c_.surface.live();
    if (!live) return;
    std::optional<base::Instant> deadline;
    if (!warm_ && live->link && live->link->running)
      deadline = presented_at + std::chrono::nanoseconds(link_period(*live->link));
    const auto& core = app_.rt();
    const bool settled = window::surface::presented::Presented::settle_core(
        c_.presented, core, live->config, out.more, deadline, !app_.has_compositor(), false);
    c_.settled = settled;
    c_.quiet = !warm_ && settled && !out.changed;
    if (settled) c_.reuse_candidate = false;
    if (!warm_) c_.backoff_step(bk::ResetAll{});
    const base::Instant from = start_.value_or(presented_at);
    if (!live->link) {
      if (!warm_ && !settled) c_.backoff_step(bk::SetDeadline{from + OVERLAY_UNLINKED});
    } else {
      live->link->presented = presented_at;
      if (warm_ || settled) {
        live->link->stop();
      } else if (!live->link->running && !live->link->start()) {
        c_.backoff_step(bk::SetDeadline{from + OVERLAY_UNLINKED});
      }
    }
    if (!warm_) {
      if (!live->link && c_.link_waker)
        live->link = platform::display_link::DisplayLink::retry(*live->window, [w = c_.link_waker] { (*w)(); });
      c_.meter->set_pacing(platform::display_link::pacing(live->link.get(), false));
    }
  }

  // The frame clock hears of the frame on screen; motion it asks to replay waits that long.
  void clock_presented(base::Instant at) {
    auto answer = c_.clock.step(frame::clock::Presented{at});
    if (auto* replay = std::get_if<frame::clock::Replay>(&answer)) {
      auto& core = app_.rt_mut();
      core.scene.store().delay(replay->tracks, replay->delay * core.time_scale);
    }
  }

  // The interaction this frame built ends with its submission, not at the next frame's start.
  void finish_interaction() {
    auto& core = app_.rt_mut();
    if (!core.commit.tracker || !tooling::interaction::gate::on()) return;
    if (auto finished = core.commit.tracker->finish_with(core.telemetry_now(), std::nullopt,
                                                         tooling::interaction::slow_ms()))
      core.interaction_finished(std::move(*finished));
  }

  void on_unchanged() {
    ++c_.quiet_frames;
    end_of_step();
    c_.meter->saw_event();
    (void)c_.meter->tick(c_.now());
    c_.needs_frame = false;
    c_.settled = true;
    c_.quiet = true;
    if (auto* live = c_.surface.live()) c_.meter->set_pacing(platform::display_link::pacing(live->link.get(), false));
  }

  void on_missed(hs::MissKind kind, bool stepped) {
    if (kind == hs::MissKind::Skipped) {
      c_.surface_refused(app_, "its GPU surface refused a new configuration");
      return;
    }
    if (warm_) return;
    if (kind == hs::MissKind::Occluded && !c_.presence.occluded()) c_.occluded(app_, true);
    c_.missed(app_, kind, link_running_, stepped);
  }

  std::variant<std::shared_ptr<gpu::SurfaceTexture>, hs::MissKind> acquire(std::uint32_t retries) {
    auto* live = c_.surface.live();
    if (!live || !c_.gpu || c_.gpu->is_lost()) return hs::MissKind::Skipped;
    for (;;) {
      auto got = live->surface->get_current_texture();
      if (got.texture) return std::move(got.texture);
      if (got.status == gpu::SurfaceStatus::Occluded) return hs::MissKind::Occluded;
      if (got.status != gpu::SurfaceStatus::Outdated && got.status != gpu::SurfaceStatus::Lost) return hs::MissKind::Timeout;
      if (!window::surface::configure(*live->surface, *c_.gpu, live->config)) return hs::MissKind::Skipped;
      if (retries == 0) return hs::MissKind::Outdated;
      --retries;
    }
  }

  // The driver: gate, the quiet path or acquire and step, then render, present and settle.
  void drive() {
    const hs::Gate gate_answer = gate();
    if (gate_answer == hs::Gate::Skip) return;
    hs::StepOutput out;
    std::shared_ptr<gpu::SurfaceTexture> texture;
    if (gate_answer == hs::Gate::Full) {
      if (!window::surface::blend_matches(*c_.renderer, app_.rt())) {
        auto* live = c_.surface.live();
        if (!live || !window::surface::reblend_core(*live->surface, *c_.gpu, live->config, *c_.renderer, nullptr,
                                                    app_.rt_mut())) {
          c_.surface_refused(app_, "its GPU surface refused a new configuration");
          return;
        }
      }
      if (warm_) {
        auto got = acquire(2);
        if (auto* miss = std::get_if<hs::MissKind>(&got)) return on_missed(*miss, false);
        texture = std::move(std::get<0>(got));
        out = step_runtime();
      } else {
        out = step_runtime();
        if (kept_unchanged(out)) return;
        auto got = acquire(1);
        if (auto* miss = std::get_if<hs::MissKind>(&got)) return on_missed(*miss, true);
        texture = std::move(std::get<0>(got));
      }
    } else {
      start_ = c_.now();
      copy_material_flag();
      const auto [changed, advanced] = app_.driver<std::pair<bool, double>>(
          *start_, [&](runtime::RuntimeCore& rc, runtime::driver::AppDriver& d, base::Instant when) {
            return c_.clock.advance_core(rc, d, when, false);
          });
      auto* live = c_.surface.live();
      if (live && c_.presented) {
        std::optional<base::Instant> next;
        if (live->link) next = *start_ + std::chrono::nanoseconds(link_period(*live->link));
        if (window::surface::presented::Presented::unchanged_core(c_.presented, app_.rt(), live->config, changed,
                                                                  next))
          return on_unchanged();
      }
      if (live && live->link) (void)live->link->next_frame();
      if (live && live->worker)
        if (auto failure = live->worker->wait()) return worker_failed(*failure);
      link_running_ = live && live->link && live->link->running;
      if (!warm_) (void)c_.meter->redraw(link_running_, c_.now());
      if (!c_.surface.live() || !c_.gpu) return on_missed(hs::MissKind::Skipped, true);
      out.advanced = advanced;
      out.changed = out.more = changed;
      if (kept_unchanged(out)) return;
      auto got = acquire(1);
      if (auto* miss = std::get_if<hs::MissKind>(&got)) return on_missed(*miss, true);
      texture = std::move(std::get<0>(got));
    }
    // The material check runs once; a layer it changed, or a blend that no longer matches,
    // wants a fresh texture. After two the frame draws whatever the checks say.
    bool materials_checked = false;
    for (int reacquires = 0; reacquires < 2; ++reacquires) {
      if (!materials_checked) {
        materials_checked = true;
        if (materials_changed()) {
          texture.reset();
          prepared_ = false;
          app_.rt_mut().paint.native_materials = true;
          const bool changed = app_.frame(0);
          out.changed = out.changed || changed;
          out.more = out.more || changed;
          auto got = acquire(warm_ ? 2 : 1);
          if (auto* miss = std::get_if<hs::MissKind>(&got)) return on_missed(*miss, true);
          texture = std::move(std::get<0>(got));
          continue;
        }
      }
      if (window::surface::blend_matches(*c_.renderer, app_.rt())) break;
      texture.reset();
      prepared_ = false;
      auto* live = c_.surface.live();
      if (!live || !window::surface::reblend_core(*live->surface, *c_.gpu, live->config, *c_.renderer, nullptr,
                                                  app_.rt_mut()))
        return on_missed(hs::MissKind::Skipped, true);
      auto got = acquire(warm_ ? 2 : 1);
      if (auto* miss = std::get_if<hs::MissKind>(&got)) return on_missed(*miss, true);
      texture = std::move(std::get<0>(got));
    }
    sync_after_step(out);
    auto prepared = prepare_render(std::move(texture));
    out.more = render(*prepared, out) || out.more;
    const base::Instant at = submit_and_present(std::move(*prepared));
    if (!warm_) base::trace::mark("overlay: frame presented");
    if (!c_.surface.live()) return;
    finish_interaction();
    clock_presented(at);
    settle(at, out);
  }

 private:
  OverlayCore& c_;
  app::OverlayApp& app_;
  bool warm_ = false;
  bool has_panel_ = false;
  bool link_running_ = false;
  bool took_candidate_ = false;
  bool prepared_ = false;  // the renderer holds this frame's records already
  bool kept_drawn_ = false;  // this frame went through the kept image
  std::optional<base::Instant> target_;
  std::optional<base::Instant> start_;
};

bool OverlayCore::draw_frame(app::OverlayApp& app, bool warm) {
  OverlayFrame frame(*this, app, warm);
  frame.drive();
  return false;
}

void OverlayCore::warm_frame(app::OverlayApp& app) {
  auto* live = surface.live();
  if (live && panel) {
    const bool uses = effective_input() == options::Input::Regions || effective_input() == options::Input::All;
    panel->set_regions(uses ? app.rt().hit.input_regions : std::vector<std::array<float, 4>>{}, now());
    auto token = panel->prewarm();
    needs_frame = true;
    (void)draw_frame(app, true);
    if (gpu) (void)gpu->device->poll({});
    return;
  }
  if (!live || !renderer || !gpu) return;
  gpu::TextureDescriptor d;
  d.label = "overlay prewarm";
  d.width = live->config.width;
  d.height = live->config.height;
  d.format = renderer->target_format();
  d.usage = gpu::texture_usage::RENDER_ATTACHMENT;
  auto texture = gpu->device->create_texture(d);
  auto view = texture->create_view({});
  auto encoder = gpu->device->create_command_encoder({"overlay prewarm"});
  auto& core = app.rt_mut();
  if (core.images) renderer->upload_images(core.images->pages);
  if (core.text)
    renderer->prepare_with_precision(*gpu->device, *gpu->queue, core.text->atlas, core.instances, live->config.width,
                                     live->config.height, renderer->srgb_blend());
  renderer->draw_load(encoder, view, gpu::LoadOp::Clear, gpu::Color{0, 0, 0, 0}, std::nullopt);
  renderer->submit(*gpu->queue, encoder);
  (void)gpu->device->poll({});
  ++warm_frames;
}

void OverlayCore::commit_at(app::OverlayApp& app, base::Instant at) {
  auto& core = app.rt_mut();
  const auto generation = core.commit.commits;
  if (early_keep()) {
    (void)app.frame_split(0, 0);
    (void)clock.step(frame::clock::Hold{at});
  } else {
    (void)app.frame(0);
  }
  const bool applied = core.commit.commits != generation;
  if (presence.hidden() && applied) (void)HiddenPace::apply(hidden_pace, HiddenPace::Set{at});
  if (applied || !settled) {
    needs_frame = true;
    settled = false;
  }
  open_popup(app);
}

void OverlayCore::advance_at(app::OverlayApp& app, base::Instant at) {
  auto& core = app.rt_mut();
  if (!core.frame.actions.empty()) return commit_at(app, at);
  if (presence.shown() && !presence.occluded()) return commit_at(app, at);
  if (presence.hidden() && early_keep() &&
      (hidden_pace.state == HiddenPace::Off || at >= hidden_pace.at + HIDDEN_COMMIT_GAP))
    return commit_at(app, at);
  (void)app.poll_hidden();
  if (!core.frame.actions.empty()) return commit_at(app, at);
  if (!presence.hidden()) needs_frame = true;
  else if (core.needs_commit()) {
    needs_frame = true;
    if (early_keep()) (void)HiddenPace::apply(hidden_pace, HiddenPace::Poll{at});
  }
}

void OverlayCore::missed(app::OverlayApp& app, frame::host_step::MissKind kind, bool link_running, bool stepped) {
  const base::Instant at = now();
  presented.reset();
  shows_kept = false;
  miss_latch = 2;
  if (!stepped) advance_at(app, at);
  backoff_step(bk::Miss{kind, link_running, at});
  auto* live = surface.live();
  meter->set_pacing(platform::display_link::pacing(live ? live->link.get() : nullptr,
                                                   kind != frame::host_step::MissKind::Occluded));
}

void OverlayCore::backoff_step(bk::Event event) {
  auto effects = bk::Backoff::step(backoff, std::move(event));
  auto it = std::move(effects).into_iter();
  while (auto e = it.next())
    if (auto* live = surface.live(); live && live->link) live->link->stop();
}

void OverlayCore::open_popup(app::OverlayApp& app) {
  if (!popup) return;
  auto* live = surface.live();
  const bool over = live && presence.shown() && !presence.occluded();
  if (over) popup->shower.set_target(live->window, panel ? panel->native() : nullptr);
  else popup->shower.set_target(nullptr, nullptr);
  if (app.popup_open(popup->presenter, over ? &popup->shower : nullptr, true)) needs_frame = true;
}

void OverlayCore::occluded(app::OverlayApp& app, bool occ) {
  if (auto* s = std::get_if<presence::Shown>(&presence.state)) s->occluded = occ;
  settled = true;
  presented.reset();
  shows_kept = false;
  auto* live = surface.live();
  if (occ) {
    if (live && live->link) live->link->stop();
    app.set_live_visible(false);
    return;
  }
  if (presence.hidden()) return;
  needs_frame = true;
  backoff_step(bk::ResetOccluded{});
  app.set_live_visible(true);
  if (live && link_waker) {
    if (live->link) live->link->update_display(*live->window);
    else live->link = platform::display_link::DisplayLink::make(*live->window, [w = link_waker] { (*w)(); });
  }
}

}  // namespace veda::overlay
