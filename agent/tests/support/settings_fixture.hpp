#pragma once
// Settings-window states for pane tests: a playground state from TOML text, and a live one
// whose engine requests land in a channel the test reads.
#include <velloran_agent/ui.hpp>

#include <velloran/app/channel.hpp>
#include <velloran/app/messages.hpp>
#include <veda_theme_sablecot/theme.hpp>

#include "support/doc_fixture.hpp"

#include <string_view>
#include <vector>

namespace agent_test {

inline const veda_kit::Kit& light_kit() { return veda_theme_sablecot::kit(false); }

inline velloran_agent::Ui playground_ui(std::string_view toml = "") {
  velloran_agent::Ui ui(doc_of(toml));
  ui.in_playground = true;
  return ui;
}

inline velloran::app::bridge::UiAgentSnapshot snapshot(bool accessibility, bool automatic) {
  velloran::app::bridge::UiAgentSnapshot s;
  s.accessibility = accessibility;
  s.automatic = automatic;
  return s;
}

// A live state without a file: edits are validated only, requests go to `actions`.
struct LiveUi {
  std::pair<velloran::app::ActionSender, velloran::app::ActionReceiver> channel =
      velloran::app::channel<velloran::app::Action>();
  velloran_agent::Ui ui;

  explicit LiveUi(std::string_view toml = "version = 1\n") : ui(doc_of(toml), velloran::app::bridge::UiBridge(channel.first)) {}

  std::vector<velloran::app::Action> taken() {
    std::vector<velloran::app::Action> out;
    while (auto a = channel.second.try_recv()) out.push_back(std::move(*a));
    return out;
  }
};

template <class Request>
velloran::app::Action action_of() {
  return velloran::app::bridge::UiRequest(Request{}).into_action();
}

}  // namespace agent_test
