#include <veda/runtime/motion/growth_runs.hpp>
#include <veda/runtime/scroll/tables.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace growth_runs_tests {

using namespace veda::runtime::motion::growth_runs;
using zevo_zovi::growth::GrowConfig;
using zevo_zovi::growth::GrowTrack;

constexpr GrowConfig CONFIG{1000, 0, 1000, 1, 1};

// A row at rest at `from`, then sent toward `to` on a spring of `duration`.
GrowTrack row(float from, float to, float duration = 0.3f) {
  GrowTrack t;
  t.duration = duration;
  t.limit = 100'000;
  t.position = from;
  t.target = from;
  t.retarget(to);
  return t;
}

// One 1/60 s frame of every run.
float frame(std::vector<GrowthRun>& runs, GrowTracks& tracks, std::vector<NodeId>* driven = nullptr) {
  std::vector<NodeId> ids;
  const float grown = step_growth_runs(runs, 4, CONFIG, tracks, 0, 0.3f, 0, ids);
  if (driven) *driven = ids;
  return grown;
}

TEST(GrowthRuns, ThreeInsertedRowsOpenOneAfterAnother) {
  GrowTracks tracks{{1, row(0, 40)}, {2, row(0, 40)}, {3, row(0, 40)}};
  std::vector<GrowthRun> runs;
  const std::vector<NodeId> items{1, 2, 3};
  link_growth_runs(runs, tracks, items, items, {});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].ids, items);
  EXPECT_EQ(runs[0].extents, (std::vector<float>{40, 40, 40}));
  EXPECT_EQ(runs[0].track.target, 120);

  std::vector<NodeId> driven;
  float total = 0;
  bool second_started = false, third_started = false;
  for (int f = 0; f < 600 && !runs.empty(); ++f) {
    total += frame(runs, tracks, &driven);
    const float a = tracks[1].position, b = tracks[2].position, c = tracks[3].position;
    if (b > 0) {
      EXPECT_EQ(a, 40) << "frame " << f;
    }
    if (c > 0) {
      EXPECT_EQ(b, 40) << "frame " << f;
    }
    second_started = second_started || b > 0;
    third_started = third_started || c > 0;
  }
  EXPECT_TRUE(second_started && third_started);
  EXPECT_TRUE(runs.empty()) << "the run settles and is dropped";
  EXPECT_EQ(driven, items);
  EXPECT_NEAR(total, 120, 1e-3f);
  for (NodeId id : items) EXPECT_EQ(tracks[id].position, 40);
}

TEST(GrowthRuns, GroupsNeedAdjacentListedRowsOfOneMotion) {
  struct Case {
    const char* what;
    GrowTracks tracks;
    std::vector<NodeId> entering;
    std::vector<std::vector<NodeId>> want;
  };
  const std::vector<NodeId> items{1, 2, 3, 4, 5};
  GrowTrack chasing = row(0, 40);
  chasing.kind = 2;
  GrowTrack leading_in = row(0, 40);
  leading_in.ramp = 1;
  leading_in.ramp_base = 10;
  GrowTrack holding = row(0, 40);
  holding.holding = 1;
  const Case cases[] = {
      {"a single row", {{1, row(0, 40)}}, {1}, {}},
      {"rows apart", {{1, row(0, 40)}, {3, row(0, 40)}}, {1, 3}, {}},
      {"two springs: two groups",
       {{1, row(0, 40)}, {2, row(0, 40)}, {3, row(0, 40, 0.5f)}, {4, row(0, 40, 0.5f)}},
       {1, 2, 3, 4},
       {{1, 2}, {3, 4}}},
      {"a row without a track splits",
       {{1, row(0, 40)}, {2, row(0, 40)}, {4, row(0, 40)}, {5, row(0, 40)}},
       {1, 2, 3, 4, 5},
       {{1, 2}, {4, 5}}},
      {"chasing, leading in or holding rows split",
       {{1, row(0, 40)}, {2, chasing}, {3, row(0, 40)}, {4, leading_in}, {5, holding}},
       {1, 2, 3, 4, 5},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GrowTracks tracks = c.tracks;
    std::vector<GrowthRun> runs;
    link_growth_runs(runs, tracks, items, c.entering, {});
    std::vector<std::vector<NodeId>> got;
    for (const GrowthRun& r : runs) got.push_back(r.ids);
    EXPECT_EQ(got, c.want);
  }
}

TEST(GrowthRuns, LeavingRowsAreSentToZeroAndEmptyAsOne) {
  GrowTracks tracks{{1, row(30, 30)}, {2, row(30, 30)}};
  std::vector<GrowthRun> runs;
  const std::vector<NodeId> items{1, 2};
  link_growth_runs(runs, tracks, items, {}, items);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(tracks[1].target, 0);
  EXPECT_EQ(runs[0].extents, (std::vector<float>{30, 30}));
  EXPECT_EQ(runs[0].track.position, 60);
  EXPECT_EQ(runs[0].track.target, 0);
  // The first row keeps its height until the second has emptied.
  bool emptying = false;
  for (int f = 0; f < 600 && !runs.empty(); ++f) {
    frame(runs, tracks);
    if (tracks[2].position > 0) {
      EXPECT_EQ(tracks[1].position, 30) << "frame " << f;
    }
    emptying = emptying || tracks[2].position < 30;
  }
  EXPECT_TRUE(emptying);
  EXPECT_TRUE(runs.empty());
  // Settled within the growth tolerance; the rows' own tracks take the last 1/128 pt.
  EXPECT_NEAR(tracks[1].position, 0, 1.0f / 128);
  EXPECT_EQ(tracks[2].position, 0);
}

class RunningGroup : public testing::Test {
 protected:
  void SetUp() override {
    tracks = {{1, row(0, 40)}, {2, row(0, 40)}, {3, row(0, 40)}};
    link_growth_runs(runs, tracks, items, items, {});
    // Far enough that the second row is partly open.
    while (tracks[2].position < 10) frame(runs, tracks);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_GT(tracks[2].velocity, 0);
  }
  GrowTracks tracks;
  std::vector<GrowthRun> runs;
  std::vector<NodeId> items{1, 2, 3};
};

TEST_F(RunningGroup, KeepsRunningWhileNothingChanges) {
  link_growth_runs(runs, tracks, items, {}, {});
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(RunningGroup, DissolvesWhenARowIsRetargeted) {
  const float speed = runs[0].track.velocity;
  tracks[2].retarget(60);
  link_growth_runs(runs, tracks, items, {}, {});
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(tracks[2].velocity, speed);  // the partly open row goes on at the run's speed
  EXPECT_EQ(tracks[3].velocity, 0);      // the closed one was not moving
}

TEST_F(RunningGroup, DissolvesWhenARowMovesAway) {
  const std::vector<NodeId> moved{1, 3, 9, 2};
  link_growth_runs(runs, tracks, moved, {}, {});
  EXPECT_TRUE(runs.empty());
}

TEST(GrowthRuns, FeatherIsInDevicePixelsWithinTheHalfFloatRange) {
  struct Case {
    float amount, scale;
    bool edge;
    float want;
  };
  const Case cases[] = {
      {100'000, 1, false, 65'504}, {-5, 2, false, 0}, {10, 2, false, 20},
      {10, 2, true, -20},          {NAN, 2, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << " x" << c.scale << (c.edge ? " edge" : ""));
    EXPECT_EQ(growth_feather(c.amount, c.scale, c.edge), c.want);
  }
}

}  // namespace growth_runs_tests
