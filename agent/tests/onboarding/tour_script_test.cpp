// A whole tour, headless: the real bridge (its actions drained by the test, its news
// published by it), simulated taps, defaults suite and sounds, a fake monotonic clock.
#include <velloran_agent/host/pump.hpp>
#include <velloran_agent/onboarding/arrange/board.hpp>
#include <velloran_agent/onboarding/onboarding.hpp>
#include <velloran_agent/onboarding/system.hpp>
#include <velloran_agent/ui.hpp>

#include <platform/sim/desktop.hpp>
#include <platform/sim/event_taps.hpp>
#include <platform/sim/preferences.hpp>
#include <veda/el/el.hpp>
#include <veda/el/tx.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/testkit/kit.hpp>
#include <velloran/app/channel.hpp>

#include <base/clock.hpp>

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace tour_script_test {

namespace ob = ::velloran_agent::onboarding;
namespace flow = ob::flow;
namespace app = ::velloran::app;
using ::velloran_agent::Ui;
using flow::Event;
using flow::Step;
using K = Event::Kind;

veda::runtime::driver::RuntimeHooks<Ui> hooks() {
  veda::runtime::driver::RuntimeHooks<Ui> h;
  h.view = [](Ui&, veda::runtime::cx::CxCore&) { return veda::el::El().key("root"); };
  return h;
}

// The poll hook as the host runs it, for the parts the tour needs.
bool host_poll(Ui& ui, veda::el::tx::Tx& tx, double) {
  bool changed = ob::poll(ui, tx);
  if (!ui.bridge) return changed;
  auto news = ui.bridge->take_news();
  if (news.snapshot) {
    ui.snapshot = std::move(news.snapshot);
    if (ui.tour) (void)ob::poll(ui, tx);
    changed = true;
  }
  if (news.inventory) changed = ob::inventory(ui, std::move(*news.inventory)) || changed;
  return changed;
}

class TourScript : public agent_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    saved_ = ob::system();
    ob::System& s = ob::system();
    const std::string folder = dir_.string();
    s.env = velloran::config::Env{[folder](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "VELLORAN_APPLICATION_SUPPORT") return folder;
      return std::nullopt;
    }};
    s.suites = &suites;
    s.version = &version;
    s.sounds = &sounds;
    s.taps = &taps;
    s.window_managers = [] { return std::vector<std::string>{"AeroSpace"}; };
    s.quit_window_manager = [](std::string_view) { return true; };
    s.float_setup_window = [this](bool on) { levels.push_back(on ? 3 : 0); };
    s.now = [this] { return clock_now; };
    agent_test::write_file(dir_ / "config.toml", "version = 1\n");

    auto [sender, receiver] = app::channel<app::Action>();
    actions.emplace(std::move(receiver));
    Ui ui(velloran_agent::rules::Doc::load_from(dir_ / "config.toml"), app::bridge::UiBridge(std::move(sender)));
    kit.emplace(std::move(ui), hooks(), 920, 660, 2);
    kit->set_poll(host_poll);
    this->ui().app_handle = kit->handle();
  }
  void TearDown() override {
    kit.reset();
    ob::system() = saved_;
    velloran_agent::host::PRACTICING_SHORTCUTS = false;
    ScratchDir::TearDown();
  }

  Ui& ui() { return kit->app(); }
  // The action names the tour sent since the last call.
  std::vector<std::string> drained() {
    std::vector<std::string> out;
    while (auto a = actions->try_recv()) {
      if (const auto* arrange = a->get_if<app::Action::Arrange>()) arranged = arrange->apps;
      out.emplace_back(a->name());
    }
    return out;
  }
  void event(K kind) {
    kit->handle().update([kind](Ui& u, veda::el::tx::Tx& tx) { ob::view::advance(u, Event::of(kind), tx); });
    kit->pump();
  }
  void publish(bool trusted, bool automatic = false) {
    app::bridge::UiAgentSnapshot snap;
    snap.accessibility = trusted;
    snap.automatic = automatic;
    ui().bridge->publish(snap, false);
    kit->step();
  }
  void after(double seconds) {
    clock_now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    kit->step();
  }
  Step step() { return ui().tour->flow.step; }
  std::string file(const char* name) {
    return std::filesystem::exists(dir_ / name) ? agent_test::read_file(dir_ / name) : "(none)";
  }
  // From Welcome to Try with the laptop inventory, Safari floated and Stickies tiled.
  void to_try() {
    ui().tour = ob::Tour::from_launch(Step::Welcome, false, ui());
    publish(false);
    event(K::Continue);
    event(K::Grant);
    publish(true);
    after(0.7);
    ASSERT_EQ(step(), Step::Arrange);
    ui().bridge->publish_inventory(ob::arrange::Board::fixture_laptop().inventory.value());
    kit->step();
    (void)drained();
    float_safari_tile_stickies();
    event(K::Continue);
    ASSERT_EQ(step(), Step::Try);
  }
  void float_safari_tile_stickies() {
    ob::arrange::Board& board = ui().tour->board;
    board.plan.set_floating("com.apple.Safari", true, *board.inventory);
    board.unfloat("com.apple.Stickies");
  }

  platform::sim::Suites suites;
  platform::sim::SystemVersion version{{15, 0, 0}};
  platform::sim::Sounds sounds;
  base::VirtualClock desktop_clock;
  platform::sim::Desktop desktop{desktop_clock, 1};
  platform::sim::EventTaps taps{desktop};
  std::vector<int> levels;
  std::chrono::steady_clock::time_point clock_now{std::chrono::seconds(100)};
  std::optional<app::ActionReceiver> actions;
  std::optional<veda::testkit::Harness<Ui>> kit;
  std::vector<app::ArrangedApp> arranged;

 private:
  ob::System saved_;
};

platform::cg::Event option_key(std::int64_t code, std::int64_t autorepeat = 0) {
  platform::cg::Event e;
  e.type = platform::cg::EVENT_KEY_DOWN;
  e.key_code = code;
  e.flags = platform::cg::FLAG_MASK_ALTERNATE;
  e.autorepeat = autorepeat;
  return e;
}

TEST_F(TourScript, FromWelcomeToDone) {
  ui().tour = ob::Tour::from_launch(Step::Welcome, false, ui());
  publish(false);
  event(K::Continue);
  ASSERT_EQ(step(), Step::Setup);
  EXPECT_EQ(file("onboarding-step"), "setup");
  EXPECT_EQ(ui().tour->conflicts, (std::vector<ob::conflicts::Conflict>{ob::conflicts::Conflict::edge_tiling(),
                                                                          ob::conflicts::Conflict::window_manager("AeroSpace")}));
  event(K::Grant);
  EXPECT_EQ(drained(), std::vector<std::string>{"RequestAccessibility"});
  EXPECT_TRUE(ui().tour->flow.asked);

  // Granted: the completion marker at once, Arrange 0.7 s later by itself.
  publish(true);
  EXPECT_EQ(file("onboarding-complete"), "1\n");
  EXPECT_EQ(file("onboarding-step"), "(none)");
  std::filesystem::remove(dir_ / "onboarding-complete");
  after(0.69);
  EXPECT_EQ(step(), Step::Setup);
  EXPECT_EQ(file("onboarding-complete"), "(none)");  // written once per tour
  after(0.01);
  EXPECT_EQ(step(), Step::Arrange);
  EXPECT_EQ(drained(), std::vector<std::string>{"RequestInventory"});
  EXPECT_EQ(file("onboarding-step"), "(none)");  // no step is recorded after completion

  ui().bridge->publish_inventory(ob::arrange::Board::fixture_laptop().inventory.value());
  kit->step();
  ob::arrange::Board& board = ui().tour->board;
  ASSERT_TRUE(board.inventory);
  // Safari dragged onto the strip, Stickies tiled again.
  const ob::arrange::Geometry g(board.plan.workspaces);
  const ob::arrange::TileRef safari{"com.apple.Safari", 0, g.tiles(g.cards[0], 2)[0], board.plan.workspaces[0].workspace};
  board.drag_step(ob::arrange::Phase::Down, false, safari, g, {10, 10}, {0, 0});
  board.drag_step(ob::arrange::Phase::Move, false, safari, g, {10, 10}, {0, g.strip_top + 4 - safari.rect[1] - 10});
  board.drag_step(ob::arrange::Phase::Up, false, safari, g, {10, 10}, {0, g.strip_top + 4 - safari.rect[1] - 10});
  board.unfloat("com.apple.Stickies");

  event(K::Continue);
  ASSERT_EQ(step(), Step::Try);
  const std::string rules = file("config.toml");
  EXPECT_NE(rules.find("bundle_id = \"com.apple.Safari\"\naction = \"float\""), std::string::npos) << rules;
  EXPECT_NE(rules.find("bundle_id = \"com.apple.Stickies\"\naction = \"tile\""), std::string::npos) << rules;
  EXPECT_EQ(drained(), std::vector<std::string>{"Arrange"});
  ASSERT_FALSE(arranged.empty());
  EXPECT_EQ(arranged.front().bundle_id, "com.apple.Terminal");
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels.back(), 3);
  EXPECT_EQ(std::count(levels.begin(), levels.end(), 3), 1);
  EXPECT_TRUE(velloran_agent::host::PRACTICING_SHORTCUTS);
  ASSERT_EQ(taps.taps().size(), 1u);
  EXPECT_EQ(taps.taps()[0].options, platform::cg::TapOptions::ListenOnly);

  // The tap only queues: nothing changes until the app pumps.
  EXPECT_EQ(taps.post(option_key(19)), 1u);
  EXPECT_EQ(ui().tour->play.demo.stage, 0u);
  kit->pump();
  EXPECT_EQ(ui().tour->play.demo.stage, 1u);
  EXPECT_TRUE(ui().tour->play.flash);
  EXPECT_EQ(ui().tour->play.last, 0);
  EXPECT_EQ(sounds.sound("Tink")->calls, (std::vector<std::string>{"volume 0.3", "play"}));
  EXPECT_FLOAT_EQ(sounds.sound("Tink")->volume, 0.3f);
  taps.post(option_key(18, 1));  // auto-repeat
  kit->pump();
  EXPECT_EQ(ui().tour->play.demo.stage, 1u);
  // The highlight and the flash expire on the frame clock.
  for (int i = 0; i < 60 && (ui().tour->play.last || ui().tour->play.flash); ++i) kit->step();
  EXPECT_FALSE(ui().tour->play.last);
  EXPECT_FALSE(ui().tour->play.flash);

  for (const std::uint8_t chord : {1, 2, 2, 3, 1, 3}) {
    kit->handle().update_if([chord](Ui& u, veda::el::tx::Tx& tx) { return ob::pressed(u, chord, tx); });
    kit->pump();
  }
  EXPECT_EQ(ui().tour->play.demo.stage, 7u);
  EXPECT_EQ(sounds.sound("Glass")->calls, (std::vector<std::string>{"volume 0.3", "play"}));

  event(K::Continue);
  EXPECT_FALSE(ui().tour);
  EXPECT_EQ(drained(), std::vector<std::string>{"SetupFinished"});
  EXPECT_EQ(file("onboarding-complete"), "1\n");
  EXPECT_TRUE(taps.taps().empty());
  EXPECT_EQ(levels.back(), 0);
  EXPECT_FALSE(velloran_agent::host::PRACTICING_SHORTCUTS);
}

TEST_F(TourScript, UndoRestoresTheRulesAndDropsTheTap) {
  agent_test::write_file(dir_ / "config.toml",
                         "version = 1\n\n[[rules]]\nbundle_id = \"com.apple.Stickies\"\naction = \"float\"\n");
  ui().doc = velloran_agent::rules::Doc::load_from(dir_ / "config.toml");
  to_try();
  const std::string written = file("config.toml");
  EXPECT_NE(written.find("bundle_id = \"com.apple.Stickies\"\naction = \"tile\""), std::string::npos) << written;
  EXPECT_NE(written.find("bundle_id = \"com.apple.Safari\""), std::string::npos) << written;
  (void)drained();
  event(K::Undo);
  EXPECT_EQ(step(), Step::Arrange);
  EXPECT_EQ(drained(), (std::vector<std::string>{"UndoArrangement", "RequestInventory"}));
  EXPECT_EQ(file("config.toml"), "version = 1\n\n[[rules]]\nbundle_id = \"com.apple.Stickies\"\naction = \"float\"\n");
  EXPECT_TRUE(taps.taps().empty());
  EXPECT_FALSE(velloran_agent::host::PRACTICING_SHORTCUTS);
  EXPECT_FALSE(ui().tour->arranged);
}

TEST_F(TourScript, UndoLeavesARuleChangedSince) {
  to_try();
  ui().edit([](velloran_agent::rules::Doc& d) {
    d.set_app_place("com.apple.Stickies", velloran_agent::rules::Place::of(velloran_agent::rules::Place::Pin));
  });
  event(K::Undo);
  const std::string after_undo = file("config.toml");
  EXPECT_NE(after_undo.find("action = \"pin\""), std::string::npos) << after_undo;
}

TEST_F(TourScript, ARuleWriteFailureIsShownAndTheArrangementStillGoes) {
  ui().tour = ob::Tour::from_launch(Step::Arrange, true, ui());
  kit->handle().update([](Ui& u, veda::el::tx::Tx&) { ob::sync(u); });
  kit->pump();
  ui().bridge->publish_inventory(ob::arrange::Board::fixture_laptop().inventory.value());
  kit->step();
  (void)drained();
  float_safari_tile_stickies();
  agent_test::write_file(dir_ / "config.toml", "version = 3\n");
  event(K::Continue);
  EXPECT_EQ(drained(), std::vector<std::string>{"Arrange"});
  ASSERT_TRUE(ui().tour->rule_error);
  EXPECT_NE(ui().tour->rule_error->find("unsupported config version 3"), std::string::npos);
  EXPECT_TRUE(ui().tour->kept_places.empty());
}

TEST_F(TourScript, CloseOnTryReleasesTheWindowAndHotkeys) {
  to_try();
  (void)drained();
  event(K::Close);
  EXPECT_FALSE(ui().tour);
  EXPECT_EQ(levels.back(), 0);
  EXPECT_FALSE(velloran_agent::host::PRACTICING_SHORTCUTS);
  EXPECT_TRUE(taps.taps().empty());
  EXPECT_EQ(drained(), std::vector<std::string>{"SetupFinished"});  // arranged: tiling starts
}

TEST_F(TourScript, SkipWithoutTilingLeavesEveryWindow) {
  ui().tour = ob::Tour::from_launch(Step::Arrange, true, ui());
  publish(true);
  (void)drained();
  event(K::Skip);
  EXPECT_FALSE(ui().tour);
  EXPECT_EQ(drained(), std::vector<std::string>{"SetupClosed"});
  EXPECT_EQ(file("onboarding-complete"), "1\n");
}

TEST_F(TourScript, AManualTourRecordsNoStepAndSendsNoFinish) {
  publish(true, true);
  ui().tour = ob::Tour::manual(ui());
  EXPECT_TRUE(ui().tour->flow.trusted);
  EXPECT_TRUE(ui().tour->flow.tiling);
  event(K::Continue);
  EXPECT_EQ(step(), Step::Setup);
  EXPECT_EQ(file("onboarding-step"), "(none)");
  kit->step();
  EXPECT_EQ(file("onboarding-complete"), "(none)");  // no completion from the permission check
  (void)drained();
  event(K::Close);
  EXPECT_TRUE(drained().empty());
  EXPECT_EQ(file("onboarding-complete"), "1\n");
}

TEST_F(TourScript, PressedOffTryChangesNothing) {
  ui().tour = ob::Tour::from_launch(Step::Arrange, true, ui());
  bool taken = true;
  kit->handle().update_if([&taken](Ui& u, veda::el::tx::Tx& tx) {
    taken = ob::pressed(u, 0, tx);
    return taken;
  });
  kit->pump();
  EXPECT_FALSE(taken);
  EXPECT_EQ(ui().tour->play, ob::try_it::Play{});
  ob::resolve(ui(), 5);  // beyond the list
}

}  // namespace tour_script_test
