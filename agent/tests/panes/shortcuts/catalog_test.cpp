// The named shortcut actions: lookup by id, by command, and the chords that run each one.
#include <velloran_agent/panes/shortcuts/catalog.hpp>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "panes/shortcuts/support.hpp"

namespace {

namespace catalog = velloran_agent::panes::shortcuts::catalog;
namespace sc = velloran::shortcuts;
using sc::Chord;
using velloran::workspace::WorkspaceId;

using shortcuts_test::chord_of;
using shortcuts_test::shortcuts_of;

std::vector<catalog::Action> all_actions() {
  std::vector<catalog::Action> out(catalog::WORKSPACE_ACTIONS.begin(), catalog::WORKSPACE_ACTIONS.end());
  out.insert(out.end(), catalog::STEP_ACTIONS.begin(), catalog::STEP_ACTIONS.end());
  out.insert(out.end(), catalog::WINDOW_ACTIONS.begin(), catalog::WINDOW_ACTIONS.end());
  return out;
}

TEST(Catalog, RecordsAreUniqueAndTheirCommandsParse) {
  const auto actions = all_actions();
  ASSERT_EQ(actions.size(), 23u);
  std::set<std::string_view> ids;
  for (const auto& a : actions) {
    SCOPED_TRACE(std::string(a.id));
    EXPECT_TRUE(ids.insert(a.id).second);
    auto cmd = sc::parse_command(a.command);
    ASSERT_TRUE(cmd.has_value());
    ASSERT_TRUE(cmd->has_value());
    // Each command names its own record first.
    EXPECT_EQ(catalog::occupant(**cmd)->id, a.id);
  }
  EXPECT_EQ(actions[22].id, "retile");
  EXPECT_EQ(actions[6].id, "focus-next");
}

TEST(Catalog, FindIsExactAndOccupantNeedsACatalogCommand) {
  EXPECT_FALSE(catalog::find("Retile"));
  EXPECT_FALSE(catalog::find("retile "));
  ASSERT_TRUE(catalog::find("retile"));
  EXPECT_EQ(catalog::find("retile")->label, "Retile");
  EXPECT_EQ(catalog::find("move-workspace")->command, "move-workspace next");
  EXPECT_FALSE(catalog::occupant(**sc::parse_command("pin")));
  EXPECT_FALSE(catalog::occupant(**sc::parse_command("switch 3")));
  EXPECT_EQ(catalog::occupant(**sc::parse_command("move-direction left"))->id, "move-left");
}

// The built-ins off need one binding to run at all.
constexpr const char* OFF = "[shortcuts]\ndefaults = false\n[shortcuts.bindings]\n\"ctrl+alt+x\" = \"pin\"\n";

TEST(Catalog, ChordsOfEachAction) {
  const std::vector<WorkspaceId> none;
  const std::vector<WorkspaceId> h{*WorkspaceId::named(U'H')};
  struct Case {
    const char* name;
    const char* config;
    const char* id;
    const std::vector<WorkspaceId>* named;
    std::vector<const char*> want;
  };
  const Case cases[] = {
      {"fresh default", "", "focus-left", &none, {"alt+h"}},
      {"tab as a key code", "", "move-workspace", &none, {"alt+shift+tab"}},
      {"space with shift", "", "float", &none, {"alt+shift+space"}},
      {"no default", "", "balance", &none, {}},
      {"another base", "[shortcuts]\nmodifier = \"ctrl+alt\"\n", "grow", &none, {"ctrl+alt+="}},
      {"defaults off", OFF, "focus-left", &none, {}},
      {"defaults off keeps bindings", "[shortcuts]\ndefaults = false\n[shortcuts.bindings]\n\"ctrl+alt+x\" = \"focus left\"\n",
       "focus-left", &none, {"ctrl+alt+x"}},
      {"named H takes alt+h", "", "focus-left", &h, {}},
      {"named H takes alt+shift+h", "", "move-left", &h, {}},
      {"named H leaves alt+j", "", "focus-down", &h, {"alt+j"}},
      {"bound to none", "[shortcuts.bindings]\n\"alt+h\" = \"none\"\n", "focus-left", &none, {}},
      {"default bound explicitly", "[shortcuts.bindings]\n\"alt+h\" = \"focus left\"\n", "focus-left", &none, {"alt+h"}},
      {"default taken by another", "[shortcuts.bindings]\n\"alt+h\" = \"float\"\n", "focus-left", &none, {}},
      {"explicit first, default after", "[shortcuts.bindings]\n\"cmd+alt+p\" = \"back-and-forth\"\n",
       "back-and-forth", &none, {"alt+cmd+p", "alt+tab"}},
  };
  const auto actions = all_actions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto action = catalog::find(c.id);
    ASSERT_TRUE(action);
    std::vector<Chord> want;
    for (const char* w : c.want) want.push_back(chord_of(w));
    EXPECT_EQ(action->chords(shortcuts_of(c.config), *c.named), want);
  }
  // With the built-ins off no action has anything but its bindings; some never have a default.
  const auto off = shortcuts_of(OFF);
  const auto fresh = shortcuts_of("");
  for (std::size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(std::string(actions[i].id));
    EXPECT_TRUE(actions[i].chords(off, none).empty());
    const bool never = (i >= 2 && i <= 5) || i == 21 || i == 22;
    EXPECT_EQ(actions[i].chords(fresh, none).empty(), never);
  }
}

}  // namespace
