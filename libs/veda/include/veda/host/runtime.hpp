#pragma once
// The typed runtime the window host keeps per surface: the core, the app's state and hooks.
#include <veda/host/app/handle.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/driver.hpp>

#include <memory>
#include <utility>

namespace veda::runtime {

template <class S>
struct Runtime {
  RuntimeCore core;
  S app;
  driver::RuntimeHooks<S> hooks;
  driver::PollFn<S> poll;
  driver::KeyFn<S> key;

  // Overlays are built this way, dark and at scale 1 until the host reports the display's.
  static Runtime with_text(S app, const app::AppHandle<S>& handle, bool dark,
                           TextBox text, float width, float height, float scale) {
    (void)handle;  // updates reach the runtime through the hub, not through the runtime
    return Runtime{RuntimeCore(dark, std::move(text), width, height, scale), std::move(app), {}, {}, {}};
  }

  // Stores the playground's live state, releasing an earlier one.
  void attach_playground(std::unique_ptr<driver::Live<S>> live) {
    hooks.playground = std::move(live);
    core.tree.playground = 1;
  }

  // The driver of one call.
  driver::AppRefMut<S> driver() { return driver::AppRefMut<S>(app, hooks, &poll, &key); }
};

}  // namespace veda::runtime
