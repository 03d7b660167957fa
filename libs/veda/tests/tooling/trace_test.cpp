// Frame traces: the lines a scripted run of frames writes, present times, the closing summary
// and what happens when the file cannot take more.
#include <veda/runtime/frame/present_time.hpp>
#include <veda/runtime/frame/surface_stats.hpp>
#include <veda/runtime/core.hpp>
#include <veda/tooling/trace.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace trace_tests {

namespace tr = veda::tooling::trace;
namespace pt = veda::frame::present_time;
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path temp_root() { return fs::path(testing::TempDir()) / ("veda-trace-" + std::to_string(::getpid())); }
fs::path temp(const std::string& name) { return temp_root() / name; }

class FrameTrace : public testing::Test {
 protected:
  void TearDown() override { fs::remove_all(temp_root()); }
};

tr::Entry element(std::string path, std::optional<std::string> key, tr::Box rect) {
  tr::Entry e;
  e.path = std::move(path);
  e.key = std::move(key);
  e.rect = rect;
  e.clip = rect;
  return e;
}

tr::NodeTargets targets(std::string path) { return tr::NodeTargets{std::move(path), {}, {}, {}, 0}; }

// Keyed "a" and "b" (b clipped to its top half), an unkeyed leaf, and the nodes behind them.
tr::FrameInput base() {
  tr::FrameInput in;
  in.elements.push_back(element("root/a", "a", {10, 20, 100, 50}));
  auto b = element("root/b", "b", {0, 0, 50, 50});
  b.clip = {0, 0, 50, 25};
  b.link = 0;
  in.elements.push_back(b);
  in.elements.push_back(element("root/x", std::nullopt, {1, 1, 1, 1}));
  in.nodes = {targets("root/a"), targets("root/b"), targets("root/x")};
  return in;
}

TEST_F(FrameTrace, ScriptedFramesWriteOnlyWhatChanged) {
  const auto path = temp("frames/run.jsonl");
  {
    auto trace = tr::Trace::open_clock(path.string(), "wall", 800, 600, 60, 2);
    // 1: everything is new; b's clip makes its record twelve values, a's is eight.
    auto in = base();
    in.events = {"clicked"};
    in.tracks = {{"root/a", "opacity", true}, {"cursor", "x", false}};
    trace.frame_timed(in, {std::optional(16.5), std::nullopt, 60.0, false}, 0, 1.25);
    // 2: nothing moved; b's second target x and a's scalar target retarget; the rate changes.
    in = base();
    in.nodes[1].second[0] = 5;
    in.nodes[0].scalar = 1;
    in.animating = true;
    in.reasons = 0x1 | 0x4;
    in.pressed = true;
    trace.frame_timed(in, {std::nullopt, std::nullopt, 120.0, false}, 16.66666, 2);
    // 3: a's key changes on the same path; b scrolls.
    in = base();
    in.nodes[1].second[0] = 5;
    in.nodes[0].scalar = 1;
    in.elements[0].key = "a2";
    in.elements[1].scroll = {0, 12.5};
    trace.frame_timed(in, {std::nullopt, std::nullopt, 120.0, false}, 33.3, 2);
    // 4: b's scroll returns to the top.
    in.elements[1].scroll = {0, 0};
    trace.frame_timed(in, {}, 50, 2);
    // 5: b leaves in a committed frame.
    in.elements.erase(in.elements.begin() + 1);
    in.committed = true;
    trace.frame_timed(in, {}, 66.7, 2);
    // 6: b comes back under a new id.
    in = base();
    in.elements[0].key = "a2";
    in.nodes[1].second[0] = 5;
    in.nodes[0].scalar = 1;
    trace.frame_timed(in, {}, 83.4, 2);
  }
  const std::string golden = read(fs::path(TEST_DATA_DIR) / "tooling/trace_frames.jsonl");
  EXPECT_EQ(read(path), golden);
}

TEST_F(FrameTrace, TraceAllListsUnkeyedElementsAndNoKeysMeansNoRecords) {
  const auto path = temp("all.jsonl");
  {
    auto trace = tr::Trace::open_clock(path.string(), "wall", 100, 100, 60, 1);
    auto in = base();
    for (auto& e : in.elements) e.key.reset();
    trace.frame_timed(in, {}, 0, 0);
    trace.trace_all = true;
    in.elements.resize(1);
    trace.frame_timed(in, {}, 1, 0);
  }
  std::vector<std::string> lines;
  std::istringstream s(read(path));
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  for (const char* key : {"\"m\"", "\"e\"", "\"sc\"", "\"g\"", "\"ai\"", "\"retarget\""})
    EXPECT_EQ(lines[1].find(key), std::string::npos) << key;
  EXPECT_THAT(lines[1], testing::HasSubstr("\"n\":1"));
  EXPECT_THAT(lines[2], testing::HasSubstr("\"nm\":\"root/a\""));
}

// Present times fed in by hand: drawable n arrives at the given instant, or fails.
struct Feed final : pt::Source {
  std::vector<pt::Arrival> pending;
  void take(std::vector<pt::Arrival>& out) override {
    out.insert(out.end(), pending.begin(), pending.end());
    pending.clear();
  }
};

base::Instant at_ms(double ms) { return base::Instant{static_cast<std::int64_t>(ms * 1e6)}; }

TEST_F(FrameTrace, PresentTimesCloseTheirLinesAndTheSummaryCountsThem) {
  const auto path = temp("presents.jsonl");
  auto feed = std::make_shared<Feed>();
  testing::internal::CaptureStderr();
  {
    auto trace = tr::Trace::open_clock(path.string(), "wall", 100, 100, 60, 1);
    auto stats = std::make_shared<veda::frame::surface_stats::SharedStats>();
    stats->stats.label = "main";
    stats->stats.totals[veda::frame::surface_stats::PRESENTS] = 4;
    stats->stats.totals[veda::frame::surface_stats::TIMEOUT] = 1;
    stats->stats.totals[veda::frame::surface_stats::OUTDATED] = 2;
    trace.record_surface(stats, [] { return std::string("12 nodes"); });
    trace.record_presents(feed, base::Instant{0});
    trace.frame_timed({}, {std::optional(90.0), 1, std::nullopt, true}, 0, 0);
    feed->pending.push_back({1, at_ms(100)});
    trace.frame_timed({}, {std::optional(110.0), 2, std::nullopt, true}, 16, 0);
    feed->pending.push_back({2, at_ms(116.7)});
    trace.frame_timed({}, {std::nullopt, 3, std::nullopt, true}, 32, 0);
    feed->pending.push_back({3, std::nullopt});
    trace.frame_timed({}, {std::nullopt, 4, std::nullopt, true}, 48, 0);
    feed->pending.push_back({4, at_ms(150)});
    trace.settle_presents(std::chrono::milliseconds(1));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string text = read(path);
  EXPECT_THAT(text, testing::HasSubstr("\"target_ms\":90,\"present_ms\":100}\n"));
  EXPECT_THAT(text, testing::HasSubstr(",\"present_ms\":116.7,\"present_dt_ms\":16.7}\n"));
  EXPECT_THAT(text, testing::HasSubstr(",\"present_ms\":null}\n"));
  EXPECT_THAT(text, testing::HasSubstr(",\"present_ms\":150}\n"));
  EXPECT_EQ(err,
            "veda: frames main: 0 redraws/s (0 unpaced), 0 presents/s, 0 failed acquires/s (occluded 0, timeout 0, "
            "outdated 0), 0 skipped/s, 0 loop turns/s (0 wakes); totals 4 presents, 3 failed, 0 skipped; pacing: idle\n"
            "veda: app 12 nodes\n"
            "present: 4 frames, 3 presented, 1 skipped at 60 Hz; interval p50 16.70 p95 16.70 max 16.70 ms; 0 bunched "
            "(<2 ms), 0 missed (>25.00 ms); lag p50 6.70 p95 10.00 max 10.00 ms\n");
}

TEST_F(FrameTrace, SummaryNeedsALineWithAPresent) {
  EXPECT_EQ(tr::summary_of("{\"type\":\"header\",\"hz\":60.0}\n"), std::nullopt);
  EXPECT_EQ(tr::summary_of("{\"hz\":60.0}\n{\"t\":0.0}\n"), std::nullopt);
  // A line that does not parse or has no "t" is passed over; a later rate wins.
  EXPECT_EQ(tr::summary_of("{\"hz\":60.0}\nnot json\n{\"x\":1}\n"
                           "{\"t\":0.0,\"hz\":120,\"present_ms\":1}\n"
                           "{\"t\":1.0,\"present_ms\":2,\"present_dt_ms\":1}\n"
                           "{\"t\":2.0,\"present_ms\":20,\"present_dt_ms\":18}\n"),
            "present: 3 frames, 3 presented, 0 skipped at 120 Hz; interval p50 1.00 p95 18.00 max 18.00 ms; 1 "
            "bunched (<2 ms), 1 missed (>12.50 ms); lag none");
}

TEST_F(FrameTrace, AFailedWriteIsReportedOnceAndWritingStops) {
  testing::internal::CaptureStderr();
  {
    auto trace = tr::Trace::open_clock("/dev/full", "wall", 100, 100, 60, 1);
    auto in = base();
    // More than one buffer's worth: the failure shows before the trace closes.
    for (int i = 0; i < 400; ++i) {
      in.events = {std::string(64, 'e')};
      trace.frame_timed(in, {}, i, 0);
    }
    EXPECT_TRUE(trace.failed());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "veda: /dev/full: No space left on device\n");
}

TEST_F(FrameTrace, AFileThatCannotOpenEndsTheRun) {
  EXPECT_EXIT((void)tr::Trace::open_clock("/proc/version/inside.jsonl", "wall", 1, 1, 60, 1),
              testing::ExitedWithCode(2), "/proc/version/inside.jsonl: Not a directory");
}

TEST_F(FrameTrace, ARuntimeFrameTakesItsEventLog) {
  const auto path = temp("core.jsonl");
  veda::runtime::RuntimeCore core(true, nullptr, 400, 300, 2);
  {
    auto trace = tr::Trace::open_clock(path.string(), "wall", 400, 300, 60, 2);
    trace.frame_timed_core(core, {}, 0, 0);
    ASSERT_TRUE(core.frame.trace_channels.has_value());
    core.event_log.push_back("clicked");
    trace.frame_timed_core(core, {}, 16, 0);
    EXPECT_TRUE(core.event_log.empty());
  }
  EXPECT_THAT(read(path), testing::HasSubstr("\"ev\":[\"clicked\"]"));
}

}  // namespace trace_tests
