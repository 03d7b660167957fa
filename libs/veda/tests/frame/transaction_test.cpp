#include <veda/el/tx.hpp>
#include <veda/runtime/core.hpp>
#include <veda/runtime/cx.hpp>
#include <veda/runtime/driver.hpp>
#include <veda/runtime/input/merge.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using veda::testkit::Harness;
using veda::testkit::TestApp;
namespace el = veda::el;
using Latched = veda::runtime::RuntimeCore::LatchedFocus;

// A settled window of the test app, titled "Notes".
class Transactions : public ::testing::Test {
 protected:
  Transactions() {
    kit.step();
    kit.core.host.title = {veda::runtime::window_requests::Title::State::Set, "Notes"};
  }
  veda::runtime::driver::AppRefMut<TestApp> driver() {
    return {kit.app(), kit.runtime().hooks, &kit.runtime().poll, &kit.runtime().key};
  }
  void focus(std::string_view key) {
    kit.core.keyboard.focus.focus = {true, false, std::nullopt, kit.node(key)->path};
  }

  Harness<TestApp> kit{TestApp{}, TestApp::hooks()};
};

TEST_F(Transactions, FinishUpdateAsksForAFrameOnlyForNewWork) {
  struct Case {
    const char* name;
    bool changed;
    bool focused;
    void (*ask)(el::Tx&);
    bool needs_frame, rebuild;
  };
  const Case cases[] = {
      {"nothing", false, false, [](el::Tx&) {}, false, false},
      {"the title already shown", false, false, [](el::Tx& tx) { tx.window_title = {"Notes", ""}; }, false, false},
      {"a new title", false, false, [](el::Tx& tx) { tx.window_title = {"Drafts", ""}; }, true, false},
      {"a changed state", true, false, [](el::Tx&) {}, true, true},
      {"a scroll request", false, false, [](el::Tx& tx) { tx.scroll_into_view("field"); }, true, false},
      {"dropping focus with nothing focused", false, false, [](el::Tx& tx) { tx.drop_focus = true; }, false, false},
      {"dropping focus", false, true, [](el::Tx& tx) { tx.drop_focus = true; }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit.core.commit.rebuild = false;
    kit.core.keyboard.focus.focus = {};
    if (c.focused) focus("field");
    auto d = driver();
    el::Tx tx = kit.core.begin_update(d);
    c.ask(tx);
    const auto [needs_frame, request] = kit.core.finish_update(d, std::move(tx), c.changed, false);
    EXPECT_EQ(needs_frame, c.needs_frame);
    EXPECT_EQ(request, 0u);
    EXPECT_EQ(kit.core.commit.rebuild, c.rebuild);
    kit.core.frame.pending = el::Tx{};
    kit.core.latched_focus = {};
  }
}

TEST_F(Transactions, WindowRequestNumberIsAnsweredOnlyWhenAskedFor) {
  auto d = driver();
  el::Tx asked = kit.core.begin_update(d);
  asked.window_request = 7;
  EXPECT_EQ(kit.core.finish_update(d, std::move(asked), false, true).second, 7u);
  EXPECT_EQ(kit.core.frame.pending.window_request, 0u);  // taken by the caller

  el::Tx kept = kit.core.begin_update(d);
  kept.window_request = 8;
  EXPECT_EQ(kit.core.finish_update(d, std::move(kept), false, false).second, 0u);
  EXPECT_EQ(kit.core.frame.pending.window_request, 8u);  // left for the frame
}

// Window requests of a transaction (caption buttons, unhandled menu keys) become the host's:
// a minimize keeps the base bit, a quit replaces a pending close, a close waits behind any
// pending action, and ending the loop alone stays with the transaction.
TEST_F(Transactions, WindowRequestsReachTheHost) {
  struct Case {
    const char* name;
    std::uint8_t request_before;
    std::optional<std::uint8_t> action_before;
    void (*ask)(el::Tx&);
    std::uint8_t request;
    std::optional<std::uint8_t> action;
    bool zoom;
    std::uint8_t leave = 255;  // the leave request the host is left with
    std::uint8_t leave_before = 255;
  };
  const Case cases[] = {
      {"nothing", 0, std::nullopt, [](el::Tx&) {}, 0, std::nullopt, false},
      {"a minimize", 0, std::nullopt, [](el::Tx& tx) { tx.minimize_request = 4; }, 1, std::nullopt, false},
      {"a minimize over the base bit", 2, std::nullopt, [](el::Tx& tx) { tx.minimize_request = 4; }, 3, std::nullopt, false},
      {"a zoom", 0, std::nullopt, [](el::Tx& tx) { tx.zoom_toggle = true; }, 0, std::nullopt, true},
      {"a close request", 0, std::nullopt, [](el::Tx& tx) { tx.close_request = 0; }, 0, 0, false, 0},
      {"a close button", 0, std::nullopt, [](el::Tx& tx) { tx.window_action = 1; }, 0, 0, false, 0},
      {"a close behind a pending quit", 0, 1, [](el::Tx& tx) { tx.close_request = 0; }, 0, 1, false, 2, 2},
      {"a quit over a pending close", 0, 0, [](el::Tx& tx) { tx.window_action = 3; }, 0, 1, false, 2, 0},
      {"ending the loop", 0, std::nullopt, [](el::Tx& tx) { tx.window_action = 2; }, 0, std::nullopt, false, 1},
      {"ending the loop over a pending close", 0, 0, [](el::Tx& tx) { tx.window_action = 2; }, 0, 0, false, 1, 0},
      {"a close behind a pending loop end", 0, std::nullopt, [](el::Tx& tx) { tx.window_action = 1; }, 0, 0, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& host = kit.core.host;
    host.window_request = c.request_before;
    host.window_action = c.action_before;
    host.leave_request = c.leave_before;
    host.zoom_toggle = false;
    auto d = driver();
    el::Tx tx = kit.core.begin_update(d);
    c.ask(tx);
    (void)kit.core.finish_update(d, std::move(tx), false, false);
    EXPECT_EQ(host.window_request, c.request);
    EXPECT_EQ(host.window_action, c.action);
    EXPECT_EQ(host.zoom_toggle, c.zoom);
    EXPECT_EQ(host.leave_request, c.leave);
    // Nothing is left for the frame step to carry out a second time.
    EXPECT_EQ(kit.core.frame.pending.window_action, 0);
    kit.core.frame.pending = {};
  }
}

TEST_F(Transactions, UpdatesReadTheCurrentTimeAndHandlersTheFrameClock) {
  kit.core.wall = &kit.clock.host;
  kit.core.started = kit.clock.host.now();
  kit.core.clock = 0;
  kit.clock.host.advance(std::chrono::milliseconds(250));
  auto d = driver();
  EXPECT_DOUBLE_EQ(kit.core.begin_update(d).now, 0.25);
  EXPECT_DOUBLE_EQ(kit.core.transaction(d).now, 0);
}

TEST_F(Transactions, DropFocusCancelsALatchedPathWhenNothingIsFocused) {
  kit.core.keyboard.focus.focus = {};
  kit.core.latched_focus = {Latched::Kind::Path, "field", 0, false};
  kit.core.commit.rebuild = false;
  el::Tx tx;
  tx.drop_focus = true;
  kit.core.latch_focus(tx);
  EXPECT_EQ(kit.core.latched_focus.kind, Latched::Kind::None);
  EXPECT_FALSE(kit.core.commit.rebuild);
  EXPECT_FALSE(tx.drop_focus);  // taken

  // A latched blur stays.
  kit.core.latched_focus = {Latched::Kind::Blur, {}, 0, false};
  tx.drop_focus = true;
  kit.core.latch_focus(tx);
  EXPECT_EQ(kit.core.latched_focus.kind, Latched::Kind::Blur);
}

TEST_F(Transactions, DropFocusWhileFocusedBlursAtTheNextCommit) {
  focus("field");
  kit.core.latched_focus = {Latched::Kind::Path, "button", 0, false};
  // The update changes no state: the request alone makes the frame commit.
  kit.handle().update_if([](TestApp&, el::Tx& tx) {
    tx.drop_focus = true;
    return false;
  });
  kit.pump();
  const std::uint64_t commits = kit.core.commit.commits;
  kit.step();
  EXPECT_EQ(kit.core.commit.commits, commits + 1);
  EXPECT_EQ(kit.focused(), std::nullopt);  // the blur replaced the latched path
  EXPECT_EQ(kit.core.latched_focus.kind, Latched::Kind::None);
}

TEST_F(Transactions, OfTwoFocusRequestsInOneStepTheLaterWins) {
  kit.core.controls_take_focus = true;  // the button takes focus as a control
  const std::pair<const char*, const char*> orders[] = {{"field", "button"}, {"button", "field"}};
  for (const auto& [first, second] : orders) {
    SCOPED_TRACE(second);
    kit.handle().update([k = std::string(first)](TestApp&, el::Tx& tx) { tx.focus(k, false); });
    kit.handle().update([k = std::string(second)](TestApp&, el::Tx& tx) { tx.focus(k, false); });
    kit.pump();
    kit.step();
    EXPECT_EQ(kit.focused(), kit.node(second)->path);
    EXPECT_EQ(kit.core.latched_focus.kind, Latched::Kind::None);  // resolved by the commit
  }
}

TEST(TxMerge, ListsAppendAndTheLaterSingleRequestWins) {
  el::Tx into, from;
  into.links.push_back({"https://a.example"});
  from.links.push_back({"https://b.example"});
  into.window_title = {"one", ""};
  from.window_title = {"two", ""};
  from.wakes.push_back({1, 0});
  veda::runtime::input::action::merge(into, from);
  ASSERT_EQ(into.links.size(), 2u);
  EXPECT_EQ(into.links[1].url, "https://b.example");
  EXPECT_EQ(into.window_title->first, "two");
  EXPECT_EQ(into.wakes.size(), 1u);
  EXPECT_TRUE(from.links.empty());
  EXPECT_FALSE(from.window_title.has_value());
}

TEST(TxMerge, OfTwoAppCommandsTheLargerWinsAndNoneNeverOverrides) {
  struct Case {
    std::uint8_t into, from, merged;
  };
  const Case cases[] = {{255, 3, 3}, {5, 3, 5}, {3, 5, 5}, {4, 255, 4}, {255, 255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.into) << " + " << int(c.from));
    el::Tx into, from;
    into.app_command = c.into;
    from.app_command = c.from;
    veda::runtime::input::action::merge(into, from);
    EXPECT_EQ(into.app_command, c.merged);
  }
}

using veda::runtime::cx::CxCore;

CxCore cx_with_reads(std::vector<std::string> names, bool sticky) {
  CxCore cx;
  cx.sticky = sticky;
  for (auto& n : names) cx.read_layout(std::move(n));
  return cx;
}

TEST(CxCore, AbsorbNeverClearsSticky) {
  struct Case {
    bool mine, other, after;
  };
  const Case cases[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mine << " absorbs " << c.other);
    CxCore cx = cx_with_reads({}, c.mine);
    cx.absorb(cx_with_reads({}, c.other));
    EXPECT_EQ(cx.sticky, c.after);
  }
}

TEST(CxCore, AbsorbTakesTheCarriedBlockAndNotesReadsInOrder) {
  CxCore cx = cx_with_reads({"a", "b"}, false);
  auto mine = std::make_shared<veda::runtime::cx::Carried>();
  cx.carried = mine;
  CxCore other = cx_with_reads({"c", "a", "d"}, false);
  other.carried = std::make_shared<veda::runtime::cx::Carried>();
  other.carried->scope = "list";
  other.request_a = true;
  cx.absorb(std::move(other));
  std::vector<std::string> names;
  for (const auto& r : cx.layout_reads) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));  // "a" is noted once
  ASSERT_NE(cx.carried, nullptr);
  EXPECT_EQ(cx.carried->scope, "list");
  EXPECT_EQ(mine.use_count(), 1);  // this context's block lost its reference
  EXPECT_TRUE(cx.request_a);
}

TEST(CxCore, CloneSharesBlocksAndCopiesReads) {
  CxCore cx = cx_with_reads({"a"}, true);
  cx.carried = std::make_shared<veda::runtime::cx::Carried>();
  const CxCore copy = cx.clone();
  EXPECT_EQ(cx.carried.use_count(), 2);
  ASSERT_EQ(copy.layout_reads.size(), 1u);
  EXPECT_EQ(copy.layout_reads[0].name, "a");
  EXPECT_TRUE(copy.sticky);
  const CxCore::ReadsBorrow reading(cx, false);
  EXPECT_EQ(cx.clone().layout_reads.size(), 1u);  // reading beside a clone is fine
}

TEST(CxCoreDeathTest, BorrowedReadsStopAbsorbAndWritingStopsClone) {
  veda::testkit::expect_stops(
      [] {
        CxCore cx;
        const CxCore::ReadsBorrow reading(cx, false);
        cx.absorb(CxCore{});
      },
      "absorbing into a context while its layout reads are borrowed");
  veda::testkit::expect_stops(
      [] {
        CxCore cx;
        const CxCore::ReadsBorrow writing(cx, true);
        (void)cx.clone();
      },
      "cloning a context while its layout reads are borrowed for writing");
}

}  // namespace
