// The tour's models: conflicts, the practice demo and its chords, the arrangement board.
#include <velloran_agent/onboarding/arrange/board.hpp>
#include <velloran_agent/onboarding/conflicts.hpp>
#include <velloran_agent/onboarding/demo.hpp>
#include <velloran_agent/onboarding/sound.hpp>
#include <velloran_agent/onboarding/system.hpp>
#include <velloran_agent/onboarding/try_it.hpp>

#include <platform/sim/preferences.hpp>

#include <gtest/gtest.h>

namespace tour_model_test {

namespace ob = ::velloran_agent::onboarding;
namespace conflicts = ob::conflicts;
namespace demo = ob::demo;
namespace arrange = ob::arrange;
namespace sc = velloran::shortcuts;
using conflicts::Conflict;
using velloran::workspace::WorkspaceId;

WorkspaceId ws(std::uint8_t n) { return *WorkspaceId::make(n); }

// Points the tour's system at simulations for one test and back afterwards.
class WithSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ob::system();
    ob::system().suites = &suites;
    ob::system().version = &version;
    ob::system().sounds = &sounds;
    ob::system().window_managers = [this] { return managers; };
    ob::system().quit_window_manager = [this](std::string_view name) {
      quit.emplace_back(name);
      return quit_accepted;
    };
  }
  void TearDown() override { ob::system() = saved_; }

  platform::sim::Suites suites;
  platform::sim::SystemVersion version{{15, 1, 0}};
  platform::sim::Sounds sounds;
  std::vector<std::string> managers;
  std::vector<std::string> quit;
  bool quit_accepted = true;

 private:
  ob::System saved_;
};

using Conflicts = WithSystem;

TEST_F(Conflicts, DetectsSettingsByVersionAndKey) {
  const std::string suite(conflicts::SUITE);
  struct Case {
    const char* name;
    int major;
    std::optional<bool> stage, edge;
    std::vector<Conflict> expected;
  };
  const Case cases[] = {
      {"14 never reports edge tiling", 14, std::nullopt, std::nullopt, {}},
      {"14 with edge tiling on", 14, std::nullopt, true, {}},
      {"15 with the key missing", 15, std::nullopt, std::nullopt, {Conflict::edge_tiling()}},
      {"15 with the key false", 15, std::nullopt, false, {}},
      {"stage manager on", 15, true, false, {Conflict::stage_manager()}},
      {"stage manager off", 26, false, true, {Conflict::edge_tiling()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    version.set({c.major, 0, 0});
    suites.set(suite, "GloballyEnabled", c.stage);
    suites.set(suite, "EnableTilingByEdgeDrag", c.edge);
    EXPECT_EQ(conflicts::current(), c.expected);
  }
  // A refused suite hides both settings; window managers still show, after them.
  suites.set(suite, "GloballyEnabled", true);
  suites.set(suite, "EnableTilingByEdgeDrag", false);
  managers = {"AeroSpace", "Rectangle"};
  EXPECT_EQ(conflicts::current(),
            (std::vector<Conflict>{Conflict::stage_manager(), Conflict::window_manager("AeroSpace"),
                                   Conflict::window_manager("Rectangle")}));
  suites.refuse(suite, true);
  EXPECT_EQ(conflicts::current(),
            (std::vector<Conflict>{Conflict::window_manager("AeroSpace"), Conflict::window_manager("Rectangle")}));
  EXPECT_FALSE(conflicts::resolve(Conflict::stage_manager()));
}

TEST_F(Conflicts, KeysAndLabels) {
  EXPECT_EQ(Conflict::stage_manager().key(), "stage-manager");
  EXPECT_EQ(Conflict::stage_manager().label(), "Stage Manager is on");
  EXPECT_EQ(Conflict::edge_tiling().key(), "edge-tiling");
  EXPECT_EQ(Conflict::edge_tiling().label(), "macOS edge tiling is on");
  EXPECT_EQ(Conflict::window_manager("AeroSpace").key(), "wm-aerospace");
  EXPECT_EQ(Conflict::window_manager("AeroSpace").label(), "AeroSpace is running");
  EXPECT_EQ(Conflict::window_manager("ÉCRAN Ωmega").key(), "wm-écran ωmega");
}

TEST_F(Conflicts, ARemedyCountsOnlyWhenItReadsBackOff) {
  const std::string suite(conflicts::SUITE);
  suites.set(suite, "EnableTilingByEdgeDrag", true);
  suites.ignore_writes(suite, true);
  EXPECT_FALSE(conflicts::resolve(Conflict::edge_tiling()));
  suites.ignore_writes(suite, false);
  suites.fail_synchronize(true);
  EXPECT_FALSE(conflicts::resolve(Conflict::edge_tiling()));
  suites.fail_synchronize(false);
  EXPECT_TRUE(conflicts::resolve(Conflict::edge_tiling()));
  EXPECT_EQ(suites.get(suite, "EnableTilingByEdgeDrag"), false);
  EXPECT_TRUE(conflicts::resolve(Conflict::stage_manager()));
  EXPECT_EQ(suites.get(suite, "GloballyEnabled"), false);
  EXPECT_GE(suites.synchronized(), 2);

  // One entry per window manager; resolving asks the host to quit every app of that name.
  EXPECT_TRUE(conflicts::resolve(Conflict::window_manager("AeroSpace")));
  quit_accepted = false;
  EXPECT_FALSE(conflicts::resolve(Conflict::window_manager("AeroSpace")));
  EXPECT_EQ(quit, (std::vector<std::string>{"AeroSpace", "AeroSpace"}));
}

TEST(PracticeDemo, ScriptAndEdgeCases) {
  using demo::Mode;
  using demo::Press;
  // The whole script in order, each press completing its prompt.
  demo::Demo d;
  for (const std::uint8_t action : {0, 1, 2, 2, 3, 1, 3}) {
    SCOPED_TRACE(int(d.stage));
    EXPECT_EQ(d.press(action), (Press{true, true}));
  }
  EXPECT_EQ(d.stage, 7u);
  // After the script every chord still changes the demo and completes nothing.
  EXPECT_EQ(d.press(3), (Press{true, false}));
  EXPECT_EQ(d.workspaces[0].mode, Mode::Fullscreen);

  demo::Demo flip;
  EXPECT_EQ(flip.press(1), (Press{true, false}));  // workspace 1 shown: flips its front
  EXPECT_EQ(flip.workspaces[0].front, 1u);
  flip.workspaces[0].mode = Mode::Floated;
  EXPECT_EQ(flip.press(1), (Press{false, false}));

  demo::Demo early;
  EXPECT_EQ(early.press(3), (Press{true, false}));  // fullscreen on prompt 0 fills workspace 1
  EXPECT_EQ(early.workspaces[0].mode, Mode::Fullscreen);
  EXPECT_EQ(early.stage, 0u);

  // Prompt 3 on a fullscreen workspace: the float chord floats it, no completion.
  demo::Demo three;
  three.stage = 3;
  three.workspaces[0].mode = Mode::Fullscreen;
  EXPECT_EQ(three.press(2), (Press{true, false}));
  EXPECT_EQ(three.workspaces[0].mode, Mode::Floated);

  // Prompt 5 while workspace 2 is shown: the workspace-1 chord only switches back.
  demo::Demo five;
  five.stage = 5;
  five.active = 1;
  five.workspaces[0].mode = Mode::Fullscreen;
  EXPECT_EQ(five.press(1), (Press{true, false}));
  EXPECT_EQ(five.active, 0u);
  EXPECT_EQ(five.press(1), (Press{true, true}));
}

TEST(PracticeDemo, ChordsAskedAndPresses) {
  sc::Shortcuts s;
  const sc::Modifiers alt{.alt = true};
  const sc::Modifiers alt_shift{.alt = true, .shift = true};
  demo::Chords c = demo::chords_of(s);
  EXPECT_EQ(c[0], (sc::Chord{alt, sc::ChordKey::number(2)}));
  EXPECT_EQ(c[1], (sc::Chord{alt, sc::ChordKey::number(1)}));
  EXPECT_EQ(c[2], (sc::Chord{alt_shift, sc::ChordKey::code(49)}));
  EXPECT_EQ(c[3], (sc::Chord{alt_shift, sc::ChordKey::character(U'f')}));
  EXPECT_EQ(demo::asked(c, sc::Chord{alt, sc::ChordKey::number(1)}), 1);
  EXPECT_EQ(demo::asked(c, sc::Chord{alt, sc::ChordKey::character(U'1')}), std::nullopt);

  demo::Presses p = demo::presses(c);
  EXPECT_EQ(p[0], (demo::KeyPair{19, 2048}));
  EXPECT_EQ(p[1], (demo::KeyPair{18, 2048}));
  EXPECT_EQ(p[2], (demo::KeyPair{49, 2048 | 512}));
  EXPECT_EQ(p[3], std::nullopt);  // no keyboard layout to read
  demo::Chords ten{sc::Chord{sc::Modifiers{.cmd = true, .ctrl = true}, sc::ChordKey::number(10)}};
  EXPECT_EQ(demo::presses(ten)[0], (demo::KeyPair{29, 256 | 4096}));

  // Without the defaults only the user's own bindings count; a missing one stays absent.
  s.defaults = false;
  s.bindings.push_back({"ctrl+2", sc::Command(sc::Command::Switch{ws(2)}),
                        sc::Chord{sc::Modifiers{.ctrl = true}, sc::ChordKey::number(2)}});
  c = demo::chords_of(s);
  EXPECT_EQ(c[0], (sc::Chord{sc::Modifiers{.ctrl = true}, sc::ChordKey::number(2)}));
  EXPECT_FALSE(c[1] || c[2] || c[3]);
  EXPECT_EQ(demo::asked(c, sc::Chord{alt, sc::ChordKey::number(1)}), std::nullopt);
}

TEST(PracticeDemo, CapsLightWhileHeldOrJustPressed) {
  ob::try_it::Play play;
  const sc::Chord chord{sc::Modifiers{.alt = true, .shift = true}, sc::ChordKey::character(U'f')};
  const auto caps = [&](std::uint8_t action) {
    std::string out;
    for (const auto& h : play.caps(action, chord)) out += h.label + ":" + h.id + (h.held ? "+ " : " ");
    return out;
  };
  EXPECT_EQ(caps(3), "⌥:option ⇧:shift F:action ");
  play.held[2] = true;
  EXPECT_EQ(caps(3), "⌥:option+ ⇧:shift F:action ");
  play.last = 3;
  EXPECT_EQ(caps(3), "⌥:option+ ⇧:shift+ F:action+ ");
  EXPECT_EQ(caps(2), "⌥:option+ ⇧:shift F:action ");
}

using Sounds = WithSystem;

TEST_F(Sounds, TinkThenGlassAtAThirdOfTheVolume) {
  ob::sound::play(false);
  ob::sound::play(false);
  EXPECT_EQ(sounds.sound("Tink")->calls, (std::vector<std::string>{"volume 0.3", "play", "stop", "volume 0.3", "play"}));
  ob::sound::play(true);
  EXPECT_EQ(sounds.sound("Glass")->calls, (std::vector<std::string>{"volume 0.3", "play"}));
  sounds.remove("Glass");
  ob::sound::play(true);  // a missing sound is skipped
}

arrange::Plan plan_of(std::size_t count, std::size_t secondary_from = 99) {
  arrange::Plan p;
  for (std::size_t i = 0; i < count; ++i) {
    p.workspaces.push_back({{}, i >= secondary_from ? arrange::Screen::Secondary : arrange::Screen::Main,
                            WorkspaceId::from_index(i)});
  }
  return p;
}

TEST(ArrangeBoard, Geometry) {
  struct Case {
    const char* name;
    arrange::Plan plan;
    std::vector<std::array<float, 4>> cards;  // x, y, width, height
    float strip_top, height;
  };
  const Case cases[] = {
      {"empty", plan_of(0), {}, 157, 189},
      {"four", plan_of(4), {{0, 0, 151, 94}, {163, 0, 151, 94}, {326, 0, 151, 94}, {489, 0, 151, 94}}, 136, 168},
      {"five",
       plan_of(5),
       {{1, 0, 118, 74}, {131, 0, 118, 74}, {261, 0, 118, 74}, {391, 0, 118, 74}, {521, 0, 118, 74}},
       116,
       148},
      {"two", plan_of(2), {{130, 0, 184, 115}, {326, 0, 184, 115}}, 157, 189},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const arrange::Geometry g(c.plan.workspaces);
    ASSERT_EQ(g.cards.size(), c.cards.size());
    for (std::size_t i = 0; i < c.cards.size(); ++i) {
      EXPECT_EQ((std::array<float, 4>{g.cards[i].x, g.cards[i].y, g.cards[i].width, g.cards[i].height}), c.cards[i]);
      EXPECT_FALSE(g.cards[i].label);
    }
    EXPECT_EQ(g.strip_top, c.strip_top);
    EXPECT_EQ(g.height, c.height);
  }
  // Six on one display: the second row holds one card, centred.
  const arrange::Geometry six(plan_of(6).workspaces);
  EXPECT_EQ(six.cards[5].x, 261);
  EXPECT_EQ(six.cards[5].y, 74 + 26 + 20);
  // Ten on two displays: a label band, labels on the first card of each display.
  const arrange::Geometry ten(plan_of(10, 5).workspaces);
  EXPECT_EQ(ten.cards[0].y, 20);
  EXPECT_EQ(ten.cards[5].y, 160);
  EXPECT_EQ(ten.strip_top, 276);
  EXPECT_EQ(ten.height, 308);
  EXPECT_EQ(ten.cards[0].label, arrange::Screen::Main);
  EXPECT_EQ(ten.cards[5].label, arrange::Screen::Secondary);
  EXPECT_FALSE(ten.cards[1].label);
}

TEST(ArrangeBoard, HitTestAroundTheStrip) {
  const arrange::Geometry g(plan_of(4).workspaces);
  using T = arrange::Target;
  EXPECT_EQ(g.hit({10, g.strip_top - 6}), T::strip());
  EXPECT_EQ(g.hit({10, g.strip_top - 9}), T::none());
  EXPECT_EQ(g.hit({-1, g.strip_top + 4}), T::none());
  EXPECT_EQ(g.hit({640, g.height}), T::strip());
  EXPECT_EQ(g.hit({170, 30}), T::card(ws(2)));
  EXPECT_EQ(g.hit({157, 30}), T::none());  // the gap between cards
}

TEST(ArrangeBoard, TilesFollowTheDwindleWithFourPointGaps) {
  const arrange::Geometry g(plan_of(1).workspaces);
  const auto tiles = g.tiles(g.cards[0], 2);
  ASSERT_EQ(tiles.size(), 2u);
  // The area is the screen inset by 5: x 233..411 of a 184-wide card at 228.
  EXPECT_EQ(tiles[0], (arrange::Rect{233, 31, 85, 105}));
  EXPECT_EQ(tiles[1], (arrange::Rect{322, 31, 85, 105}));
  EXPECT_EQ(g.tiles(g.cards[0], 1)[0], (arrange::Rect{233, 31, 174, 105}));
}

struct Drags : ::testing::Test {
  arrange::Board board = arrange::Board::fixture_laptop();
  arrange::Geometry geometry{board.plan.workspaces};

  arrange::TileRef tile(std::size_t card, std::size_t index) {
    const auto& w = board.plan.workspaces[card];
    return {w.apps[index], index, geometry.tiles(geometry.cards[card], w.apps.size())[index], w.workspace};
  }
  void gesture(const arrange::TileRef& t, std::vector<arrange::Point> moves, bool cancel = false) {
    board.drag_step(arrange::Phase::Down, false, t, geometry, {5, 5}, {0, 0});
    for (const auto& m : moves) board.drag_step(arrange::Phase::Move, false, t, geometry, {5, 5}, m);
    board.drag_step(arrange::Phase::Up, cancel, t, geometry, {5, 5}, moves.empty() ? arrange::Point{} : moves.back());
  }
  std::vector<std::vector<std::string>> lists() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& w : board.plan.workspaces) out.push_back(w.apps);
    return out;
  }
};

TEST_F(Drags, LaptopFixturePlan) {
  EXPECT_EQ(lists(), (std::vector<std::vector<std::string>>{
                         {"com.apple.Safari", "com.apple.Safari"},
                         {"com.apple.Terminal"},
                         {"com.apple.mail", "com.apple.MobileSMS"},
                         {"com.apple.Notes"},
                         {"com.apple.Safari", "com.apple.Safari"},
                     }));
  EXPECT_EQ(board.plan.floating, (std::vector<std::string>{"com.apple.calculator", "com.apple.Stickies"}));
  EXPECT_EQ(board.bundle_ids().size(), 7u);
}

TEST_F(Drags, ClicksDropsAndCancels) {
  // A click on the last card's first tile sends it to the first workspace.
  gesture(tile(4, 0), {{1, 2}});
  EXPECT_EQ(board.plan.workspaces[0].apps.size(), 3u);
  EXPECT_EQ(board.plan.workspaces[4].apps.size(), 1u);
  EXPECT_FALSE(board.drag);
  // Once moved 4 points it stays moved: dropped back on its own card nothing changes.
  auto before = lists();
  gesture(tile(1, 0), {{6, 0}, {0, 1}});
  EXPECT_EQ(lists(), before);
  // Onto the strip: Terminal floats.
  const auto t = tile(1, 0);
  gesture(t, {{0, geometry.strip_top + 4 - t.rect[1] - 5}});
  EXPECT_EQ(board.plan.floating.back(), "com.apple.Terminal");
  // Onto another card.
  const auto m = tile(2, 0);
  gesture(m, {{geometry.cards[0].x + 10 - m.rect[0] - 5, 0}});
  EXPECT_EQ(board.plan.workspaces[0].apps.back(), "com.apple.mail");
  // A cancelled up clears the drag without a change; another tile's events are ignored.
  before = lists();
  gesture(tile(0, 0), {{0, 300}}, true);
  EXPECT_EQ(lists(), before);
  board.drag_step(arrange::Phase::Down, false, tile(0, 0), geometry, {5, 5}, {0, 0});
  board.drag_step(arrange::Phase::Up, false, tile(0, 1), geometry, {5, 5}, {0, 0});
  EXPECT_FALSE(board.drag);
  EXPECT_EQ(lists(), before);
  // Unfloating puts the app back by its role.
  board.unfloat("com.apple.Terminal");
  EXPECT_EQ(board.plan.workspaces[1].apps.back(), "com.apple.Terminal");
}

TEST(ArrangeBoard, DefaultSingleClickAndDragFixture) {
  arrange::Board board;
  EXPECT_EQ(board.plan.workspaces.size(), 4u);
  EXPECT_FALSE(board.inventory);
  EXPECT_EQ(arrange::numbered(3, 5), (std::vector<WorkspaceId>{ws(3), ws(4), ws(5)}));

  // With a single workspace a click changes nothing.
  arrange::Board one = arrange::Board::fixture_single();
  one.plan.workspaces.resize(1);
  const arrange::Geometry g(one.plan.workspaces);
  const arrange::TileRef t{"com.apple.Safari", 0, g.tiles(g.cards[0], 1)[0], ws(1)};
  one.drag_step(arrange::Phase::Down, false, t, g, {1, 1}, {0, 0});
  one.drag_step(arrange::Phase::Up, false, t, g, {1, 1}, {0, 0});
  EXPECT_EQ(one.plan.workspaces[0].apps, std::vector<std::string>{"com.apple.Safari"});

  // Without an inventory a drop on the strip does nothing.
  arrange::Board bare;
  bare.plan.workspaces[0].apps = {"com.apple.Safari"};
  const arrange::Geometry bg(bare.plan.workspaces);
  const arrange::TileRef bt{"com.apple.Safari", 0, bg.tiles(bg.cards[0], 1)[0], ws(1)};
  bare.drag_step(arrange::Phase::Down, false, bt, bg, {1, 1}, {0, 0});
  bare.drag_step(arrange::Phase::Move, false, bt, bg, {1, 1}, {0, bg.strip_top});
  ASSERT_TRUE(bare.drag);
  EXPECT_EQ(bare.drag->target, arrange::Target::strip());
  bare.drag_step(arrange::Phase::Up, false, bt, bg, {1, 1}, {0, bg.strip_top});
  EXPECT_TRUE(bare.plan.floating.empty());

  arrange::Board laptop = arrange::Board::fixture_laptop();
  arrange::Board::fixture_drag(laptop);
  ASSERT_TRUE(laptop.drag);
  EXPECT_TRUE(laptop.drag->moved);
  EXPECT_EQ(laptop.drag->from, ws(2));
  EXPECT_EQ(laptop.drag->target, arrange::Target::card(ws(3)));

  const arrange::Board dual = arrange::Board::fixture_dual();
  const arrange::Geometry dg(dual.plan.workspaces);
  EXPECT_TRUE(std::any_of(dg.cards.begin(), dg.cards.end(), [](const auto& c) { return c.label == arrange::Screen::Secondary; }));
}

}  // namespace tour_model_test
