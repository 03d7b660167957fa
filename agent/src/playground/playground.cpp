#include <velloran_agent/playground/playground.hpp>

#include <velloran_agent/map/scenes.hpp>
#include <velloran_agent/onboarding/scenes.hpp>
#include <velloran_agent/panes/scenes.hpp>
#include <velloran_agent/panes/workspaces/displays.hpp>

#include <velloran_agent/hud/stage.hpp>

#include <veda/playground/playground.hpp>
#include <velloran/workspace/id.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velloran_agent::playground {

const std::string_view SAMPLE_CONFIG = R"toml(# Velloran configuration.
version = 1

[[rules]]
bundle_id = "halvorn.mosswick"
action = "float"

[[rules]]
bundle_id = "com.apple.systempreferences"
action = "float"

[[rules]]
# Sablecot Browser's agent window (its pinned placeholder tab sets this title when it opens).
bundle_id = "com.brave.Browser"
title = "Sablecot Browser agents - Brave"
action = "route"
workspace = 9

[[rules]]
bundle_id = "com.brave.Browser"
action = "route"
workspace = 1

[[rules]]
bundle_id = "net.imput.helium"
action = "route"
workspace = 1

[[rules]]
bundle_id = "ai.sablecot.desktop"
action = "route"
workspace = 3

[[rules]]
bundle_id = "ai.sablecot.desktop.beta"
action = "route"
workspace = 3

[[rules]]
bundle_id = "com.apple.MobileSMS"
action = "route"
workspace = "M"

[[rules]]
bundle_id = "com.tinyspeck.slackmacgap"
action = "route"
workspace = 2

[[rules]]
bundle_id = "com.apple.Notes"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.apple.Preview"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.apple.mail"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.apple.iCal"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.apple.Music"
action = "route"
workspace = "5"

[[rules]]
bundle_id = "com.mitchellh.ghostty"
action = "route"
workspace = "5"

[[workspaces]]
workspace = "5"
monitor = "main"


[[workspaces]]
workspace = "M"
monitor = "main"

[[workspaces]]
workspace = 9
monitor = "main"
)toml";

namespace {

// The process's arguments after the program path, as the kernel keeps them.
std::vector<std::string> process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

velloran::app::bridge::UiAgentSnapshot fixture_snapshot() {
  velloran::app::bridge::UiAgentSnapshot s;
  s.active_workspaces = {*velloran::workspace::WorkspaceId::make(3), *velloran::workspace::WorkspaceId::named(U'M')};
  s.accessibility = true;
  s.automatic = true;
  s.hud = true;
  s.launch_at_login = velloran::app::bridge::UiLaunchAtLogin::Enabled{};
  s.update.kind = velloran::updater::UiUpdateStatus::Kind::Idle;
  return s;
}

}  // namespace

float content_width(std::span<const std::string> args) {
  constexpr float UNSET = 660;
  float width = UNSET;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--size") continue;
    const std::string& value = args[i + 1];
    const std::size_t x = value.find('x');
    if (x == std::string::npos) break;
    float w = 0;
    const char* first = value.data();
    const char* last = value.data() + x;
    const auto [end, ec] = std::from_chars(first, last, w);
    // NaN or infinity would carry through max and min into the layout.
    if (ec != std::errc() || end != last || !std::isfinite(w)) break;
    width = std::max(w, 860.0f) - 220 - 8 - 32;
    break;
  }
  return std::min(width, 720.0f);
}

std::optional<std::pair<float, float>> window_size(std::span<const std::string> args) {
  const auto number = [](std::string_view text) -> std::optional<float> {
    float v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  };
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--size") continue;
    const std::string_view value = args[i + 1];
    const std::size_t x = value.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = number(value.substr(0, x));
    const auto h = number(value.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::pair{std::max(*w, 860.0f), std::max(*h, 580.0f)};
  }
  return std::nullopt;
}

std::vector<std::string> arguments() { return process_args(); }

Ui blank_fixture() {
  const std::vector<std::string> args = process_args();
  return blank_fixture(args);
}

Ui blank_fixture(std::span<const std::string> args) {
  Ui ui(rules::Doc::parse(SAMPLE_CONFIG));
  ui.frame_remembered = true;
  ui.content_width = content_width(args);
  reset_fixture(ui, Pane::General);
  return ui;
}

void reset_fixture(Ui& ui, Pane pane) {
  ui.in_playground = true;
  ui.selected_pane = pane;
  ui.tour.reset();
  ui.sheet.reset();
  ui.stage_preview.reset();
  ui.gap_drag.reset();
  ui.separate_gaps = 2;
  ui.connected_displays = panes::workspaces::displays::fixture_pair();
  ui.displays_polled_at.reset();
  ui.link_feature.reset();
  ui.link_anchor.reset();
  ui.recorder = {};
  ui.doc = rules::Doc::parse(SAMPLE_CONFIG);
  ui.map_menu.reset();
  ui.pending_rule.reset();
  ui.config_error.reset();
  ui.filter_text = dudo_veru::TextEdit();
  ui.running_ids = {"com.apple.Stickies", "com.apple.calculator", "com.1password.1password"};
  ui.look_up_apps();
  ui.snapshot = fixture_snapshot();
}

namespace scenes {

std::vector<Entry> build(std::span<const std::span<const Scene>> lists) {
  std::vector<Entry> own;
  struct Grouped {
    int key;
    Entry entry;
  };
  std::vector<Grouped> grouped;
  // A scene's group is what its setup does to a blank state; one blank state is made, since
  // making one reads the sample configuration and the installed applications.
  const Ui blank = blank_fixture(std::span<const std::string>{});
  for (const auto& list : lists) {
    for (const Scene& scene : list) {
      own.push_back(Entry{std::string(scene.name), scene.setup});
      Ui trial = blank;
      scene.setup(trial);
      int key = 8;
      std::string_view group = "HUD";
      if (trial.tour) {
        key = 0;
        group = "Onboarding";
      } else if (!trial.stage_preview) {
        key = static_cast<int>(trial.selected_pane) + 1;
        group = pane_label(trial.selected_pane);
      }
      grouped.push_back(Grouped{key, Entry{std::string(group) + "/" + std::string(scene.name), scene.setup}});
    }
  }
  std::stable_sort(grouped.begin(), grouped.end(), [](const Grouped& a, const Grouped& b) { return a.key < b.key; });
  for (auto& g : grouped) own.push_back(std::move(g.entry));
  return own;
}

namespace {

// The HUD stage keeps its scenes in a record of its own.
const std::vector<Scene>& hud_stage_scenes() {
  static const std::vector<Scene> list = [] {
    std::vector<Scene> out;
    for (const auto& scene : hud::stage::scenes()) out.push_back(Scene{scene.name, scene.setup});
    return out;
  }();
  return list;
}

}  // namespace

// Each module's scenes, in the order the playground lists them: onboarding, panes, rules
// map, activity, HUD stage.
const std::vector<Entry>& all() {
  static const std::array<std::span<const Scene>, 5> lists{onboarding::SCENES, panes::SCENES, map::SCENES,
                                                          activity::SCENES, hud_stage_scenes()};
  static const std::vector<Entry> list = build(lists);
  return list;
}

}  // namespace scenes

namespace {

using Play = veda::playground::stage::Play<Ui>;

// The HUD stage's story steps schedule through the playground's queue.
hud::stage::Player player_of(Play& play) {
  hud::stage::Player p;
  p.now = play.at;
  p.schedule = [&play](double delay, std::function<void(Ui&, hud::stage::Player&)> step) {
    play.after(delay, [step = std::move(step)](Ui& ui, Play& next) {
      hud::stage::Player inner = player_of(next);
      step(ui, inner);
    });
  };
  p.cancel = [&play] { play.queue.clear(); };
  return p;
}

}  // namespace

void attach(veda::app::App<Ui>& app) {
  for (const auto& entry : scenes::all()) app.spec.scenes.emplace_back(entry.name, entry.setup);
  veda::playground::Playground<Ui> reg;
  reg.list_if = [](std::string_view name) { return name.find('/') != std::string_view::npos; };
  reg.bar = false;
  reg.enabled = true;
  std::vector<veda::playground::live::Size> sizes;
  for (const auto& [name, w, h] : SIZES) sizes.emplace_back(std::string(name), w, h);
  reg = std::move(reg).sizes_of(std::move(sizes));
  for (const auto& t : hud::stage::triggers())
    reg = std::move(reg).trigger("HUD/hud-switch", static_cast<char32_t>(t.key), std::string(t.label),
                                 [run = t.run](Ui& ui, Play& play) {
                                   hud::stage::Player p = player_of(play);
                                   run(ui, p);
                                 });
  app.playground(std::move(reg));
  app.scene_hook = [](std::string_view name) {
    Ui ui = blank_fixture();
    for (const auto& entry : scenes::all()) {
      if (entry.name == name) {
        entry.setup(ui);
        break;
      }
    }
    return ui;
  };
}

}  // namespace velloran_agent::playground
