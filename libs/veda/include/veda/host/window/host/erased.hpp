#pragma once
// The one window-spec type: an app builder with its key and window options, started into a
// window host for the builder's state type.
#include <veda/host/app/app.hpp>
#include <veda/host/open_url/incoming.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host/app.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/host/window/spec.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace veda::window::host {

// The text system of a new window's runtime.
runtime::TextBox window_text(const std::vector<std::span<const std::uint8_t>>& fonts);

// The typed front of host construction: the builder becomes a runtime and an app bridge.
template <class S>
std::unique_ptr<Host> new_host(veda::app::App<S> builder, std::string key, spec::WindowOptions options,
                               std::optional<handle::WindowHandle> handle, tooling::args::Args args, Start& start,
                               bool primary, std::function<void(const handle::WindowHandle&)> on_created_once) {
  if (builder.arg_list) args = tooling::args::Args::parse_from(*std::exchange(builder.arg_list, std::nullopt));
  auto waker = HostWaker::prepare(key, std::move(handle), builder.overlays, start);
  const bool show_at_start = builder.show_at_start;
  auto on_created = std::move(builder.on_created);
  auto on_ready = std::move(builder.on_ready);
  auto on_close = std::move(builder.on_close);
  auto on_quit = std::move(builder.on_quit);
  auto on_reopen = std::move(builder.on_reopen);
  const auto fonts = builder.spec.fonts;
  // URLs that came before the window started are replayed into the app's queue now.
  auto listening = open_url::incoming::listen<S>(builder.handle(), std::move(builder.on_open_url));
  // The playground is attached once the runtime exists, with the spec as it stands now.
  auto registration = std::move(builder.playground_registration);
  const auto attach = builder.playground_attach;
  std::optional<veda::app::AppSpec<S>> spec_copy;
  if (attach && registration) spec_copy = builder.spec;
  auto parts = std::move(builder).into_parts(args.scene);
  const bool dark = !(args.theme && *args.theme == "light");
  const auto size = options.size;
  runtime::Runtime<S> rt{tooling::runtime_for(fonts, options.title, dark, nullptr, size.first, size.second, 1),
                         std::move(parts.state), std::move(parts.hooks), std::move(parts.poll), std::move(parts.key)};
  rt.core.configure_core(false, false, dark, 0, 0);
  if (spec_copy) attach(rt, std::move(registration), *spec_copy, args.playground, args.variant, true);
  parts.shared->core->connect(waker.window_waker);
  auto shared_core = parts.shared->core;
  auto bridge = std::make_unique<app::TypedWindowApp<S>>(std::move(rt), std::move(parts.shared));
  bridge->on_close = std::move(on_close);
  bridge->on_quit = std::move(on_quit);
  bridge->on_reopen = std::move(on_reopen);
  HostParts hp;
  hp.key = std::move(key);
  hp.options = std::move(options);
  hp.args = std::move(args);
  hp.waker = std::move(waker);
  hp.shared = std::move(shared_core);
  hp.on_created_once = std::move(on_created_once);
  hp.on_created = std::move(on_created);
  hp.on_ready = std::move(on_ready);
  hp.primary = primary;
  hp.show_at_start = show_at_start;
  if (listening) hp.listening = std::make_shared<open_url::incoming::Listening>(std::move(*listening));
  return Host::from_app(std::move(bridge), std::move(hp));
}

}  // namespace veda::window::host

namespace veda::window::spec {

template <class S>
class Erased final : public AnyWindowSpec {
 public:
  Erased(veda::app::App<S> app_, std::string key_, WindowOptions options_, bool secondary_)
      : app(std::move(app_)), key_text(std::move(key_)), options(std::move(options_)), is_secondary(secondary_) {}

  std::string key() const override { return key_text; }
  std::vector<std::shared_ptr<AnyWindowSpec>> take_windows() override { return std::exchange(app.windows, {}); }
  tooling::args::Args resolve_args(tooling::args::Args args) override {
    if (app.arg_list) return tooling::args::Args::parse_from(*std::exchange(app.arg_list, std::nullopt));
    return args;
  }
  bool secondary() const override { return is_secondary; }
  std::unique_ptr<AnyHost> start(tooling::args::Args args, Start& start) override {
    args = start_args(is_secondary, key_text, start, std::move(args));
    args = resolve_args(std::move(args));
    refuse_tooling(args);
    return host::new_host<S>(std::move(app), key_text, std::move(options), std::move(handle), std::move(args), start,
                             !is_secondary, std::move(on_created));
  }

  veda::app::App<S> app;
  std::string key_text;
  WindowOptions options;
  std::function<void(const handle::WindowHandle&)> on_created;
  std::optional<handle::WindowHandle> handle;
  bool is_secondary = false;
};

// The options the builder carries for its window.
template <class S>
WindowOptions options_of(const veda::app::App<S>& app) {
  WindowOptions o;
  o.title = app.spec.name;
  o.size = {app.spec.size[0], app.spec.size[1]};
  return o;
}

template <class S>
std::shared_ptr<AnyWindowSpec> main_spec(veda::app::App<S> app) {
  auto options = options_of(app);
  return std::make_shared<Erased<S>>(std::move(app), "main", std::move(options), false);
}

}  // namespace veda::window::spec
