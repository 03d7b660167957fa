#pragma once
// The settings-window app shared by the live agent and the playground: its description,
// window options and hooks, and the run of the framework's event loop.
#include <velloran_agent/ui.hpp>
#include <velloran_agent/view.hpp>

#include <veda/host/app/app.hpp>
#include <veda/host/window/spec.hpp>

#include <dudo_veru/keys.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velloran_agent::host {

inline constexpr std::pair<float, float> WINDOW_SIZE{920, 660};
inline constexpr std::pair<float, float> WINDOW_MIN_SIZE = view::WINDOW_MIN_SIZE;

struct SettingsApp {
  veda::app::App<Ui> app;
  veda::window::spec::WindowOptions window;
  // Further hosts of the loop (the pump's timer in the live agent).
  std::vector<std::shared_ptr<veda::window::spec::AnyWindowSpec>> extra;
};

// The app titled "Velloran" over the playground's blank state; its first update hands the
// state its own handle.
SettingsApp base_app();
// Runs the event loop until the app quits.
std::expected<void, std::string> run(SettingsApp app);

// The hooks.
void setup(Ui& ui, std::function<void()> waker);
bool poll(Ui& ui, veda::el::Tx& tx, double now);
bool on_key(Ui& ui, const dudo_veru::keys::KeyEvent& event);
void on_close(Ui& ui);
void on_open_url(Ui& ui, const std::string& url);
bool on_reopen(Ui& ui);

}  // namespace velloran_agent::host
