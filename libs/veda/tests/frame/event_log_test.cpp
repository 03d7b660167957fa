#include <veda/runtime/core.hpp>
#include <veda/runtime/event_log.hpp>
#include <veda/runtime/types.hpp>
#include <veda/testkit/kit.hpp>
#include <veda/testkit/test_app.hpp>
#include <veda/runtime/interaction.hpp>
#include <veda/runtime/interaction/export.hpp>
#include <veda/runtime/interaction/tracker.hpp>

#include <dovu_diradi/trace.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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

// Every message the runtime sends, kept for the test.
struct Captured {
  std::vector<veda::tooling::interaction::exporter::Message> messages;
  veda::tooling::interaction::exporter::Capture reader = [this](veda::tooling::interaction::exporter::Message m) {
    messages.push_back(std::move(m));
  };
  Captured() { veda::tooling::interaction::exporter::capture(&reader); }
  ~Captured() { veda::tooling::interaction::exporter::capture(nullptr); }
  std::vector<veda::tooling::interaction::exporter::Slow> slows() const {
    std::vector<veda::tooling::interaction::exporter::Slow> out;
    for (const auto& m : messages)
      if (const auto* s = std::get_if<veda::tooling::interaction::exporter::Slow>(&m.v)) out.push_back(*s);
    return out;
  }
};

TEST(EventLog, AFinishedInteractionIsSentOnlyWhenMarkedAndAlwaysEmptiesTheRebuiltList) {
  namespace ti = veda::tooling::interaction;
  RuntimeCore core(true, nullptr, 400, 300, 2);
  core.tree = tree_of({{std::nullopt, "a"}, {0, "b"}, {1, nullptr}});
  Captured out;

  core.telemetry().rebuilt = {{1, 2}, {2, 1}};
  ti::Finished finished;
  finished.report = true;
  finished.cause = ti::cause::NOT_SLOW;
  finished.timed.note.action = "on_press";
  core.interaction_finished(finished);
  const auto slows = out.slows();
  ASSERT_EQ(slows.size(), 1u);
  EXPECT_EQ(slows[0].action, "on_press");
  EXPECT_EQ(slows[0].nodes, 3u);
  EXPECT_EQ(slows[0].reused, 3u);  // the sum of the ranges, overlaps included
  EXPECT_EQ(slows[0].rebuilt, (Subtrees{{"a/b", 2}}));
  EXPECT_EQ(slows[0].cause, ti::cause::QUEUED);
  EXPECT_TRUE(core.telemetry().rebuilt.empty());

  core.telemetry().rebuilt = {{0, 1}};
  finished.report = false;
  core.interaction_finished(finished);
  EXPECT_EQ(out.slows().size(), 1u);
  EXPECT_TRUE(core.telemetry().rebuilt.empty());
}

}  // namespace event_log_tests

namespace interaction_tests {

namespace interaction = veda::tooling::interaction;
namespace event_log = veda::runtime::event_log;
using veda::testkit::Harness;
using veda::testkit::TestApp;

using event_log_tests::Captured;

// Puts the switch back as every other suite expects it: undecided.
struct TelemetryOn : ::testing::Test {
  Captured sink;
  void SetUp() override { interaction::gate::STATE = interaction::gate::ON; }
  void TearDown() override { interaction::gate::STATE = 0; }
};

TEST(InteractionGate, DecidesOnceFromTheEnvironment) {
  ASSERT_EQ(std::getenv("VEDA_PERF"), nullptr);
  ASSERT_EQ(std::getenv("OTEL_EXPORTER_OTLP_ENDPOINT"), nullptr);
  struct Case {
    std::uint8_t state;
    bool on;
    std::uint8_t after;
  };
  const Case cases[] = {
      {interaction::gate::OFF, false, interaction::gate::OFF},
      {interaction::gate::ON, true, interaction::gate::ON},
      {0, false, interaction::gate::OFF},
      {7, false, interaction::gate::OFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.state));
    interaction::gate::STATE = c.state;
    EXPECT_EQ(interaction::gate::on(), c.on);
    EXPECT_EQ(interaction::gate::STATE.load(), c.after);
  }
  interaction::gate::STATE = 0;
}

TEST_F(TelemetryOn, APressThatPresentsLateIsReportedWithTheNodesItRebuilt) {
  Harness<TestApp> kit{TestApp{}, TestApp::hooks()};
  kit.step_until_idle(30);
  // No input yet, so no interaction; a loaded machine may still report a slow idle frame.
  EXPECT_TRUE(sink.slows().empty());

  kit.click("button");
  kit.step();  // the press commits and its frame is built
  // The host submits the frame; it reaches the screen 50 ms later.
  const base::Instant end = kit.core.telemetry_now();
  auto finished = kit.core.telemetry().finish_with(end, end + std::chrono::milliseconds(50), 1000.0 / 60);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->report);
  EXPECT_EQ(finished->timed.note.action, "on_press");
  kit.core.interaction_finished(std::move(*finished));
  const auto slows = sink.slows();
  ASSERT_EQ(slows.size(), 1u);
  EXPECT_EQ(slows[0].nodes, kit.core.tree.nodes.size());
  // The button (its fresh closure aside) and the caption are proved unchanged and carried over
  // whole; the commit rebuilt the rest of the tree.
  EXPECT_EQ(slows[0].reused, kit.core.tree.nodes.size() - 2);
  EXPECT_GE(slows[0].commits, 1u);
  EXPECT_EQ(slows[0].action, "on_press");
  EXPECT_LE(slows[0].first_input, slows[0].presented);
  // The press's commit timed its view, layout and apply inside the commit's own time.
  const auto& phases = slows[0].phases;
  EXPECT_GT(phases[0], 0);
  EXPECT_GT(phases[2], 0);
  EXPECT_GT(phases[5], 0);
  EXPECT_GE(phases[1], phases[0] + phases[2] + phases[5]);
  EXPECT_TRUE(kit.core.telemetry().rebuilt.empty());
  EXPECT_EQ(kit.core.telemetry().rollup.size(), 1u);

  // Nothing more happened: later frames report nothing.
  kit.step();
  kit.step();
  EXPECT_EQ(sink.slows().size(), 1u);
}

TEST_F(TelemetryOn, AQuickPressIsRolledUpButNotReported) {
  Harness<TestApp> kit{TestApp{}, TestApp::hooks()};
  kit.step_until_idle(30);
  kit.click("button");
  kit.step();
  const base::Instant end = kit.core.telemetry_now();
  // A threshold no frame reaches.
  auto finished = kit.core.telemetry().finish_with(end, end, 1e9);
  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->report);
  kit.core.interaction_finished(std::move(*finished));
  EXPECT_TRUE(sink.slows().empty());
  EXPECT_EQ(kit.core.telemetry().rollup.size(), 1u);
}

TEST(InteractionTelemetry, OffSendsNothingAndMakesNoTracker) {
  Captured sink;
  interaction::gate::STATE = interaction::gate::OFF;
  Harness<TestApp> kit{TestApp{}, TestApp::hooks()};
  kit.step_until_idle(30);
  kit.click("button");
  kit.step();
  kit.step();
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_EQ(kit.core.commit.tracker, nullptr);
  interaction::gate::STATE = 0;
}

}  // namespace interaction_tests
