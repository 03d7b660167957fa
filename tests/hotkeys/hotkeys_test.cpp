#include "keyboard_support.hpp"

#include <velloran/macos/hotkeys.hpp>

#include <platform/sim/hotkeys.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace velloran::hotkeys {
namespace {

namespace carbon = platform::carbon;
using app::Action;
using app::WorkerAction;
using workspace::WorkspaceId;

constexpr std::uint32_t ALT = carbon::OPTION_KEY;
constexpr std::uint32_t ALT_SHIFT = carbon::OPTION_KEY | carbon::SHIFT_KEY;

shortcuts::Shortcuts make(std::map<std::string, std::string> bindings, bool defaults = true) {
  auto parsed = shortcuts::RawShortcuts{defaults, std::nullopt, std::move(bindings)}.parse();
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
  return parsed ? *parsed : shortcuts::Shortcuts{};
}

std::vector<WorkspaceId> workspaces(std::string_view names) {
  std::vector<WorkspaceId> out;
  for (char c : names) out.push_back(*WorkspaceId::parse(c == '0' ? "10" : std::string(1, c)));
  return out;
}

const Registration* find(const std::vector<Registration>& rs, std::uint32_t key, std::uint32_t mods) {
  auto it = std::find_if(rs.begin(), rs.end(), [&](const Registration& r) { return r.key_code == key && r.modifiers == mods; });
  return it == rs.end() ? nullptr : &*it;
}
const Registration* find(const std::vector<Registration>& rs, std::string_view description) {
  auto it = std::find_if(rs.begin(), rs.end(), [&](const Registration& r) { return r.description == description; });
  return it == rs.end() ? nullptr : &*it;
}

class Planning : public ::testing::Test {
 protected:
  void SetUp() override { testing::add_test_sources(tis); }
  HotkeyPlan plan(std::string_view enabled, const shortcuts::Shortcuts& s) {
    auto ws = workspaces(enabled);
    auto p = HotkeyPlan::current(tis, ws, s);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
    return p ? *p : HotkeyPlan{};
  }
  platform::sim::KeyboardInputs tis;
};

TEST_F(Planning, BuiltInsOnUs) {
  auto p = plan("12345", make({}));
  EXPECT_TRUE(p.skipped.empty());
  struct Case {
    std::string description;
    std::uint32_t key, mods;
    WorkerAction action;
  };
  const Case cases[] = {
      {"switch workspace 1", 18, ALT, WorkerAction::Switch{*WorkspaceId::make(1)}},
      {"move window to workspace 5", 23, ALT_SHIFT, WorkerAction::MoveFocused{*WorkspaceId::make(5)}},
      {"focus left", 4, ALT, WorkerAction::Focus{navigation::Direction::Left}},
      {"move window right", 37, ALT_SHIFT, WorkerAction::MoveDirection{navigation::Direction::Right}},
      {"toggle fullscreen layout", 3, ALT_SHIFT, WorkerAction::ToggleFullscreenLayout{}},
      {"toggle floating window", 49, ALT_SHIFT, WorkerAction::ToggleFloat{}},
      {"toggle layout", 44, ALT, WorkerAction::ToggleLayout{}},
      {"cycle workspace windows", 50, ALT, WorkerAction::FocusNext{}},
      {"cycle workspace windows backward", 50, ALT_SHIFT, WorkerAction::FocusPrevious{}},
      {"workspace back-and-forth", 48, ALT, WorkerAction::BackAndForth{}},
      {"move workspace to next display", 48, ALT_SHIFT,
       WorkerAction::MoveWorkspaceToDisplay{shortcuts::DisplayTarget{shortcuts::DisplayTarget::Next{}}}},
      {"shrink layout", 27, ALT, WorkerAction::Resize{false}},
      {"grow layout", 24, ALT, WorkerAction::Resize{true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const Registration* r = find(p.registrations, c.description);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->key_code, c.key);
    EXPECT_EQ(r->modifiers, c.mods);
    EXPECT_EQ(r->action, c.action);
  }
  EXPECT_EQ(p.registrations.size(), 10u + 8u + 9u);
  EXPECT_EQ(find(p.registrations, "switch workspace 6"), nullptr);
}

TEST_F(Planning, BindingsAndTheirNotes) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> bindings;
    bool steps_lab;
    std::vector<std::string> notes;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> absent;   // no registration on this key
    std::optional<std::string> registered;                           // a registration with this description
  };
  const Case cases[] = {
      // "none" keeps the key free and the built-in off it, silently.
      {"none", {{"alt+h", "none"}}, false, {}, std::pair{4u, ALT}, "move window left"},
      {"disabled workspace",
       {{"alt+1", "switch 7"}},
       false,
       {"skipped shortcut alt+1: workspace 7 is not enabled on a managed display"},
       std::pair{18u, ALT},
       "move window to workspace 1"},
      {"steps lab off",
       {{"alt+n", "switch next"}},
       false,
       {"skipped shortcut alt+n: next and prev workspace steps need [labs] workspace_steps = true"},
       std::pair{45u, ALT},
       std::nullopt},
      {"steps lab on", {{"alt+n", "switch next"}}, true, {}, std::nullopt, "switch to next workspace on display"},
      // "alt+?" sorts first and takes the key that alt+shift+/ also resolves to.
      {"same key",
       {{"alt+?", "balance"}, {"alt+shift+/", "retile"}},
       false,
       {"skipped shortcut alt+shift+/: another shortcut already uses that key"},
       std::nullopt,
       "balance layout"},
      {"not typeable",
       {{"alt+\u00E9", "pin"}},
       false,
       {"skipped shortcut alt+\u00E9: current keyboard layout does not produce '\u00E9'"},
       std::nullopt,
       std::nullopt},
      // A binding on a built-in's key wins; the built-in gives way without a note.
      {"binding over built-in", {{"alt+/", "pin"}}, false, {}, std::nullopt, "toggle pinned window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = make(c.bindings);
    s.workspace_steps = c.steps_lab;
    auto p = plan("12345", s);
    EXPECT_EQ(p.skipped, c.notes);
    if (c.absent) {
      EXPECT_EQ(find(p.registrations, c.absent->first, c.absent->second), nullptr);
    }
    if (c.registered) {
      EXPECT_NE(find(p.registrations, *c.registered), nullptr);
    }
  }
  auto p = plan("12345", make({{"alt+/", "pin"}}));
  EXPECT_EQ(find(p.registrations, "toggle layout"), nullptr);
  EXPECT_EQ(p.registrations.front().description, "toggle pinned window");
}

TEST_F(Planning, LetterWorkspacesSuppressBuiltInLetters) {
  auto p = plan("12345ABCDEFGHIJKLMNOPQRSTUVWXYZ", make({}));
  EXPECT_TRUE(p.skipped.empty());
  for (auto d : {"focus left", "focus down", "move window up", "toggle fullscreen layout"})
    EXPECT_EQ(find(p.registrations, d), nullptr) << d;
  const Registration* h = find(p.registrations, 4, ALT);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->description, "switch workspace H");
  const Registration* f = find(p.registrations, 3, ALT_SHIFT);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->description, "move window to workspace F");
}

TEST_F(Planning, ScratchpadWithoutDefaultsAndEmptyPlans) {
  auto s = make({{"ctrl+alt+r", "retile"}}, false);
  s.scratchpad = true;
  auto p = plan("12345", s);
  ASSERT_EQ(p.registrations.size(), 3u);
  EXPECT_EQ(p.registrations[1], (Registration{"show or hide the scratchpad",
                                              WorkerAction::Scratchpad{workspace::ScratchpadCommand::Toggle}, 42, ALT}));
  EXPECT_EQ(p.registrations[2].modifiers, 0xA00u);

  shortcuts::Shortcuts nothing;
  nothing.defaults = false;
  auto ws = workspaces("1");
  EXPECT_EQ(HotkeyPlan::current(tis, ws, nothing).error(), "no shortcut could be planned");
  nothing.bindings = make({{"alt+\u00E9", "pin"}}).bindings;
  EXPECT_EQ(HotkeyPlan::current(tis, ws, nothing).error(),
            "no shortcut could be planned: skipped shortcut alt+\u00E9: current keyboard layout does not produce "
            "'\u00E9'");
  tis.select("kana", "kana", "us");
  EXPECT_EQ(HotkeyPlan::current(tis, ws, make({})).error(), "current input sources expose no Unicode layout data");
}

TEST_F(Planning, KeysFollowTheLayout) {
  tis.select("moved", "moved", "us");
  auto p = plan("12345", make({}));
  // "/" needs Shift here, so its built-in lands on the shifted key; digits stay in place.
  const Registration* layout = find(p.registrations, "toggle layout");
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->key_code, 47u);
  EXPECT_EQ(layout->modifiers, ALT_SHIFT);
  EXPECT_EQ(find(p.registrations, "switch workspace 1")->key_code, 18u);
  EXPECT_EQ(key_press(tis, *shortcuts::parse_chord("alt+/")), (KeyPair{47, ALT_SHIFT}));
  EXPECT_EQ(key_press(tis, *shortcuts::parse_chord("alt+\u00F1")), std::nullopt);
}

class Installing : public Planning {
 protected:
  Installing() {
    auto [tx, rx] = app::channel<Action>();
    sender.emplace(std::move(tx));
    receiver.emplace(std::move(rx));
  }
  std::vector<Action> drain() {
    std::vector<Action> out;
    while (auto a = receiver->try_recv()) out.push_back(std::move(*a));
    return out;
  }
  platform::sim::EventManager events;
  std::optional<app::ActionSender> sender;
  std::optional<app::ActionReceiver> receiver;
};

HotkeyPlan four_registrations() {
  HotkeyPlan p;
  for (std::uint32_t i = 0; i < 4; ++i)
    p.registrations.push_back(Registration{fmt::format("r{}", i), WorkerAction::Switch{*WorkspaceId::make(i + 1)}, i, ALT});
  return p;
}

TEST_F(Installing, IdentifiersStayGapFreeWhenAKeyIsRefused) {
  events.refuse(1, ALT, carbon::EVENT_HOT_KEY_EXISTS);
  auto h = Hotkeys::install(events, *sender, four_registrations());
  ASSERT_TRUE(h.has_value()) << h.error();
  ASSERT_EQ(h->registered().size(), 3u);
  EXPECT_EQ(h->registered()[2].description, "r3");
  EXPECT_EQ(h->skipped(), (std::vector<std::string>{"skipped r1: hotkey is unavailable (-9878)"}));
  auto keys = events.hotkeys();
  ASSERT_EQ(keys.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(keys[i].id.signature, SIGNATURE);
    EXPECT_EQ(keys[i].id.id, i);
  }
  // The press of the fourth key carries identifier 2, which means the fourth registration.
  auto d = events.press(3, ALT);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->status, carbon::NO_ERR);
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Action(Action::HotkeyPressed{2}));
  EXPECT_EQ(h->registered()[2].action, WorkerAction(WorkerAction::Switch{*WorkspaceId::make(4)}));
}

TEST_F(Installing, SimulatedPressOfAPlannedShortcut) {
  auto p = plan("12345", make({{"alt+m", "move 2 --follow"}}));
  auto h = Hotkeys::install(events, *sender, std::move(p));
  ASSERT_TRUE(h.has_value());
  ASSERT_TRUE(events.press(46, ALT).has_value());
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  auto* pressed = got[0].get_if<Action::HotkeyPressed>();
  ASSERT_NE(pressed, nullptr);
  EXPECT_EQ(h->registered().at(pressed->index).action,
            WorkerAction(WorkerAction::MoveFocusedFollow{*WorkspaceId::make(2)}));
}

// The UI framework's own global shortcuts share the application target: events that are
// not ours must reach its handler.
struct Foreign {
  int calls = 0;
  static carbon::OSStatus handle(carbon::EventHandlerCallRef, carbon::EventRef, void* data) {
    ++static_cast<Foreign*>(data)->calls;
    return carbon::NO_ERR;
  }
};

TEST_F(Installing, ForeignAndUnreadableEventsReachTheNextHandler) {
  Foreign foreign;
  const carbon::EventTypeSpec type{carbon::EVENT_CLASS_KEYBOARD, carbon::EVENT_HOT_KEY_PRESSED};
  carbon::EventHandlerRef foreign_ref = 0;
  ASSERT_EQ(events.install_event_handler(&Foreign::handle, std::span(&type, 1), &foreign, &foreign_ref), 0);
  auto h = Hotkeys::install(events, *sender, four_registrations());
  ASSERT_TRUE(h.has_value());

  auto other = platform::sim::EventManager::hot_key_event({carbon::four_char_code("VEDA"), 0});
  auto d = events.dispatch(other);
  EXPECT_EQ(d.handlers_called, 2u);
  EXPECT_EQ(foreign.calls, 1);

  carbon::Event unreadable;
  unreadable.event_class = carbon::EVENT_CLASS_KEYBOARD;
  unreadable.event_kind = carbon::EVENT_HOT_KEY_PRESSED;
  events.dispatch(unreadable);
  EXPECT_EQ(foreign.calls, 2);

  auto ours = events.dispatch(platform::sim::EventManager::hot_key_event({SIGNATURE, 1}));
  EXPECT_EQ(ours.handlers_called, 1u);
  EXPECT_EQ(foreign.calls, 2);
  EXPECT_EQ(drain(), (std::vector<Action>{Action::HotkeyPressed{1}}));

  // With the channel closed a press is dropped, still answered as ours.
  receiver.reset();
  EXPECT_EQ(events.dispatch(platform::sim::EventManager::hot_key_event({SIGNATURE, 0})).status, carbon::NO_ERR);
}

TEST_F(Installing, ReleaseAndFailures) {
  {
    auto h = Hotkeys::install(events, *sender, four_registrations());
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(events.handler_count(), 1u);
    Hotkeys moved = std::move(*h);
    EXPECT_EQ(events.hotkeys().size(), 4u);
  }
  EXPECT_TRUE(events.hotkeys().empty());
  EXPECT_EQ(events.handler_count(), 0u);
  EXPECT_EQ(events.unregister_calls(), 4u);

  // Every key refused: the plan's first note, and nothing stays installed.
  for (std::uint32_t k = 0; k < 4; ++k) events.refuse(k, ALT, -9878);
  auto plan_with_note = four_registrations();
  plan_with_note.skipped.push_back("skipped x: every key it can use is already taken");
  EXPECT_EQ(Hotkeys::install(events, *sender, plan_with_note).error(),
            "skipped x: every key it can use is already taken");
  EXPECT_EQ(Hotkeys::install(events, *sender, four_registrations()).error(),
            "skipped r0: hotkey is unavailable (-9878)");
  EXPECT_EQ(Hotkeys::install(events, *sender, HotkeyPlan{}).error(), "no shortcut could be registered");
  EXPECT_EQ(events.handler_count(), 0u);

  events.fail_install(-50);
  EXPECT_EQ(Hotkeys::install(events, *sender, four_registrations()).error(), "failed to install hotkey handler (-50)");
}

TEST_F(Installing, FailedHandlerRemovalKeepsTheContextAlive) {
  {
    auto h = Hotkeys::install(events, *sender, four_registrations());
    ASSERT_TRUE(h.has_value());
    events.fail_remove(-50);
  }
  sender.reset();
  // The context still holds a sender (it may yet be called), so the channel stays open.
  EXPECT_EQ(receiver->try_recv().error(), app::TryRecvError::Empty);
  EXPECT_EQ(events.handler_count(), 1u);
  // And a late event through it is still safe.
  events.fail_remove(std::nullopt);
  EXPECT_EQ(events.dispatch(platform::sim::EventManager::hot_key_event({SIGNATURE, 0})).status, carbon::NO_ERR);
  // What the process would keep for good, the test gives back.
  void* context = events.handler_user_data().front();
  EXPECT_EQ(events.remove_event_handler(1), carbon::NO_ERR);
  delete static_cast<HandlerContext*>(context);
}

TEST_F(Installing, LayoutSwitchIsDetected) {
  auto p = plan("12345", make({}));
  auto h = Hotkeys::install(events, *sender, std::move(p));
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->matches_current_layout(tis), true);
  tis.select("moved", "moved", "us");
  EXPECT_EQ(h->matches_current_layout(tis), false);
  auto again = plan("12345", make({}));
  EXPECT_FALSE(again.matches(*h));
  tis.select("us", "us", "us");
  EXPECT_TRUE(plan("12345", make({})).matches(*h));
  tis.select("us", "us", "missing");
  EXPECT_EQ(h->matches_current_layout(tis).error(), "macOS returned no ASCII-capable keyboard layout input source");
  EXPECT_EQ(tis.outstanding(), 0u);
}

}  // namespace
}  // namespace velloran::hotkeys
