#include "fixture.hpp"

#include <veda/a11y/actions.hpp>
#include <veda/a11y/text/runs.hpp>

namespace {

using axtree::Action;
using axtree::ActionRequest;
using axtree::NodeId;
namespace actions = veda::a11y::actions;
namespace act = veda::runtime::input::action;
using namespace a11y_test;

TEST(ValueSteps, RoundClampAndRefuse) {
  struct Case {
    double requested;
    std::optional<double> step;
    std::optional<std::int32_t> want;
  };
  const Case cases[] = {
      {52, 5, 2},              // 2.4 steps
      {180, 5, 12},            // clamped to 100
      {41, 5, std::nullopt},   // 0.2 steps: nothing to do
      {-50, 5, -8},            // clamped to 0
      {47.5, 5, 2},            // 1.5 rounds away from zero
      {52, 0, std::nullopt},   // no usable step
      {52, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(actions::value_steps(c.requested, 40, 100, 0, c.step), c.want);  // bounds in either order
  }
}

struct Actions : Fixture {
  void SetUp() override {
    show([](Board&) {
      el::El slider = box(100, 20).key("slider").a11y_role("slider").focusable(true);
      slider = std::move(slider).on_step<Board>([](Board&, std::int32_t, el::Tx&) {});
      slider.cold.deref_mut().a11y.more_mut().range = el::a11y::Range{0, 100, 40, 5.0};
      el::El tree_item = button("folder", "Folder").expanded(false);
      return column({button("save", "Save"), el::text("Just text").key("label"), field("name", "Ada", false),
                     std::move(slider), std::move(tree_item)});
    });
  }
  // The tag of the one action the request queued, or none when it was refused.
  std::optional<std::uint8_t> run(ActionRequest r) {
    const auto before = kit.core.frame.actions.size();
    const bool queued = actions::a11y_action(kit.core, r);
    EXPECT_EQ(queued, kit.core.frame.actions.size() == before + 1);
    if (!queued) return std::nullopt;
    return kit.core.frame.actions.items().back().action.tag();
  }
};

TEST_F(Actions, EachKindQueuesItsActionOrIsRefused) {
  constexpr std::uint8_t PRESS = 16, A11Y = 39, LINK = 19;
  struct Case {
    const char* what;
    Action action;
    NodeId target;
    std::optional<axtree::ActionData> data;
    std::optional<std::uint8_t> want;
  };
  const Case cases[] = {
      {"press a button", Action::Click, id("save"), {}, PRESS},
      {"press a button's text run", Action::Click, id("save") + 1, {}, PRESS},
      {"press a link", Action::Click, id("label") + 32768, {}, LINK},
      {"focus a field by clicking it", Action::Click, id("name"), {}, A11Y},
      {"click plain text", Action::Click, id("label"), {}, std::nullopt},
      {"the window root", Action::Click, 1, {}, std::nullopt},
      {"the tooltip", Action::Click, 2, {}, std::nullopt},
      {"the announcement", Action::Click, 3, {}, std::nullopt},
      {"node id 0", Action::Click, 5, {}, std::nullopt},
      {"a node that left", Action::Click, 999999ull << 16, {}, std::nullopt},
      {"focus the slider", Action::Focus, id("slider"), {}, A11Y},
      {"focus plain text", Action::Focus, id("label"), {}, std::nullopt},
      {"increment", Action::Increment, id("slider"), {}, A11Y},
      {"decrement without a stepper", Action::Decrement, id("save"), {}, std::nullopt},
      {"set a number", Action::SetValue, id("slider"), axtree::ActionData{52.0}, A11Y},
      {"set a number too close", Action::SetValue, id("slider"), axtree::ActionData{41.0}, std::nullopt},
      {"set text on a slider", Action::SetValue, id("slider"), axtree::ActionData{std::string("60")}, std::nullopt},
      {"set text on a read-only field", Action::SetValue, id("name"), axtree::ActionData{std::string("Bo")},
       std::nullopt},
      {"expand a collapsed node", Action::Expand, id("folder"), {}, PRESS},
      {"collapse a collapsed node", Action::Collapse, id("folder"), {}, std::nullopt},
      {"expand without a state", Action::Expand, id("save"), {}, std::nullopt},
      {"scroll what does not scroll", Action::ScrollDown, id("save"), {}, std::nullopt},
      {"increment a link", Action::Increment, id("slider") + 32768, {}, std::nullopt},
      {"scroll into view", Action::ScrollIntoView, id("label"), {}, A11Y},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(ActionRequest{c.action, c.target, c.data}), c.want);
  }
  // The stepper's request carries the step count.
  ASSERT_TRUE(run(ActionRequest{Action::SetValue, id("slider"), axtree::ActionData{180.0}}));
  const auto& last = std::get<act::A11y>(kit.core.frame.actions.items().back().action.v);
  EXPECT_EQ(last.act.kind, 1);
  EXPECT_EQ(last.act.count, 12);
  EXPECT_EQ(last.path, kit.node("slider")->path);
}

TEST_F(Actions, AHiddenNodeIsInertAndRefusesEveryAction) {
  const std::size_t save = at("save");
  EXPECT_TRUE(veda::a11y::node::enabled(kit.core, save));
  kit.core.tree.nodes[save].hidden = 1;
  EXPECT_FALSE(veda::a11y::node::enabled(kit.core, save));
  EXPECT_FALSE(veda::a11y::node::actionable(kit.core, save));
  EXPECT_EQ(run(ActionRequest{Action::Click, id("save"), {}}), std::nullopt);
  EXPECT_EQ(run(ActionRequest{Action::Focus, id("save"), {}}), std::nullopt);
  kit.core.tree.nodes[save].hidden = 0;
  EXPECT_TRUE(run(ActionRequest{Action::Click, id("save"), {}}));
}

TEST_F(Actions, ABlockedModalScopeRefuses) {
  veda::runtime::input::focus::ModalScope scope;
  scope.mask.assign(kit.core.tree.nodes.size(), false);
  scope.mask[at("slider")] = true;
  kit.core.keyboard.modal = scope;
  EXPECT_EQ(run(ActionRequest{Action::Click, id("save"), {}}), std::nullopt);
  EXPECT_TRUE(run(ActionRequest{Action::Increment, id("slider"), {}}));
  // Outside the scope nothing is offered, and nothing reads as disabled.
  const auto r = record("save");
  EXPECT_EQ(r.actions, 0u);
  EXPECT_FALSE(r.is(axtree::Flag::Disabled));
}

}  // namespace

namespace {

// A scroll request's unit: only one item scrolls by a line; a page, or no unit, by a page.
TEST_F(Fixture, AScrollRequestsUnitChoosesALineOrAPage) {
  show([](Board&) {
    std::vector<el::El> rows;
    for (int i = 0; i < 20; ++i) rows.push_back(box(100, 30));
    el::El list = column(std::move(rows)).key("list");
    list.set_scroll(1);
    return column({std::move(list)});
  });
  struct Case {
    const char* what;
    Action action;
    std::optional<axtree::ActionData> data;
    bool page;
    std::array<std::int32_t, 2> steps;
  };
  const Case cases[] = {
      {"down by an item", Action::ScrollDown, axtree::ActionData{axtree::ScrollUnit::Item}, false, {0, 1}},
      {"down by a page", Action::ScrollDown, axtree::ActionData{axtree::ScrollUnit::Page}, true, {0, 1}},
      {"up without a unit", Action::ScrollUp, std::nullopt, true, {0, -1}},
      {"a number is no unit", Action::ScrollDown, axtree::ActionData{0.0}, true, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(actions::a11y_action(kit.core, ActionRequest{c.action, id("list"), c.data}));
    const auto& last = std::get<act::A11y>(kit.core.frame.actions.items().back().action.v);
    EXPECT_EQ(last.act.kind, 6);
    EXPECT_EQ(last.act.page, c.page);
    EXPECT_EQ(last.act.steps, c.steps);
  }
}

}  // namespace

namespace {

// A selection whose ends name text runs of the field resolves each end to the run's start plus
// the characters before it; ends on another element's runs, past the last run or mixing a run
// with the element itself are refused.
TEST_F(Fixture, ASelectionOnTextRunsSelectsTheirCharacters) {
  show([](Board&) {
    el::El f = field("note", "Hello world", false);
    f.cold.deref_mut().input->on_edit = veda::el::handlers::share<dudo_veru::TextEdit*(veda::States)>(
        [](veda::States) -> dudo_veru::TextEdit* { return nullptr; });
    return column({std::move(f), field("other", "Elsewhere", false)});
  });
  const auto runs = veda::a11y::text::runs::a11y_lines(kit.core, at("note"));
  ASSERT_TRUE(runs && !runs->lines.empty());
  const NodeId run1 = id("note") + 1;
  struct Case {
    const char* what;
    axtree::TextPosition anchor, focus;
    std::optional<std::array<std::uint64_t, 2>> want;
  };
  const Case cases[] = {
      {"inside the first run", {run1, 2}, {run1, 5}, std::array<std::uint64_t, 2>{2, 5}},
      {"backwards", {run1, 5}, {run1, 0}, std::array<std::uint64_t, 2>{5, 0}},
      {"a character index past the run", {run1, 0}, {run1, 999}, std::array<std::uint64_t, 2>{0, runs->lines[0].end}},
      {"a run and the element", {run1, 1}, {id("note"), 3}, std::nullopt},
      {"a run past the last", {run1, 0}, {id("note") + runs->lines.size() + 1, 0}, std::nullopt},
      {"another element's run", {run1, 0}, {id("other") + 1, 1}, std::nullopt},
      {"the element's line box", {run1, 0}, {id("note") + 32767, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = kit.core.frame.actions.size();
    const bool queued = actions::a11y_action(
        kit.core, ActionRequest{Action::SetTextSelection, id("note"), axtree::ActionData{axtree::TextSelection{c.anchor, c.focus}}});
    EXPECT_EQ(queued, c.want.has_value());
    EXPECT_EQ(kit.core.frame.actions.size(), before + (queued ? 1 : 0));
    if (!queued || !c.want) continue;
    const auto& last = std::get<act::A11y>(kit.core.frame.actions.items().back().action.v);
    EXPECT_EQ(last.act.kind, 4);
    EXPECT_EQ(last.act.range, *c.want);
  }
}

}  // namespace
