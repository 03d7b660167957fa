#include <velloran_agent/onboarding/scenes.hpp>

#include <velloran_agent/onboarding/tour.hpp>
#include <velloran_agent/ui.hpp>

#include <initializer_list>
#include <string_view>

namespace velloran_agent::onboarding {
namespace {

using flow::Event;
using flow::Step;
using K = Event::Kind;

void warm(Ui& ui, const arrange::Board& board) {
  for (const std::string& id : board.bundle_ids()) (void)ui.app_catalog.get(id);
  for (std::string_view id : {"com.apple.Safari", "com.apple.Terminal", "com.apple.Notes", "com.apple.mail"}) {
    (void)ui.app_catalog.get(id);
  }
}

// As the practice chord handler does, at frame time 0, without sound or wake-ups; then settled.
void press_all(Ui& ui, std::initializer_list<std::uint8_t> chords) {
  for (const std::uint8_t chord : chords) {
    if (!ui.tour || ui.tour->flow.step != Step::Try) break;
    try_it::Play& play = ui.tour->play;
    const std::uint64_t stage = play.demo.stage;
    const bool advanced = play.demo.press(chord).completed;
    play.last = chord;
    play.last_at = 0;
    if (advanced) play.flash = try_it::Flash{stage, 0};
  }
  if (!ui.tour) return;
  ui.tour->play.last.reset();
  ui.tour->play.last_at = 0;
  ui.tour->play.flash.reset();
}

void try_scene(Ui& ui, std::initializer_list<std::uint8_t> chords) {
  tour_scene(ui, Step::Try, true, false);
  press_all(ui, chords);
}

}  // namespace

void tour_scene(Ui& ui, Step step, bool trusted, bool waiting) {
  playground::reset_fixture(ui, Pane::Rules);
  if (ui.snapshot) {
    ui.snapshot->accessibility = trusted;
    ui.snapshot->automatic = step == Step::Try;
    ui.snapshot->launch_at_login = velloran::app::bridge::UiLaunchAtLogin::Disabled{};
  }
  flow::Flow f;
  (void)f.on(Event::changed(status_of(ui)));
  while (f.step != step) {
    if (!trusted && f.step == Step::Setup) break;
    const Step before = f.step;
    (void)f.on(Event::of(K::Continue));
    if (f.step == before) break;
  }
  if (step == Step::Setup && waiting) (void)f.on(Event::of(K::Grant));
  Tour tour;
  tour.board = arrange::Board::fixture_laptop();
  tour.flow = f;
  tour.arranged = step == Step::Try;
  tour.synced_step = f.step;
  warm(ui, tour.board);
  ui.tour = std::move(tour);
}

void board_scene(Ui& ui, arrange::Board board) {
  tour_scene(ui, Step::Arrange, true, false);
  warm(ui, board);
  ui.tour->board = std::move(board);
}

const std::array<playground::Scene, 16> SCENES = {{
    {"onboarding-welcome", [](Ui& ui) { tour_scene(ui, Step::Welcome, false, false); }},
    {"onboarding-permission", [](Ui& ui) { tour_scene(ui, Step::Setup, false, false); }},
    {"onboarding-permission-waiting", [](Ui& ui) { tour_scene(ui, Step::Setup, false, true); }},
    {"onboarding-permission-ready", [](Ui& ui) { tour_scene(ui, Step::Setup, true, false); }},
    {"onboarding-permission-conflict",
     [](Ui& ui) {
       tour_scene(ui, Step::Setup, false, false);
       ui.tour->conflicts = {conflicts::Conflict::stage_manager(), conflicts::Conflict::edge_tiling(),
                             conflicts::Conflict::window_manager("AeroSpace")};
     }},
    {"onboarding-arrange", [](Ui& ui) { board_scene(ui, arrange::Board::fixture_laptop()); }},
    {"onboarding-arrange-dual", [](Ui& ui) { board_scene(ui, arrange::Board::fixture_dual()); }},
    {"onboarding-arrange-drag",
     [](Ui& ui) {
       arrange::Board board = arrange::Board::fixture_laptop();
       arrange::Board::fixture_drag(board);
       board_scene(ui, std::move(board));
     }},
    {"onboarding-arrange-empty", [](Ui& ui) { board_scene(ui, arrange::Board::fixture_single()); }},
    {"onboarding-try-it", [](Ui& ui) { try_scene(ui, {}); }},
    {"onboarding-try-it-ws2", [](Ui& ui) { try_scene(ui, {0}); }},
    {"onboarding-try-it-floated", [](Ui& ui) { try_scene(ui, {0, 1, 2}); }},
    {"onboarding-try-it-fullscreen", [](Ui& ui) { try_scene(ui, {0, 1, 2, 2, 3}); }},
    {"onboarding-try-it-cycled", [](Ui& ui) { try_scene(ui, {0, 1, 2, 2, 3, 1}); }},
    {"onboarding-try-it-complete", [](Ui& ui) { try_scene(ui, {0, 1, 2, 2, 3, 1, 3}); }},
    {"onboarding-try-it-modifier",
     [](Ui& ui) {
       try_scene(ui, {0, 1});
       ui.edit([](rules::Doc& d) { d.set_shortcut_modifier({.ctrl = true, .alt = true}); });
     }},
}};

}  // namespace velloran_agent::onboarding
