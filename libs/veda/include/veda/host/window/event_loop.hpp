#pragma once
// The framework's one event loop: `Windows` owns every host behind `AnyHost`, routes window
// events and wake events to them, keeps the host set up to date after every event, and
// chooses the control flow after every turn.
#include <veda/host/app/run.hpp>
#include <veda/host/window/host.hpp>
#include <veda/host/window/spec.hpp>

#include <platform/ui/loop.hpp>
#include <platform/ui/vsync.hpp>

#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veda::window {

class Windows final : public ::platform::ui::Handler {
 public:
  Windows(tooling::args::Args args, std::shared_ptr<::platform::ui::Proxy> proxy, event_loop::SpecFactory factory,
          bool accessory);
  ~Windows() override;

  // Handler.
  void resumed(::platform::ui::Loop& loop) override;
  void new_events(::platform::ui::Loop& loop, const ::platform::ui::StartCause& cause) override;
  void window_event(::platform::ui::Loop& loop, ::platform::ui::WindowId window,
                    const ::platform::ui::WindowEvent& event) override;
  void user_event(::platform::ui::Loop& loop, std::any event) override;
  void about_to_wait(::platform::ui::Loop& loop) override;
  void exiting(::platform::ui::Loop& loop) override;

  // The upkeep after every event: late windows, finished hosts, the end of the app.
  void cleanup(::platform::ui::Loop& loop);
  void connect_overlays(std::vector<std::shared_ptr<overlay::PendingOverlay>> pending, ::platform::ui::Loop& loop);
  // One quit step with the event code; hosts vanish first when announced.
  void quit(::platform::ui::Loop& loop, std::uint8_t code, bool announce);
  // Every window's quit hooks, as a quit runs them.
  void run_quit_hooks();

  const std::vector<std::unique_ptr<AnyHost>>& hosts() const { return hosts_; }
  std::uint64_t quit_hooks_runs() const { return quit_hook_runs_; }

 private:
  void start_specs(::platform::ui::Loop& loop, std::vector<std::shared_ptr<spec::AnyWindowSpec>> specs,
                   const std::optional<std::string>& selected, bool late);
  // Runs the handler body with the loop flag set.
  template <class F>
  void in_loop(F&& body);

  tooling::args::Args args_;
  std::shared_ptr<::platform::ui::Proxy> proxy_;
  std::vector<std::unique_ptr<AnyHost>> hosts_;
  std::shared_ptr<GpuCell> gpu_;
  event_loop::SpecFactory factory_;
  bool accessory_ = false;
  std::uint64_t quit_hook_runs_ = 0;
};

}  // namespace veda::window

namespace veda::quit {
// Set on the main thread while a handler callback of the loop runs.
bool& loop_flag();
}  // namespace veda::quit

namespace veda::window::event_loop {

// What run_configured runs on: a built loop and its display links, or the error text.
struct Platform {
  std::unique_ptr<::platform::ui::EventLoop> owned;  // none when the source keeps the loop
  ::platform::ui::EventLoop* loop = nullptr;
  std::unique_ptr<::platform::ui::Vsync> vsync;  // none when the source keeps it
  ::platform::ui::Vsync* vsync_ref = nullptr;
};
using PlatformSource = std::function<std::expected<Platform, std::string>()>;
// The source of the next runs: SDL2/X11 unless a test installs the simulation.
PlatformSource& platform_source();
// The handler of the running loop, for tests that look into its hosts; null outside a run.
Windows* running();
// Whether windows of this run open without activating the app: VEDA_OPEN_INACTIVE set to any
// value, even empty, read at the start of a run unless the app is an accessory.
bool& open_inactive();

}  // namespace veda::window::event_loop
