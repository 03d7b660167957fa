// An overlay's lifecycle: built at registration, its panel and surface prepared at the first
// show (or early), rescaled and resized with its display, and let go by its release policy.
#include <veda/a11y/macos.hpp>
#include <veda/host/clipboard/client.hpp>
#include <veda/runtime/frame/present_worker.hpp>
#include <veda/host/input/fn_key.hpp>
#include <veda/el/input/physical_input.hpp>
#include <veda/host/overlay/core.hpp>
#include <veda/host/overlay/monitor.hpp>
#include <veda/host/overlay/placement.hpp>
#include <veda/el/platform/accent.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/host/input/host_events.hpp>
#include <veda/host/platform/ime_bridge.hpp>
#include <veda/host/platform/macos/panel.hpp>
#include <veda/host/platform/macos/surface.hpp>
#include <veda/el/platform/preferences.hpp>
#include <veda/el/platform/scroll_bars.hpp>
#include <veda/render/device.hpp>
#include <veda/render/prewarm.hpp>
#include <veda/render/renderer.hpp>
#include <veda/runtime/core.hpp>
#include <veda/render/system_material/materials.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/window/keys.hpp>
#include <veda/host/window/spec.hpp>
#include <veda/host/window/surface/win.hpp>

#include <gpu/device.hpp>
#include <gpu/instance.hpp>
#include <gpu/surface.hpp>
#include <platform/appearance.hpp>
#include <platform/process.hpp>
#include <platform/screens.hpp>
#include <platform/ui/ime.hpp>
#include <platform/ui/keys.hpp>
#include <platform/ui/loop.hpp>
#include <platform/ui/panel.hpp>
#include <platform/ui/x11_panel.hpp>
#include <rivi_rodu/text_system.hpp>

#include <fmt/format.h>

#include "frame_copy.hpp"
#include "popup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace veda::overlay {

Live::Live() = default;
Live::Live(Live&&) noexcept = default;
Live::~Live() = default;

Surface::Surface() = default;
Surface::Surface(Surface&&) noexcept = default;
Surface& Surface::operator=(Surface&&) noexcept = default;
Surface::~Surface() = default;

void Surface::made(std::unique_ptr<Live> live) {
  parked_.reset();
  live_ = std::move(live);
}

void Surface::park(std::shared_ptr<::platform::ui::Window> window) {
  live_.reset();
  parked_ = std::move(window);
}

std::unique_ptr<Live> Surface::take_live() { return std::move(live_); }

std::shared_ptr<::platform::ui::Window> Surface::take_parked() { return std::move(parked_); }

std::variant<std::monostate, std::unique_ptr<Live>, std::shared_ptr<::platform::ui::Window>> Surface::release() {
  announced_ = false;
  if (live_) return std::move(live_);
  if (parked_) return std::move(parked_);
  return std::monostate{};
}

Services& services() {
  static Services s;
  return s;
}

namespace {

bool overlay_gpu_log() {
  const char* v = std::getenv("VEDA_GPU_LOG");
  return v != nullptr && std::string_view(v) != "0";
}

std::expected<std::shared_ptr<gpu::Surface>, std::string> overlay_surface(gpu::Instance& instance,
                                                                          const ::platform::ui::Window& window) {
  if (auto& fault = services().surface_fault)
    if (auto error = fault()) return std::unexpected(std::move(*error));
  const auto h = window.surface_handle();
  const auto target = h.offscreen() ? gpu::SurfaceTarget::offscreen() : gpu::SurfaceTarget::xlib(h.x_display, h.x_window);
  return instance.create_surface(target);
}

std::array<float, 16> accent_components(const platform::accent::SystemAccent& a) {
  std::array<float, 16> out{};
  std::size_t i = 0;
  for (const auto& c : {a.light, a.dark, a.focus_light, a.focus_dark})
    for (const float v : {c.r, c.g, c.b, c.a}) out[i++] = v;
  return out;
}

std::uint32_t pixels(float points, double scale) {
  return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(points * scale)));
}

std::vector<::platform::screens::Screen> loop_screens(const ::platform::ui::Loop& loop) {
  std::vector<::platform::screens::Screen> out;
  for (const auto& m : loop.monitors()) out.push_back(m.screen);
  return out;
}

// On X11 every window of one display shares that display's panel server.
::platform::ui::panel::PanelServer* x11_panels(const ::platform::ui::Window& window) {
  static std::map<void*, std::unique_ptr<::platform::ui::panel::PanelServer>> servers;
  void* display = window.surface_handle().x_display;
  if (!display) return nullptr;
  auto& server = servers[display];
  if (!server) {
    server = ::platform::ui::x11::panel_server(display);
    // It lives as long as the process: the application's monitors may watch its panels.
    if (server) monitor::attach(*server);
  }
  return server.get();
}

}  // namespace

base::Instant OverlayCore::now() const { return loop ? loop->clock().now() : base::Instant{}; }

OverlayCore::OverlayCore(app::OverlayApp& app, CoreParts parts, base::Instant at)
    : title(std::move(parts.title)),
      shared(std::move(parts.shared)),
      level(parts.level),
      options(std::move(parts.options)),
      layout(parts.layout),
      accept_all(parts.accept_all),
      keep_scene(parts.keep_scene),
      release_policy(parts.park_when_hidden && parts.release_delay.count() > 0 ? presence::Release::Hold
                                                                                : presence::release_for(parts.release_delay)),
      release_delay(parts.release_delay),
      on_ready(std::move(parts.on_ready)),
      clock(at) {
  if (!shared) shared = std::make_shared<SharedCore>();
  if (!shared->stats) shared->stats = std::make_shared<frame::surface_stats::SharedStats>();
  meter = std::make_unique<frame::surface_stats::SurfaceMeter>(title, shared->stats, at);
  clipboard = std::make_unique<clipboard::Client>();
  ime_bridge = std::make_unique<platform::ime_bridge::ImeBridge>();
  ime_sync = std::make_unique<input::host_events::ImeSync>();
  auto& core = app.rt_mut();
  if (const bool reduce = platform::preferences::reduce_motion(); reduce != core.reduced_motion) {
    core.reduced_motion = reduce;
    core.commit.rebuild = true;
  }
  platform::accent::watch();
  accent_changed(core, platform::accent::system_accent());
  platform::scroll_bars::mac::watch();
  if (scroll_bars_changed(core)) core.commit.rebuild = true;
  core.started = at;
  core.overlay = true;
  input = options.input;
  backoff.hidden_delay = std::chrono::milliseconds(16);
}

OverlayCore::~OverlayCore() {
  shared->set_native(Native{});
  shared->status.store(2, std::memory_order_release);
  release();
}

void OverlayCore::accent_changed(runtime::RuntimeCore& core, const platform::accent::SystemAccent& accent) {
  const auto components = accent_components(accent);
  if (components == core.host.accent) return;
  core.host.accent = components;
  core.commit.rebuild = true;
  needs_frame = true;
}

bool OverlayCore::scroll_bars_changed(runtime::RuntimeCore& core) {
  const auto bars = platform::scroll_bars::mac::current();
  const std::array<std::uint8_t, 3> style{bars.overlay, bars.jumps, bars.show};
  if (style == core.host.scroll_bar_style) return false;
  core.host.scroll_bar_style = style;
  return true;
}

void OverlayCore::input_method_off() {
  auto* live = surface.live();
  if (!live || !options.takes_keyboard) return;
  if (auto* ime = live->window->ime()) {
    ime->discard_marked_text();
    ime->set_allowed(false);
  }
  ime_allowance = 0;
  *ime_bridge = {};
  *ime_sync = {};
}

void OverlayCore::fn_key(app::OverlayApp& app) {
  auto* live = surface.live();
  if (!live || !live->fn_key) return;
  const auto changes = live->fn_key->drain();
  if (!presence.shown() || !options.takes_keyboard) return;
  namespace pi = ::veda::input::physical_input;
  for (const bool pressed : changes) {
    app.with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& d) {
      const pi::Key key{static_cast<pi::PhysicalKey>(::platform::ui::Code::Fn), window::keys::map_mods(modifiers),
                        pressed, false};
      const bool handled =
          core.physical_then(d, ::veda::input::PhysicalInput{key}, std::nullopt, std::nullopt, std::nullopt);
      needs_frame = handled || needs_frame;
    });
  }
}

void OverlayCore::fail(const std::string& reason) {
  std::fprintf(stderr, "veda: overlay %s can't show: %s\n", title.c_str(), reason.c_str());
  shared->set_failure(reason);
  shared->status.store(2, std::memory_order_release);
}

void OverlayCore::surface_refused(app::OverlayApp& app, const std::string& reason) {
  fn_key(app);
  carry_out(app, presence::Presence::step(presence, presence::HideEvent{now()}, release_policy, release_delay));
  release();
  fail(reason);
}

void OverlayCore::present_failed(app::OverlayApp& app, const std::string& failure) {
  std::fprintf(stderr, "veda: overlay %s: its present failed: %s\n", title.c_str(), failure.c_str());
  surface_refused(app, "its GPU surface refused a new configuration");
}

void OverlayCore::release() {
  kept_copy.reset();
  auto held = surface.release();
  if (auto* live = std::get_if<std::unique_ptr<Live>>(&held); live && *live) {
    (*live)->worker.reset();
    if (gpu) (void)gpu->device->poll({});
    (*live)->link.reset();
    (*live)->surface.reset();
    (*live)->copy.reset();
    (*live)->a11y.reset();
    (*live)->materials.reset();
    (*live)->fn_key.reset();
  }
  panel.reset();
  spare_worker.reset();
  held = std::monostate{};
  auto n = shared->native();
  n.window_number.reset();
  shared->set_native(n);
}

void OverlayCore::park() {
  shows_kept = false;
  auto live = surface.take_live();
  if (!live) return;
  // The last present finishes before its surface goes; a healthy present thread waits idle
  // for the next showing instead of being started again.
  if (live->worker && !live->worker->wait() && live->worker->state() == frame::present_worker::State::Idle)
    spare_worker = std::move(live->worker);
  live->worker.reset();
  if (gpu) (void)gpu->device->poll({});
  // A frame copy and its off-screen surface hold nothing of the window's: a panel kept
  // between showings takes them up again instead of making and filling them anew.
  if (release_policy == presence::Release::Hold && live->copy && live->surface && live->window && gpu &&
      !gpu->is_lost())
    kept_copy = KeptCopy{live->window, gpu, live->scale,
                         Made{std::move(live->surface), std::move(live->copy), live->config}};
  live->link.reset();
  live->surface.reset();
  live->copy.reset();
  live->a11y.reset();
  live->materials.reset();
  live->fn_key.reset();
  surface.park(std::move(live->window));
  // The renderer keeps the last frame it drew: the next showing repaints only what differs
  // from it, though its window, which lost its image, is given the whole frame.
  // Uber pipelines the showings drew nothing with go. The driver destroys them at its next
  // submission and frees them once that is signalled: a second one is waited for before the
  // heap is trimmed.
  bool let_go = false;
  if (renderer && renderer->let_go_unused_ubers() && gpu && !gpu->is_lost() && gpu->queue) {
    for (int i = 0; i < 2; ++i) (void)gpu->queue->submit({});
    (void)gpu->device->poll({true, 50'000'000, std::nullopt});  // the queue is idle after the park
    let_go = true;
  }
  // What an uber pipeline held is handed back at once, whenever the last trim was.
  trim_heap(let_go ? Trim::Now : Trim::Parked);
}

namespace {

// Handing the heap's free pages back walks every arena and costs the next showing the faults
// of taking them again; panels hidden on every switch (one per display, in the same turn) do it
// at most once in this long, by the loop's clock. Main thread only, like every overlay's core.
constexpr base::Duration HEAP_TRIM_GAP = std::chrono::seconds(10);
// Showings after the first reuse the pages the one before them left: a process that grew less
// than this since the last give-back has next to nothing to give, and the walk would only make
// the next showing fault the same pages in again.
constexpr std::uint64_t HEAP_TRIM_GROWTH = std::uint64_t{4} << 20;

struct HeapTrim {
  std::weak_ptr<window::GpuCell> loop;  // whose clock `at` is on
  base::Instant at;
  std::optional<std::uint64_t> resident;  // just after, or less at a hide since
};
std::optional<HeapTrim> heap_trimmed;

std::optional<std::uint64_t> resident_bytes() {
  if (const auto& read = services().resident) return read();
  return ::platform::process::memory().resident;
}

}  // namespace

void OverlayCore::trim_heap(Trim why) {
  const base::Instant at = now();
  if (why != Trim::Now && gpu_cell && heap_trimmed && !heap_trimmed->loop.owner_before(gpu_cell) &&
      !gpu_cell.owner_before(heap_trimmed->loop) && !heap_trimmed->loop.expired() && at >= heap_trimmed->at) {
    if (at.saturating_since(heap_trimmed->at) < HEAP_TRIM_GAP) return;
    // Measured from the smallest the process was at a hide since, so memory let go by other
    // means (a compiler's code, a window) does not raise the bar.
    auto& since = heap_trimmed->resident;
    if (const auto resident = why == Trim::Parked ? resident_bytes() : std::nullopt;
        resident && since && *resident < *since + HEAP_TRIM_GROWTH) {
      since = std::min(*since, *resident);
      return;
    }
  }
  // A showing's frames leave the heap at its peak; the overlay rests now.
  ::platform::process::release_free_memory();
  heap_trimmed = HeapTrim{gpu_cell, at, resident_bytes()};
  ++heap_trims;
}

std::optional<OverlayCore::Made> OverlayCore::make_surface(::platform::ui::Window& window, double scale,
                                                          app::OverlayApp& app) {
  const gpu::Features features = app.compositor_features();
  const auto has_features = [&](const render::Gpu& g) { return g.device->features().contains(features); };
  std::shared_ptr<gpu::Surface> target;
  if (gpu && gpu->is_lost()) {
    gpu.reset();
    renderer.reset();
  }
  if (gpu) {
    auto s = overlay_surface(*gpu->instance, window);
    if (s && gpu->adapter->is_surface_supported(**s) && has_features(*gpu)) target = *s;
  }
  if (!target)
    if (auto sharedgpu = gpu_cell ? gpu_cell->gpu : nullptr; sharedgpu && !sharedgpu->is_lost()) {
      auto s = overlay_surface(*sharedgpu->instance, window);
      // The loop's device, unless a new one could draw this overlay translucent where it can't.
      if (s && sharedgpu->adapter->is_surface_supported(**s) && has_features(*sharedgpu) &&
          render::translucency::serves_best(*sharedgpu, **s, features)) {
        gpu = sharedgpu;
        renderer.reset();
        target = *s;
      }
    }
  bool adopted = false;
  if (!target)
    if (auto warm = render::prewarm::take(); warm && warm->gpu.gpu && !warm->gpu.gpu->is_lost() && warm->renderer) {
      // A warm instance that cannot make this surface leaves the choice to a new device.
      auto s = overlay_surface(*warm->gpu.gpu->instance, window);
      if (s && has_features(*warm->gpu.gpu) && render::translucency::serves_best(*warm->gpu.gpu, **s, features)) {
        gpu = warm->gpu.gpu;
        renderer = std::move(warm->renderer);
        target = *s;
        adopted = true;
      }
    }
  if (!target) {
    auto instance = window::host::services().instance();
    if (!instance) {
      fail("could not create its GPU surface");
      return std::nullopt;
    }
    auto s = overlay_surface(*instance, window);
    if (!s) {
      fail("could not create its GPU surface");
      return std::nullopt;
    }
    auto made = render::Gpu::try_for(instance, s->get(), features, true);
    if (!made) {
      fail(made.error());
      return std::nullopt;
    }
    gpu = std::make_shared<render::Gpu>(std::move(*made));
    renderer.reset();
    target = *s;
    adopted = true;
  }
  if (adopted) {
    if (overlay_gpu_log()) {
      const auto info = gpu->adapter->info();
      std::fprintf(stderr, "veda: a surface draws with %s (%s)\n", info.name.c_str(),
                   info.driver.empty() ? "gpu" : info.driver.c_str());
    }
    if (gpu_cell) gpu_cell->gpu = gpu;
  }
  // A window with an alpha visual whose swap chain cannot blend gets its frames by copy. So
  // does any window on a CPU adapter whose server reads frames from memory shared with us: the
  // software swap chain writes each whole frame down the socket and asks the window's size
  // before each, where a copy puts only the rows that changed.
  std::shared_ptr<frame_copy::FrameCopy> copy;
  std::shared_ptr<::platform::ui::FrameSink> sink;
  // The blend the window's own surface would have had, which a shared copy keeps.
  std::optional<gpu::CompositeAlphaMode> window_alpha;
  if (window.surface_handle().alpha &&
      frame_copy::wanted(gpu->adapter->info().device_type, target->capabilities(*gpu->adapter).alpha_modes)) {
    sink = window.frame_sink();
  } else if (gpu->adapter->info().device_type == gpu::DeviceType::Cpu) {
    window_alpha = render::translucency::mode(*target, *gpu->adapter);
    if ((sink = window.shared_frame_sink()) && !window_alpha) window_alpha = gpu::CompositeAlphaMode::Opaque;
  }
  if (sink)
    if (auto offscreen = gpu->instance->create_surface(gpu::SurfaceTarget::offscreen())) {
      target = *offscreen;
      copy = std::make_shared<frame_copy::FrameCopy>(gpu->device, gpu->queue, std::move(sink));
    }
  if (!copy) window_alpha.reset();
  const std::uint32_t w = pixels(layout.size[0], scale), h = pixels(layout.size[1], scale);
  auto& core = app.rt_mut();
  auto config = window::surface::surface_config(*target, *gpu->adapter, w, h, core.host.linear_blend);
  if (!config) return std::nullopt;
  if (config->desired_maximum_frame_latency >= 2) config->desired_maximum_frame_latency = 1;
  if (auto mode = render::translucency::mode(*target, *gpu->adapter)) config->alpha_mode = *mode;
  // An opaque window's pixels stay opaque; a blending one's stay premultiplied.
  if (window_alpha) config->alpha_mode = *window_alpha == gpu::CompositeAlphaMode::Opaque
                                             ? gpu::CompositeAlphaMode::Opaque
                                             : gpu::CompositeAlphaMode::PreMultiplied;
  const bool opaque =
      config->alpha_mode == gpu::CompositeAlphaMode::Opaque || config->alpha_mode == gpu::CompositeAlphaMode::Auto;
  if (opaque) std::fprintf(stderr, "transparency unavailable for overlay %s; drawing it opaque\n", title.c_str());
  // Materials show only through a surface that composites with alpha.
  core.host.translucent = !opaque;
  // An X window without an alpha visual is shaped to what it covers, and nothing blends it.
  const auto handle = window.surface_handle();
  shared->set_blends(!opaque && (handle.offscreen() || handle.alpha));
  const auto info = gpu->adapter->info();
  shared->set_surface_summary(fmt::format("{} on {} ({}), {}, {}", info.driver.empty() ? "gpu" : info.driver, info.name,
                                          static_cast<int>(info.device_type), static_cast<int>(config->alpha_mode),
                                          static_cast<int>(config->format)));
  if (auto done = window::surface::configure(*target, *gpu, *config); !done) {
    fail(fmt::format("could not configure its GPU surface on {} {}: {}", info.driver, info.name, done.error()));
    return std::nullopt;
  }
  shared->surfaces_made.fetch_add(1, std::memory_order_relaxed);
  return Made{std::move(target), std::move(copy), *config};
}

std::optional<OverlayCore::Made> OverlayCore::reuse_copy(const ::platform::ui::Window& window, double scale) {
  auto kept = std::exchange(kept_copy, std::nullopt);
  if (!kept || kept->window.lock().get() != &window || !gpu || kept->gpu.lock() != gpu || gpu->is_lost() ||
      kept->scale != scale || !renderer)
    return std::nullopt;
  // A size resolved anew while hidden needs a surface of that size.
  const auto& config = kept->made.config;
  if (config.width != pixels(layout.size[0], scale) || config.height != pixels(layout.size[1], scale))
    return std::nullopt;
  return std::move(kept->made);
}

std::unique_ptr<Live> OverlayCore::attach(::platform::ui::Window& window, double scale, app::OverlayApp& app) {
  // Assistive tools asking for the tree wake the overlay like its handle does.
  std::unique_ptr<a11y::Adapter> adapter;
  if (auto waker = shared->waker_copy())
    if (auto made = a11y::Adapter::create(window.accessibility_view(), std::move(waker)))
      adapter = std::make_unique<a11y::Adapter>(std::move(*made));
  auto made = reuse_copy(window, scale);
  if (!made) made = make_surface(window, scale, app);
  if (!made) return nullptr;
  auto& core = app.rt_mut();
  platform::macos::surface::pin_contents_top_left(window);
  const auto format = core.host.linear_blend ? gpu::remove_srgb_suffix(made->config.format) : made->config.format;
  if (!renderer) {
    renderer = render::Renderer::new_classic(gpu->device, format);
    // A new renderer holds none of the glyph pages: every cached one goes up again.
    if (core.text) core.text->atlas.invalidate();
  }
  // A panel kept between showings is shown again and again (a heads-up display on every
  // switch): its pinned pipelines repay their compiles from its first showing, not its third.
  if (release_policy == presence::Release::Hold) renderer->set_pin_after(0);
  window::surface::rebuild_renderer_core(*gpu, *renderer, format, core);
  set_viewport(core, scale);
  auto live = std::make_unique<Live>();
  live->surface = std::move(made->surface);
  live->copy = std::move(made->copy);
  live->config = made->config;
  live->scale = scale;
  live->a11y = std::move(adapter);
  if (link_waker)
    live->link = platform::display_link::DisplayLink::make(window, [waker = link_waker] { (*waker)(); });
  if (core.host.wants_fn_keys)
    if (auto fn = input::fn_key::FnKey::make(window.reports_flag_changes()))
      live->fn_key = std::make_unique<input::fn_key::FnKey>(std::move(*fn));
  live->materials = std::make_unique<system_material::Materials>(system_material::mode_from_env(), window.materials());
  // Nothing is installed behind the new layer yet.
  core.paint.native_materials = false;
  return live;
}

void OverlayCore::unprepared() {
  if (shared->failure()) shared->status.store(2, std::memory_order_release);
  else fail("the platform could not create its window or surface");
}

void OverlayCore::set_viewport(runtime::RuntimeCore& core, double scale) {
  const float width = layout.size[0], height = layout.size[1];
  core.set_viewport(width, height, static_cast<float>(scale));
  const float zoom = core.host.content_zoom > 0 ? core.host.content_zoom : 1;
  // A height the runtime is still growing toward gives way to the size the surface got.
  if (const auto& held = core.host.requested_height; held && std::abs(height / zoom - *held) > 0.5f) {
    core.host.requested_height.reset();
    core.frame_requested = true;
  }
  (void)core.change_viewport(width / zoom, height / zoom, zoom * static_cast<float>(scale));
}

void OverlayCore::prepare(::platform::ui::Loop& ev, app::OverlayApp& app, bool force) {
  loop = &ev;
  // Only an overlay that keeps its surface while hidden makes it before it is first shown.
  if (surface.live() || (!force && release_policy == presence::Release::AtOnce)) return;
  resolve_size();
  if (!surface.parked()) {
    ::platform::ui::WindowAttributes a;
    a.title = title;
    a.inner_size = {layout.size[0], layout.size[1]};
    a.visible = false;
    a.active = false;
    a.decorations = false;
    a.transparent = true;
    a.alpha_visual = true;
    a.resizable = false;
    const auto primary = ev.primary_monitor();
    const auto screens = loop_screens(ev);
    if (auto m = placement::monitor(options.display, ev.monitors(), primary)) {
      placement::Spec spec{layout.size, layout.margin, layout.side_margin, layout.align, layout.edge};
      if (auto p = placement::position(spec, options.placement, *m, platform::macos::geometry::primary_height(screens)))
        a.position = std::pair{(*p)[0], (*p)[1]};
    }
    auto window = ev.create_window(a);
    if (!window) {
      fail("could not create its window: " + window.error());
      return;
    }
    // Dark unless the window's theme says light; a theme nobody answers counts as dark.
    {
      auto* appearance = platform::appearance_services().appearance;
      std::optional<bool> theme;
      if (appearance && ::platform::screens::is_process_main_thread())
        theme = appearance->window_dark((*window)->window_number());
      dark = theme.value_or(true);
      auto& core = app.rt_mut();
      if (core.dark != dark) {
        core.dark = dark;
        core.commit.rebuild = true;
      }
    }
    const double scale = (*window)->scale_factor() > 0 ? (*window)->scale_factor() : 1;
    auto live = attach(**window, scale, app);
    if (!live) {
      unprepared();
      return;
    }
    live->window = *window;
    auto* server = services().panels ? services().panels(ev) : x11_panels(**window);
    if (server) {
      platform::macos::PanelOptions po;
      po.target.target = placement::native_target(options.display);
      po.target.placement = options.placement;
      po.pointer_tracking = options.pointer_tracking;
      po.capture_hidden = options.capture_hidden;
      po.takes_keyboard = options.takes_keyboard;
      po.prepare_early = options.prepare_early;
      po.panel_flag = options.panel_flag;
      po.level_offset = options.level_offset;
      po.input = static_cast<platform::macos::pointer::Input>(options.input);
      auto made = platform::macos::Panel::adopt_kind(*server, *window, accept_all, po, shared->waker_copy(), false,
                                                     layout.size[0], layout.size[1]);
      if (!made) {
        unprepared();
        return;
      }
      panel = std::make_unique<platform::macos::Panel>(std::move(*made));
      if (level) panel->native()->set_level(*level);
      Native n;
      n.window_number = static_cast<std::uint32_t>(panel->native()->window_number());
      n.capabilities = {static_cast<std::uint8_t>(panel->capture_hidden() ? 2 : 0),
                        static_cast<std::uint8_t>(options.takes_keyboard ? 1 : 3), 1};
      shared->set_native(n);
    } else {
      Native n;
      n.window_number = static_cast<std::uint32_t>((*window)->window_number());
      n.capabilities = {0, static_cast<std::uint8_t>(options.takes_keyboard ? 1 : 3), 1};
      shared->set_native(n);
    }
    surface.made(std::move(live));
    place_window(app);
  }
  auto live = surface.take_live();
  if (!live) {
    if (auto parked = surface.take_parked()) {
      live = attach(*parked, parked->scale_factor() > 0 ? parked->scale_factor() : 1, app);
      if (live) live->window = std::move(parked);
      else surface.park(std::move(parked));
    }
  }
  if (!live) {
    unprepared();
    return;
  }
  surface.made(std::move(live));
  shared->set_failure(std::nullopt);
  if (gpu) {
    const double window_scale = surface.live()->window->scale_factor();
    rescale(app, window_scale > 0 ? window_scale : surface.live()->scale);
    if (shared->failure()) return;
  }
  shared->status.store(1, std::memory_order_release);
  auto& core = app.rt_mut();
  if (!keep_scene) core.commit.rebuild = true;
  needs_frame = true;
  settled = true;
  if (early_keep()) {
    (void)app.frame(0);
    core.commit.rebuild = true;
    (void)app.frame(0);
    clock.hold(now());
    warm_frame(app);
  }
  if (!surface.announced() && on_ready) {
    surface.announce();
    const auto n = shared->native();
    on_ready(n.window_number, n.capabilities);
  }
}

void OverlayCore::rescale(app::OverlayApp& app, double scale) {
  auto* live = surface.live();
  if (!live || std::abs(scale - live->scale) < 1.1920929e-7 || !gpu) return;
  live->scale = scale;
  live->config.width = pixels(layout.size[0], scale);
  live->config.height = pixels(layout.size[1], scale);
  if (live->worker)
    if (auto failure = live->worker->wait()) {
      surface_refused(app, "could not resize its GPU surface: " + *failure);
      return;
    }
  if (auto done = window::surface::configure(*live->surface, *gpu, live->config); !done) {
    surface_refused(app, "could not resize its GPU surface: " + done.error());
    return;
  }
  platform::macos::surface::sync_contents_scale(*live->window, static_cast<float>(scale));
  set_viewport(app.rt_mut(), scale);
  needs_frame = true;
}

void OverlayCore::resized(app::OverlayApp& app) {
  if (surface.parked()) {
    place_window(app);
    return;
  }
  auto* live = surface.live();
  if (!live) return;
  if (gpu) {
    const double old = live->scale;
    live->scale = 0;
    rescale(app, old);
  }
  place_window(app);
  if ((live = surface.live()))
    rescale(app, live->window->scale_factor() > 0 ? live->window->scale_factor() : live->scale);
}

}  // namespace veda::overlay
