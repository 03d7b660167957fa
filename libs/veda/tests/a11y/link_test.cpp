#include "fixture.hpp"

#include <veda/a11y/link.hpp>
#include <veda/a11y/log.hpp>
#include <veda/a11y/macos.hpp>
#include <veda/el/platform/preferences.hpp>
#include <platform/appearance.hpp>
#include <platform/notifications.hpp>
#include <platform/sim/assistive_tool.hpp>

#include <atomic>
#include <cstdlib>

namespace {

using axtree::NodeId;
namespace as = platform::accessibility_serving;
namespace tree = veda::a11y::tree;
namespace log = veda::a11y::log;
using namespace a11y_test;

TEST(Log, SwitchAndLines) {
  EXPECT_FALSE(log::enabled_by(nullptr));
  EXPECT_FALSE(log::enabled_by("0"));
  EXPECT_TRUE(log::enabled_by(""));
  EXPECT_TRUE(log::enabled_by("1"));
  EXPECT_EQ(log::activation_line("Main \"A\""), "veda: a11y \"Main \\\"A\\\"\": activated\n");
  EXPECT_EQ(log::action_line("Main", axtree::Action::Click, 65536, true), "veda: a11y \"Main\": click on 65536 queued\n");
  EXPECT_EQ(log::action_line("Main", axtree::Action::SetValue, 7, false),
            "veda: a11y \"Main\": set_value on 7 refused\n");
  EXPECT_EQ(log::update_line(12, 41.6), "veda: a11y update: 12 nodes in 42 us\n");
  EXPECT_EQ(log::unavailable_line("Spy_VedaView"),
            "veda: accessibility unavailable for a window: its view is already observed (Spy_VedaView)\n");
}

struct Window : Fixture {
  std::shared_ptr<as::InProcessView> view =
      std::make_shared<as::InProcessView>("VedaView", as::Frame{0, 0, 400, 300}, 2);
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  std::optional<veda::a11y::Adapter> adapter =
      veda::a11y::Adapter::create(view, std::make_shared<const std::function<void()>>([w = wakes] { ++*w; }));
  platform::sim::AssistiveTool tool{view};

  void SetUp() override {
    show([](Board& b) {
      el::El panel = box(300, 100).key("panel");
      el::El save = button("save", b.label);
      save.set_on_press_tx<Board>([](Board& s, el::Tx&) {
        ++s.presses;
        s.label = "Saved";
      });
      panel.push_child(std::move(save));
      return column({std::move(panel), button("quit", "Quit"), field("pin", "1234", true)});
    });
  }
  // The host's turn: drain, step the frame when asked, then send the update.
  void turn() {
    if (adapter->link.receive(kit.core, "Main")) kit.step();
    if (auto u = adapter->link.update(kit.core)) adapter->macos.update(std::move(*u));
  }
};

TEST_F(Window, ToolPressesASaveButtonFromAnotherThreads) {
  ASSERT_TRUE(adapter);
  EXPECT_FALSE(adapter->link.update(kit.core));  // not activated: nothing
  EXPECT_EQ(tool.request_tree(), std::nullopt);  // none yet; the activation is queued
  EXPECT_EQ(*wakes, 1);
  EXPECT_FALSE(adapter->link.receive(kit.core, "Main"));
  ASSERT_TRUE(kit.core.a11y_tree);
  auto initial = adapter->link.update(kit.core);
  ASSERT_TRUE(initial);
  EXPECT_EQ(initial->tree, (axtree::TreeDescription{1, "Veda", "0.0.1"}));
  adapter->macos.update(std::move(*initial));
  EXPECT_EQ(tool.request_tree(), NodeId{1});
  EXPECT_EQ(tool.element(1)->label, "Main");

  const auto save = tool.find_by_label("Save");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->role, "AXButton");
  EXPECT_TRUE(tool.perform_from_thread(save->id, as::Act::Press));
  EXPECT_EQ(*wakes, 2);
  EXPECT_EQ(kit.app().presses, 0);  // nothing runs inside the platform's callback

  EXPECT_TRUE(adapter->link.receive(kit.core, "Main"));
  kit.step();  // the press handler runs in the frame step
  EXPECT_EQ(kit.app().presses, 1);
  kit.step();
  const auto next = adapter->link.update(kit.core);
  ASSERT_TRUE(next);
  std::vector<NodeId> ids;
  for (const auto& [id, n] : next->nodes) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<NodeId>{id("panel"), id("save")}));
  adapter->macos.update(std::move(*next));
  EXPECT_TRUE(tool.find_by_label("Saved"));
  EXPECT_FALSE(tool.find_by_label("Save"));
  const auto posted = tool.notifications();
  EXPECT_NE(std::find(posted.begin(), posted.end(), as::Posted{save->id, as::Notification::TitleChanged}),
            posted.end());
}

TEST_F(Window, SecureTextNeverReachesTheTool) {
  tool.request_tree();
  turn();
  const auto pin = tool.find([](const as::Element& e) { return e.subrole == "AXSecureTextField"; });
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->value, std::nullopt);
  for (const auto& e : tool.walk()) {
    EXPECT_NE(e.value.value_or(""), "1234");
    EXPECT_NE(e.label.value_or(""), "1234");
  }
}

TEST_F(Window, RequestsBetweenDrainsRunInOrderAfterTheActivation) {
  tool.request_tree();
  turn();
  // The first drain after creation threw any old tree away, then activated afresh.
  const NodeId save = id("save"), quit = id("quit");
  EXPECT_TRUE(tool.perform(save, as::Act::Press));
  EXPECT_TRUE(tool.perform(quit, as::Act::Press));
  EXPECT_EQ(kit.core.frame.actions.size(), 0u);
  EXPECT_TRUE(adapter->link.receive(kit.core, "Main"));
  ASSERT_EQ(kit.core.frame.actions.size(), 2u);
  EXPECT_EQ(*kit.core.frame.actions.items()[0].action.path(), kit.node("save")->path);
  EXPECT_EQ(*kit.core.frame.actions.items()[1].action.path(), kit.node("quit")->path);
}

// Sets or clears a variable for one case and puts back what was there.
struct Env {
  Env(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) before = old;
    set(value);
  }
  ~Env() { set(before ? before->c_str() : nullptr); }
  void set(const char* value) const {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  const char* name;
  std::optional<std::string> before;
};

TEST(DisplayOptions, ANotificationRereadsTheSettingsAndTheObserverLeavesWithTheAdapter) {
  using veda::a11y::macos::DisplayOptions;
  platform::appearance::FixedAppearance appearance;
  platform::notifications::LocalCenter center;
  veda::platform::install_appearance_services({&appearance, nullptr, &center});
  struct Restore {
    ~Restore() { veda::platform::install_appearance_services({}); }
  } restore;
  const Env contrast("VEDA_CONTRAST", nullptr), increase("VEDA_INCREASE_CONTRAST", nullptr);
  veda::testkit::Harness<Board> kit{Board{}, board_hooks(), 400, 300, 2};
  auto wakes = std::make_shared<std::atomic<int>>(0);
  {
    auto adapter = veda::a11y::Adapter::create(std::make_shared<as::InProcessView>("VedaView", as::Frame{}, 2),
                                               std::make_shared<const std::function<void()>>([w = wakes] { ++*w; }));
    ASSERT_TRUE(adapter);
    EXPECT_TRUE(adapter->macos.options().observing());
    EXPECT_EQ(center.observers(DisplayOptions::NOTIFICATION), 1u);
    auto& core = kit.core;
    core.changed = false;
    // Nothing changed: no frame asked for.
    center.post(DisplayOptions::NOTIFICATION);
    EXPECT_EQ(*wakes, 1);
    EXPECT_FALSE(adapter->link.receive(core, "Main"));
    EXPECT_FALSE(core.changed);
    // Less motion, a preset and more contrast: all three stored, one frame asked for.
    appearance.reduced_motion = true;
    appearance.contrast = true;
    contrast.set("dusk");
    center.post(DisplayOptions::NOTIFICATION);
    EXPECT_TRUE(adapter->link.receive(core, "Main"));
    EXPECT_TRUE(core.reduced_motion);
    EXPECT_TRUE(core.host.increase_contrast);
    EXPECT_TRUE(adapter->link.contrast());
    EXPECT_EQ(adapter->link.contrast(), veda::platform::preferences::contrast_preset());
    // Already dirty: a further change is stored but asks for nothing more.
    appearance.reduced_motion = false;
    center.post(DisplayOptions::NOTIFICATION);
    EXPECT_FALSE(adapter->link.receive(core, "Main"));
    EXPECT_FALSE(core.reduced_motion);
    // Without a notification the inbox holds nothing to re-read.
    appearance.reduced_motion = true;
    EXPECT_FALSE(adapter->link.receive(core, "Main"));
    EXPECT_FALSE(core.reduced_motion);
  }
  EXPECT_EQ(center.observers(DisplayOptions::NOTIFICATION), 0u);
  // A window made while no center is installed observes nothing.
  veda::platform::install_appearance_services({&appearance, nullptr, nullptr});
  auto bare = veda::a11y::Adapter::create(std::make_shared<as::InProcessView>("VedaView", as::Frame{}, 2), nullptr);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->macos.options().observing());
}

TEST(Install, AnObservedViewGetsNoAdapter) {
  auto view = std::make_shared<as::InProcessView>("VedaView", as::Frame{}, 1);
  view->replace_class("Spy_VedaView");
  EXPECT_FALSE(veda::a11y::Adapter::create(view, nullptr));
}

}  // namespace

namespace {

using namespace a11y_test;

TEST_F(Window, TheToolAsksALongFieldInUtf16AndPasswordsAreRefused) {
  // Re-show with a long field starting with an emoji: "h😀 yo", caret after the emoji.
  show([](Board&) {
    el::El f = field("note", "h\xF0\x9F\x98\x80 yo\nnext\n" + std::string(70000, 'z'), false);
    f.cold.deref_mut().input->edit->anchor = f.cold.deref_mut().input->edit->caret = 5;
    return column({std::move(f), field("pin", "1234", true)});
  });
  tool.request_tree();
  turn();
  const NodeId note = id("note");
  struct Case {
    as::Selector selector;
    std::int64_t index;
    as::Range range;
    std::optional<std::int64_t> number;
    std::optional<as::Range> want_range;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {as::Selector::NumberOfCharacters, 0, {}, 70012, {}, {}},
      {as::Selector::SelectedTextRange, 0, {}, {}, as::Range{3, 0}, {}},
      {as::Selector::StringForRange, 0, {1, 2}, {}, {}, "\xF0\x9F\x98\x80"},
      {as::Selector::RangeForIndex, 2, {}, {}, as::Range{3, 1}, {}},  // inside the pair: the character after
      {as::Selector::LineForIndex, 8, {}, 1, {}, {}},
      {as::Selector::RangeForLine, 1, {}, {}, as::Range{7, 5}, {}},
      {as::Selector::InsertionPointLineNumber, 0, {}, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.selector));
    as::TextQuestion q;
    q.selector = c.selector;
    q.index = c.index;
    q.range = c.range;
    const auto got = tool.ask(note, q);
    ASSERT_TRUE(got);
    if (c.number) {
      EXPECT_EQ(got->number, c.number);
    }
    if (c.want_range) {
      EXPECT_EQ(got->range, c.want_range);
    }
    if (c.text) {
      EXPECT_EQ(got->text, c.text);
    }
  }
  // The first character's frame comes from the drawn line, and a point inside it finds it.
  as::TextQuestion frame;
  frame.selector = as::Selector::FrameForRange;
  frame.range = {0, 1};
  const auto box = tool.ask(note, frame);
  ASSERT_TRUE(box && box->frame);
  EXPECT_GT(box->frame->width, 0);
  EXPECT_GT(box->frame->height, 0);
  as::TextQuestion hit;
  hit.selector = as::Selector::RangeForPosition;
  hit.point = {box->frame->x + box->frame->width / 2, box->frame->y + box->frame->height / 2};
  const auto found = tool.ask(note, hit);
  ASSERT_TRUE(found && found->range);
  EXPECT_EQ(*found->range, (as::Range{0, 1}));
  as::TextQuestion count;
  count.selector = as::Selector::NumberOfCharacters;
  EXPECT_FALSE(tool.ask(id("pin"), count));
}

}  // namespace
