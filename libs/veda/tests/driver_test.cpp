#include <veda/el/tx.hpp>
#include <veda/el/playground/region.hpp>
#include <veda/el/playground/request.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/host/runtime.hpp>
#include <rivi_rodu/text_system.hpp>

#include <dudo_veru/ime.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace veda::runtime::driver;
using veda::states::StateRef;
using veda::states::type_id;

struct AppState {
  std::vector<std::string> seen;
};
struct StoryState {
  std::vector<std::string> seen;
};

// A playground whose stage is scripted by the test.
class StageFake final : public Live<AppState> {
 public:
  bool open = false;
  bool empty_slot = false;
  std::optional<StoryState> story;

  bool is_open() const override { return open; }
  bool is_shortcut(const KeyEvent&) const override { return false; }
  void request(std::vector<veda::playground::Request>) override {}
  bool has_pending() const override { return false; }
  bool pending_swaps_stage() const override { return false; }
  bool pending_replays_only() const override { return true; }
  bool polls() const override { return false; }
  bool poll_stage(veda::el::Tx&, double) override { return false; }
  std::vector<KeyEvent> take_pressed() override { return {}; }
  bool pressing() const override { return false; }
  void set_pressing(bool) override {}
  float app_time_scale() const override { return 1; }
  void set_app_time_scale(float) override {}
  std::uint8_t region() const override { return 0; }
  std::uint8_t region_at(float, float) const override { return 0; }
  bool saw_focus(std::optional<std::string_view>) const override { return true; }
  bool moved(const veda::playground::region::Event&) override { return false; }
  veda::playground::Nav nav(const KeyEvent&, std::uint8_t) const override { return {}; }
  bool side_key(const KeyEvent&) override { return false; }
  bool clear_filter() override { return false; }
  std::optional<std::size_t> first_shown() const override { return std::nullopt; }
  std::optional<std::size_t> first_match() const override { return std::nullopt; }
  std::optional<StateRef> story_state() override {
    if (!story) return std::nullopt;
    return StateRef::of(*story);
  }
  bool slot_empty() const override { return empty_slot; }
  bool stage_keyboard() const override { return false; }
  bool gate_accepts = false;
  bool close_on_gate = false;
  bool ime_gate(StateRef, const dudo_veru::ime::Ime&, veda::el::Tx&) override {
    if (close_on_gate) open = false;
    return gate_accepts;
  }
  std::optional<bool> typing(StateRef) override { return true; }
  std::uint64_t played() const override { return 3; }
  veda::el::El compose(AppState& app, const View& view, veda::runtime::cx::CxCore& cx, float, float) override {
    return view(app, cx);
  }
  bool apply(AppState&, double) override { return false; }
};

// Records which state a type-erased hook received.
void note(StateRef s, const std::string& what) {
  if (s.type == type_id<AppState>())
    static_cast<AppState*>(s.value)->seen.push_back(what);
  else if (s.type == type_id<StoryState>())
    static_cast<StoryState*>(s.value)->seen.push_back(what);
}

struct DriverFixture : ::testing::Test {
  AppState app;
  RuntimeHooks<AppState> hooks;
  KeyFn<AppState> key = [](StateRef s, const KeyEvent&, const Mods&) {
    note(s, "key");
    return true;
  };
  StageFake* stage = nullptr;

  void SetUp() override {
    hooks.view = [](AppState&, veda::runtime::cx::CxCore&) { return veda::el::El(); };
    hooks.on_mods = [](StateRef s, const Mods&) { note(s, "mods"); };
    auto live = std::make_unique<StageFake>();
    stage = live.get();
    hooks.playground = std::move(live);
  }
};

TEST_F(DriverFixture, WithoutAPollHookThereIsNoPoll) {
  AppRefMut<AppState> driver(app, hooks, nullptr, &key);
  EXPECT_FALSE(driver.has_poll());
  veda::el::Tx tx;
  EXPECT_FALSE(driver.poll(tx, 1.0));
  PollFn<AppState> empty;
  AppRefMut<AppState> with_empty(app, hooks, &empty, &key);
  EXPECT_FALSE(with_empty.has_poll());
}

TEST_F(DriverFixture, StoryStateIsUsedOnlyWhileThePlaygroundIsOpen) {
  stage->story = StoryState{};
  struct Case {
    bool open;
    bool story_gets_it;
  };
  const Case cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    stage->open = c.open;
    stage->story->seen.clear();
    app.seen.clear();
    AppRefMut<AppState> driver(app, hooks, nullptr, &key);
    const auto expected = c.story_gets_it ? type_id<StoryState>() : type_id<AppState>();
    EXPECT_EQ(driver.states_ref().app.type, expected);
    EXPECT_EQ(driver.states().app.type, expected);
    EXPECT_TRUE(driver.on_key(KeyEvent{}, Mods{}));
    EXPECT_TRUE(driver.on_mods(Mods{}));
    const std::vector<std::string> both{"key", "mods"};
    EXPECT_EQ(stage->story->seen, c.story_gets_it ? both : std::vector<std::string>{});
    EXPECT_EQ(app.seen, c.story_gets_it ? std::vector<std::string>{} : both);
  }
}

TEST_F(DriverFixture, AnEmptySlotLeavesKeysToTheRuntime) {
  stage->open = true;
  stage->empty_slot = true;
  AppRefMut<AppState> driver(app, hooks, nullptr, &key);
  EXPECT_FALSE(driver.on_key(KeyEvent{}, Mods{}));
  EXPECT_FALSE(driver.on_mods(Mods{}));
  EXPECT_FALSE(driver.playground_typing());
  EXPECT_TRUE(app.seen.empty());
}

TEST_F(DriverFixture, PlaygroundAnswersWithAndWithoutOne) {
  AppRefMut<AppState> driver(app, hooks, nullptr, &key);
  EXPECT_EQ(driver.playground(), stage);
  EXPECT_EQ(driver.playground_played(), 3u);
  EXPECT_FALSE(driver.playground_typing());  // closed
  stage->open = true;
  EXPECT_TRUE(driver.playground_typing());
  RuntimeHooks<AppState> bare;
  AppRefMut<AppState> none(app, bare);
  EXPECT_EQ(none.playground(), nullptr);
  EXPECT_EQ(none.playground_played(), 0u);
  EXPECT_FALSE(none.on_key(KeyEvent{}, Mods{}));
  EXPECT_FALSE(none.has_on_ime());
}

TEST_F(DriverFixture, ImeGoesToTheStoryOrTheAppAndClearsTheMarkWhenNotTaken) {
  hooks.on_ime = [](StateRef s, const dudo_veru::ime::Ime&, veda::el::Tx&) {
    note(s, "ime");
    return s.type == type_id<StoryState>();  // only the story takes it
  };
  stage->story = StoryState{};
  struct Case {
    const char* name;
    bool open, empty_slot, gate_accepts, close_on_gate;
    bool taken;
    const char* who;  // "story", "app" or "" (no hook call)
  };
  const Case cases[] = {
      {"closed: the app", false, false, false, false, false, "app"},
      {"open: the story", true, false, false, false, true, "story"},
      {"open on an empty slot", true, true, false, false, false, ""},
      {"gate accepts, playground closes", true, false, true, true, false, "app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stage->open = c.open;
    stage->empty_slot = c.empty_slot;
    stage->gate_accepts = c.gate_accepts;
    stage->close_on_gate = c.close_on_gate;
    app.seen.clear();
    stage->story->seen.clear();
    AppRefMut<AppState> driver(app, hooks, nullptr, &key);
    veda::el::Tx tx;
    tx.handled = true;
    EXPECT_EQ(driver.on_ime(dudo_veru::ime::Ime{dudo_veru::ime::Ime::Enabled{}}, tx), c.taken);
    EXPECT_EQ(tx.handled, c.taken);
    const std::string who = c.who;
    EXPECT_EQ(app.seen.size(), who == "app" ? 1u : 0u);
    EXPECT_EQ(stage->story->seen.size(), who == "story" ? 1u : 0u);
  }
}

TEST(RuntimeAttach, AttachingReplacesAndReleasesTheEarlierPlayground) {
  auto text = veda::runtime::TextBox(new rivi_rodu::TextSystem(rivi_rodu::TextSystem::empty()));
  veda::app::AppHandle<AppState> handle(std::make_shared<veda::app::requests::Shared<AppState>>());
  auto rt = veda::runtime::Runtime<AppState>::with_text(AppState{}, handle, true, std::move(text), 300, 200, 1);
  EXPECT_EQ(rt.core.viewport, (std::array<float, 2>{300, 200}));
  EXPECT_EQ(rt.core.tree.playground, 0);
  auto first = std::make_unique<StageFake>();
  first->story = StoryState{};
  StageFake* first_raw = first.get();
  rt.attach_playground(std::move(first));
  EXPECT_EQ(rt.core.tree.playground, 1);
  EXPECT_EQ(rt.driver().playground(), first_raw);
  auto second = std::make_unique<StageFake>();
  StageFake* second_raw = second.get();
  rt.attach_playground(std::move(second));
  EXPECT_EQ(rt.driver().playground(), second_raw);
}

}  // namespace
