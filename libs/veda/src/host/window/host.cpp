#include <veda/host/platform/macos/surface.hpp>
#include <veda/a11y/macos.hpp>
#include <veda/host/native_menu/standard.hpp>
#include <veda/el/quit.hpp>
#include <veda/render/device.hpp>
#include <veda/render/prewarm.hpp>
#include <veda/render/renderer.hpp>
#include <veda/runtime/input/action.hpp>
#include <veda/tooling/trace.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda/host/window/host/host.hpp>
#include "host_input.hpp"
#include "host_cursor.hpp"
#include "host_menus.hpp"
#include <veda/el/platform/accent.hpp>
#include <veda/host/platform/macos/geometry.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <veda/host/platform/macos/window_shape.hpp>
#include <veda/host/window/chrome/chrome.hpp>
#include <veda/host/window/keys.hpp>
#include <veda/host/window/screen.hpp>

#include <base/overloaded.hpp>
#include <platform/screens.hpp>
#include <base/panic.hpp>
#include <gpu/device.hpp>
#include <gpu/encoder.hpp>
#include <gpu/instance.hpp>
#include <gpu/surface.hpp>
#include <rivi_rodu/atlas/atlas.hpp>
#include <rivi_rodu/text_system.hpp>
#include <veda_mac/frames.hpp>
#include <zevo_zovi/marks.hpp>

#include <fmt/format.h>

#include <veda_media/video/shared.hpp>

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace veda::window {

std::optional<HostIndex> WakeEvent::host() const {
  return std::visit(base::Overloaded{
                        [](const Reopen&) -> std::optional<HostIndex> { return std::nullopt; },
                        [](const Quit&) -> std::optional<HostIndex> { return std::nullopt; },
                        [](const auto& e) -> std::optional<HostIndex> { return e.host; },
                    },
                    v);
}

}  // namespace veda::window

namespace veda::window::host {

namespace {

std::atomic<std::uint64_t> hides{0};

bool gpu_log_on() {
  const char* v = std::getenv("VEDA_GPU_LOG");
  return v != nullptr && std::string_view(v) != "0";
}

std::string describe(const render::Gpu& gpu) {
  const auto info = gpu.adapter->info();
  return fmt::format("{} ({})", info.name, info.driver.empty() ? std::string("gpu") : info.driver);
}

std::expected<std::shared_ptr<gpu::Surface>, std::string> make_surface(gpu::Instance& instance,
                                                                       const ::platform::ui::Window& window) {
  if (auto& fault = services().surface_fault)
    if (auto error = fault()) return std::unexpected(std::move(*error));
  const auto h = window.surface_handle();
  const auto target = h.offscreen() ? gpu::SurfaceTarget::offscreen() : gpu::SurfaceTarget::xlib(h.x_display, h.x_window);
  return instance.create_surface(target);
}

}  // namespace

runtime::TextBox window_text(const std::vector<std::span<const std::uint8_t>>& fonts) {
  return runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::for_window(fonts, {})));
}

std::uint64_t next_hide() { return hides.fetch_add(1, std::memory_order_acq_rel) + 1; }

Services& services() {
  static Services s{nullptr, [] { return render::Gpu::gpu_instance(); }, nullptr, nullptr};
  return s;
}

std::unique_ptr<Host> Host::from_app(std::unique_ptr<app::WindowApp> app, HostParts parts) {
  // A host that gets ready switches real media playback on, once per process.
  veda_media::video::enable_playback();
  std::unique_ptr<Host> h(new Host());
  h->open_inactive_ = parts.open_inactive || event_loop::open_inactive();
  if (!parts.reports) parts.reports = services().reports;
  h->reports_ = frame::encoded::FrameReports::make(std::move(parts.reports), parts.key);
  h->stats_ = std::make_shared<frame::surface_stats::SharedStats>();
  h->meter_ = std::make_unique<frame::surface_stats::SurfaceMeter>(parts.key, h->stats_, base::real_clock().now());
  h->wake_pending_ = parts.waker.wake_pending;
  h->placement_ = parts.options.place;
  h->on_created_once_ = std::move(parts.on_created_once);
  h->on_created_ = std::move(parts.on_created);
  h->on_ready_ = std::move(parts.on_ready);
  h->listening_ = std::move(parts.listening);
  h->args_ = std::move(parts.args);
  h->shared_ = std::move(parts.shared);
  h->cell_ = parts.waker.gpu;
  h->frame_waker_ = event_waker(parts.waker.proxy, WakeEvent{WakeEvent::Frame{parts.waker.index}});
  auto live = event_waker(parts.waker.proxy, WakeEvent{WakeEvent::Live{parts.waker.index}});
  h->waker_ = std::move(parts.waker);
  h->input_ = std::make_unique<HostInput>();
  // An answered menu wakes the window, and the drain hands the answer to the runtime.
  h->menus_ = std::make_unique<HostMenus>(h->waker_.window_waker);
  h->cursor_ = std::make_unique<HostCursor>();
  // Clipboard replies wake the loop, and the next drain takes them in.
  if (h->waker_.window_waker) h->input_->clipboard.wake = h->waker_.window_waker;
  h->app_ = std::move(app);
  // The application menu, Edit and Window, once per process unless the app brought its own.
  if (::platform::screens::is_process_main_thread()) native_menu::default_macos::install(false);
  auto& core = h->app_->rt_mut();
  core.set_live_waker([live] { (*live)(); });
  core.host.live = true;  // a real window opens the links its app asks for
  core.pointer.drag_out_ready = 1;  // and starts the drags out of it its elements ask for
  platform::accent::watch();
  platform::scroll_bars::mac::watch();
  if (read_system_preferences(core, true)) core.commit.rebuild = true;
  read_input_preferences(core);
  if (services().painter && !core.painter) core.painter = services().painter;
  if (parts.options.size_runtime_early) {
    // The window's sizing rules, ahead of the window: its size within its least and largest.
    const auto least = spec::min_size(parts.options);
    auto [width, height] = parts.options.size;
    width = std::max(width, least.first);
    height = std::max(height, least.second);
    if (const auto& most = parts.options.max_size) {
      width = std::min(width, most->first);
      height = std::min(height, most->second);
    }
    core.set_viewport(width, height, 1);
  }
  h->key_ = std::move(parts.key);
  h->options_ = std::move(parts.options);
  h->primary_ = parts.primary;
  h->show_at_start_ = parts.show_at_start;
  return h;
}

Host::~Host() { release(); }

// ---- the loop's calls ----



void Host::resumed(event_loop::Loop& loop) {
  clock_source_ = &loop.clock();
  if (!started_) {
    clock_ = frame::clock::FrameClock(loop.clock().now());
    // The runtime's clock runs on the loop's from now: its timer wakes become the loop's deadlines.
    auto& runtime = app_->rt_mut();
    if (!runtime.started) {
      runtime.wall = &loop.clock();
      runtime.started = loop.clock().now();
    }
    attach_script(loop.clock().now());
    app_->drain_startup();
    if (options_.launcher) {
      create(loop, false);
      if (show_at_start_ && options_.visible) reveal_launcher(loop);
    } else if (show_at_start_) {
      reveal(loop, state::reveal::Kind::Activating, std::nullopt);
    }
    started_ = true;
    drain(loop);
  }
  publish_shown();
}

void Host::publish_shown() {
  shared_->shown.store(show_ == ShowState::Shown && win_ ? 1 : 0, std::memory_order_release);
}


bool Host::owns(const event_loop::WindowId& window) const { return win_ && win_->window->id() == window; }




// A hidden window that only hides on close stays for a later reopen, as does one never shown.
void Host::terminate() {
  bool end = false;
  switch (show_) {
    case ShowState::Closed: return;
    case ShowState::Shown: end = true; break;
    case ShowState::NotShown: end = win_ && !options_.hides_on_close; break;
    case ShowState::Hidden: end = !options_.hides_on_close; break;
  }
  if (!end) return;
  show_ = ShowState::Closed;
  cancel_popups();
  app_->run_on_close();
  flush_clipboard();
  publish_shown();
}

void Host::quit_hook() {
  if (show_ == ShowState::Closed) return;
  if (!app_->run_on_quit()) return;
  flush_clipboard();
  if (win_ && show_ == ShowState::Shown) win_->request_redraw(clock_now());
}

// Hides the window without closing it; the show state stays.
void Host::vanish() {
  if (win_ && show_ == ShowState::Shown) win_->window->set_visible(false);
}

platform::reopen::Candidate Host::reopen_candidate() const {
  platform::reopen::Candidate c;
  c.open = win_ != nullptr && show_ != ShowState::Closed;
  c.visible = win_ && show_ == ShowState::Shown && !win_->window->is_minimized();
  c.minimized = win_ && show_ == ShowState::Shown && win_->window->is_minimized();
  if (show_ == ShowState::Hidden && hide_seq_ != 0) c.hidden = hide_seq_;
  c.keeps_loop = options_.keeps_loop;
  return c;
}

// The app answers in an update, drained now so the loop hears its answer in this turn.
bool Host::reopen_hook(event_loop::Loop& loop, bool has_visible_windows) {
  if (!started_ || show_ == ShowState::Closed) return false;
  const auto answer = app_->queue_on_reopen(has_visible_windows);
  if (!answer) return false;
  drain(loop);
  return answer->load(std::memory_order_acquire);
}

void Host::apply_pending(event_loop::Loop& loop) {
  if (app_->has_updates()) drain(loop);
}

void Host::reopen(event_loop::Loop& loop) {
  if (!started_ || show_ == ShowState::Closed) return;
  if (options_.launcher) {
    reveal_launcher(loop);
  } else {
    reveal(loop, state::reveal::Kind::Activating, std::nullopt);
  }
  shell(loop);
  if (win_ && show_ == ShowState::Shown) win_->window->focus();
  publish_shown();
}


void Host::window_request(event_loop::Loop& loop, const veda::app::requests::WindowRequest& request) {
  if (options_.launcher) {
    reveal_launcher(loop);
  } else {
    const auto kind = request.payload ? state::reveal::Kind::Activating : state::reveal::Kind::Quiet;
    reveal(loop, kind, request.payload);
  }
}

// ---- reveal ----

namespace {

std::vector<::platform::screens::Screen> host_screens(const event_loop::Loop& loop) {
  std::vector<::platform::screens::Screen> out;
  for (const auto& m : loop.monitors()) out.push_back(m.screen);
  return out;
}

}  // namespace

void Host::reveal(event_loop::Loop& loop, state::reveal::Kind kind, std::optional<std::string> text) {
  namespace rv = state::reveal;
  if (show_ == ShowState::Closed) return;
  const auto condition = !win_                         ? rv::Condition::NoWindow
                         : show_ != ShowState::Shown  ? rv::Condition::NotShown
                         : cover_ != 0                ? rv::Condition::ShownCovered
                                                      : rv::Condition::ShownUncovered;
  const bool minimized = win_ && win_->window->is_minimized();
  auto effects = rv::Reveal::effects(kind, rv::flags(condition, minimized)).into_iter();
  bool built = false;
  while (auto effect = effects.next()) run_reveal_effect(loop, *effect, text, kind, built);
}

void Host::run_reveal_effect(event_loop::Loop& loop, const state::reveal::RevealEffect& effect,
                             std::optional<std::string>& text, state::reveal::Kind kind, bool& built) {
  using C = state::reveal::Code;
  auto& core = app_->rt_mut();
  switch (effect.code) {
    case C::SyncPreferences:
      if (read_system_preferences(core, false)) core.commit.rebuild = true;
      break;
    case C::BuildForShow:
      built = build_for_show(loop);
      break;
    case C::TakeFrameRequest:
      // The frame step applies the request; a pending one means the window moves again.
      if (core.host.window_frame) settled_ = false;
      break;
    case C::Place:
      place(loop);
      break;
    case C::CreateWindow: {
      text.reset();
      const bool activate = kind == state::reveal::Kind::Activating && (!open_inactive_ || created_before_);
      create(loop, activate);
      if (activate && started_ && win_ && show_ == ShowState::Shown) win_->window->focus();
      break;
    }
    case C::Show:
      if (win_) {
        win_->window->set_visible(true);
        if (effect.arg != 0) win_->window->focus();
        if (auto& shadow = win_->shadow) {
          shadow->on_show();
          // Its frame is on screen already: the next turn refreshes it.
          if (shadow->state() == platform::macos::window_shape::Shadow::Waiting &&
              win_->present_log->presented.load(std::memory_order_acquire) >= shadow->target())
            (void)loop.proxy()->send(std::any{});
        }
      }
      break;
    case C::Unminimize:
      if (win_) win_->window->set_minimized(false);
      break;
    case C::ForceRebuild:
      if (!built) core.commit.rebuild = true;
      settled_ = true;
      break;
    case C::MarkShown:
      if (show_ != ShowState::Closed) {
        show_ = ShowState::Shown;
        cover_ = 0;
        set_live_visible(effect.arg != 0);
      }
      break;
    case C::RescheduleWakes:
      // Wakes asked for while the window was away count from the show.
      core.cancel_timer_frame();
      core.resting_wake_frame(false);
      break;
    case C::PublishWindowNumber: {
      const std::uint64_t number = win_ ? win_->window->window_number() : 0;
      waker_.handle.native->number.store(number <= 0xffffffffu ? static_cast<std::uint32_t>(number) : 0,
                                         std::memory_order_release);
      break;
    }
    case C::Focus:
      text.reset();
      if (win_) win_->window->focus();
      break;
    case C::Redraw:
      if (win_) win_->request_redraw(clock_now());
      break;
    case C::RedrawUnlessSettled:
      if (win_ && !settled_) win_->request_redraw(clock_now());
      break;
  }
}

bool Host::build_for_show(event_loop::Loop& loop) {
  if (!app_->build_for_show()) return false;
  flush_clipboard();
  take_frame_request(loop, false, app_->rt().now_clock());
  return true;
}

void Host::place(event_loop::Loop& loop) {
  // The request stays: every later show and creation places the window again.
  if (!placement_ || !win_) return;
  const std::array<double, 2> pointer = pointer_ ? std::array<double, 2>{(*pointer_)[0], (*pointer_)[1]}
                                                 : std::array<double, 2>{0, 0};
  const auto& core = app_->rt();
  (void)platform::macos::geometry::place_window(*win_->window, *placement_, core.viewport[0], core.viewport[1],
                                                host_screens(loop), pointer);
  sync_origin(loop);
}

void Host::reveal_launcher(event_loop::Loop& loop) {
  if (show_ == ShowState::Closed) return;
  place(loop);
  if (!win_) {
    create(loop, false);
    if (!win_) return;
  }
  const bool pending = app_->rt().waiting_work().has_value();
  const bool shown = show_ == ShowState::Shown;
  if (!gate_.request_reveal(pending, shown, loop.clock().now())) {
    win_->request_redraw(clock_now());  // the wanted frame
    return;
  }
  if (pending && shown) win_->request_redraw(clock_now());
  reveal(loop, state::reveal::Kind::Launcher, std::nullopt);
}

void Host::set_live_visible(bool visible) {
  app_->with_driver(
      [&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) { core.set_live_visible(d, visible); });
}

// ---- creation ----

void Host::create(event_loop::Loop& loop, bool activate) {
  auto made = try_create(loop, activate);
  if (!made) std::fprintf(stderr, "veda: could not create the window %s: %s\n", key_.c_str(), made.error().c_str());
  shared_->set_window_error(made ? std::nullopt : std::optional<std::string>(made.error()));
}

std::expected<void, std::string> Host::try_create(event_loop::Loop& loop, bool activate) {
  zevo_zovi::marks::mark("window.create");
  if (!clock_source_) clock_source_ = &loop.clock();
  auto& core = app_->rt_mut();
  // A window shown again builds for its show first, so its first frame is current.
  const bool prebuilt = created_before_ && build_for_show(loop);
  const bool launcher = options_.launcher;
  const bool show_on_create = !launcher && (started_ || options_.visible);
  const auto size = options_.size;
  std::string title = options_.title.value_or(key_);
  if (core.host.title.state == runtime::window_requests::Title::State::Set) title = core.host.title.text;

  ::platform::ui::WindowAttributes a;
  a.title = title;
  if (options_.pixel_size) {
    a.inner_size = {double(options_.pixel_size->first), double(options_.pixel_size->second)};
    a.size_in_pixels = true;
  } else {
    a.inner_size = {size.first, size.second};
  }
  const auto min = spec::min_size(options_);
  a.min_inner_size = std::pair<double, double>{min.first, min.second};
  if (options_.max_size) a.max_inner_size = std::pair<double, double>{options_.max_size->first, options_.max_size->second};
  a.position = options_.position;
  a.resizable = options_.resizable;
  a.buttons = options_.resizable ? 7 : 3;
  a.visible = show_on_create;
  a.active = activate;
  a.transparent = options_.transparent;
  a.decorations = !options_.undecorated;
  a.always_on_top = options_.always_on_top;
  // The start state is the first creation's only: a window shown again opens normal.
  if (options_.resizable && !created_before_) {
    using SS = spec::StartState;
    a.full_screen = options_.start_state == SS::FullScreen || options_.start_state == SS::FullScreenMaximized;
    a.maximized = options_.start_state == SS::Maximized || options_.start_state == SS::FullScreenMaximized;
  }
  if (options_.title_bar) {
    traffic_lights_ = spec::traffic_lights(options_, options_.title_bar->height);
    a.transparent_title_bar = !options_.undecorated;
  } else {
    traffic_lights_ = options_.chrome.traffic_light_inset;
    a.transparent_title_bar = options_.chrome.transparent_title_bar && !options_.undecorated;
  }
  auto window = loop.create_window(a);
  if (!window) return std::unexpected(window.error());
  zevo_zovi::marks::mark("window.native");
  zevo_zovi::marks::mark("window.frame_installed");
  zevo_zovi::marks::mark("window.framed");

  platform::macos::configure_window(**window, options_.native);
  // Assistive tools asking for the tree wake the host through its handle.
  a11y_.reset();
  if (auto made = a11y::Adapter::create((*window)->accessibility_view(),
                                        std::make_shared<const std::function<void()>>([handle = waker_.handle] {
                                          handle.send([](HostIndex index) { return WakeEvent::a11y(index); });
                                        })))
    a11y_ = std::make_unique<a11y::Adapter>(std::move(*made));
  // A new window starts with its input method off; the next stepped frame syncs it.
  if (auto* ime = (*window)->ime()) ime->set_allowed(false);
  input_->ime_sync = {};
  input_->ime_allowance = 0;
  cursor_->os.reset();
  cursor_->service.reset();
  if (auto* cursors = loop.cursors()) {
    cursor_->service.emplace(*cursors);
    cursor_->os.emplace(*cursor_->service, (*window)->window_number());
  }
  if (options_.click_through)
    if (auto passed = (*window)->set_cursor_hittest(false); !passed)
      std::fprintf(stderr, "click-through unavailable for %s: %s\n", key_.c_str(), passed.error().c_str());

  zevo_zovi::marks::mark("gpu.begin");
  auto w = std::make_unique<surface::Win>();
  w->window = *window;
  win_ = std::move(w);
  if (auto attached = attach_gpu(**window); !attached) {
    win_.reset();
    return std::unexpected(attached.error());
  }

  const double scale = (*window)->scale_factor() > 0 ? (*window)->scale_factor() : 1;
  platform::macos::surface::pin_contents_top_left(**window);
  platform::macos::window_shape::apply_corners(**window, options_.corners, options_.transparent, options_.undecorated);
  platform::macos::surface::sync_contents_scale(**window, static_cast<float>(scale));
  if (options_.dark_appearance && core.dark != *options_.dark_appearance) {
    core.dark = *options_.dark_appearance;
    core.commit.rebuild = true;
  }
  {
    const float zoom = core.host.content_zoom > 0 ? core.host.content_zoom : 1;
    const float width = static_cast<float>(win_->config.width / scale);
    const float height = static_cast<float>(win_->config.height / scale);
    core.set_viewport(width, height, static_cast<float>(scale));
    // A runtime sized before its window keeps its height unless the window came out otherwise.
    if (options_.size_runtime_early && !core.host.window_frame) {
      const float held = core.host.requested_height.value_or(core.host.height);
      if (std::abs(height / zoom - held) > 0.5f) {
        core.host.requested_height.reset();
        core.frame_requested = true;
      }
    }
    (void)core.change_viewport(width / zoom, height / zoom, zoom * static_cast<float>(scale));
  }
  if (!prebuilt && (created_before_ || launcher)) core.commit.rebuild = true;
  created_before_ = true;
  if (show_on_create && show_ != ShowState::Closed) {
    show_ = ShowState::Shown;
    cover_ = 0;
  }
  settled_ = true;
  set_live_visible(show_on_create);
  {
    std::lock_guard lock(waker_.handle.native->window_mutex);
    waker_.handle.native->window = *window;
  }
  veda_mac::adopt_window(*window);
  waker_.handle.native->number.store(handle::native_window_number(**window).value_or(0), std::memory_order_release);
  win_->full_screen = chrome::mac::FullScreenWatch::make(*window);
  if (core.host.wants_fn_keys) win_->fn_key = input::fn_key::FnKey::make((*window)->reports_flag_changes());
  // A translucent window's shadow is refreshed once a frame of its new shape is on screen; a
  // traced window pairs its lines with present times. Both read them from one log.
  *present_window_ = *window;
  const auto make_log = [&] {
    return std::make_shared<frame::present_time::Log>(loop.clock(), [slot = present_window_] {
      const auto w = slot->lock();
      auto* d = w ? w->drawables() : nullptr;
      return d ? d->media_now() : 0.0;
    });
  };
  const bool traced = args_.native && args_.trace && !trace_done_;
  const bool resamples = platform::macos::window_shape::resamples((*window)->chrome(), options_.transparent);
  std::shared_ptr<frame::present_time::Log> log;
  if (traced) {
    if (!trace_log_) trace_log_ = make_log();
    log = trace_log_;
  } else if (resamples) {
    log = make_log();
  }
  if (log) {
    win_->layer_hook = frame::present_time::metal::LayerHook::attach(
        *window, log, [proxy = loop.proxy()] { (void)proxy->send(std::any{}); });
    if (win_->layer_hook) {
      win_->present_log = log;
      if (resamples) win_->shadow = platform::macos::window_shape::Shadow::make((*window)->chrome(), log, show_on_create);
    } else if (traced) {
      std::fputs("veda: trace: this surface reports no present times\n", stderr);
    }
  }
  win_->link = platform::display_link::DisplayLink::make(**window, [waker = frame_waker_] { (*waker)(); });
  win_->materials = std::make_unique<system_material::Materials>(system_material::mode_from_env(), (*window)->materials());
  // Nothing is installed behind the new layer yet: materials paint as their fallback fills
  // until the frame's material check installs them.
  core.paint.native_materials = false;
  first_presented_ = false;
  gate_ = state::first_frame::FirstFrame::created(loop.clock().now());
  rest_step(state::rest::Schedule{true, loop.clock().now()});
  (void)sync_chrome();
  install_drop_target();
  hook_commands();
  if (launcher) (void)gate_.prepare(loop.clock().now());
  const auto screens = host_screens(loop);
  place(loop);
  zevo_zovi::marks::mark("window.created");
  if (auto once = std::exchange(on_created_once_, nullptr)) once(waker_.handle);
  if (on_created_) on_created_(waker_.handle);
  if (win_ && renderer_) {
    if (win_->link) win_->link->update_display(**window);
    const auto [iw, ih] = (*window)->inner_size();
    if (iw != 0 && ih != 0 && win_->resize_surface(gpu_.get(), iw, ih))
      core.set_viewport(static_cast<float>(win_->config.width / scale), static_cast<float>(win_->config.height / scale),
                        static_cast<float>(scale));
    (void)sync_screen_origin_core(core, **window, screens);
    if ((*window)->has_focus())
      app_->with_driver([](runtime::RuntimeCore& c, runtime::driver::AppDriver& d) { c.window_focus(d, true); });
  }
  const bool minimize_pending = (core.host.window_request & 1u) != 0;
  const std::uint64_t before = drawn_frames_;
  bool attempted = false;
  if (show_on_create && !minimize_pending && show_ != ShowState::Closed && !loop.exiting() &&
      !(*window)->is_minimized()) {
    attempted = true;
    draw(loop);
    shell(loop);
  }
  if ((!attempted || drawn_frames_ == before) && (show_on_create || launcher) && win_)
    win_->request_redraw(clock_now());
  return {};
}

// Kept pair, then the loop's shared device, then the warm one, then a new one.
std::expected<void, std::string> Host::attach_gpu(::platform::ui::Window& window) {
  const gpu::Features features{};
  const bool transparent = options_.transparent;
  std::shared_ptr<gpu::Surface> surface;
  bool adopted = false;
  if (gpu_ && gpu_->is_lost()) {
    gpu_.reset();
    renderer_.reset();
  }
  if (gpu_) {
    auto s = make_surface(*gpu_->instance, window);
    if (!s) return std::unexpected(s.error());
    surface = *s;
  }
  if (!surface) {
    if (auto shared = cell_ ? cell_->gpu : nullptr; shared && !shared->is_lost()) {
      auto s = make_surface(*shared->instance, window);
      if (s && shared->adapter->is_surface_supported(**s) && render::translucency::serves(*shared, **s, features, transparent)) {
        gpu_ = shared;
        surface = *s;
        renderer_.reset();
      }
    }
  }
  if (!surface) {
    if (auto warm = render::prewarm::take(); warm && warm->gpu.gpu && !warm->gpu.gpu->is_lost() && warm->renderer) {
      auto s = make_surface(*warm->gpu.gpu->instance, window);
      // A warm instance that cannot make this surface leaves the choice to a new device.
      if (s && render::translucency::serves(*warm->gpu.gpu, **s, features, transparent)) {
        gpu_ = warm->gpu.gpu;
        renderer_ = std::move(warm->renderer);
        surface = *s;
        adopted = true;
      }
    }
  }
  if (!surface) {
    auto instance = services().instance();
    if (!instance) return std::unexpected(std::string("no GPU instance"));
    auto s = make_surface(*instance, window);
    if (!s) return std::unexpected(s.error());
    auto made = render::Gpu::try_for(instance, s->get(), features, transparent);
    if (!made) return std::unexpected(made.error());
    gpu_ = std::make_shared<render::Gpu>(std::move(*made));
    renderer_.reset();
    surface = *s;
    adopted = true;
  }
  if (adopted) {
    if (gpu_log_on()) std::fprintf(stderr, "veda: a surface draws with %s\n", describe(*gpu_).c_str());
    if (cell_) cell_->gpu = gpu_;
  }
  const std::uint32_t largest = std::max<std::uint32_t>(gpu_->device->limits().max_texture_dimension_2d, 1);
  const auto [iw, ih] = window.inner_size();
  const std::uint32_t w = std::clamp<std::uint32_t>(iw, 1, largest), h = std::clamp<std::uint32_t>(ih, 1, largest);
  auto& core = app_->rt_mut();
  auto config = surface::surface_config(*surface, *gpu_->adapter, w, h, false);
  if (!config) return std::unexpected(std::string("the GPU adapter can't present to this window"));
  win_->proposed_latency = config->desired_maximum_frame_latency;
  win_->latency_at_most_one = config->desired_maximum_frame_latency <= 1;
  if (config->desired_maximum_frame_latency >= 2) config->desired_maximum_frame_latency = 1;
  if (transparent) {
    if (auto mode = render::translucency::mode(*surface, *gpu_->adapter)) config->alpha_mode = *mode;
    const bool opaque = config->alpha_mode == gpu::CompositeAlphaMode::Opaque ||
                        config->alpha_mode == gpu::CompositeAlphaMode::Auto;
    if (opaque)
      std::fprintf(stderr, "transparency unavailable for %s; using an opaque window\n", key_.c_str());
    core.host.translucent = !opaque;
  }
  if (!renderer_) {
    zevo_zovi::marks::mark("renderer.begin");
    renderer_ = render::Renderer::new_classic(gpu_->device, config->format);
    zevo_zovi::marks::mark("renderer.ready");
  }
  renderer_->set_format(*gpu_->device, config->format);
  if (auto done = surface::configure(*surface, *gpu_, *config); !done) {
    if (gpu_->is_lost()) {
      gpu_.reset();
      renderer_.reset();
      if (cell_) cell_->gpu.reset();
    }
    return std::unexpected("the window's GPU surface refused its configuration: " + done.error());
  }
  zevo_zovi::marks::mark("gpu.surface");
  win_->surface = std::move(surface);
  win_->config = *config;
  win_->surface_ok = true;
  return {};
}

// ---- surface replacement ----

bool Host::replace_surface(event_loop::Loop& loop) {
  if (!win_) return false;
  const base::Instant start = loop.clock().now();
  if (replace_count_ > 2) {
    give_up_surface(fmt::format("the window's GPU surface was replaced {} times without a frame reaching the screen",
                                replace_count_));
    return false;
  }
  ++replace_count_;
  win_->surface.reset();
  renderer_.reset();
  gpu_.reset();
  if (auto& text = app_->rt_mut().text) text->atlas.invalidate();
  auto window = win_->window;
  auto attached = attach_gpu(*window);
  if (attached) {
    if (auto* w = win_.get()) w->surface_ok = true;
    return true;
  }
  if (win_ && replace_count_ <= 2) {
    std::fprintf(stderr, "veda: could not replace the window's GPU surface, trying again: %s\n",
                 attached.error().c_str());
    win_->surface_ok = false;
    backoff_step(surface::backoff::SetDeadline{start + std::chrono::milliseconds(100 * replace_count_)});
    return false;
  }
  give_up_surface("the window's GPU surface could not be replaced: " + attached.error());
  return false;
}






// ---- lifecycle ----

void Host::shell(event_loop::Loop& loop) {
  auto& core = app_->rt_mut();
  using TitleState = runtime::window_requests::Title::State;
  if (win_ && core.host.title.state == TitleState::Set && win_->window->title() != core.host.title.text)
    win_->window->set_title(core.host.title.text);
  const bool shown = win_ && show_ == ShowState::Shown;
  if (std::exchange(core.host.zoom_toggle, false) && shown) toggle_zoom();
  if (std::exchange(core.host.full_screen_toggle, false) && shown)
    if (auto done = chrome::toggle_full_screen(*win_->window); !done)
      std::fprintf(stderr, "veda: full screen unavailable for %s: %s\n", key_.c_str(), done.error().c_str());
  if (std::exchange(core.host.chrome_sync, false) && win_) {
    (void)sync_chrome();
    if (core.stale()) win_->request_redraw(clock_now());
  }
  shell_passes_ = 0;
  // Bounded: an app that answers every action with another must not hold the turn.
  for (int pass = 0; pass < 8; ++pass) {
    ++shell_passes_;
    if (core.host.window_request & 1u) {
      core.host.window_request &= static_cast<std::uint8_t>(~1u);
      // Every window's minimize button is enabled.
      if (!core.host.window_action && win_ && show_ == ShowState::Shown && !options_.launcher && !options_.undecorated)
        win_->window->set_minimized(true);
    }
    if (auto action = std::exchange(core.host.window_action, std::nullopt)) {
      if (*action == 0) {
        close(loop);
      } else {
        // Quit and relaunch differ only in what the quit service does after the loop.
        (void)veda::quit::send(*action == 2 ? 1 : 0);
        cancel_popups();
        loop.exit();
      }
    }
    // Closes and quits came as window actions above; ending the loop alone asks no quit.
    if (std::exchange(core.host.leave_request, runtime::latch::NO_LEAVE) == 1 && !loop.exiting()) {
      cancel_popups();
      loop.exit();
    }
    if (show_ == ShowState::Closed || loop.exiting()) {
      cancel_popups();
      return;
    }
    // Menus and dialogs open over a shown window; a hidden one answers its menus as cancelled.
    const bool over = win_ && show_ == ShowState::Shown;
    if (popup_open(over) && over) win_->request_redraw(clock_now());
    if (over && open_file_dialogs()) win_->request_redraw(clock_now());
    if (!core.host.window_action && !(core.host.window_request & 1u) &&
        core.host.leave_request == runtime::latch::NO_LEAVE)
      return;
  }
}

void Host::close(event_loop::Loop& loop) {
  auto& core = app_->rt_mut();
  core.host.window_request &= static_cast<std::uint8_t>(~1u);
  if (win_) state::first_frame::FirstFrame::step(gate_, state::first_frame::Cancel{});
  if (show_ == ShowState::Closed) return;
  if (show_ == ShowState::Hidden && options_.hides_on_close) return;
  if (show_ == ShowState::NotShown && (!win_ || options_.hides_on_close)) return;
  zevo_zovi::marks::mark("window.close");
  // The trace takes its last present times and writes its summary.
  if (trace_) {
    trace_->settle_presents(std::chrono::duration<double>(0.15));
    trace_.reset();
  }
  if (show_ == ShowState::Shown && win_) win_->window->set_visible(false);
  zevo_zovi::marks::mark("window.close.hidden");
  // Menus and dialogs still waiting are answered as cancelled.
  cancel_popups();
  app_->run_on_close();
  flush_clipboard();
  zevo_zovi::marks::mark("window.close.hooked");
  set_live_visible(false);
  const auto action = std::exchange(core.host.window_action, std::nullopt);
  if (action && *action == 1) {
    loop.exit();
  } else if (action && *action == 2) {
    (void)veda::quit::send(1);
    cancel_popups();
    loop.exit();
  } else if (options_.hides_on_close) {
    hide();
  } else {
    if (win_) win_->window->set_visible(false);
    zevo_zovi::marks::mark("window.hidden");
    show_ = ShowState::Closed;
  }
}

void Host::hide() {
  if (show_ == ShowState::Shown) {
    show_ = ShowState::Hidden;
    hide_seq_ = next_hide();
  }
  app_->rt_mut().host.window_request &= static_cast<std::uint8_t>(~1u);
  wind_down();
  rest_step(state::rest::RestNow{});
  if (!options_.launcher && options_.release_when_hidden) {
    release();
  } else if (win_) {
    win_->stop_pacing();
    backoff_step(surface::backoff::Clear{});
    if (options_.launcher) win_->request_redraw(clock_now());
  }
  publish_shown();
}

void Host::wind_down() {
  fn_key();
  cancel_popups();
  app_->with_driver([](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) { core.window_focus(d, false); });
  if (win_) state::first_frame::FirstFrame::step(gate_, state::first_frame::Cancel{});
  set_live_visible(false);
  if (win_) win_->window->set_visible(false);
  if (win_ && win_->shadow) win_->shadow->reset();
}

void Host::release() {
  a11y_.reset();
  if (gpu_ && gpu_->device) (void)gpu_->device->poll({true, std::nullopt, std::nullopt});
  // The surface goes before the device it was configured on.
  win_.reset();
  waker_.handle.native->number.store(0, std::memory_order_release);
  waker_.handle.native->first_frame_ready.store(0, std::memory_order_release);
  {
    std::lock_guard lock(waker_.handle.native->window_mutex);
    waker_.handle.native->window.reset();
  }
  renderer_.reset();
  gpu_.reset();
  if (auto& text = app_->rt_mut().text) text->atlas.invalidate();
}

void Host::give_up_surface(const std::string& error) {
  std::fprintf(stderr, "veda: %s\n", error.c_str());
  if (show_ == ShowState::Shown) {
    show_ = ShowState::Hidden;
    hide_seq_ = next_hide();
  }
  app_->rt_mut().host.window_request &= static_cast<std::uint8_t>(~1u);
  wind_down();
  release();
  settled_ = true;
  shared_->set_window_error(error);
  publish_shown();
}

}  // namespace veda::window::host
