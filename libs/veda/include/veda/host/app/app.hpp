#pragma once
// The app builder: the app's state, view and hooks, its windows and overlays, and the request
// hub shared with every handle.
#include <veda/host/app/handle.hpp>
#include <veda/host/app/run.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/tooling/args.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veda::app {
template <class S>
class App;
}
namespace veda::window::spec {
class AnyWindowSpec;
// The one spec keyed "main" of the app builder; defined by the window host.
template <class S>
std::shared_ptr<AnyWindowSpec> main_spec(app::App<S> app);
}
namespace veda::overlay {
class PendingOverlay;
}
namespace veda::window::handle {
class WindowHandle;
}
namespace veda::playground {
template <class App>
class Playground;
}
namespace veda::runtime {
template <class S>
struct Runtime;
}

namespace veda::app {

template <class S>
struct AppSpec {
  std::string name;
  std::function<el::El(S&, runtime::cx::CxCore&)> view;
  std::function<S()> state;
  runtime::driver::PollFn<S> poll;
  runtime::driver::KeyFn<S> key;
  std::vector<std::span<const std::uint8_t>> fonts;  // static font data
  std::optional<std::string> theme;
  std::array<float, 2> size{800, 600};  // the main window's default size
  std::function<S()> fixture;           // the state of blank playground scenes
  std::string id;                       // finds the app's preferences; the name when empty
  // The app's scenes: a name ("Group/leaf" nests it) and what puts a fresh state into it.
  std::vector<std::pair<std::string, std::function<void(S&)>>> scenes;
};

// Builds a window's live playground from the registration: (runtime, registration, spec,
// --playground, --variant, hosted).
template <class S>
using PlaygroundAttach =
    void (*)(runtime::Runtime<S>&, std::shared_ptr<playground::Playground<S>>, const AppSpec<S>&,
             const std::optional<std::optional<std::string>>&, const std::optional<std::string>&, bool);

// What a window's runtime is built from, taken out of the builder.
template <class S>
struct AppParts {
  S state;
  std::optional<std::string> scene;
  runtime::driver::RuntimeHooks<S> hooks;
  runtime::driver::PollFn<S> poll;
  runtime::driver::KeyFn<S> key;
  std::shared_ptr<requests::Shared<S>> shared;
};

// Hooks the host calls with strings of its host events (opened files, URLs, ...).
using StringHook = std::function<void(const std::vector<std::string>&)>;

template <class S>
class App {
 public:
  explicit App(AppSpec<S> spec_) : spec(std::move(spec_)) { shared->shortcuts.core->named(spec.name); }

  // Parsed by the run instead of the process's arguments; replaces an earlier list.
  App args(std::vector<std::string> list) && {
    arg_list = std::move(list);
    return std::move(*this);
  }
  AppHandle<S> handle() const { return AppHandle<S>(shared); }

  // Parses the developer options and runs the event loop until the app quits; an error text
  // when the options ask for what this build lacks or the loop cannot start.
  std::expected<void, std::string> try_run() && {
    // Taken out, not moved from: a moved-from list would stay present, and empty, for the host.
    std::optional<std::vector<std::string>> list = std::exchange(arg_list, std::nullopt);
    const bool as_accessory = accessory;
    choose_gpu_backend(gpu_backend);
    // The loop asks for the windows once, at its first resume: this builder's, keyed "main".
    auto spec = window::spec::main_spec<S>(std::move(*this));
    window::event_loop::SpecFactory factory =
        [spec](const std::vector<window::spec::Display>&) mutable -> std::vector<std::shared_ptr<window::spec::AnyWindowSpec>> {
      if (!spec) return {};
      return {std::exchange(spec, nullptr)};
    };
    return run_app(list, std::move(factory), as_accessory);
  }

  AppSpec<S> spec;
  std::function<void(S&, bool)> on_focus;
  std::function<void(runtime::driver::StateRef, const runtime::driver::Mods&)> on_mods;
  std::function<void(S&, bool)> on_visibility;
  std::function<bool(runtime::driver::StateRef, const dudo_veru::ime::Ime&, el::Tx&)> on_ime;
  std::array<StringHook, 6> string_hooks;
  // Called with the window's handle after every creation of its native window, and when its
  // first frame is ready.
  std::function<void(const window::handle::WindowHandle&)> on_created;
  std::function<void(const window::handle::WindowHandle&)> on_ready;
  // Run in an update transaction when the window closes, and when the app quits.
  std::function<void(S&, el::Tx&)> on_close;
  std::function<void(S&, el::Tx&)> on_quit;
  // A second launch or a click on the app's icon asks the app to reopen, told whether one of its
  // windows shows; true when the app dealt with it, false to bring a window forward as usual.
  std::function<bool(S&, bool)> on_reopen;
  // Each URL the system asks the app to open, as an update; none: the app takes no URLs.
  std::function<void(S&, const std::string&, el::Tx&)> on_open_url;
  std::vector<std::shared_ptr<window::spec::AnyWindowSpec>> windows;
  std::vector<std::shared_ptr<overlay::PendingOverlay>> overlays;
  std::shared_ptr<requests::Shared<S>> shared = std::make_shared<requests::Shared<S>>();
  std::optional<std::vector<std::string>> arg_list;
  std::shared_ptr<playground::Playground<S>> playground_registration;
  PlaygroundAttach<S> playground_attach = nullptr;

  // Registers the story playground; offered, it adds "Playground" to the View menu. Defined
  // in <veda/playground/playground.hpp>.
  App& playground(playground::Playground<S> registration) &;
  std::function<S(std::string_view)> scene_hook;  // developer tooling builds scenes' states
  std::uint8_t gpu_backend = 0;
  bool accessory = false;
  bool show_at_start = true;

  // For the host building the app's window: the state (from the scene hook when one is set,
  // else from the state constructor put into the --scene scene) with the view, hooks and hub.
  // A scene the app does not have ends the process with the app's scene names. Everything else
  // the builder held is released with it.
  AppParts<S> into_parts(std::optional<std::string> scene) && {
    S state = scene_hook ? scene_hook(scene.value_or(std::string())) : spec.state();
    if (!scene_hook && scene) {
      std::vector<tooling::NamedScene<S>> named;
      named.reserve(spec.scenes.size());
      for (const auto& [name, prepare] : spec.scenes)
        named.push_back({name, [&prepare](S s) {
                           if (prepare) prepare(s);
                           return s;
                         }});
      state = tooling::with_scene(named, std::move(state), scene);
    }
    AppParts<S> parts{std::move(state), std::move(scene), runtime_hooks(), std::move(spec.poll), std::move(spec.key),
                      std::move(shared)};
    App gone = std::move(*this);
    return parts;
  }

  // The hooks a window's runtime is built with.
  runtime::driver::RuntimeHooks<S> runtime_hooks() const {
    runtime::driver::RuntimeHooks<S> h;
    h.view = spec.view;
    h.on_focus = on_focus;
    h.on_mods = on_mods;
    h.on_visibility = on_visibility;
    h.on_ime = on_ime;
    return h;
  }
};

}  // namespace veda::app

// The spec type behind main_spec.
#include <veda/host/window/host/erased.hpp>
