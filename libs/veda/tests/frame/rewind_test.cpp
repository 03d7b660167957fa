#include <veda/runtime/motion/rewind.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/paint/state.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <array>
#include <memory>
#include <string>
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

TEST_F(RewindFrame, RecordsKeyedNodesMarkedForRecording) {
  motion.record_rewind(nodes, paint, {}, 1.5, 800, 600);
  ASSERT_EQ(tape().tracks(), 2u);
  EXPECT_EQ(tape().names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tape().window(), (std::array<float, 2>{800, 600}));
  // Full records: "a" as track 0, "b" as track 1.
  EXPECT_EQ(std::vector<std::uint32_t>(tape().words().begin(), tape().words().end()),
            (std::vector<std::uint32_t>{0x1F, 1001, 200, 3000, 4000, 500, 32 | 0x1F, 0, 0, 500, 500, 1000}));

  // Next frame only "b" is marked: "a" ends, "b" writes its changed x.
  paint.drawn[2].x = 7;
  const std::vector<std::uint8_t> recorded{0, 1, 1};
  motion.record_rewind(nodes, paint, recorded, 1.6, 800, 600);
  ASSERT_EQ(tape().marks().size(), 2u);
  EXPECT_EQ(tape().marks()[1], (veda::rewind::tape::Mark{1.6, 3}));
  const std::vector<std::uint32_t> frame2(tape().words().end() - 3, tape().words().end());
  EXPECT_EQ(frame2, (std::vector<std::uint32_t>{32 | 1, 700, 0}));
}

TEST_F(RewindFrame, TablesOfAnotherLengthRecordAnEmptyFrame) {
  paint.records.pop_back();
  motion.record_rewind(nodes, paint, {}, 2.0, 10, 10);
  EXPECT_EQ(tape().tracks(), 0u);
  ASSERT_EQ(tape().marks().size(), 1u);
  EXPECT_EQ(tape().marks()[0], (veda::rewind::tape::Mark{2.0, 0}));
}

TEST_F(RewindFrame, AFrozenTapeTakesNothing) {
  motion.rewind->tape.frozen = true;
  motion.record_rewind(nodes, paint, {}, 3.0, 10, 10);
  EXPECT_EQ(tape().tracks(), 0u);
  EXPECT_TRUE(tape().marks().empty());
  EXPECT_EQ(tape().frame(), 0u);
}

}  // namespace rewind_tests
