#include <veda/host/native_menu/routing.hpp>

#include <gtest/gtest.h>

namespace command_routing_test_cases {

using namespace veda::native_menu::standard_macos;
using veda::runtime::input::physical::Unhandled;

// A framework view: keys go through the host's take_unhandled, and a focused field may
// consume some of them.
struct FrameworkView final : CommandView {
  bool marked = false;
  std::vector<std::string> consumes;  // characters the focused element handles
  bool reaches_framework = true;
  std::vector<NativeKeyEvent> downs;
  std::vector<NativeKeyEvent> ups;
  std::vector<std::string> log;

  bool has_marked_text() const override { return marked; }
  void discard_marked_text() override { log.push_back("discard"); }
  void unmark_text() override {
    marked = false;
    log.push_back("unmark");
  }
  void key_down(const NativeKeyEvent& e) override {
    downs.push_back(e);
    if (!reaches_framework) return;
    const char32_t c = static_cast<char32_t>(e.characters_ignoring_modifiers.empty() ? 0 : e.characters_ignoring_modifiers[0] | 0x20);
    dudo_veru::keys::KeyEvent key{dudo_veru::keys::Key{dudo_veru::keys::Key::Command{c}}, {}};
    key.mods.cmd = true;
    auto fallback = take_unhandled(key);
    if (std::find(consumes.begin(), consumes.end(), e.characters_ignoring_modifiers) != consumes.end()) {
      log.push_back("field " + e.characters_ignoring_modifiers);
      return;
    }
    if (!fallback) return;
    if (std::holds_alternative<Unhandled::Close>(fallback->v)) log.push_back("close window");
    if (auto* cb = std::get_if<Unhandled::Callback>(&fallback->v)) cb->call();
  }
  void key_up(const NativeKeyEvent& e) override { ups.push_back(e); }
};

const WindowFacts WINDOW{true, false, true, true, 42};

TEST(CommandRouting, ChosenWithTheMouseIsSynthesised) {
  FrameworkView view;
  view.marked = true;
  view.consumes = {"c"};
  action("copy:", view, WINDOW, std::nullopt, 0);
  ASSERT_EQ(view.downs.size(), 1u);
  EXPECT_EQ(view.downs[0], (NativeKeyEvent{KEY_DOWN, 0x100000, "c", "c", 8, 42, false}));
  ASSERT_EQ(view.ups.size(), 1u);
  EXPECT_EQ(view.ups[0].type, KEY_UP);
  // The composition ended before the key arrived.
  EXPECT_EQ(view.log, (std::vector<std::string>{"discard", "unmark", "field c"}));
}

TEST(CommandRouting, ThePressedShortcutIsSentAgain) {
  FrameworkView view;
  const NativeKeyEvent pressed{KEY_DOWN, 1u << 20, "c", "c", 8, 42, false};
  action("copy:", view, WINDOW, pressed, 1u << 20);
  ASSERT_EQ(view.downs.size(), 1u);
  EXPECT_EQ(view.downs[0], pressed);
  EXPECT_TRUE(view.ups.empty());
}

TEST(CommandRouting, RedoSynthesisesShiftZ) {
  FrameworkView view;
  action("redo:", view, WINDOW, std::nullopt, 0);
  EXPECT_EQ(view.downs.at(0), (NativeKeyEvent{KEY_DOWN, 0x120000, "Z", "Z", 6, 42, false}));
}

TEST(CommandRouting, CloseFallsBackToTheWindow) {
  struct Case {
    const char* name;
    WindowFacts window;
    std::vector<std::string> consumes;
    bool closes;
  };
  const Case cases[] = {
      {"nothing handles Command+W", WINDOW, {}, true},
      {"an element handles it", WINDOW, {"w"}, false},
      {"a panel", {true, true, true, true, 3}, {}, false},
      {"the close button is disabled", {true, false, false, true, 3}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameworkView view;
    view.consumes = c.consumes;
    action("performClose:", view, c.window, std::nullopt, 0);
    EXPECT_EQ(std::count(view.log.begin(), view.log.end(), "close window"), c.closes ? 1 : 0);
  }
  // The parked fallback lives only during the key press.
  dudo_veru::keys::KeyEvent later{dudo_veru::keys::Key{dudo_veru::keys::Key::Command{U'w'}}, {}};
  EXPECT_EQ(take_unhandled(later), std::nullopt);
}

TEST(CommandRouting, ADeferredMenuActionRunsOnce) {
  const NativeKeyEvent command_a{KEY_DOWN, 1u << 20, "a", "a", 0, 42, false};
  struct Case {
    const char* name;
    std::vector<std::string> consumes;
    bool reaches;
    int runs;
  };
  const Case cases[] = {
      {"a field selects all instead", {"a"}, true, 0},
      {"nothing focused handles it", {}, true, 1},
      {"the key never reaches the framework", {}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameworkView view;
    view.consumes = c.consumes;
    view.reaches_framework = c.reaches;
    int runs = 0;
    EXPECT_TRUE(defer_key([&] { ++runs; }, &view, false, command_a));
    EXPECT_EQ(runs, c.runs);
  }
  int runs = 0;
  EXPECT_FALSE(defer_key([&] { ++runs; }, nullptr, false, command_a));  // no framework view
  EXPECT_FALSE(defer_key([&] { ++runs; }, nullptr, false, std::nullopt));
  EXPECT_EQ(runs, 0);
}

TEST(CommandRouting, AFailingCommandIsReportedAndSwallowed) {
  struct Throwing final : CommandView {
    bool has_marked_text() const override { return false; }
    void discard_marked_text() override {}
    void unmark_text() override {}
    void key_down(const NativeKeyEvent&) override { throw 3; }
    void key_up(const NativeKeyEvent&) override {}
  } view;
  testing::internal::CaptureStderr();
  action("paste:", view, WINDOW, std::nullopt, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "veda: standard menu action panicked\n");
  action("notacommand:", view, WINDOW, std::nullopt, 0);  // no row: nothing happens
}

}  // namespace command_routing_test_cases
