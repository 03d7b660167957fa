#include <veda/el/input/time.hpp>
#include <veda/host/open_url/incoming.hpp>
#include <veda/host/overlay/host.hpp>
#include <veda/el/platform/app_icon.hpp>
#include <veda/host/platform/ready_signal.hpp>
#include <veda/host/platform/reopen.hpp>
#include <veda/host/platform/display_link.hpp>
#include <veda/el/quit.hpp>
#include <veda/render/device.hpp>
#include <veda/render/pipeline_cache.hpp>
#include <veda/render/prewarm.hpp>
#include <veda/tooling/args.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/export.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/clipboard/native.hpp>

#include <base/debug_format.hpp>
#include <gpu/records.hpp>
#include <heapscout/usage.hpp>
#include <base/overloaded.hpp>
#include <base/panic.hpp>
#include <platform/screens.hpp>
#include <platform/ui/x11.hpp>
#include <zevo_zovi/marks.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace veda::quit {

bool& loop_flag() {
  static thread_local bool flag = false;
  return flag;
}

}  // namespace veda::quit

namespace veda::window {

namespace {

Windows* running_windows = nullptr;

}  // namespace

template <class F>
void Windows::in_loop(F&& body) {
  const bool previous = std::exchange(quit::loop_flag(), true);
  body();
  quit::loop_flag() = previous;
}

Windows::Windows(tooling::args::Args args, std::shared_ptr<::platform::ui::Proxy> proxy,
                 event_loop::SpecFactory factory, bool accessory)
    : args_(std::move(args)),
      proxy_(std::move(proxy)),
      gpu_(std::make_shared<GpuCell>()),
      factory_(std::move(factory)),
      accessory_(accessory) {}

Windows::~Windows() {
  // Hosts go in list order.
  for (auto& h : hosts_) h.reset();
}

void Windows::start_specs(::platform::ui::Loop& loop, std::vector<std::shared_ptr<spec::AnyWindowSpec>> specs,
                          const std::optional<std::string>& selected, bool late) {
  for (auto& s : specs) {
    const std::string key = s->key();
    if (late) {
      // Keys are compared with the hosts live now, including those this pass started.
      bool taken = key.empty();
      for (const auto& h : hosts_)
        if (h && !h->finished() && h->key() == key) taken = true;
      if (taken) {
        std::fprintf(stderr, "veda: %s\n",
                     key.empty() ? ("empty or duplicate window key: " + base::debug_quote(key)).c_str()
                                 : ("a window keyed " + base::debug_quote(key) + " is already open").c_str());
        continue;
      }
    }
    std::vector<std::shared_ptr<overlay::PendingOverlay>> overlays;
    Start start{proxy_, gpu_, &overlays, hosts_.size(), selected && *selected == key};
    tooling::args::Args args = args_;
    if (late) args.scene.reset();
    auto host = s->start(std::move(args), start);
    hosts_.push_back(std::move(host));
    if (late && hosts_.back()) hosts_.back()->resumed(loop);
    // Overlays of a late window sync on their first wake; the first ones resume with the rest.
    connect_overlays(std::move(overlays), loop);
  }
}

void Windows::resumed(::platform::ui::Loop& loop) {
  if (!factory_) return;
  in_loop([&] {
    auto factory = std::exchange(factory_, nullptr);
    zevo_zovi::marks::mark("loop.resumed");
    platform::app_icon::apply();
    std::vector<spec::Display> displays;
    const auto primary = loop.primary_monitor();
    for (const auto& m : loop.monitors()) {
      const double scale = m.screen.backing_scale;
      auto d = spec::Display::make(m.screen.localized_name, static_cast<std::int32_t>(std::lround(m.screen.frame.x * scale)),
                                   static_cast<std::int32_t>(std::lround(m.screen.frame.y * scale)), m.width_px,
                                   m.height_px, scale, primary && *primary == m);
      if (d) displays.push_back(std::move(*d));
    }
    auto specs = spec::flatten(factory(displays));
    if (auto valid = spec::validate(specs); !valid) base::panic("window keys: " + valid.error());
    std::optional<std::string> selected = args_.window;
    if (!selected && !specs.empty()) selected = specs.front()->key();
    start_specs(loop, std::move(specs), selected, false);
    for (auto& h : hosts_)
      if (h) h->resumed(loop);
    // The windows have started: URLs that arrived before any listener are dropped now.
    open_url::incoming::settle();
    // An overlay takes the warm device at its first show, so the run opens one device, not
    // one warmed for nobody and another at that show.
    const bool overlays = std::ranges::any_of(
        hosts_, [](const auto& h) { return dynamic_cast<const overlay::OverlayHost*>(h.get()) != nullptr; });
    if (!overlays) render::prewarm::discard();
    cleanup(loop);
  });
}

void Windows::new_events(::platform::ui::Loop& loop, const ::platform::ui::StartCause& cause) {
  in_loop([&] {
    for (auto& h : hosts_)
      if (h) h->new_events(loop, cause);
    if (!factory_) cleanup(loop);
  });
}

void Windows::window_event(::platform::ui::Loop& loop, ::platform::ui::WindowId window,
                           const ::platform::ui::WindowEvent& event) {
  in_loop([&] {
    for (auto& h : hosts_)
      if (h && h->owns(window)) {
        const auto arrived = input::time::arrived(event);
        h->window_event(loop, window, event);
        if (arrived) input::time::last_arrival() = arrived;
        break;
      }
    cleanup(loop);
  });
}

void Windows::user_event(::platform::ui::Loop& loop, std::any any) {
  auto* event = std::any_cast<WakeEvent>(&any);
  if (event == nullptr) return;
  in_loop([&] {
    if (std::holds_alternative<WakeEvent::Reopen>(event->v)) {
      std::vector<platform::reopen::Candidate> candidates;
      for (auto& h : hosts_) candidates.push_back(h ? h->reopen_candidate() : platform::reopen::Candidate{});
      bool visible = false;
      for (const auto& c : candidates) visible = visible || (c.open && c.visible);
      bool handled = false;
      for (auto& h : hosts_)
        if (h && h->reopen_hook(loop, visible)) handled = true;
      if (!handled && !loop.exiting() && !accessory_) {
        for (auto& h : hosts_)
          if (h) h->apply_pending(loop);
        candidates.clear();
        for (auto& h : hosts_) candidates.push_back(h ? h->reopen_candidate() : platform::reopen::Candidate{});
        const auto target = platform::reopen::target(candidates);
        if (target && hosts_[*target] && !loop.exiting()) hosts_[*target]->reopen(loop);
      }
    } else if (const auto* q = std::get_if<WakeEvent::Quit>(&event->v)) {
      quit(loop, q->code, (q->code & 1) != 0);
    } else if (auto index = event->host(); index && *index < hosts_.size() && hosts_[*index]) {
      hosts_[*index]->user_event(loop, std::move(*event));
    }
    cleanup(loop);
  });
}

void Windows::about_to_wait(::platform::ui::Loop& loop) {
  in_loop([&] {
    zevo_zovi::marks::loop_waits();
    bool poll = false;
    for (auto& h : hosts_)
      if (h) poll = h->about_to_wait(loop) || poll;
    const base::Instant now = loop.clock().now();
    for (auto& h : hosts_)
      if (h) h->turn_ends(loop, now);
    std::optional<base::Instant> deadline, lenient;
    for (auto& h : hosts_) {
      if (!h) continue;
      if (auto d = h->wake_deadline(); d && (!deadline || *d < *deadline)) deadline = d;
      if (auto d = h->lenient_deadline(); d && (!lenient || *d < *lenient)) lenient = d;
    }
    if (poll)
      loop.set_control_flow(::platform::ui::ControlFlow::poll());
    else if (lenient && (!deadline || *lenient + LENIENT_LEEWAY < *deadline))
      loop.set_control_flow(::platform::ui::ControlFlow::wait_until(*lenient, LENIENT_LEEWAY));
    else if (deadline)
      loop.set_control_flow(::platform::ui::ControlFlow::wait_until(*deadline));
    else
      loop.set_control_flow(::platform::ui::ControlFlow::wait());
  });
}

void Windows::cleanup(::platform::ui::Loop& loop) {
  if (!loop.exiting() && !factory_) {
    while (!spec::opened().empty()) {
      auto specs = spec::flatten(std::exchange(spec::opened(), {}));
      start_specs(loop, std::move(specs), std::nullopt, true);
    }
  }
  const auto keeps = [&] {
    for (auto& h : hosts_)
      if (h && !h->finished() && h->keeps_loop()) return true;
    return false;
  };
  const bool all_done = !quit::ORDERLY.load() && !keeps();
  for (auto& h : hosts_) {
    if (!h || !h->finished()) continue;
    h->cancel_menus();
    if (!all_done) h.reset();
  }
  if (loop.exiting())
    for (auto& h : hosts_)
      if (h) h->cancel_menus();
  if (keeps()) return;
  if (!loop.exiting()) quit(loop, 0, true);
  for (auto& h : hosts_)
    if (h) h->terminate();
  loop.exit();
}

void Windows::connect_overlays(std::vector<std::shared_ptr<overlay::PendingOverlay>> pending, ::platform::ui::Loop&) {
  for (auto& p : pending) {
    if (!p) continue;
    const HostIndex index = hosts_.size();
    auto sync = host::event_waker(proxy_, WakeEvent::app(index));
    auto frame = host::event_waker(proxy_, WakeEvent{WakeEvent::Frame{index}});
    hosts_.push_back(p->connect(std::move(sync), std::move(frame), gpu_));
  }
}

void Windows::run_quit_hooks() {
  ++quit_hook_runs_;
  for (auto& h : hosts_)
    if (h) h->quit_hook();
  zevo_zovi::marks::mark("quit.hooks");
}

void Windows::quit(::platform::ui::Loop& loop, std::uint8_t code, bool announce) {
  if (announce) {
    for (auto& h : hosts_)
      if (h) h->vanish();
    zevo_zovi::marks::mark("quit.hidden");
  }
  for (std::uint8_t effect : quit::send(code)) {
    if (effect == 0) {
      run_quit_hooks();
      (void)quit::send(2);
    } else if (effect == 1) {
      if (!loop.exiting()) {
        for (auto& h : hosts_)
          if (h) h->terminate();
        loop.exit();
      }
      (void)quit::send(3);
    }
  }
}

void Windows::exiting(::platform::ui::Loop& loop) {
  in_loop([&] {
    zevo_zovi::marks::mark("loop.exiting");
    // The next launch builds from what this run compiled, even when it ends fast.
    if (gpu_ && gpu_->gpu) render::pipeline_cache::save(*gpu_->gpu->device);
    const bool requested = loop.exiting();
    quit(loop, 4, true);
    if (!requested)
      for (auto& h : hosts_)
        if (h) h->terminate();
    for (auto& h : hosts_)
      if (h) h->cancel_menus();
    if (quit::ORDERLY.load()) {
      auto hosts = std::move(hosts_);
      hosts_.clear();
      for (auto& h : hosts) h.reset();
      zevo_zovi::marks::mark("windows.dropped");
      clipboard::native::shutdown();
      for (const std::uint8_t effect : quit::send(5))
        if (effect == 2) quit::relaunch::spawn();
    } else {
      clipboard::native::shutdown();
      quit::end_fast(quit::fast_exit_hook);
    }
  });
}

}  // namespace veda::window

namespace veda::window::event_loop {

PlatformSource& platform_source() {
  static PlatformSource source = []() -> std::expected<Platform, std::string> {
    auto loop = ::platform::ui::x11::open();
    if (!loop) return std::unexpected(loop.error());
    Platform p;
    p.owned = std::move(*loop);
    p.loop = p.owned.get();
    p.vsync = ::platform::ui::x11::timer_vsync();
    p.vsync_ref = p.vsync.get();
    return p;
  };
  return source;
}

Windows* running() { return running_windows; }

bool& open_inactive() {
  static bool inactive = false;
  return inactive;
}

std::expected<void, std::string> run_configured(SpecFactory factory, const tooling::args::Args& args, bool accessory) {
  if (!::platform::screens::is_process_main_thread()) base::panic("event loop: it must be built on the main thread");
  auto made = platform_source()();
  if (!made) {
    render::prewarm::discard();
    if (made.error() == ::platform::ui::x11::NO_SESSION)
      return std::unexpected(std::string("event loop: no window server session (no one is logged in to this Mac)"));
    return std::unexpected("event loop: " + made.error());
  }
  render::prewarm::start();
  // The process usage names the GPU's device memory among the heap's owners.
  heapscout::report_owner("GPU memory", [] { return gpu::device_memory_bytes(); });
  open_inactive() = !accessory && std::getenv("VEDA_OPEN_INACTIVE") != nullptr;
  zevo_zovi::marks::mark("loop.built");
  // A Dock icon set from now on applies at once; one set before waits for the first turn.
  platform::app_icon::set_launched();
  if (made->loop == nullptr) base::panic("event loop: the platform gave no loop");
  auto& loop = *made->loop;
  loop.set_control_flow(::platform::ui::ControlFlow::wait());
  platform::display_link::use(made->vsync_ref, &loop.clock());
  quit::reset();
  quit::relaunch::wait_once(base::real_clock());
  platform::ready_signal::record_run();
  open_url::incoming::prepare();
  {
    Windows windows(args, loop.proxy(), std::move(factory), accessory);
    running_windows = &windows;
    quit::mac::install([] {
      if (Windows* w = running()) w->run_quit_hooks();
    });
    platform::reopen::install(
        [proxy = loop.proxy()] { return proxy && proxy->send(std::any(WakeEvent{WakeEvent::Reopen{}})); });
    zevo_zovi::marks::mark("loop.run");
    auto ran = loop.run(windows);
    zevo_zovi::marks::mark("loop.exited");
    running_windows = nullptr;
    platform::reopen::install(nullptr);
    platform::ready_signal::clear();
    render::prewarm::discard();
    if (!ran) {
      platform::display_link::use(nullptr, nullptr);
      return std::unexpected("event loop: " + ran.error());
    }
  }
  platform::display_link::use(nullptr, nullptr);
  clipboard::native::shutdown();
  // The windows' last roll-ups went out as they closed; they reach the collector first.
  if (tooling::interaction::gate::on()) tooling::interaction::exporter::flush(std::chrono::seconds(1));
  return {};
}

}  // namespace veda::window::event_loop
