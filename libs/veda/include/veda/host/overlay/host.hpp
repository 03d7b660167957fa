#pragma once
// The event-loop host of one overlay panel, and how an overlay registered before the loop ran
// joins it. The host routes each loop callback to the overlay core, the runtime and the frame.
#include <veda/host/app/app.hpp>
#include <veda/host/overlay/core.hpp>
#include <veda/host/window/host.hpp>
#include <veda/host/window/host/erased.hpp>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace veda::overlay {

class OverlayHost final : public window::AnyHost {
 public:
  OverlayHost(std::unique_ptr<app::OverlayApp> app, CoreParts parts);
  ~OverlayHost() override;

  void new_events(window::event_loop::Loop& loop, const window::event_loop::StartCause& cause) override;
  std::optional<base::Instant> wake_deadline() const override;
  void resumed(window::event_loop::Loop& loop) override;
  void user_event(window::event_loop::Loop& loop, window::WakeEvent event) override;
  bool owns(const window::event_loop::WindowId& window) const override;
  void window_event(window::event_loop::Loop& loop, const window::event_loop::WindowId& window,
                    const window::event_loop::WindowEvent& event) override;
  bool about_to_wait(window::event_loop::Loop& loop) override;
  void turn_ends(window::event_loop::Loop& loop, base::Instant at) override;
  bool finished() const override { return false; }
  void terminate() override {}
  void quit_hook() override {}
  void vanish() override;
  void cancel_menus() override;
  bool keeps_loop() const override { return false; }
  std::optional<std::string> key() const override { return std::nullopt; }
  platform::reopen::Candidate reopen_candidate() const override { return {}; }
  bool reopen_hook(window::event_loop::Loop&, bool) override { return false; }
  void apply_pending(window::event_loop::Loop&) override {}
  void reopen(window::event_loop::Loop&) override {}

  // Installs the wakes and the shared-device cell, runs the setup hook, sends the first sync.
  void connect(Waker sync_wake, Waker frame_wake, std::shared_ptr<window::GpuCell> cell);
  OverlayCore& core() { return *core_; }
  app::OverlayApp& app() { return *app_; }

 private:
  void primary_button(bool pressed);
  // Carries out the leave request a focus handler raised: close hides at once, and an exit or
  // a quit ends the loop.
  void leave(window::event_loop::Loop& loop);
  std::unique_ptr<app::OverlayApp> app_;
  std::unique_ptr<OverlayCore> core_;
  Waker sync_wake_;
  window::event_loop::Loop* loop_ = nullptr;
};

// An overlay the app registered, waiting for the loop.
class PendingOverlay {
 public:
  explicit PendingOverlay(std::unique_ptr<OverlayHost> host) : host_(std::move(host)) {}
  std::unique_ptr<window::AnyHost> connect(Waker sync_wake, Waker frame_wake, std::shared_ptr<window::GpuCell> cell);
  OverlayHost* host() const { return host_.get(); }

 private:
  std::unique_ptr<OverlayHost> host_;
};

template <class T>
struct OverlayConfig {
  std::string title;
  std::function<T()> state;
  std::function<el::El(T&, runtime::cx::CxCore&)> view;
  options::Layout layout;
  options::Options options;
  bool accept_all = false;
  bool keep_scene = false;
  base::Duration release_delay{};
  bool park_when_hidden = false;
  std::optional<std::int64_t> level;
  std::function<void(std::optional<std::uint32_t>, OverlayCapabilities)> on_ready;
  void (*setup)(T&, std::function<void()>) = nullptr;
  std::vector<std::span<const std::uint8_t>> fonts;
};

// Registers an overlay with the app before it runs; the handle may post from then on.
template <class S, class T>
OverlayHandle<T> add(veda::app::App<S>& app, OverlayConfig<T> config) {
  OverlayHandle<T> handle;
  runtime::driver::RuntimeHooks<T> hooks;
  hooks.view = std::move(config.view);
  const auto size = config.layout.requested_size;
  runtime::Runtime<T> rt{runtime::RuntimeCore(true, window::host::window_text(config.fonts), size[0], size[1], 1),
                         config.state ? config.state() : T{}, std::move(hooks), {}, {}};
  auto bridge = std::make_unique<app::TypedOverlayApp<T>>(std::move(rt), handle.shared(), config.setup);
  CoreParts parts;
  parts.title = std::move(config.title);
  parts.shared = handle.shared()->core;
  parts.layout = config.layout;
  parts.options = std::move(config.options);
  parts.accept_all = config.accept_all;
  parts.on_ready = std::move(config.on_ready);
  parts.level = config.level;
  parts.keep_scene = config.keep_scene;
  parts.release_delay = config.release_delay;
  parts.park_when_hidden = config.park_when_hidden;
  auto host = std::make_unique<OverlayHost>(std::move(bridge), std::move(parts));
  app.overlays.push_back(std::make_shared<PendingOverlay>(std::move(host)));
  return handle;
}

}  // namespace veda::overlay
