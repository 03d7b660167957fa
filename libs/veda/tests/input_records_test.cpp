#include <veda/host/clipboard/client.hpp>
#include <veda/playground/controls.hpp>
#include <veda/runtime/input/capture.hpp>
#include <veda/runtime/input/focus_machine.hpp>
#include <veda/runtime/input/hit.hpp>
#include <veda/runtime/scroll/tables.hpp>
#include <veda/runtime/selection/caret.hpp>
#include <veda/tooling/shortcuts/parse.hpp>
#include <veda/tooling/args.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace rinput = veda::runtime::input;

namespace {

TEST(InputRecords, StartingValues) {
  const rinput::capture::PointerState pointer;
  EXPECT_FALSE(pointer.pointer);
  EXPECT_EQ(pointer.press.tag(), 0);
  EXPECT_EQ(pointer.help.tag(), 0);
  EXPECT_TRUE(std::isinf(pointer.touch.long_press_deadline));
  EXPECT_EQ(pointer.autoscroll.mode, rinput::autoscroll::Autoscroll::Mode::Idle);
  ASSERT_NE(pointer.drag_outcomes, nullptr);  // the host's end callback shares it from the start
  EXPECT_TRUE(pointer.drag_outcomes->empty());

  const rinput::focus_machine::KeyboardState keyboard;
  EXPECT_FALSE(keyboard.focus.focus.focused);
  EXPECT_FALSE(keyboard.focus.focus.path);
  EXPECT_FALSE(keyboard.modal);
  EXPECT_EQ(rinput::physical::Activation{}.code, 255);
  EXPECT_EQ(rinput::hover_delay::Delayed{}.phase, -1);

  const veda::playground::Controls controls;
  EXPECT_EQ(controls.sidebar_w, 200);
  EXPECT_EQ(controls.side_w, 264);
  EXPECT_FALSE(controls.save_widths);
}

TEST(InputRecords, HelpTargetsCompareSpanIndicesOnlyForSpans) {
  using T = rinput::help::HelpTarget;
  struct Case {
    const char* name;
    T a;
    T b;
    bool equal;
  };
  const Case cases[] = {
      {"element help ignores the index", {"a", T::Kind::Element, 1}, {"a", T::Kind::Element, 2}, true},
      {"spans differ by index", {"a", T::Kind::Span, 1}, {"a", T::Kind::Span, 2}, false},
      {"same span", {"a", T::Kind::Span, 3}, {"a", T::Kind::Span, 3}, true},
      {"kinds differ", {"a", T::Kind::Span, 0}, {"a", T::Kind::Element, 0}, false},
      {"paths differ", {"a", T::Kind::Element, 0}, {"b", T::Kind::Element, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

TEST(InputRecords, DeveloperOptionDefaults) {
  using veda::tooling::args::Args;
  const Args args;
  EXPECT_EQ(args.start, 0);
  EXPECT_EQ(args.fps, 60);
  EXPECT_EQ(args.every, 1u);
  EXPECT_EQ(args.cols, 10u);
  EXPECT_EQ(args.cpu_boot_threads, 6u);
  EXPECT_EQ(args.keys_theme, veda::tooling::args::KeysTheme::Auto);
  EXPECT_FALSE(args.playground);
  Args named = args;
  named.playground = std::optional<std::string>{};  // given without a story
  EXPECT_NE(named, args);
  EXPECT_TRUE(named.playground && !*named.playground);
  EXPECT_EQ((veda::shortcuts::parse::Shortcut{4, 8 | 4}), (veda::shortcuts::parse::Shortcut{4, 12}));
}

TEST(InputRecords, ScrollSelectionAndClipboardStartingValues) {
  const veda::runtime::scroll::ScrollState area;
  EXPECT_TRUE(std::isinf(area.slack.since) && area.slack.since < 0);
  EXPECT_EQ(area.mode.tag(), 0);  // resting
  EXPECT_EQ(area.watch.last.trailing, 255);  // nothing reported yet
  EXPECT_FALSE(area.watch.watcher);
  EXPECT_EQ(veda::runtime::scroll::ScrollTables{}.wheel_lock.last_notch.running, 2);

  const veda::runtime::selection::caret::TextInputState text;
  EXPECT_EQ(text.phase.tag(), 0);  // idle
  EXPECT_EQ(veda::runtime::selection::selectable::virtual_selection::SelectionEnd{}.tag(), 2);  // none

  // The client's reply channel is one channel seen from both ends; its wake does nothing
  // until the host installs the window's waker.
  const veda::clipboard::Client client;
  ASSERT_EQ(client.reply_tx, client.reply_rx);
  (*client.wake)();
  EXPECT_FALSE(client.flag->load());
}

}  // namespace
