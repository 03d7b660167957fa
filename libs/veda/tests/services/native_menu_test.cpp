#include <veda/host/native_menu/attach.hpp>
#include <veda/host/native_menu/macos.hpp>
#include <veda/host/native_menu/routing.hpp>

#include <veda/el/tx.hpp>

#include <gtest/gtest.h>

namespace native_menu_test_cases {

using namespace veda::native_menu;

Description item(std::string id, std::string title, bool enabled = true) {
  Description d;
  d.id = std::move(id);
  d.title = std::move(title);
  d.enabled = enabled;
  return d;
}

Description separator_line() {
  Description d;
  d.separator = true;
  return d;
}

TEST(NativeMenuHub, LookupAndValidation) {
  CoreState st;
  st.mode = HubMode::Live;
  st.items = {item("Open", "Save"), item("Save", "Save As"), item("a", "Twice"), item("b", "Twice"),
              item("off", "Off", false)};
  st.items.push_back(separator_line());
  struct Case {
    std::string_view key;
    std::string expected;  // the index, or the error text
  };
  const Case cases[] = {
      {"Save", "1"},  // the id wins over the first item's title
      {"Open", "0"},
      {"Twice", "ambiguous menu title: Twice; use its id"},
      {"a", "2"},
      {"b", "3"},
      {"off", "menu item is disabled: off"},
      {"nope", "unknown menu item: nope"},
      {"", "unknown menu item: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    const auto found = lookup(st, c.key);
    EXPECT_EQ(found ? std::to_string(*found) : found.error().message(), c.expected);
  }
  st.mode = HubMode::Closed;
  EXPECT_EQ(lookup(st, "a").error().message(), "the menu's app is not running");

  struct Set {
    const char* name;
    std::vector<Description> items;
    std::string error;  // empty: valid
  };
  auto blank_menu = item("x", "X");
  blank_menu.menu = MenuPlace{MenuPlace::Kind::Named, "  "};
  auto blank_separator = separator_line();
  blank_separator.menu = MenuPlace{MenuPlace::Kind::Named, ""};
  const Set sets[] = {
      {"a separator without id or title", {item("a", "A"), separator_line()}, ""},
      {"a blank menu name", {blank_menu}, "invalid menu: empty menu title"},
      {"a separator in a blank menu", {blank_separator}, "invalid menu: empty menu title"},
      {"a blank title", {item("id", " ")}, "invalid menu: empty id or title"},
      {"equal default ids", {item("Same", "Same"), item("Same", "Same")}, "invalid menu: duplicate id Same"},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.name);
    const auto valid = validate(s.items);
    EXPECT_EQ(valid ? std::string() : valid.error().message(), s.error);
  }
}

struct Counter {
  int playground = 0;
  int other = 0;
};
using Shared = veda::app::requests::Shared<Counter>;

void toggle(Counter& c, veda::el::Tx&) { ++c.playground; }
void other(Counter& c, veda::el::Tx&) { ++c.other; }

struct MenuFixture : ::testing::Test {
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  Counter state;
  int run_updates() {
    int n = 0;
    for (auto& u : shared->take_updates()) {
      veda::el::Tx tx;
      u(state, tx);
      ++n;
    }
    return n;
  }
  const macos::Native* bar() { return macos::installed(); }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    if (bar())
      for (const auto& d : bar()->items()) out.push_back(d.id);
    return out;
  }
};

TEST_F(MenuFixture, APickRunsTheActionOnTheMainThread) {
  shared->menus.push(MenuItem<Counter>::make("Playground", toggle).id("veda.playground").menu("View").description, toggle);
  auto guard = attach<Counter>(shared, HubMode::Live);
  EXPECT_EQ(shown(), std::vector<std::string>{"veda.playground"});
  ASSERT_TRUE(bar()->click("veda.playground"));
  EXPECT_EQ(state.playground, 0);  // the action waits for the update pass
  EXPECT_EQ(run_updates(), 1);
  EXPECT_EQ(state.playground, 1);
}

TEST_F(MenuFixture, AStaleOrDisabledPickDoesNothing) {
  shared->menus.push(item("one", "One"), toggle);
  shared->menus.push(item("off", "Off", false), other);
  auto guard = attach<Counter>(shared, HubMode::Live);
  EXPECT_FALSE(bar()->click("off"));
  shared->menus.push(item("two", "Two"), other);  // the revision moves on
  ASSERT_TRUE(bar()->click("one"));
  EXPECT_EQ(run_updates(), 0);
  guard.drain();
  EXPECT_EQ(shown(), (std::vector<std::string>{"one", "off", "two"}));
  ASSERT_TRUE(bar()->click("two"));
  run_updates();
  EXPECT_EQ(state.other, 1);
}

TEST_F(MenuFixture, ClosingOneOfTwoWindowsKeepsTheOthersMenu) {
  shared->menus.push(MenuItem<Counter>::make("Playground", toggle).id("veda.playground").menu("View").description, toggle);
  auto first = std::make_unique<MenuGuard>(attach<Counter>(shared, HubMode::Live));
  auto second = std::make_unique<MenuGuard>(attach<Counter>(shared, HubMode::Live));
  EXPECT_EQ(bar_owner(), first->id());
  second->claim();  // the second window gains focus
  EXPECT_EQ(bar_owner(), second->id());
  first.reset();  // not the owner: the bar stays
  EXPECT_EQ(shown(), std::vector<std::string>{"veda.playground"});
  ASSERT_TRUE(bar()->click("veda.playground"));
  run_updates();
  EXPECT_EQ(state.playground, 1);

  second.reset();  // the last window closes the hub, the items stay for the next one
  EXPECT_EQ(bar(), nullptr);
  {
    std::lock_guard lock(shared->menus.core->mutex);
    EXPECT_EQ(lookup(shared->menus.core->state, "veda.playground").error().message(),
              "the menu's app is not running");
  }
  auto third = attach<Counter>(shared, HubMode::Live);
  EXPECT_EQ(shown(), std::vector<std::string>{"veda.playground"});
}

TEST_F(MenuFixture, AnInvalidSetIsDiscardedAtAttachAndRecorded) {
  shared->menus.push(item("Same", "Same"), toggle);
  shared->menus.push(item("Same", "Same"), other);
  auto guard = attach<Counter>(shared, HubMode::Live);
  EXPECT_EQ(bar(), nullptr);
  std::lock_guard lock(shared->menus.core->mutex);
  EXPECT_TRUE(shared->menus.core->state.items.empty());
  ASSERT_EQ(shared->menus.core->state.errors.size(), 1u);
  EXPECT_EQ(shared->menus.core->state.errors[0].message(), "invalid menu: duplicate id Same");
}

TEST_F(MenuFixture, HeadlessHubsNeverTouchTheBar) {
  shared->menus.push(item("one", "One"), toggle);
  auto guard = attach<Counter>(shared, HubMode::Headless);
  EXPECT_EQ(bar(), nullptr);
  EXPECT_EQ(shared->menus.resolve_action(1, "one"), &toggle);
  EXPECT_EQ(shared->menus.resolve_action(0, "one"), nullptr);  // another revision
}

// An item that defers to the view offers its key press to the key window's framework view
// first: its action runs once when the view leaves the key unhandled or never sees it, not at
// all when an element takes it, and at once when no key press is being dispatched.
TEST(NativeMenuDefer, ADeferringItemOffersItsKeyToTheFocusedViewFirst) {
  namespace sm = standard_macos;
  struct View final : sm::CommandView {
    bool reaches = true;
    bool takes = false;
    int downs = 0;
    bool has_marked_text() const override { return false; }
    void discard_marked_text() override {}
    void unmark_text() override {}
    void key_down(const sm::NativeKeyEvent&) override {
      ++downs;
      if (!reaches) return;
      dudo_veru::keys::KeyEvent key{dudo_veru::keys::Key{dudo_veru::keys::Key::Command{U'a'}}, {}};
      key.mods.cmd = true;
      auto fallback = sm::take_unhandled(key);
      if (takes || !fallback) return;
      if (auto* cb = std::get_if<veda::runtime::input::physical::Unhandled::Callback>(&fallback->v)) cb->call();
    }
    void key_up(const sm::NativeKeyEvent&) override {}
  };
  struct Case {
    const char* name;
    bool key_press;
    bool reaches;
    bool takes;
    bool defers;
    int downs;
    int runs;
  };
  const Case cases[] = {
      {"nothing takes the key", true, true, false, true, 1, 1},
      {"a field takes it", true, true, true, true, 1, 0},
      {"the key never reaches the framework", true, false, false, true, 1, 1},
      {"chosen with the mouse", false, true, false, true, 0, 1},
      {"an item that does not defer", true, true, false, false, 0, 1},
  };
  auto& application = ::platform::appkit::Application::shared();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = std::make_shared<View>();
    view->reaches = c.reaches;
    view->takes = c.takes;
    sm::set_key_view(view, false);
    if (c.key_press) application.current_event = sm::NativeKeyEvent{sm::KEY_DOWN, 1u << 20, "a", "a", 0, 7, false};
    auto shared = std::make_shared<Shared>();
    shared->menus.push(MenuItem<Counter>::make("All", toggle).id("all").menu("Edit").defer_to_view(c.defers).description,
                       toggle);
    Counter state;
    {
      auto guard = attach<Counter>(shared, HubMode::Live);
      ASSERT_TRUE(macos::installed()->click("all"));
      for (auto& u : shared->take_updates()) {
        veda::el::Tx tx;
        u(state, tx);
      }
    }
    EXPECT_EQ(view->downs, c.downs);
    EXPECT_EQ(state.playground, c.runs);
    application.current_event.reset();
    sm::clear_key_view(view.get());
  }
}

TEST(NativeMenuKeys, KeyEquivalents) {
  using veda::shortcuts::parse::Shortcut;
  struct Case {
    std::string_view shortcut;
    std::string characters;
    std::uint64_t mask;
  };
  const Case cases[] = {
      {"f5", "\uF708", 0},
      {"cmd+f24", "\uF71B", 1ull << 20},
      {"cmd+shift+k", "k", (1ull << 20) | (1ull << 17)},
      {"ctrl+alt+left", "\uF702", (1ull << 18) | (1ull << 19)},
      {"cmd+backspace", "\x08", 1ull << 20},
      {"cmd+space", " ", 1ull << 20},
      {"cmd+pagedown", "\uF72D", 1ull << 20},
      {"cmd+slash", "/", 1ull << 20},
      {"cmd+7", "7", 1ull << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shortcut));
    const auto eq = macos::key_equivalent(*Shortcut::from_str(c.shortcut));
    EXPECT_EQ(eq.characters, c.characters);
    EXPECT_EQ(eq.mask, c.mask);
  }
  EXPECT_EQ(macos::key_equivalent(std::nullopt), macos::KeyEquivalent{});
}

}  // namespace native_menu_test_cases
