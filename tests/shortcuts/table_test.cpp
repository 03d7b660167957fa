#include <gtest/gtest.h>
#include <velloran/shortcuts.hpp>
#include "chord.hpp"

namespace {

using namespace velloran::shortcuts;

using shortcuts_tests::chord;

std::expected<Shortcuts, std::string> parse(RawShortcuts raw) { return std::move(raw).parse(); }

TEST(RawShortcuts, DefaultsAndOrder) {
  auto empty = parse({}).value();
  EXPECT_EQ(empty, Shortcuts{});
  EXPECT_TRUE(empty.defaults);
  EXPECT_EQ(empty.modifier, (Modifiers{.alt = true}));
  EXPECT_TRUE(empty.bindings.empty());

  RawShortcuts raw;
  raw.modifier = "ctrl+alt";
  raw.bindings = {{"alt+return", "fullscreen"}, {"ctrl+alt+1", "move 1 --follow"}, {"alt+h", "none"}};
  auto set = parse(raw).value();
  EXPECT_EQ(set.modifier, (Modifiers{.ctrl = true, .alt = true}));
  ASSERT_EQ(set.bindings.size(), 3u);
  // Byte order of the written chords.
  EXPECT_EQ(set.bindings[0].source, "alt+h");
  EXPECT_EQ(set.bindings[0].command, std::nullopt);
  EXPECT_EQ(set.bindings[1].source, "alt+return");
  EXPECT_EQ(set.bindings[2].source, "ctrl+alt+1");
  EXPECT_EQ(set.bindings[2].command, Command(Command::MoveFollow{WorkspaceId::parse("1").value()}));
  EXPECT_FALSE(set.scratchpad);
  EXPECT_FALSE(set.workspace_steps);

  EXPECT_EQ(set.binding(chord("option+H")).kind, BindingLookup::BoundToNone);
  auto bound = set.binding(chord("alt+enter"));
  ASSERT_EQ(bound.kind, BindingLookup::Bound);
  EXPECT_EQ(*bound.command, Command(Command::Fullscreen{}));
  EXPECT_EQ(set.binding(chord("alt+j")).kind, BindingLookup::NotBound);
}

TEST(RawShortcuts, Messages) {
  struct Case {
    std::string_view name;
    RawShortcuts raw;
    std::string error;
  };
  auto with = [](bool defaults, std::optional<std::string> modifier, std::map<std::string, std::string> bindings) {
    return RawShortcuts{defaults, std::move(modifier), std::move(bindings)};
  };
  const Case cases[] = {
      {"shifted modifier", with(true, "ctrl+shift", {}),
       "shortcuts.modifier \"ctrl+shift\" can't include shift; the built-in Move shortcuts add it"},
      {"bad modifier", with(true, "hyper", {}),
       "shortcuts.modifier \"hyper\" unknown modifier \"hyper\"; expected alt, cmd, ctrl, or shift"},
      {"bad chord", with(true, std::nullopt, {{"alt+", "layout"}}), "shortcut \"alt+\": is missing a key"},
      {"same chord", with(true, std::nullopt, {{"ctrl+return", "layout"}, {"ctrl+enter", "float"}}),
       "shortcuts \"ctrl+enter\" and \"ctrl+return\" are the same chord"},
      {"same chord before a bad command", with(true, std::nullopt, {{"alt+h", "layout"}, {"option+h", "bogus"}}),
       "shortcuts \"alt+h\" and \"option+h\" are the same chord"},
      {"bad command", with(true, std::nullopt, {{"alt+x", "switch 11"}}),
       "shortcut \"alt+x\": workspace must be 1 through 10 or A through Z, got 11"},
      {"first failure in byte order", with(true, std::nullopt, {{"cmd+", "layout"}, {"alt+q", "nope 1"}}),
       std::string("shortcut \"alt+q\": unknown command \"nope 1\"; expected ") + std::string(COMMAND_GRAMMAR)},
      {"no command without defaults", with(false, std::nullopt, {{"alt+h", "none"}}),
       "shortcuts.defaults = false needs at least one binding with a command"},
      {"nothing without defaults", with(false, std::nullopt, {}),
       "shortcuts.defaults = false needs at least one binding with a command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse(c.raw);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
  }
  EXPECT_TRUE(parse(with(false, std::nullopt, {{"alt+h", "none"}, {"alt+j", "layout"}})).has_value());
}

TEST(Shortcuts, DiffersFrom) {
  auto set = [](std::map<std::string, std::string> bindings, std::optional<std::string> modifier = std::nullopt) {
    return parse(RawShortcuts{true, std::move(modifier), std::move(bindings)}).value();
  };
  const Shortcuts base = set({{"alt+h", "layout"}, {"alt+j", "move-workspace"}});
  struct Case {
    std::string_view name;
    Shortcuts other;
    bool differs;
  };
  Shortcuts steps = base;
  steps.workspace_steps = true;
  Shortcuts no_defaults = base;
  no_defaults.defaults = false;
  const Case cases[] = {
      {"same", base, false},
      {"other spelling and target text", set({{"option+h", "layout"}, {"alt+j", "move-workspace next"}}), false},
      {"other command", set({{"alt+h", "float"}, {"alt+j", "move-workspace"}}), true},
      {"unbound instead", set({{"alt+h", "none"}, {"alt+j", "move-workspace"}}), true},
      {"extra binding", set({{"alt+h", "layout"}, {"alt+j", "move-workspace"}, {"alt+k", "pin"}}), true},
      {"base modifier", set({{"alt+h", "layout"}, {"alt+j", "move-workspace"}}, "ctrl+alt"), true},
      {"lab flag", steps, true},
      {"defaults", no_defaults, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base.differs_from(c.other), c.differs);
    EXPECT_EQ(c.other.differs_from(base), c.differs);
  }
  // Equality counts spellings even where behaviour is the same.
  EXPECT_NE(base, set({{"option+h", "layout"}, {"alt+j", "move-workspace"}}));
}

}  // namespace
