#include <velloran_agent/apps.hpp>
#include <velloran_agent/host/app.hpp>
#include <velloran_agent/hud/overlay.hpp>
#include <velloran_agent/host/headless.hpp>
#include <velloran_agent/host/live_system.hpp>
#include <velloran_agent/host/loop_timer.hpp>
#include <velloran_agent/host/pipeline_store.hpp>
#include <velloran_agent/host/start.hpp>
#include <velloran_agent/main.hpp>
#include <velloran_agent/host/window.hpp>
#include <velloran_agent/onboarding/launch.hpp>
#include <velloran_agent/onboarding/system.hpp>
#include <velloran_agent/panes/workspaces/pane.hpp>

#include "hud_link.hpp"

#include <velloran/app/prepare.hpp>
#include <velloran/config/config.hpp>
#include <velloran/macos/snapshot.hpp>

#include <veda/el/tx.hpp>
#include <veda/tooling/args.hpp>

#include <platform/sim/desktop.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace velloran_agent {
namespace {

namespace app = velloran::app;

// A window server session to show windows on.
bool have_display() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

int run_playground() {
  host::SettingsApp settings = host::base_app();
  veda::tooling::args::started(host::run(std::move(settings)));
  return 0;
}

// What the live state is built from once the loop asks for it.
struct LiveParams {
  rules::Doc doc;
  app::bridge::UiBridge bridge;
  std::uint8_t resume_step = 255;
  bool trusted = false;
  std::optional<velloran::deep_link::OpenTarget> target;
};

bool hud_setting(const rules::Doc& doc) {
  const tomledit::Item* settings = doc.doc.root().get("settings");
  const tomledit::TableLike* table = settings ? settings->as_table_like() : nullptr;
  const tomledit::Item* key = table ? table->get("hud") : nullptr;
  return (key ? key->as_bool() : std::nullopt).value_or(true);
}

int run_live(const host::Arguments& args) {
  auto scenario = platform::sim::load_scenario(args.scenario);
  if (!scenario) {
    fmt::print(stderr, "Velloran failed: {}\n", scenario.error());
    return 1;
  }
  base::Clock& clock = base::real_clock();
  platform::sim::Desktop desktop(clock);
  desktop.load(*scenario);
  platform::Services services = desktop.services();
  // The Workspaces pane reads the same screens as the engine.
  panes::workspaces::display_source() =
      [&desktop]() -> std::expected<velloran::macos::displays::DisplayOutputs, std::string> {
    auto outputs = velloran::macos::displays::outputs(desktop);
    if (!outputs) return std::unexpected(std::string("the displays cannot be read"));
    return std::move(*outputs);
  };

  app::PrepareOptions options;
  options.spawn_worker = app::real_worker(services, clock);
  auto prepared = app::prepare(std::move(options));
  if (!prepared) return host::forward_links(args.links, prepared.error());
  // A second launch builds its pipelines from what the first one compiled.
  host::use_pipeline_cache(host::pipeline_cache_path());
  apps::set_registry(&services.apps);  // the simulated desktop's applications
  // HUD targets name the desktop's displays; one the overlay host does not know falls back
  // to its main display.
  hud::use_screens(services.screens);

  std::optional<velloran::deep_link::OpenTarget> target;
  if (!args.links.empty()) target = args.links.back().resolve();
  const bool trusted = velloran::macos::accessibility_trusted(services.ax);
  const std::uint8_t step = onboarding::launch_step(velloran::config::Env::process(), trusted).value_or(255);
  const bool show = step != 255 || !trusted || target.has_value();

  rules::Doc doc = rules::Doc::load();
  const bool hud = hud_setting(doc);
  const auto style = static_cast<std::uint8_t>(doc.hud_style());
  const auto position = static_cast<std::uint8_t>(doc.hud_position());

  host::SettingsApp settings = host::base_app();
  auto& builder = settings.app;
  const auto handle = builder.handle();
  auto params = std::make_shared<LiveParams>(
      LiveParams{std::move(doc), prepared->second, step, trusted, std::move(target)});
  builder.scene_hook = nullptr;  // the live state is the engine's, never a scene's
  // The tour reaches the system through these: the session's own key tap and layouts (kept
  // until the process ends), the simulated desktop for the rest.
  host::LiveSystem live = host::open_live_system(have_display());
  onboarding::System& tour_system = onboarding::system();
  tour_system.float_setup_window = [](bool on) { host::float_setup_window(on); };
  host::use_live_system(live, tour_system);
  host::PUMP_TIMER = host::draining_main_queue(std::move(host::PUMP_TIMER));
  builder.spec.state = [params, core = handle.shared()->core] {
    Ui ui = Ui::load_live(std::move(params->doc), std::move(params->bridge), params->resume_step, params->trusted,
                          std::move(params->target));
    host::setup(ui, [core] { core->wake(); });
    return ui;
  };
  if (auto driver = host::hud_link::install(builder, hud, style, position, prepared->second)) {
    builder.handle().update([driver = std::move(*driver)](Ui& ui, veda::el::Tx&) mutable {
      ui.hud_driver = std::move(driver);
    });
  }
  // The command line holds deep links, never the framework's developer options.
  builder.arg_list = std::vector<std::string>{};
  builder.accessory = true;
  builder.show_at_start = show;
  settings.window.hides_on_close = true;
  if (show) handle.shared()->core->set_dock_icon(1);

  app::app_loop::AgentContext context;
  context.services = &services;
  context.clock = &clock;
  host::LAUNCH.put(host::Launch{std::move(prepared->first), std::move(context), handle, step != 255});
  handle.update([](Ui& ui, veda::el::Tx& tx) { host::start_main_thread(ui, tx); });
  settings.extra.push_back(host::loop_timer_spec());

  auto ran = host::run(std::move(settings));
  if (auto pump = host::PUMP.take()) {
    if (pump->timer) pump->timer->invalidate();
  }  // the engine's main-thread half goes with it, removing the socket
  (void)host::LAUNCH.take();
  panes::workspaces::display_source() = nullptr;
  if (auto error = host::STARTUP_ERROR.take()) ran = std::unexpected(std::move(*error));
  const int status = ran ? 0 : 1;
  if (!ran) fmt::print(stderr, "Velloran failed: {}\n", ran.error());
  // The worker may still read the desktop as it winds down; leave without tearing it down.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (veda::tooling::args::is_headless() || host::playground_requested(argc, argv)) return run_playground();
  auto args = host::parse_arguments(argc, argv, DEFAULT_SCENARIO);
  if (!args) {
    fmt::print(stderr, "Velloran failed: {}\n", args.error());
    return 1;
  }
  // Without a window server session the engine runs on its own loop, as before.
  if (!have_display()) return host::run_headless(*args);
  return run_live(*args);
}

}  // namespace velloran_agent
