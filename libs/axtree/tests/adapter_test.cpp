#include <axtree/macos/adapter.hpp>
#include <platform/sim/assistive_tool.hpp>

#include "deadline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>


namespace {

using axtree::Action;
using axtree::ActionRequest;
using axtree::Node;
using axtree::NodeId;
using axtree::Role;
using axtree::TreeUpdate;
namespace as = platform::accessibility_serving;

Node labelled(Role role, std::string label, std::vector<NodeId> children = {}) {
  Node n;
  n.role = role;
  n.label = std::move(label);
  n.children = std::move(children);
  return n;
}

// A window at scale 2 (device pixels) holding a button and a two-run text field.
TreeUpdate window(std::string button_label) {
  TreeUpdate u;
  u.tree = axtree::TreeDescription{1, "Test", "1"};
  Node root = labelled(Role::Window, "Main", {10, 20});
  root.transform = axtree::Affine{{2, 0, 0, 2, 0, 0}};
  root.bounds = axtree::Rect{0, 0, 400, 300};
  Node button = labelled(Role::Button, std::move(button_label));
  button.bounds = axtree::Rect{10, 20, 130, 52};
  button.add(Action::Click);
  button.add(Action::Focus);
  Node field;
  field.role = Role::TextInput;
  field.children = {21, 22};
  field.add(Action::SetTextSelection);
  // "h😀" on the first run, "yo" on the second; the caret sits after the emoji.
  field.text_selection = axtree::TextSelection{{21, 2}, {21, 2}};
  Node run1;
  run1.role = Role::TextRun;
  run1.value = "h\xF0\x9F\x98\x80";
  run1.character_lengths = {1, 4};
  Node run2;
  run2.role = Role::TextRun;
  run2.value = "yo";
  run2.character_lengths = {1, 1};
  u.nodes = {{1, root}, {10, button}, {20, field}, {21, run1}, {22, run2}};
  u.focus = 10;
  return u;
}

as::TextQuestion question(as::Selector selector, as::Range range = {}) {
  as::TextQuestion q;
  q.selector = selector;
  q.range = range;
  return q;
}

struct Fixture : ::testing::Test {
  std::shared_ptr<as::InProcessView> view =
      std::make_shared<as::InProcessView>("VedaView", as::Frame{100, 200, 400, 300}, 2);
  std::mutex lock;
  std::vector<ActionRequest> requests;
  std::atomic<int> activations{0};
  std::unique_ptr<axtree::macos::SubclassingAdapter> adapter = axtree::macos::SubclassingAdapter::install(
      view,
      [this]() -> std::optional<TreeUpdate> {
        ++activations;
        return std::nullopt;
      },
      [this](ActionRequest r) {
        std::lock_guard guard(lock);
        requests.push_back(std::move(r));
      });
  platform::sim::AssistiveTool tool{view};

  void activate() {
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(tool.request_tree(), std::nullopt);
    ASSERT_TRUE(adapter->update_if_active([] { return window("Save"); }));
    ASSERT_TRUE(tool.request_tree());
  }
};

TEST_F(Fixture, UpdatesWaitForTheToolThenTheFirstOneIsTheInitialTree) {
  bool built = false;
  EXPECT_FALSE(adapter->update_if_active([&] {
    built = true;
    return window("Save");
  }));
  EXPECT_FALSE(built);
  EXPECT_EQ(tool.request_tree(), std::nullopt);
  EXPECT_EQ(tool.request_tree(), std::nullopt);  // still pending: asked once
  EXPECT_EQ(activations, 1);
  ASSERT_TRUE(adapter->update_if_active([] { return window("Save"); }));
  EXPECT_EQ(tool.request_tree(), NodeId{1});
  const auto all = tool.walk();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[1].role, "AXButton");
}

TEST_F(Fixture, FramesGoFromDevicePixelsToBottomLeftScreenPoints) {
  activate();
  const auto button = tool.find_by_label("Save");
  ASSERT_TRUE(button);
  // Window points (10, 20)-(130, 52), the root scaling by 2, the backing scale 2.
  EXPECT_EQ(button->frame, (as::Frame{110, 200 + 300 - 52, 120, 32}));
  EXPECT_EQ(tool.focused(), std::nullopt);  // the view is not key
  adapter->update_view_focus_state(true)->raise();
  EXPECT_EQ(tool.focused(), NodeId{10});
  EXPECT_EQ(tool.notifications(), (std::vector<as::Posted>{{10, as::Notification::FocusedElementChanged}}));
}

// What only other desktops' buses read: a link's target and a live region's politeness.
TEST_F(Fixture, LinksKeepTheirTargetAndLiveRegionsTheirPoliteness) {
  activate();
  TreeUpdate u;
  Node root = labelled(Role::Window, "Main", {10, 20, 30, 40});
  Node link = labelled(Role::Link, "the notes");
  link.url = "https://example.org/notes";
  Node note;
  note.role = Role::Status;
  note.live = axtree::Live::Assertive;
  Node quiet;
  quiet.role = Role::Status;
  u.nodes = {{1, root}, {30, link}, {40, note}, {41, quiet}};
  u.nodes[0].second.children.push_back(41);
  ASSERT_TRUE(adapter->update_if_active([&] { return u; }));
  struct Case {
    NodeId id;
    std::optional<std::string> url;
    std::optional<std::uint8_t> live;
  };
  const Case cases[] = {{30, "https://example.org/notes", std::nullopt}, {40, std::nullopt, 2}, {41, std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto e = view->server()->element(c.id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->url, c.url);
    EXPECT_EQ(e->live, c.live);
  }
}

TEST_F(Fixture, PressFromAnotherThreadReachesTheActionHandler) {
  activate();
  const auto button = tool.find_by_label("Save");
  ASSERT_TRUE(button);
  EXPECT_TRUE(tool.perform_from_thread(button->id, as::Act::Press));
  EXPECT_FALSE(tool.perform(button->id, as::Act::Increment));  // not offered
  EXPECT_FALSE(tool.perform(999, as::Act::Press));
  std::lock_guard guard(lock);
  EXPECT_EQ(requests, (std::vector<ActionRequest>{{Action::Click, 10, std::nullopt}}));
}

// A slider answers its range, and takes a new value as a number; a text that is no number
// (or no finite one) is refused before it reaches the handler.
TEST_F(Fixture, ARangedElementTakesItsNewValueAsANumber) {
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(tool.request_tree(), std::nullopt);
  ASSERT_TRUE(adapter->update_if_active([] {
    auto u = window("Save");
    Node slider = labelled(Role::Slider, "Gaps");
    slider.numeric_value = 4;
    slider.min_numeric_value = 0;
    slider.max_numeric_value = 32;
    slider.numeric_value_step = 1;
    slider.add(Action::SetValue);
    u.nodes[0].second.children.push_back(30);
    u.nodes.emplace_back(30, slider);
    return u;
  }));
  ASSERT_TRUE(tool.request_tree());
  const auto slider = tool.find_by_label("Gaps");
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->number, 4);
  EXPECT_EQ(slider->minimum, 0);
  EXPECT_EQ(slider->maximum, 32);
  EXPECT_EQ(slider->step, 1);
  EXPECT_FALSE(slider->editable);
  struct Case {
    const char* text;
    bool taken;
  };
  const Case cases[] = {{"6", true}, {"2.5", true}, {"6px", false}, {"", false}, {"inf", false}, {"nan", false}};
  const auto server = view->server();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(server->set_value(30, c.text), c.taken);
  }
  std::lock_guard guard(lock);
  EXPECT_EQ(requests, (std::vector<ActionRequest>{{Action::SetValue, 30, axtree::ActionData{6.0}},
                                                  {Action::SetValue, 30, axtree::ActionData{2.5}}}));
}

TEST_F(Fixture, LaterUpdatesReturnTheirNotifications) {
  activate();
  tool.notifications();
  auto u = window("Saved");
  u.nodes.erase(u.nodes.begin() + 2, u.nodes.end());  // only root and button resent
  u.nodes[0].second.children = {10};                 // the field leaves
  u.nodes[0].second.label = "Other";
  const auto events = adapter->update_if_active([&] { return u; });
  ASSERT_TRUE(events);
  events->raise();
  const auto got = tool.notifications();
  const auto has = [&](as::Posted p) { return std::find(got.begin(), got.end(), p) != got.end(); };
  EXPECT_TRUE(has({1, as::Notification::TitleChanged}));
  EXPECT_TRUE(has({20, as::Notification::ElementDestroyed}));
  EXPECT_TRUE(has({21, as::Notification::ElementDestroyed}));
  EXPECT_TRUE(has({1, as::Notification::LayoutChanged}));
  EXPECT_FALSE(tool.find_by_label("Save"));
  EXPECT_TRUE(tool.find_by_label("Saved"));
}

TEST_F(Fixture, TextRunsAnswerInUtf16Units) {
  activate();
  struct Case {
    as::TextQuestion question;
    as::TextAnswer want;
  };
  as::TextAnswer count;
  count.number = 5;  // h, two units of the emoji, y, o
  as::TextAnswer caret;
  caret.range = as::Range{3, 0};
  as::TextAnswer middle;
  middle.text = "\xF0\x9F\x98\x80y";
  const Case cases[] = {
      {question(as::Selector::NumberOfCharacters), count},
      {question(as::Selector::SelectedTextRange), caret},
      {question(as::Selector::StringForRange, {1, 3}), middle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.question.selector));
    const auto got = tool.ask(20, c.question);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->number, c.want.number);
    EXPECT_EQ(got->range, c.want.range);
    EXPECT_EQ(got->text, c.want.text);
  }
  EXPECT_FALSE(tool.ask(10, question(as::Selector::NumberOfCharacters)));  // a button has no text
  // Setting the range from the tool becomes a selection request on the runs.
  ASSERT_TRUE(tool.ask(20, question(as::Selector::SetSelectedTextRange, {3, 1})));
  std::lock_guard guard(lock);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].action, Action::SetTextSelection);
  EXPECT_EQ(std::get<axtree::TextSelection>(*requests[0].data),
            (axtree::TextSelection{{22, 0}, {22, 1}}));
}

TEST_F(Fixture, TheHookAnswersFirst) {
  activate();
  adapter->set_text_hook({[](const axtree::Tree&, NodeId id) { return id == 10; },
                          [](const axtree::Tree&, NodeId, const as::TextQuestion&) {
                            axtree::macos::HookAnswer a;
                            a.answer.number = 70000;
                            return std::optional(a);
                          }});
  EXPECT_EQ(tool.ask(10, question(as::Selector::NumberOfCharacters))->number, 70000);
  EXPECT_EQ(tool.ask(20, question(as::Selector::NumberOfCharacters))->number, 5);
  const auto button = tool.element(10);
  EXPECT_NE(std::find(button->selectors.begin(), button->selectors.end(), as::Selector::RangeForLine),
            button->selectors.end());
}

using axtree_test::Deadline;

TEST_F(Fixture, AnUpdateWithACycleLeavesATreeEveryWalkGetsThrough) {
  activate();
  auto u = window("Save");
  // The field's first run lists the field, the button lists itself and the second run.
  Node field = u.nodes[2].second;
  field.bounds = axtree::Rect{10, 60, 200, 90};
  Node run1 = u.nodes[3].second;
  run1.bounds = field.bounds;
  run1.children = {20};
  Node button = u.nodes[1].second;
  button.children = {10, 22};
  u.nodes = {{10, button}, {20, field}, {21, run1}};
  u.tree.reset();
  const Deadline deadline;
  ASSERT_TRUE(adapter->update_if_active([&] { return u; }));
  const auto all = tool.walk();
  EXPECT_EQ(all.size(), 5u);
  std::vector<as::ElementId> ids;
  for (const auto& e : all) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<as::ElementId>{1, 10, 20, 21, 22}));
  // Window point (100, 75): screen (100 + 100, 200 + 300 - 75) at scale 2 over scale 2.
  EXPECT_EQ(view->server()->hit({200, 425}), as::ElementId{21});
  EXPECT_TRUE(tool.element(21));
}

TEST_F(Fixture, SelectedRangesStayInsideTheTextWhenRunLengthsDisagree) {
  struct Case {
    const char* name;
    std::string run1;
    std::vector<std::uint8_t> lengths;
    axtree::TextSelection selection;
    as::Range range;
    std::string text;
  };
  const Case cases[] = {
      {"lengths cutting a character", "\xC3\xA9", {1, 1}, {{21, 1}, {21, 2}}, {0, 1}, "\xC3\xA9"},
      {"lengths longer than the run", "\xC3\xA9", {5}, {{21, 0}, {21, 1}}, {0, 1}, "\xC3\xA9"},
      {"more lengths than characters", "ab", {1, 1, 1, 1}, {{21, 4}, {21, 4}}, {2, 0}, ""},
      {"a position on the field itself", "ab", {1, 1}, {{20, 3}, {20, 99}}, {3, 1}, "o"},
  };
  activate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto u = window("Save");
    u.tree.reset();
    u.nodes[2].second.text_selection = c.selection;
    u.nodes[3].second.value = c.run1;
    u.nodes[3].second.character_lengths = c.lengths;
    ASSERT_TRUE(adapter->update_if_active([&] { return u; }));
    const auto count = tool.ask(20, question(as::Selector::NumberOfCharacters));
    const auto range = tool.ask(20, question(as::Selector::SelectedTextRange));
    const auto text = tool.ask(20, question(as::Selector::SelectedText));
    ASSERT_TRUE(count && range && text);
    EXPECT_EQ(range->range, c.range);
    EXPECT_LE(range->range->location + range->range->length, *count->number);
    EXPECT_EQ(text->text, c.text);
  }
}

TEST(Install, RefusedWhenTheViewClassWasAlreadyReplaced) {
  auto view = std::make_shared<as::InProcessView>("VedaView", as::Frame{}, 1);
  view->replace_class("Observer_VedaView");
  EXPECT_EQ(axtree::macos::SubclassingAdapter::install(view, {}, {}), nullptr);
  auto clean = std::make_shared<as::InProcessView>("VedaView", as::Frame{}, 1);
  auto first = axtree::macos::SubclassingAdapter::install(clean, {}, {});
  ASSERT_NE(first, nullptr);
  EXPECT_NE(clean->actual_class(), clean->reported_class());
  EXPECT_EQ(axtree::macos::SubclassingAdapter::install(clean, {}, {}), nullptr);
  first.reset();
  EXPECT_EQ(clean->actual_class(), clean->reported_class());
}

}  // namespace
