#pragma once
// The agent without a window server session: the engine on the simulated desktop, the
// menu-bar item as log lines, ticking until the agent asks to exit.
#include <velloran/app/app_loop/agent.hpp>
#include <velloran/deep_link.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace velloran_agent::host {

// "--playground", "--help" or "-h", exactly: the settings window without the engine.
bool playground_requested(int argc, char** argv);

struct Arguments {
  std::filesystem::path scenario;
  std::vector<velloran::deep_link::DeepLink> links;
  // A scenario argument or --simulate: the simulated desktop even where a display is.
  bool simulate = false;
};

// Arguments holding "://" are deep links (a malformed one is dropped with a note); the
// one other argument allowed names the scenario, optionally after "--simulate".
std::expected<Arguments, std::string> parse_arguments(int argc, char** argv, std::filesystem::path default_scenario);
// What the engine asks of the host here: settings requests are logged, the HUD switch is
// written to config.toml through the locked edit path.
velloran::app::HostCallbacks headless_callbacks();
// Another agent holds the socket: hands it the links, each as an "open" command, in order.
// Status 0 when one got through, else "Velloran failed: {}" with the prepare error and 1.
int forward_links(const std::vector<velloran::deep_link::DeepLink>& links, const std::string& prepare_error);
int run_headless(const Arguments& args);

}  // namespace velloran_agent::host
