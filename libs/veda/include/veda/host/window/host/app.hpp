#pragma once
// The window host's one door to its app's typed runtime: the core, lifecycle hooks run in
// update transactions, update drains, and driver calls whose arguments and result travel in
// one-shot slots.
#include <veda/host/app/requests.hpp>
#include <veda/host/native_menu/attach.hpp>
#include <veda/host/shortcuts/attach.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/commit/commit.hpp>
#include <veda/host/runtime.hpp>

#include <base/panic.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace veda::window::host::app {

using DriverCall = std::function<void(runtime::RuntimeCore&, runtime::driver::AppDriver&)>;

// What a window drain tells the host.
struct WindowDrain {
  veda::app::requests::HostRequests requests;
  bool ran = false;
  bool needs_frame = false;
};

class WindowApp {
 public:
  virtual ~WindowApp() = default;
  virtual const runtime::RuntimeCore& rt() const = 0;
  virtual runtime::RuntimeCore& rt_mut() = 0;
  // Calls `call` once with the core and the app's driver view.
  virtual void with_driver(const DriverCall& call) = 0;
  virtual void run_on_close() = 0;
  virtual bool run_on_quit() = 0;
  virtual void drain_startup() = 0;
  virtual WindowDrain drain_window() = 0;
  virtual bool has_updates() const = 0;
  // The app's turn hooks around a host entry; enter answers whether the app has them.
  virtual bool enter_turn() = 0;
  virtual void leave_turn() = 0;
  // The rest hook in a transaction whose changed flag is the hook's answer.
  virtual void run_on_rest() = 0;
  // Queues the reopen hook as an update; the cell holds its answer once a drain ran it. None
  // without a hook.
  virtual std::shared_ptr<std::atomic<bool>> queue_on_reopen(bool has_visible_windows) = 0;
  // Hands the runtime to the frame inspector, when there is one.
  virtual void inspect_frame() = 0;
  // Makes this window's menu items the application's menu bar.
  virtual void claim_menus() = 0;
  // Text layouts a transaction asked to prepare for this app type wait in the thread's slot.
  virtual bool text_idle_owed() const = 0;
  // Prepares them in an idle turn; true while more is owed.
  virtual bool text_idle_turn() = 0;

  // A content-sized window with a tree and pending commit or input work builds before it shows;
  // true when it stepped.
  bool build_for_show();
  // A hidden window was woken: queued input or finished drag-outs step it (twice while file
  // drags are held back) and answer whether it committed; else its hidden poll answers.
  bool hidden_wake();
  // A frame step of a window that is not shown, its answer dropped.
  void hidden_timer_frame();

  // One driver call: the arguments are taken once, the result must be left.
  template <class R, class A, class F>
  R driver(A args, F call) {
    std::optional<A> in(std::move(args));
    std::optional<R> out;
    with_driver([&](runtime::RuntimeCore& core, runtime::driver::AppDriver& view) {
      if (!in) base::panic("driver call: its arguments were taken twice");
      A taken = std::move(*in);
      in.reset();
      out.emplace(call(core, view, std::move(taken)));
    });
    if (!out) base::panic("driver call: it left no result");
    return std::move(*out);
  }
};

template <class S>
class TypedWindowApp final : public WindowApp {
 public:
  TypedWindowApp(runtime::Runtime<S> runtime_, std::shared_ptr<veda::app::requests::Shared<S>> shared_)
      : runtime(std::move(runtime_)), shared(std::move(shared_)) {
    // The window's holds on the app's menu items and global shortcuts. This desktop offers
    // the framework no hot-key service, so registrations report it unsupported.
    menu_guard.emplace(native_menu::attach<S>(shared, native_menu::HubMode::Live));
    auto core = shared->core;
    shortcut_guard.emplace(shortcuts::service::attach<S>(
        shared, std::make_shared<const std::function<void()>>([core] { core->wake(); }), nullptr));
  }

  const runtime::RuntimeCore& rt() const override { return runtime.core; }
  runtime::RuntimeCore& rt_mut() override { return runtime.core; }
  void with_driver(const DriverCall& call) override {
    auto view = runtime.driver();
    call(runtime.core, view);
  }
  void run_on_close() override { run_hook(on_close, true); }
  bool run_on_quit() override {
    if (!on_quit) return false;
    run_hook(on_quit, true);
    return true;
  }
  void drain_startup() override {
    auto receiving = shortcut_guard->receiving();
    for (auto& update : shared->take_updates()) {
      auto view = runtime.driver();
      el::Tx tx = runtime.core.begin_update(view);
      const bool changed = update(runtime.app, tx);
      runtime.core.finish_update(view, std::move(tx), changed, false);
      menu_guard->drain();
    }
  }
  WindowDrain drain_window() override {
    shortcut_guard->drain();
    menu_guard->drain();
    auto receiving = shortcut_guard->receiving();
    veda::app::requests::HostFlags flags;
    auto requests = shared->drain_window(runtime, flags, &*menu_guard);
    return WindowDrain{std::move(requests), flags.updated, flags.frame_needed};
  }
  bool has_updates() const override { return shared->has_updates(); }
  bool enter_turn() override {
    if (!turn_hooks.first) return false;
    turn_hooks.first(runtime.app);
    return true;
  }
  void leave_turn() override {
    if (turn_hooks.second) turn_hooks.second(runtime.app);
  }
  void run_on_rest() override {
    if (!on_rest) return;
    auto view = runtime.driver();
    el::Tx tx = runtime.core.begin_update(view);
    const bool changed = on_rest(runtime.app, tx);
    runtime.core.finish_update(view, std::move(tx), changed, false);
  }
  std::shared_ptr<std::atomic<bool>> queue_on_reopen(bool has_visible_windows) override {
    if (!on_reopen) return nullptr;
    auto cell = std::make_shared<std::atomic<bool>>(false);
    shared->queue_update(veda::app::requests::Update<S>([cell, hook = on_reopen, has_visible_windows](S& state, el::Tx&) {
      cell->store(hook(state, has_visible_windows), std::memory_order_release);
      return true;
    }));
    return cell;
  }
  void inspect_frame() override {
    if (inspector) inspector(runtime.core);
  }
  void claim_menus() override {
    if (menu_guard) menu_guard->claim();
  }
  bool text_idle_owed() const override {
    if constexpr (requires { typename S::Prepared; }) return el::tx::holds_prepared(typeid(typename S::Prepared));
    return false;
  }
  bool text_idle_turn() override {
    if constexpr (requires { typename S::Prepared; }) {
      auto view = runtime.driver();
      el::Tx tx = runtime.core.begin_update(view);
      const bool more = runtime::commit::text_idle_turn(runtime.core, runtime.app, tx);
      runtime.core.finish_update(view, std::move(tx), false, false);
      return more;
    }
    return false;
  }

  runtime::Runtime<S> runtime;
  std::shared_ptr<veda::app::requests::Shared<S>> shared;
  std::function<void(S&, el::Tx&)> on_close;
  std::function<void(S&, el::Tx&)> on_quit;
  std::function<bool(S&, el::Tx&)> on_rest;
  std::function<bool(S&, bool)> on_reopen;
  std::pair<void (*)(S&), void (*)(S&)> turn_hooks{nullptr, nullptr};
  std::function<void(runtime::RuntimeCore&)> inspector;
  std::optional<native_menu::MenuGuard> menu_guard;
  std::optional<shortcuts::service::Guard> shortcut_guard;

 private:
  void run_hook(const std::function<void(S&, el::Tx&)>& hook, bool changed) {
    if (!hook) return;
    auto view = runtime.driver();
    el::Tx tx = runtime.core.begin_update(view);
    hook(runtime.app, tx);
    runtime.core.finish_update(view, std::move(tx), changed, false);
  }
};

}  // namespace veda::window::host::app
