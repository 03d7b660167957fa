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
#include <velloran/app/thread_name.hpp>
#include <velloran_agent/playground/playground.hpp>
#include <velloran/config/config.hpp>
#include <velloran/log.hpp>
#include <velloran/macos/snapshot.hpp>

#include <veda/el/tx.hpp>
#include <veda/render/device.hpp>
#include <veda/render/prewarm.hpp>
#include <veda/host/window/host/host.hpp>
#include <veda/tooling/args.hpp>

#include <platform/login_item.hpp>
#include <platform/pasteboard.hpp>
#include <platform/process.hpp>
#include <platform/sim/desktop.hpp>
#include <platform/ui/desktop_accessibility.hpp>
#include <platform/ui/x11.hpp>
#include <platform/sim/event_taps.hpp>
#include <platform/x11/desktop.hpp>
#include <platform/x11_input.hpp>

#include <base/trace.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <string>

#include <malloc.h>

namespace velloran_agent {
namespace {

namespace app = velloran::app;

// A window server session to show windows on.
bool have_display() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// Ctrl-C and SIGTERM quit the playground as they quit the agent; it has no engine to do it.
void quit_on_signals(const veda::app::AppHandle<Ui>& app) {
  auto [sender, receiver] = velloran::app::channel<velloran::app::Action>();
  if (!velloran::app::install_signal_handler(std::move(sender))) return;
  std::thread([receiver = std::move(receiver), core = app.shared()->core]() mutable {
    velloran::app::set_current_thread_name("velloran-signals");
    if (receiver.recv()) core->quit();
  }).detach();
}

int run_playground() {
  host::SettingsApp settings = host::base_app();
  if (const auto size = playground::window_size(playground::arguments())) settings.window.size = *size;
  if (!veda::tooling::args::is_headless() && have_display()) platform::pasteboard::use_x11();
  quit_on_signals(settings.app.handle());
  veda::tooling::args::started(host::run(std::move(settings)));
  return 0;
}

// Whether the machine has a device a hardware Vulkan driver could open.
bool has_gpu_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", error);
}

// What the live state is built from once the loop asks for it.
struct LiveParams {
  rules::Doc doc;
  app::bridge::UiBridge bridge;
  std::uint8_t resume_step = 255;
  bool trusted = false;
  std::optional<velloran::deep_link::OpenTarget> target;
};

// A device for the first framework window or panel to take, opened without a surface.
std::optional<veda::render::prewarm::Opened> warm_device() {
  // glibc raises its mmap threshold each time a large block is freed; from then on the
  // device's large blocks come from the heap, where small live ones between them keep its
  // pages (about 3 MB once the HUD has drawn). A fixed threshold keeps them mapped, each
  // given back whole. Unless the user tuned the allocator.
  if (!std::getenv("GLIBC_TUNABLES")) mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const auto& make = veda::window::host::services().instance;
  auto instance = make ? make() : nullptr;
  if (!instance) return std::nullopt;
  auto made = veda::render::Gpu::try_for(instance, nullptr, gpu::Features{}, true);
  if (!made) return std::nullopt;
  auto gpu = std::make_shared<veda::render::Gpu>(std::move(*made));
  return veda::render::prewarm::Opened{gpu, gpu->device, gpu->queue};
}

// Start-up's code (reading the configuration, the first tiling, the device's warm-up) runs
// once, yet its pages stayed resident: over a quarter of the memory without the HUD. Once
// the program has settled they go; what runs again maps back at its next call.
constexpr std::chrono::seconds START_UP_SETTLED{5};

void release_start_up_code() {
  try {
    std::thread([] {
      velloran::app::set_current_thread_name("velloran-settle");
      std::this_thread::sleep_for(START_UP_SETTLED);
      platform::process::release_code_pages();
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the pages stay, as before.
  }
}

bool hud_setting(const rules::Doc& doc) {
  const tomledit::Item* settings = doc.doc.root().get("settings");
  const tomledit::TableLike* table = settings ? settings->as_table_like() : nullptr;
  const tomledit::Item* key = table ? table->get("hud") : nullptr;
  return (key ? key->as_bool() : std::nullopt).value_or(true);
}

// The window services of a real X11 session, with the display's pointer once the input
// services are open (the simulated desktop's until then).
struct X11Session {
  std::unique_ptr<platform::x11::Desktop> desktop;
  platform::cg::InputState* input = nullptr;  // pointer, buttons and warp

  platform::Services services() { return desktop->services(*input); }
};

int run_live(const host::Arguments& args) {
  base::Clock& clock = base::real_clock();
  platform::sim::Desktop desktop(clock);
  std::optional<X11Session> x11;
  if (!args.simulate) {
    auto opened = platform::x11::Desktop::open();
    if (opened) {
      x11.emplace(X11Session{std::move(*opened), &desktop});
    } else {
      fmt::print(stderr, "velloran: {}; running the simulated desktop\n", opened.error());
    }
  }
  // Copies reach the display's other programs, and theirs reach the fields, over the simulated
  // desktop too: the program's windows are on the display either way.
  if (!veda::tooling::args::is_headless() && have_display())
    if (auto clip = platform::pasteboard::use_x11())
      fmt::print(stderr, "velloran: {}; the clipboard stays inside the program\n", clip->message);
  if (!x11) {
    auto scenario = platform::sim::load_scenario(args.scenario);
    if (!scenario) {
      fmt::print(stderr, "Velloran failed: {}\n", scenario.error());
      return 1;
    }
    desktop.load(*scenario);
  }
  // The session's own input: hot keys grab the shortcuts on the display and the taps hear its
  // keyboard, over real windows or simulated ones; the pointer is the display's only where the
  // windows are too, so a warp lands in the frames the engine reads.
  std::optional<platform::x11::InputServices> x11_input = platform::x11::open_input_services();
  if (x11 && x11_input) x11->input = x11_input->input.get();
  platform::Services services = x11 ? x11->services() : desktop.services();
  // Linux keeps no swipe-direction preference: swipes go the natural way.
  static platform::sim::UserDefaults no_preferences;
  // The Workspaces pane reads the same screens as the engine.
  panes::workspaces::display_source() =
      [screens = &services.screens]() -> std::expected<velloran::macos::displays::DisplayOutputs, std::string> {
    auto outputs = velloran::macos::displays::outputs(*screens);
    if (!outputs) return std::unexpected(std::string("the displays cannot be read"));
    return std::move(*outputs);
  };

  app::PrepareOptions options;
  options.spawn_worker = app::real_worker(services, clock);
  auto prepared = app::prepare(std::move(options));
  if (!prepared) return host::forward_links(args.links, prepared.error());
  // Without its server the engine has nothing to manage, and the windows have nowhere to
  // show: quit the normal way, restoring what still can be.
  const auto quit_on_lost = [sender = prepared->first.action_sender] {
    velloran::log::line("x11: the connection to the X server was lost; quitting");
    (void)sender.send(app::Action::Quit{});
  };
  if (x11) x11->desktop->on_connection_lost(quit_on_lost);
  platform::ui::x11::on_connection_lost(quit_on_lost);
  // A second launch builds its pipelines from what the first one compiled.
  host::use_pipeline_cache(host::pipeline_cache_path());
  apps::set_registry(&services.apps);  // the desktop's applications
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
  // The HUD shows on the first switch: its device opens in the background as the loop starts,
  // off the key's path. Without it nothing opens a device until a window first shows.
  if (hud) veda::render::prewarm::set_default_opener(warm_device);
  release_start_up_code();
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
  if (x11) {
    // Another tiling manager on the display fights ours; a stacking one does not.
    tour_system.window_managers = [desktop = x11->desktop.get()] {
      std::vector<std::string> out;
      if (auto claim = desktop->window_manager_name())
        if (auto name = apps::x11_tiling_manager(*claim)) out.push_back(std::move(*name));
      return out;
    };
    tour_system.quit_window_manager = [desktop = x11->desktop.get()](std::string_view name) {
      auto claim = desktop->window_manager_name();
      // The claim is any client's to write: only a process running as the manager is asked.
      return claim && apps::x11_tiling_manager(*claim) == name && desktop->terminate_window_manager(*claim, name);
    };
  }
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
  // On the real desktop, launch at login is an entry in its autostart folder running this very
  // program; the simulated one keeps the in-process item.
  static std::optional<platform::login_item::XdgAutostart> autostart;
  std::error_code no_program;
  if (const auto entry = x11 ? platform::login_item::autostart_entry() : std::nullopt)
    if (auto program = std::filesystem::read_symlink("/proc/self/exe", no_program); !no_program) {
      autostart.emplace(*entry, std::move(program));
      context.login_service = &*autostart;
    }
  if (x11_input) {
    for (const auto& note : x11_input->notes) velloran::log::info("{}", note);
    context.hotkey_events = x11_input->hotkeys.get();
    context.input_sources = x11_input->layouts.get();
    context.event_taps = x11_input->taps.get();
    context.user_defaults = &no_preferences;
    // The display reports every window, focus and stacking change as an event, and its reader
    // keeps this program's own windows above the tiles: nothing needs the timed checks.
    context.changes_arrive_as_events = true;
    context.layout_changes = x11_input->layout_changes;
  } else {
    velloran::log::info("X11: the display's keyboard cannot be read; no global hotkeys");
  }
  host::LAUNCH.put(host::Launch{std::move(prepared->first), std::move(context), handle, step != 255, true});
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
  base::trace::start();
  // A software rasterizer (lavapipe) splits each frame over one thread per core: the HUD's small
  // frames then cost more in hand-offs between them than in drawing, and a whole settings pane
  // is no faster on a busy machine. Two, unless the user chose; read when its device opens.
  setenv("LP_NUM_THREADS", "2", 0);
  // The Vulkan loader loads every installed driver to list the devices; without a GPU device
  // node only the software one can open any, and the others' code stays resident (about 5 MB).
  if (!std::getenv("VK_ICD_FILENAMES") && !std::getenv("VK_DRIVER_FILES") && !has_gpu_node())
    setenv("VK_LOADER_DRIVERS_SELECT", "*lvp*", 0);
  platform::ui::desktop_accessibility::set_application_name("Velloran");
  if (veda::tooling::args::is_headless() || host::playground_requested(argc, argv)) return run_playground();
  auto args = host::parse_arguments(argc, argv, DEFAULT_SCENARIO);
  if (!args) {
    fmt::print(stderr, "Velloran failed: {}\n", args.error());
    return 1;
  }
  if (auto moved = velloran::config::adopt_old_data_folder(velloran::config::Env::process()))
    fmt::print(stderr, "velloran: {}\n", *moved);
  // Without a window server session the engine runs on its own loop, as before.
  if (!have_display()) return host::run_headless(*args);
  return run_live(*args);
}

}  // namespace velloran_agent
