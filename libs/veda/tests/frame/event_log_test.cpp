#include <veda/runtime/core.hpp>
#include <veda/runtime/event_log.hpp>
#include <veda/runtime/types.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>
#include <veda/tooling/interaction.hpp>

#include <dovu_diradi/trace.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace event_log_tests {

using veda::runtime::Node;
using veda::runtime::RuntimeCore;
using veda::runtime::TreeState;
namespace event_log = veda::runtime::event_log;

TEST(EventLog, KeepsTheNewestEntriesAfterDroppingHalfWhenFull) {
  std::vector<std::string> log;
  for (int i = 1; i <= 600; ++i) event_log::push(log, std::to_string(i));
  ASSERT_EQ(log.size(), 344u);
  EXPECT_EQ(log.front(), "257");
  EXPECT_EQ(log.back(), "600");
}

struct Failing final : event_log::Displayable {
  void display(std::string&) const override { throw std::runtime_error("bad"); }
};

TEST(EventLog, TraceEventsJoinTheLogOnlyWhileTracing) {
  RuntimeCore core(true, nullptr, 400, 300, 2);
  core.trace_event_dyn(event_log::TextEvent("off"));
  EXPECT_TRUE(core.event_log.empty());
  // Off, the event is never formatted, so one that cannot be is harmless.
  core.trace_event_dyn(Failing{});

  core.frame.trace_channels.emplace();
  core.trace_event_dyn(event_log::TextEvent("clicked"));
  EXPECT_EQ(core.event_log, std::vector<std::string>{"clicked"});
  EXPECT_DEATH(core.trace_event_dyn(Failing{}), "format");
}

TEST(EventLog, AnOpenMotionTraceTakesEventsWithTracingOff) {
  RuntimeCore core(true, nullptr, 400, 300, 2);
  auto sink = std::make_unique<dovu_diradi::trace::StringSink>();
  const auto* text = sink.get();
  core.scene.set_trace(std::make_unique<dovu_diradi::trace::MotionTrace>(std::move(sink), 60.0, 2.0f, "view", "main"));
  core.trace_event_dyn(event_log::TextEvent("scrolled"));
  EXPECT_TRUE(core.event_log.empty());
  core.scene.trace()->frame({}, {}, {}, {}, 0);
  EXPECT_NE(text->text().find("\"scrolled\""), std::string::npos) << text->text();
}

// A node with an optional key under an optional parent; the path is the key chain.
struct Spec {
  std::optional<std::size_t> parent;
  const char* key;
};

TreeState tree_of(std::initializer_list<Spec> specs) {
  TreeState tree;
  for (const Spec& s : specs) {
    Node n;
    n.parent = s.parent;
    if (s.key) n.key = s.key;
    n.path = (s.parent ? tree.nodes[*s.parent].path : std::string()) + "/" + (s.key ? s.key : "#");
    tree.nodes.push_back(std::move(n));
  }
  return tree;
}

using Subtrees = std::vector<std::pair<std::string, std::uint32_t>>;

TEST(EventLog, RebuiltSubtreesNameWhereARebuildIsNotConcentratedInOneChild) {
  // 0 root(a) > 1 list(b) > ten keyed rows 2..11; row 2 has two keyless children 12, 13.
  // 14 panel(p) > 15 left(l) > 16, 17 and 18 right(r) > 19, 20.
  TreeState tree = tree_of({{std::nullopt, "a"}, {0, "b"}, {1, "r0"}, {1, "r1"}, {1, "r2"}, {1, "r3"}, {1, "r4"},
                            {1, "r5"}, {1, "r6"}, {1, "r7"}, {1, "r8"}, {1, "r9"}, {2, nullptr}, {2, nullptr},
                            {0, "p"}, {14, "l"}, {15, nullptr}, {15, nullptr}, {14, "r"}, {18, nullptr},
                            {18, nullptr}});
  struct Case {
    const char* what;
    event_log::Ranges ranges;
    Subtrees want;
  };
  const Case cases[] = {
      {"nothing rebuilt", {}, {}},
      {"one keyed leaf of ten: the leaf, not its parent", {{5, 1}}, {{"/a/b/r3", 1}}},
      {"a row with its content: the row alone", {{2, 1}, {12, 2}}, {{"/a/b/r0", 3}}},
      {"spread over two children: the parent, then each child",
       {{15, 3}, {18, 3}},
       {{"/a/p", 6}, {"/a/p/l", 3}, {"/a/p/r", 3}}},
      {"ranges past the end are cut", {{19, 100}, {400, 3}}, {{"/a/p/r", 2}}},
      {"at most three, larger first", {{5, 1}, {7, 1}, {15, 3}, {18, 2}}, {{"/a", 7}, {"/a/p", 5}, {"/a/p/l", 3}}},
      {"equal counts keep tree order", {{5, 1}, {7, 1}, {18, 2}}, {{"/a", 4}, {"/a/b", 2}, {"/a/p/r", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tree.rebuilt_subtrees(c.ranges), c.want);
  }
  EXPECT_EQ(tree.rebuilt_subtrees({{5, 1}}, [](std::string_view p) { return "n:" + std::string(p); }),
            (Subtrees{{"n:/a/b/r3", 1}}));
}

TEST(EventLog, AFinishedInteractionIsSentOnlyWhenMarkedAndAlwaysRollsOver) {
  TreeState tree = tree_of({{std::nullopt, "a"}, {0, "b"}, {1, nullptr}});
  event_log::Tracker tracker;
  event_log::RecordingExport out;

  tracker.rebuilt = {{1, 2}, {2, 1}};
  event_log::Interaction record{true, "root", "b", "click", 1.0, 9.0, 255};
  event_log::interaction_finished(tree, tracker, record, &out);
  ASSERT_EQ(out.spans.size(), 1u);
  const event_log::Span& span = out.spans[0];
  EXPECT_EQ(span.control, "b");
  EXPECT_EQ(span.nodes, 3u);
  EXPECT_EQ(span.rebuilt, 3u);  // the sum of the ranges, overlaps included
  EXPECT_EQ(span.subtrees, (Subtrees{{"/a/b", 2}}));
  EXPECT_EQ(span.outcome, 3);
  EXPECT_TRUE(tracker.rebuilt.empty());
  EXPECT_EQ(tracker.rolls, 1u);

  tracker.rebuilt = {{0, 1}};
  record.report = false;
  event_log::interaction_finished(tree, tracker, record, &out);
  EXPECT_EQ(out.spans.size(), 1u);
  EXPECT_TRUE(tracker.rebuilt.empty());
  EXPECT_EQ(tracker.rolls, 2u);
}

}  // namespace event_log_tests

namespace interaction_tests {

namespace interaction = veda::tooling::interaction;
namespace event_log = veda::runtime::event_log;
using veda::testkit::Harness;
using veda::testkit::TestApp;

// Puts the switch and the export back as every other suite expects them: undecided, none.
struct TelemetryOn : ::testing::Test {
  event_log::RecordingExport sink;
  void SetUp() override {
    interaction::install_export(&sink);
    interaction::gate::STATE = interaction::gate::ON;
  }
  void TearDown() override {
    interaction::install_export(nullptr);
    interaction::gate::STATE = 0;
  }
};

TEST(InteractionGate, DecidesOnceFromTheInstalledExport) {
  event_log::RecordingExport sink;
  struct Case {
    std::uint8_t state;
    bool installed;
    bool on;
    std::uint8_t after;
  };
  const Case cases[] = {
      {interaction::gate::OFF, true, false, interaction::gate::OFF},
      {interaction::gate::ON, false, true, interaction::gate::ON},
      {0, false, false, interaction::gate::OFF},
      {7, true, true, interaction::gate::ON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.state));
    interaction::gate::STATE = c.state;
    interaction::install_export(c.installed ? &sink : nullptr);
    EXPECT_EQ(interaction::gate::on(), c.on);
    EXPECT_EQ(interaction::gate::STATE.load(), c.after);
    // Decided: a later change of export leaves the answer alone.
    interaction::install_export(c.installed ? nullptr : &sink);
    EXPECT_EQ(interaction::gate::on(), c.on);
  }
  interaction::install_export(nullptr);
  interaction::gate::STATE = 0;
}

TEST(InteractionTracker, OpensOnInputAndClosesAtTheFrameAfterItWasBuilt) {
  event_log::Tracker tracker;
  EXPECT_FALSE(tracker.frame_begins(false, 0));  // nothing queued: nothing opens
  EXPECT_FALSE(tracker.open);
  tracker.built(3, 10, 1);  // nothing open: nothing recorded
  EXPECT_EQ(tracker.text_layouts, 0u);

  EXPECT_FALSE(tracker.frame_begins(true, 16));
  ASSERT_TRUE(tracker.open);
  EXPECT_DOUBLE_EQ(tracker.open->started_ms, 16);
  // More input before the first built frame joins the same interaction.
  EXPECT_FALSE(tracker.frame_begins(true, 20));
  EXPECT_DOUBLE_EQ(tracker.open->started_ms, 16);
  tracker.built(2, 40, 24);
  auto closed = tracker.frame_begins(false, 33);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->report);
  EXPECT_DOUBLE_EQ(closed->presented_ms, 24);
  EXPECT_EQ(closed->outcome, 255);
  EXPECT_EQ(tracker.text_layouts, 2u);
  EXPECT_EQ(tracker.nodes, 40u);
  EXPECT_FALSE(tracker.open);

  // New input after a built frame closes the old interaction and opens the next.
  EXPECT_FALSE(tracker.frame_begins(true, 50));
  tracker.built(0, 40, 51);
  ASSERT_TRUE(tracker.frame_begins(true, 60));
  ASSERT_TRUE(tracker.open);
  EXPECT_DOUBLE_EQ(tracker.open->started_ms, 60);
}

TEST_F(TelemetryOn, APressIsReportedOnceWithTheNodesItRebuilt) {
  Harness<TestApp> kit{TestApp{}, TestApp::hooks()};
  kit.step_until_idle(30);
  EXPECT_TRUE(sink.spans.empty());  // no input yet

  kit.click("button");
  kit.step();  // the press commits
  kit.step();  // the next frame closes the interaction
  kit.step();
  ASSERT_EQ(sink.spans.size(), 1u);
  const event_log::Span& span = sink.spans[0];
  EXPECT_EQ(span.nodes, kit.core.tree.nodes.size());
  // No reuse span carried nodes over, so the commit rebuilt the whole tree.
  EXPECT_EQ(span.rebuilt, kit.core.tree.nodes.size());
  EXPECT_EQ(span.outcome, 3);
  EXPECT_LE(span.started_ms, span.presented_ms);
  EXPECT_TRUE(kit.core.commit.tracker.rebuilt.empty());
  EXPECT_EQ(kit.core.commit.tracker.rolls, 1u);
}

TEST(InteractionTelemetry, OffSendsNothing) {
  event_log::RecordingExport sink;
  interaction::install_export(&sink);
  interaction::gate::STATE = interaction::gate::OFF;
  Harness<TestApp> kit{TestApp{}, TestApp::hooks()};
  kit.step_until_idle(30);
  kit.click("button");
  kit.step();
  kit.step();
  EXPECT_TRUE(sink.spans.empty());
  EXPECT_FALSE(kit.core.commit.tracker.open);
  interaction::install_export(nullptr);
  interaction::gate::STATE = 0;
}

}  // namespace interaction_tests
