// Until the agent loop runs, the program tiles the windows of a simulated desktop once:
// it observes every display, lets each display's layout engine place the windows with
// the gaps below, applies the frames and prints what landed where.
#include <velloran/macos/apply.hpp>
#include <velloran/macos/displays.hpp>
#include <velloran/macos/snapshot.hpp>
#include <velloran/runtime/engine.hpp>

#include <base/clock.hpp>
#include <platform/sim/desktop.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

namespace {

int run(const std::filesystem::path& scenario_path) {
  auto scenario = platform::sim::load_scenario(scenario_path);
  if (!scenario) {
    fmt::print(stderr, "Velloran failed: cannot load scenario {}: {}\n", scenario_path.string(), scenario.error());
    return 1;
  }
  base::VirtualClock clock;
  platform::sim::Desktop desktop(clock);
  desktop.load(*scenario);
  platform::Services services = desktop.services();

  auto outputs = velloran::macos::displays::outputs(services.screens);
  if (!outputs) {
    fmt::print(stderr, "Velloran failed: {}\n", velloran::macos::display_text(outputs.error()));
    return 1;
  }
  for (const auto& display : outputs->outputs) {
    fmt::print("display {} ({}): visible frame {}\n", outputs->label(display), display.id, display.visible_frame);
    auto snapshot = velloran::macos::snapshot_in_output(services, display.visible_frame);
    if (!snapshot) {
      fmt::print("  cannot observe: {}\n", velloran::macos::display_text(snapshot.error()));
      continue;
    }
    auto& [observation, settings] = *snapshot;
    settings.frame = display.visible_frame;
    settings.spacing = {.inner = 10, .top = 8, .bottom = 8, .left = 8, .right = 8};

    velloran::runtime::Engine engine;
    auto ticket = engine.begin_cycle();
    observation.cycle = ticket.cycle;
    if (!engine.accept(ticket.cycle, ticket.revision, observation, settings)) continue;
    auto placements = engine.placements(settings);
    auto results = velloran::macos::apply::apply_managed(services, placements, settings, std::nullopt,
                                                         [] { return false; });
    for (const auto& r : results) {
      fmt::print("  window {} of pid {}: {} -> {}\n", r.window.window_id, r.window.app.pid, r.actual.value_or(r.target),
                 r.outcome);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path scenario = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path(DEFAULT_SCENARIO);
  return run(scenario);
}
