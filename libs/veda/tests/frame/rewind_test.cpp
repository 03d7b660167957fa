#include <veda/runtime/motion/rewind.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/paint/state.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace rewind_tests {

using veda::rewind::tape::Sample;
using veda::runtime::Node;
using veda::runtime::motion::tracks::GuardedTape;
using veda::runtime::motion::tracks::MotionState;
using veda::runtime::paint::state::PaintState;

constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();

TEST(Rewind, NumbersRoundHalfAwayFromZeroAndSaturate) {
  struct Case {
    float value;
    double unit;
    std::int32_t want;
  };
  const Case cases[] = {
      {0.5f, 1000, 500},   {10.005f, 100, 1001}, {-10.005f, 100, -1001}, {3e7f, 100, I32_MAX},
      {-3e7f, 100, I32_MIN}, {std::nanf(""), 100, 0}, {INFINITY, 1000, I32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(veda::rewind::tape::fixed(c.value, c.unit), c.want);
  }
}

// Three nodes: keyed "a", an unkeyed one, keyed "b".
class RewindFrame : public testing::Test {
 protected:
  void SetUp() override {
    motion.rewind = std::make_shared<GuardedTape>();
    for (const char* key : {"a", "", "b"}) {
      Node n;
      if (*key) n.key = key;
      n.id = nodes.size() + 1;
      nodes.push_back(std::move(n));
    }
    paint.drawn = {{10.005f, 2, 30, 40}, {1, 1, 1, 1}, {0, 0, 5, 5}};
    paint.records.resize(3);
    paint.records[0].opacity = 0.5f;
    paint.records[2].opacity = 1;
  }
  const veda::rewind::tape::Tape& tape() const { return motion.rewind->tape; }

  MotionState motion;
  std::vector<Node> nodes;
  PaintState paint;
};

TEST_F(RewindFrame, RecordsKeyedNodesThatChanged) {
  motion.record_rewind(nodes, paint, {}, 1.5);
  ASSERT_EQ(tape().tracks().size(), 2u);
  EXPECT_EQ(tape().tracks()[0].name, "a");
  EXPECT_EQ(tape().tracks()[1].name, "b");
  EXPECT_EQ(tape().tracks()[0].frames.at(0), (std::pair<double, Sample>{1.5, {1001, 200, 3000, 4000, 500}}));

  // Next frame only "b" is flagged changed (and "a" moved without the flag saying so).
  paint.drawn[0].x = 50;
  paint.drawn[2].x = 7;
  const std::vector<std::uint8_t> changed{0, 1, 1};
  motion.record_rewind(nodes, paint, changed, 1.6);
  EXPECT_EQ(tape().tracks()[0].frames.size(), 1u);
  ASSERT_EQ(tape().tracks()[1].frames.size(), 2u);
  EXPECT_EQ(tape().tracks()[1].frames[1].first, 1.6);
  EXPECT_EQ(tape().tracks()[1].frames[1].second[0], 700);
}

TEST_F(RewindFrame, TablesOfAnotherLengthRecordOnlyTheFrameTime) {
  paint.records.pop_back();
  motion.record_rewind(nodes, paint, {}, 2.0);
  EXPECT_TRUE(tape().tracks().empty());
  EXPECT_EQ(tape().frame_time, 2.0);
}

TEST_F(RewindFrame, APausedTapeTakesNothing) {
  motion.rewind->tape.paused = true;
  motion.record_rewind(nodes, paint, {}, 3.0);
  EXPECT_TRUE(tape().tracks().empty());
  EXPECT_EQ(tape().frame_time, 0.0);
}

}  // namespace rewind_tests
