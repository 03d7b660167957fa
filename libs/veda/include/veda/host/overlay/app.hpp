#pragma once
// The overlay host's one door to its overlay's typed runtime: the core, the update queue the
// handles fill, the setup hook, and driver calls whose arguments and result travel in
// one-shot slots.
#include <veda/host/overlay/shared.hpp>
#include <veda/host/runtime.hpp>

#include <base/panic.hpp>
#include <gpu/records.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace gpu {
class CommandEncoder;
class Device;
class Queue;
}  // namespace gpu

namespace veda::popup_menu {
class Presenter;
class PopupShower;
}  // namespace veda::popup_menu

namespace veda::render {
class Renderer;
}

namespace veda::overlay::app {

// What an app's compositor draws one overlay frame with.
struct CompositorFrame {
  gpu::Device* device = nullptr;
  gpu::Queue* queue = nullptr;
  gpu::CommandEncoder* encoder = nullptr;
  gpu::TextureView* target = nullptr;
  render::Renderer* renderer = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gpu::TextureFormat format{};
  double advanced = 0;  // seconds the runtime clock moved in this frame's step
  double step_ms = 0;   // from the frame's start to the end of its step
};

using DriverCall = std::function<void(runtime::RuntimeCore&, runtime::driver::AppDriver&)>;

// (an update ran, an update asked for a redraw)
struct Drained {
  bool ran = false;
  bool redraw = false;
  bool operator==(const Drained&) const = default;
};

class OverlayApp {
 public:
  virtual ~OverlayApp() = default;
  virtual const runtime::RuntimeCore& rt() const = 0;
  virtual runtime::RuntimeCore& rt_mut() = 0;
  // Calls `call` once with the core and the app's driver view.
  virtual void with_driver(const DriverCall& call) = 0;
  virtual bool has_poll() const = 0;
  // Runs the setup hook once with the live-change waker; later calls only drop the waker.
  virtual void run_setup(std::function<void()> live_changed) = 0;
  // Runs every queued update in order; updates queued meanwhile wait for the next drain.
  virtual Drained drain_updates() = 0;
  virtual bool has_compositor() const { return false; }
  virtual bool compositor_animating() const { return false; }
  // The GPU features the app's compositor needs; none without a compositor.
  virtual gpu::Features compositor_features() const { return {}; }
  // Draws the frame in place of the runtime's instances; true while the compositor animates.
  virtual bool render_compositor(const CompositorFrame&) { return false; }

  // One driver call: the arguments are taken once, the result must be left.
  template <class R, class A, class F>
  R driver(A args, F call) {
    std::optional<A> in(std::move(args));
    std::optional<R> out;
    with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& view) {
      if (!in) base::panic("overlay driver call: its arguments were taken twice");
      A taken = std::move(*in);
      in.reset();
      out.emplace(call(core, view, std::move(taken)));
    });
    if (!out) base::panic("overlay driver call: it left no result");
    return std::move(*out);
  }

  // The named calls the host and the frame use.
  bool frame(double interval);
  bool frame_split(double advance, double interval);
  bool poll_hidden();
  bool observe_pointer(float x, float y);
  void pointer_move(float x, float y);
  void pointer_down(float x, float y);
  void pointer_up(float x, float y);
  void pointer_release_lost(float x, float y);
  void secondary_up(float x, float y);
  void window_focus(bool focused);
  void set_live_visible(bool visible);
  // The pop-up presenter's calls: opens the queued menu over `shower`'s window (none: a menu
  // cannot show), hands a stored answer to the runtime, and cancels the open menu.
  bool popup_open(popup_menu::Presenter& presenter, popup_menu::PopupShower* shower, bool shown);
  bool popup_answer(popup_menu::Presenter& presenter);
  void popup_cancel(popup_menu::Presenter& presenter);
};

template <class T>
class TypedOverlayApp final : public OverlayApp {
 public:
  TypedOverlayApp(runtime::Runtime<T> runtime_, std::shared_ptr<Shared<T>> shared_,
                  void (*setup_)(T&, std::function<void()>))
      : runtime(std::move(runtime_)), shared(std::move(shared_)), setup(setup_) {}

  const runtime::RuntimeCore& rt() const override { return runtime.core; }
  runtime::RuntimeCore& rt_mut() override { return runtime.core; }
  void with_driver(const DriverCall& call) override {
    auto view = runtime.driver();
    call(runtime.core, view);
  }
  bool has_poll() const override { return static_cast<bool>(runtime.poll); }
  void run_setup(std::function<void()> live_changed) override {
    if (auto hook = std::exchange(setup, nullptr)) hook(runtime.app, std::move(live_changed));
  }
  Drained drain_updates() override {
    auto updates = shared->take();
    Drained d;
    d.ran = !updates.empty();
    for (auto& update : updates) {
      auto view = runtime.driver();
      el::Tx tx = runtime.core.begin_update(view);
      const bool changed = update(runtime.app, tx);
      d.redraw = runtime.core.finish_update(view, std::move(tx), changed, false).first || d.redraw;
    }
    return d;
  }

  runtime::Runtime<T> runtime;
  std::shared_ptr<Shared<T>> shared;
  void (*setup)(T&, std::function<void()>) = nullptr;
};

}  // namespace veda::overlay::app
