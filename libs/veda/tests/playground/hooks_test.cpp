// The runtime's playground hooks on a kit window: story-pressed keys, the shortcut and the
// replay key pressed by a story, and the region a press lands in.
#include <veda/playground/playground.hpp>
#include <veda/testkit/kit.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace pg = veda::playground;
using dudo_veru::keys::Key;
using dudo_veru::keys::KeyEvent;
using dudo_veru::keys::Mods;

struct Board {
  std::vector<std::string> keys;  // keys the app's key hook saw
};

KeyEvent typed(std::string_view t, Mods m = {}) { return KeyEvent{Key{Key::Text{dudo_veru::Wiped(t)}}, m}; }

veda::runtime::driver::RuntimeHooks<Board> board_hooks() {
  veda::runtime::driver::RuntimeHooks<Board> h;
  h.view = [](Board&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
  return h;
}

struct PlaygroundHooks : ::testing::Test {
  veda::testkit::Harness<Board> kit{Board{}, board_hooks(), 1200, 800};
  pg::live::Live<Board>* live = nullptr;

  void SetUp() override {
    veda::app::AppSpec<Board> spec;
    spec.state = [] { return Board{}; };
    spec.scenes = {{"Keys/board", [](Board&) {}}};
    pg::Playground<Board> reg;
    reg.enabled = true;
    Mods both;
    both.shift = both.cmd = true;
    reg = std::move(reg)
              .trigger("board", U'p', "Press three",
                       [](Board&, pg::stage::Play<Board>& p) {
                         for (const char* k : {"x", "y", "z"}) p.keys.push_back(typed(k));
                       })
              .trigger("board", U's', "Press the shortcut",
                       [both](Board&, pg::stage::Play<Board>& p) { p.keys.push_back(typed("d", both)); })
              .trigger("board", U'e', "Press r", [](Board&, pg::stage::Play<Board>& p) { p.keys.push_back(typed("r")); });
    kit.set_key([](veda::states::StateRef s, const KeyEvent& e, const Mods&) {
      if (s.type != veda::states::type_id<Board>()) return false;
      const auto* t = std::get_if<Key::Text>(&e.key.v);
      if (t) static_cast<Board*>(s.value)->keys.emplace_back(t->text.view());
      return t != nullptr;
    });
    auto shared = std::make_shared<pg::Playground<Board>>(std::move(reg));
    pg::attach<Board>(kit.runtime(), shared, spec, std::optional<std::string>("board"), std::nullopt, false);
    live = static_cast<pg::live::Live<Board>*>(kit.runtime().hooks.playground.get());
    ASSERT_TRUE(live);
    kit.step();
    ASSERT_TRUE(live->is_open());
  }

  void trigger(char32_t key) {
    live->request({pg::Request{pg::request::Trigger{key}}});
    kit.core.commit.rebuild = true;
    for (int i = 0; i < 4; ++i) kit.step();
  }
  std::size_t presses_logged() const {
    return static_cast<std::size_t>(std::count_if(kit.core.event_log.begin(), kit.core.event_log.end(),
                                                  [](const auto& line) { return std::string_view(line).starts_with("press "); }));
  }
};

TEST_F(PlaygroundHooks, KeysAStoryPressesReachTheStoryInOrder) {
  trigger(U'p');
  ASSERT_TRUE(live->typed.staged);
  EXPECT_EQ(live->typed.staged->app.keys, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(kit.app().keys.empty());
  EXPECT_EQ(live->played(), 3u);
  EXPECT_EQ(presses_logged(), 3u);
  EXPECT_EQ(live->region(), pg::region::LIST);  // the list gets the keyboard back
}

TEST_F(PlaygroundHooks, AStoryPressingTheShortcutOrRChangesNothing) {
  const std::uint32_t generation = live->core.generation;
  trigger(U's');
  EXPECT_TRUE(live->is_open());
  trigger(U'e');
  EXPECT_EQ(live->core.generation, generation);
  // The shortcut was used up; r went on to the story instead of replaying it.
  EXPECT_EQ(live->typed.staged->app.keys, std::vector<std::string>{"r"});
  EXPECT_EQ(live->played(), 2u);
}

TEST_F(PlaygroundHooks, APressTellsTheRegionItLandedIn) {
  kit.press(1150, 400);  // the side column
  kit.release(1150, 400);
  kit.step();
  EXPECT_EQ(live->region(), pg::region::SIDE);
  kit.press(600, 400);  // the stage
  kit.release(600, 400);
  kit.step();
  EXPECT_EQ(live->region(), pg::region::STAGE);
  kit.press(50, 400);
  kit.release(50, 400);
  kit.step();
  EXPECT_EQ(live->region(), pg::region::LIST);
}

TEST_F(PlaygroundHooks, EscapeGivesTheListTheKeyboardThenCloses) {
  kit.press(600, 400);
  kit.release(600, 400);
  kit.step();
  ASSERT_EQ(live->region(), pg::region::STAGE);
  const KeyEvent escape{Key{Key::Escape{}}, Mods{}};
  kit.key(escape);
  kit.step();
  EXPECT_EQ(live->region(), pg::region::LIST);
  EXPECT_TRUE(live->is_open());
  kit.key(escape);
  kit.step();
  kit.step();
  EXPECT_FALSE(live->is_open());
}

// A story with a keyed side column: three focusable boxes, and a key handler that takes k
// and Escape.
struct PlaygroundSide : ::testing::Test {
  veda::testkit::Harness<Board> kit{Board{}, board_hooks(), 1200, 800};
  pg::live::Live<Board>* live = nullptr;

  static veda::el::El side_box(std::string key) {
    veda::el::El e;
    e.style.set_width(flexgrid::Dim::length(80));
    e.style.set_height(flexgrid::Dim::length(20));
    return std::move(e).key(std::move(key)).focusable(true);
  }

  void SetUp() override {
    veda::app::AppSpec<Board> spec;
    spec.state = [] { return Board{}; };
    spec.scenes = {{"Keys/board", [](Board&) {}}};
    pg::Playground<Board> reg;
    reg.enabled = true;
    pg::Side<Board> side;
    side.kind = pg::Side<Board>::Kind::Keyed;
    side.keyed = [](Board&, bool, veda::runtime::cx::CxCore&) {
      veda::el::El col;
      col.style.flow = 1;
      for (const char* k : {"side-a", "side-b", "side-c"}) col.push_child(side_box(k));
      return col;
    };
    side.key = [](Board& b, const KeyEvent& e) {
      const auto* t = std::get_if<Key::Text>(&e.key.v);
      if (t) b.keys.emplace_back(t->text.view());
      return (t && t->text.view() == "k") || std::holds_alternative<Key::Escape>(e.key.v);
    };
    reg.sides.emplace_back("board", std::move(side));
    auto shared = std::make_shared<pg::Playground<Board>>(std::move(reg));
    pg::attach<Board>(kit.runtime(), shared, spec, std::optional<std::string>("board"), std::nullopt, false);
    live = static_cast<pg::live::Live<Board>*>(kit.runtime().hooks.playground.get());
    ASSERT_TRUE(live);
    kit.window_focus(true);
    kit.step();
    ASSERT_TRUE(live->is_open());
    ASSERT_TRUE(kit.node("side-a"));
  }

  void focus_slot() {
    veda::runtime::driver::AppRefMut<Board> driver(kit.app(), kit.runtime().hooks);
    const auto* slot = kit.node("playground-slot-0");
    ASSERT_TRUE(slot);
    kit.core.set_focus_entry(driver, slot->path, true, false, false);
  }
  void press(Key k, Mods m = {}, bool repeat = false) {
    if (repeat) kit.core.repeat_key(KeyEvent{std::move(k), m});
    else kit.key(KeyEvent{std::move(k), m});
    kit.step();
  }
  // Routes at once, so no commit moves focus off the slot (which takes no focus of its own).
  bool route(Key k, veda::el::Tx* seen = nullptr) {
    veda::runtime::driver::AppRefMut<Board> driver(kit.app(), kit.runtime().hooks);
    veda::el::Tx tx;
    const bool used = kit.core.route_key(driver, KeyEvent{std::move(k), Mods{}}, false, tx);
    if (seen) *seen = std::move(tx);
    return used;
  }
  std::optional<std::string> focused() const { return kit.core.focused_key(); }
  std::vector<std::string> stops() const {
    std::vector<std::string> out;
    for (std::size_t i : kit.core.side_stops()) out.push_back(kit.core.tree.nodes[i].key.value_or("?"));
    return out;
  }
};

TEST_F(PlaygroundSide, FocusOnASlotIsReportedToThePlayground) {
  focus_slot();
  EXPECT_TRUE(live->core.keyboard.side_slot);
  veda::runtime::driver::AppRefMut<Board> driver(kit.app(), kit.runtime().hooks);
  kit.core.set_focus_entry(driver, kit.node("side-b")->path, true, false, false);
  EXPECT_FALSE(live->core.keyboard.side_slot);
}

TEST_F(PlaygroundSide, KeysTheSlotDeclinesGoOnToTheSideNavigation) {
  focus_slot();
  EXPECT_TRUE(route(Key{Key::Text{dudo_veru::Wiped("k")}}));
  ASSERT_TRUE(live->typed.staged);
  EXPECT_EQ(live->typed.staged->app.keys, std::vector<std::string>{"k"});
  EXPECT_EQ(focused(), "playground-slot-0");  // the side's handler used it
  // Down is not the side's: the side column's navigation takes focus to its first stop.
  EXPECT_TRUE(route(Key{Key::Down{}}));
  EXPECT_EQ(focused(), "side-a");
  EXPECT_EQ(live->region(), pg::region::SIDE);
  EXPECT_TRUE(kit.app().keys.empty());
}

TEST_F(PlaygroundSide, SideStepsWrapAmongTheStops) {
  const auto all = stops();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3),
            (std::vector<std::string>{"side-a", "side-b", "side-c"}));
  focus_slot();
  press(Key{Key::Down{}});
  ASSERT_EQ(focused(), "side-a");
  press(Key{Key::Down{}});
  EXPECT_EQ(focused(), "side-b");
  press(Key{Key::Up{}});
  press(Key{Key::Up{}});
  EXPECT_EQ(focused(), all.back());  // back from the first wraps to the last
  press(Key{Key::Down{}});
  EXPECT_EQ(focused(), "side-a");
  // Each step asks for its stop to be scrolled into view.
  veda::el::Tx tx;
  EXPECT_TRUE(route(Key{Key::Down{}}, &tx));
  EXPECT_EQ(focused(), "side-b");
  ASSERT_EQ(tx.reveals.size(), 1u);
  EXPECT_EQ(tx.reveals[0].target, "side-b");
}

TEST_F(PlaygroundSide, EscapeOnASlotReturnsToTheListThoughTheSideWouldTakeIt) {
  focus_slot();
  EXPECT_TRUE(route(Key{Key::Escape{}}));
  EXPECT_EQ(live->region(), pg::region::LIST);
  EXPECT_FALSE(kit.core.keyboard.focus.focus.focused);
  EXPECT_TRUE(live->typed.staged->app.keys.empty());
}

TEST_F(PlaygroundSide, TabInTheListEntersTheSideAtItsFirstStop) {
  ASSERT_EQ(live->region(), pg::region::LIST);
  press(Key{Key::Tab{}});
  EXPECT_EQ(focused(), "side-a");
  EXPECT_EQ(live->region(), pg::region::SIDE);
}

TEST_F(PlaygroundSide, AHeldReplayKeyReplaysOnce) {
  const std::uint32_t generation = live->core.generation;
  press(Key{Key::Text{dudo_veru::Wiped("r")}}, {}, true);
  kit.step();
  EXPECT_EQ(live->core.generation, generation);
  press(Key{Key::Text{dudo_veru::Wiped("r")}});
  kit.step();
  EXPECT_NE(live->core.generation, generation);
}

}  // namespace
