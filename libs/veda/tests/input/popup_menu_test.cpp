// Pop-up menus through the kit's scripted presenter, the text field's context menu with the
// system's Hunspell dictionary, and file dialogs on the presenter's road.
#include <veda/el/el.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/input.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/file_dialog.hpp>
#include <veda/el/popup_menu.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/input/field_menu.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>
#include <zovu_rozur/spell.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace popup_menus {

namespace act = veda::runtime::input::action;
namespace pm = veda::popup_menu;
using veda::testkit::Harness;
using veda::testkit::TestApp;
using Entries = std::vector<pm::Entry>;

struct Found {
  std::string title;
  bool enabled = false;
  bool checked = false;
};

// Every item of a shown menu by id, submenus included, in order.
void flatten(const Entries& entries, std::vector<std::pair<std::string, Found>>& out) {
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<pm::PopupItem>(&e.v)) out.push_back({item->id, {item->title, item->enabled, item->checked}});
    if (const auto* sub = std::get_if<pm::Entry::Submenu>(&e.v)) flatten(sub->entries, out);
  }
}
std::vector<std::pair<std::string, Found>> items_of(const Entries& entries) {
  std::vector<std::pair<std::string, Found>> out;
  flatten(entries, out);
  return out;
}
std::vector<std::string> ids_of(const Entries& entries) {
  std::vector<std::string> out;
  for (const auto& [id, found] : items_of(entries)) out.push_back(id);
  return out;
}
const Found* item(const Entries& entries, std::string_view id) {
  static std::vector<std::pair<std::string, Found>> kept;
  kept = items_of(entries);
  for (const auto& [i, f] : kept)
    if (i == id) return &f;
  return nullptr;
}

pm::PopupItem menu_item(std::string id, bool enabled = true) {
  pm::PopupItem i;
  i.id = id;
  i.title = id;
  i.enabled = enabled;
  return i;
}

using Answer = veda::el::Fn<void(veda::States, const std::optional<std::string>&, veda::el::Tx&)>;

Answer asks_again() {
  return Answer::make([](veda::States, const std::optional<std::string>&, veda::el::Tx& tx) {
    pm::Call call;
    call.request.menu.entries.push_back(pm::Entry{menu_item("a")});
    call.request.callback = asks_again();
    tx.popup_calls.push_back(zevo_zovi::Boxed<pm::Call>::make(std::move(call)));
  });
}

struct Menus : ::testing::Test {
  Harness<TestApp> kit{TestApp{}, TestApp::hooks()};
  Menus() {
    kit.core.frame.trace_channels.emplace();
    kit.step();
  }
  std::string field() const { return kit.node("field")->path; }
  // A menu request with the callback noting its answer in the app's log.
  pm::Request request(Entries entries) {
    pm::Request r;
    r.menu.entries = std::move(entries);
    r.anchor_point = {10, 10};
    r.callback = veda::el::Fn<void(veda::States, const std::optional<std::string>&, veda::el::Tx&)>::make(
        [](veda::States s, const std::optional<std::string>& pick, veda::el::Tx&) {
          s.as<TestApp>().log.push_back("answer " + pick.value_or("none"));
        });
    return r;
  }
  void ask(pm::Request r) {
    veda::el::Tx tx;
    tx.popup_calls.push_back(zevo_zovi::Boxed<pm::Call>::make(pm::Call{std::move(r)}));
    kit.core.popups.extend(tx.popup_calls);
  }
  void field_menu_for(std::string text, std::size_t a, std::size_t b, bool secure = false) {
    kit.app().edit.text = dudo_veru::Wiped(text);
    kit.app().edit.set_selection(a, b);
    if (secure) kit.core.tree.nodes[*kit.core.tree.index_of_path(field())].input->secure = true;
    kit.queue(act::Action{act::FieldMenu{field(), {20, 40}, std::nullopt}});
    kit.step();
  }
  std::vector<std::string> traces(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& line : kit.core.event_log)
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }
};

TEST_F(Menus, PicksAreCheckedAgainstTheMenuAndAnsweredOnce) {
  struct Case {
    const char* pick;
    const char* report;  // the presenter's report, empty when handled
    const char* answer;
  };
  const Case cases[] = {
      {"open", "", "answer open"},
      {"gone", "the pop-up menu has no item gone", "answer none"},
      {"grey", "pop-up menu item grey is disabled", "answer none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pick);
    kit.app().log.clear();
    kit.host_log.menu_errors.clear();
    Entries nested{pm::Entry{menu_item("open")}, pm::Entry{pm::Entry::Separator{}}};
    pm::Entry::Submenu sub;
    sub.title = "More";
    sub.entries.push_back(pm::Entry{menu_item("grey", false)});
    nested.push_back(pm::Entry{std::move(sub)});
    ask(request(nested));
    kit.popup_answers.push_back(c.pick);
    kit.step();
    EXPECT_EQ(kit.app().log, (std::vector<std::string>{c.answer}));
    EXPECT_EQ(kit.host_log.menu_errors, std::string(c.report).empty() ? std::vector<std::string>{}
                                                                       : std::vector<std::string>{c.report});
  }
  EXPECT_EQ(traces("popup-menu"), (std::vector<std::string>{"popup-menu:open", "popup-menu:pick:open", "popup-menu:open",
                                                             "popup-menu:cancel", "popup-menu:open", "popup-menu:cancel"}));
}

TEST_F(Menus, AnAnchorThatNamesNoElementIsReportedAndConsumed) {
  pm::Request r = request({pm::Entry{menu_item("a")}});
  r.anchor_key = "nowhere";
  ask(std::move(r));
  testing::internal::CaptureStderr();
  const auto shown = kit.core.take_popup();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(std::holds_alternative<veda::runtime::input::popup::Failed>(shown));
  EXPECT_EQ(err, "veda: pop-up menu: no element keyed \"nowhere\" to anchor to\n");
  EXPECT_TRUE(kit.core.popups.empty());
}

TEST_F(Menus, AHandlersMenuOpensAtItsPointOrUnderItsElement) {
  namespace popup = veda::runtime::input::popup;
  const auto answer = Answer::make([](veda::States s, const std::optional<std::string>& pick, veda::el::Tx&) {
    s.as<TestApp>().log.push_back("answer " + pick.value_or("none"));
  });
  pm::PopupMenu menu;
  menu.entries.push_back(pm::Entry{menu_item("a")});
  veda::el::Tx tx;
  tx.popup_menu(menu, std::array<float, 2>{12, 34}, answer);
  tx.popup_menu(menu, std::string("field"), answer);
  ASSERT_EQ(tx.popup_calls.size(), 2u);
  kit.core.popups.extend(tx.popup_calls);

  auto at_point = kit.core.take_popup();
  ASSERT_TRUE(std::holds_alternative<popup::Show>(at_point));
  EXPECT_EQ(std::get<popup::Show>(at_point).point, (std::array<float, 2>{12, 34}));
  EXPECT_FALSE(std::get<popup::Show>(at_point).rect);
  auto driver = std::make_unique<veda::runtime::driver::AppRefMut<TestApp>>(kit.app(), kit.runtime().hooks,
                                                                          &kit.runtime().poll, &kit.runtime().key);
  (void)kit.core.resolve_popup(*driver, std::string("a"));

  auto under = kit.core.take_popup();
  ASSERT_TRUE(std::holds_alternative<popup::Show>(under));
  EXPECT_TRUE(std::get<popup::Show>(under).rect);  // the field's box
  (void)kit.core.resolve_popup(*driver, std::nullopt);
  EXPECT_EQ(kit.app().log, (std::vector<std::string>{"answer a", "answer none"}));
  EXPECT_TRUE(kit.core.popups.empty());
}

TEST_F(Menus, ClosingAWindowAnswersItsMenusWithNoneAndStopsCallbacksThatKeepAsking) {
  ask(request({pm::Entry{menu_item("a")}}));
  ASSERT_TRUE(std::holds_alternative<veda::runtime::input::popup::Show>(kit.core.take_popup()));
  auto driver = std::make_unique<veda::runtime::driver::AppRefMut<TestApp>>(kit.app(), kit.runtime().hooks,
                                                                          &kit.runtime().poll, &kit.runtime().key);
  kit.core.cancel_popups(*driver);
  EXPECT_EQ(kit.app().log, (std::vector<std::string>{"answer none"}));

  // A callback that asks again at every answer never lets the queue empty.
  ask(request({pm::Entry{menu_item("a")}}));
  kit.core.popups.first()->request.callback = asks_again();
  testing::internal::CaptureStderr();
  kit.core.cancel_popups(*driver);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "veda: pop-up menu callbacks kept asking for menus while their window went away; dropping 1\n");
  EXPECT_TRUE(kit.core.popups.empty());
}

TEST(SuggestionIds, NumbersMayCarryALeadingPlus) {
  using veda::runtime::input::field_menu::suggestion_number;
  struct Case {
    const char* digits;
    std::optional<std::size_t> n;
  };
  const Case cases[] = {{"0", 0}, {"+1", 1}, {"12", 12}, {"", std::nullopt}, {"+", std::nullopt},
                        {"-1", std::nullopt}, {"1a", std::nullopt}, {"++1", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(suggestion_number(c.digits), c.n);
  }
}

TEST_F(Menus, AMisspelledWordOffersHunspellsGuessesAndAPlusOnePicksTheSecond) {
  const auto guesses = zovu_rozur::suggest("wrold");
  ASSERT_GE(guesses.size(), 2u) << "hunspell-en-us gives at least two guesses for \"wrold\"";
  kit.popup_answers.push_back("suggestion-0");
  field_menu_for("hello wrold", 6, 11);
  ASSERT_EQ(kit.host_log.menus.size(), 1u);
  const auto ids = ids_of(kit.host_log.menus[0]);
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], "suggestion-0");
  EXPECT_EQ(item(kit.host_log.menus[0], "suggestion-1")->title, guesses[1]);
  EXPECT_TRUE(item(kit.host_log.menus[0], "learn-spelling"));
  EXPECT_EQ(kit.app().edit.text.view(), "hello " + guesses[0]);
  EXPECT_EQ(traces("field menu"), (std::vector<std::string>{"field menu " + field()}));

  // The pick reads the number after the prefix: a leading plus sign counts, anything else
  // that is not a number in the list does nothing.
  struct Case {
    const char* id;
    std::string text;
  };
  const Case cases[] = {{"suggestion-+1", "hello " + guesses[1]}, {"suggestion-", "hello wrold"},
                        {"suggestion-+", "hello wrold"}, {"suggestion-99", "hello wrold"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    kit.app().edit.text = dudo_veru::Wiped(std::string("hello wrold"));
    veda::runtime::input::field_menu::FieldMenu menu;
    menu.path = field();
    menu.suggestions = guesses;
    menu.word_range = {6, 11};
    menu.word = "wrold";
    auto driver = std::make_unique<veda::runtime::driver::AppRefMut<TestApp>>(kit.app(), kit.runtime().hooks,
                                                                            &kit.runtime().poll, &kit.runtime().key);
    veda::el::Tx tx;
    kit.core.field_menu_pick(*driver, menu, c.id, tx);
    EXPECT_EQ(kit.app().edit.text.view(), c.text);
  }
}

TEST_F(Menus, AWordWithoutGuessesOffersNoGuessesFoundThenLearnSpelling) {
  const std::string word = "qxzvbqxzvbqxzvb";
  ASSERT_TRUE(zovu_rozur::suggest(word).empty());
  field_menu_for("a " + word, 2, 2 + word.size());
  ASSERT_EQ(kit.host_log.menus.size(), 1u);
  const auto ids = ids_of(kit.host_log.menus[0]);
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], "no-guesses");
  EXPECT_EQ(ids[1], "learn-spelling");
  EXPECT_EQ(item(kit.host_log.menus[0], "no-guesses")->title, "No Guesses Found");
  EXPECT_FALSE(item(kit.host_log.menus[0], "no-guesses")->enabled);
}

TEST_F(Menus, ASecureFieldDisablesCutAndCopyAndOffersNoSpelling) {
  field_menu_for("wrold", 0, 5, true);
  ASSERT_EQ(kit.host_log.menus.size(), 1u);
  const auto& m = kit.host_log.menus[0];
  EXPECT_EQ(ids_of(m), (std::vector<std::string>{"cut", "copy", "paste"}));
  EXPECT_FALSE(item(m, "cut")->enabled);
  EXPECT_FALSE(item(m, "copy")->enabled);
  EXPECT_TRUE(item(m, "paste")->enabled);
}

TEST_F(Menus, TheOnlyEnabledLanguageCannotBeSwitchedOff) {
  const auto enabled = zovu_rozur::languages();
  if (enabled.size() != 1) GTEST_SKIP() << "needs exactly one enabled dictionary";
  field_menu_for("hello", 0, 0);
  ASSERT_EQ(kit.host_log.menus.size(), 1u);
  const Found* only = item(kit.host_log.menus[0], "language-" + enabled[0]);
  ASSERT_TRUE(only);
  EXPECT_TRUE(only->checked);
  EXPECT_FALSE(only->enabled);
}

TEST_F(Menus, ARightClickOnTheFieldQueuesItsMenu) {
  const auto r = *kit.rect("field");
  kit.core.button_down({veda::input::canvas_input::PointerButton::Kind::Secondary}, r[0] + 5, r[1] + 5);
  kit.core.button_up({veda::input::canvas_input::PointerButton::Kind::Secondary}, r[0] + 5, r[1] + 5);
  ASSERT_FALSE(kit.core.frame.actions.empty());
  EXPECT_TRUE(std::holds_alternative<act::FieldMenu>(kit.core.frame.actions.items().back().action.v));
  kit.step();
  EXPECT_EQ(kit.host_log.menus.size(), 1u);
}

// File dialogs.

veda::file_dialog::Call dialog(std::vector<std::string>* seen, bool ask_again = false) {
  veda::file_dialog::Call call;
  call.callback = veda::el::Fn<void(veda::States, const veda::file_dialog::FileDialogResult&, veda::el::Tx&)>::make(
      [seen, ask_again](veda::States, const veda::file_dialog::FileDialogResult& r, veda::el::Tx& tx) {
        if (const auto* e = std::get_if<veda::file_dialog::FileDialogError>(&r)) seen->push_back(e->message);
        else seen->push_back(std::get<0>(r) ? "path" : "cancel");
        if (ask_again) tx.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(dialog(seen)));
      });
  return call;
}

TEST_F(Menus, TwoDialogsInOneTransactionTheSecondAnsweredBusy) {
  std::vector<std::string> seen;
  veda::el::Tx tx;
  tx.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(dialog(&seen)));
  tx.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(dialog(&seen)));
  auto driver = std::make_unique<veda::runtime::driver::AppRefMut<TestApp>>(kit.app(), kit.runtime().hooks,
                                                                          &kit.runtime().poll, &kit.runtime().key);
  kit.core.latch_after_picks(*driver, driver->states(), tx);
  kit.step();  // the busy answer runs; the host refuses the first
  kit.step();  // the refusal's answer runs
  EXPECT_EQ(seen, (std::vector<std::string>{"a file dialog is already open",
                                            std::string(veda::testkit::NO_FILE_DIALOGS)}));
  EXPECT_EQ(traces("file-dialog:answer"), (std::vector<std::string>{"file-dialog:answer:error", "file-dialog:answer:error"}));
}

TEST_F(Menus, AClosingWindowCancelsItsDialogAndOneAskedFromTheCancel) {
  std::vector<std::string> seen;
  veda::el::Tx tx;
  tx.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(dialog(&seen, true)));
  auto driver = std::make_unique<veda::runtime::driver::AppRefMut<TestApp>>(kit.app(), kit.runtime().hooks,
                                                                          &kit.runtime().poll, &kit.runtime().key);
  kit.core.latch_after_picks(*driver, driver->states(), tx);
  ASSERT_TRUE(kit.core.take_file_dialog());  // open now
  kit.core.cancel_file_dialogs(*driver);
  EXPECT_EQ(seen, (std::vector<std::string>{"cancel", "cancel"}));
  EXPECT_FALSE(kit.core.host.file_dialog);
  EXPECT_TRUE(kit.core.latched.file_dialog_callbacks.empty());
}

TEST_F(Menus, DialogCallbacksThatKeepAskingAreDroppedAfter64Passes) {
  std::vector<std::string> seen;
  // Every answer asks for another dialog, which asks again in its turn.
  struct Forever {
    static veda::file_dialog::Call call(std::vector<std::string>* seen) {
      veda::file_dialog::Call c;
      c.callback = veda::el::Fn<void(veda::States, const veda::file_dialog::FileDialogResult&, veda::el::Tx&)>::make(
          [seen](veda::States, const veda::file_dialog::FileDialogResult&, veda::el::Tx& tx) {
            seen->push_back("cancel");
            tx.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(call(seen)));
          });
      return c;
    }
  };
  veda::el::Tx tx;
  tx.file_dialog_calls.push_back(zevo_zovi::Boxed<veda::file_dialog::Call>::make(Forever::call(&seen)));
  auto driver = std::make_unique<veda::runtime::driver::AppRefMut<TestApp>>(kit.app(), kit.runtime().hooks,
                                                                          &kit.runtime().poll, &kit.runtime().key);
  kit.core.latch_after_picks(*driver, driver->states(), tx);
  testing::internal::CaptureStderr();
  kit.core.cancel_file_dialogs(*driver);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(err, "veda: file dialog callbacks kept asking for dialogs while their window went away; dropping 1\n");
  EXPECT_FALSE(kit.core.host.file_dialog);
  EXPECT_TRUE(kit.core.latched.file_dialog_callbacks.empty());
}

}  // namespace popup_menus
