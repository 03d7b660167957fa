// The rewind tape: delta records, end records, folding into the base state, frame numbers and
// compaction.
#include <veda/el/rewind/rewind.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

namespace tp = veda::rewind::tape;
using Words = std::vector<std::uint32_t>;

Words words(const tp::Tape& t) { return {t.words().begin(), t.words().end()}; }

void frame(tp::Tape& t, double time, const std::vector<std::pair<std::uint32_t, tp::Sample>>& samples) {
  t.begin(time, 100, 100);
  for (const auto& [track, s] : samples) t.record_sample(track, s);
  t.end();
}

TEST(RewindTape, UnchangedNodesCostNothingAndEndsAreMarked) {
  tp::Tape t(10, 1 << 20);
  const auto a = t.intern(11, "a");
  const auto b = t.intern(22, "b");
  EXPECT_EQ(t.intern(11, "again"), a);
  const tp::Sample s{1, 2, 3, 4, 1000};
  frame(t, 0.0, {{a, s}, {a, {9, 9, 9, 9, 9}}});  // only the first sample of a frame counts
  EXPECT_EQ(words(t), (Words{0x1F, 1, 2, 3, 4, 1000}));
  frame(t, 0.1, {{a, s}});
  EXPECT_EQ(t.marks().back(), (tp::Mark{0.1, 0}));
  frame(t, 0.2, {{b, s}});  // a is gone for a frame: its end record
  frame(t, 0.3, {{a, {1, 2, 3, 5, 1000}}, {b, {1, 2, 3, 4, 999}}});  // a back in full; b's opacity
  EXPECT_EQ(words(t), (Words{0x1F, 1, 2, 3, 4, 1000,                   //
                             32 | 0x1F, 1, 2, 3, 4, 1000, 0,           //
                             0x1F, 1, 2, 3, 5, 1000, 32 | 16, 999}));
  EXPECT_EQ(t.byte_size(), 4u * 21 + 16 * 4 + 2 + 80 * 2);
}

TEST(RewindTape, ABudgetBelowOneFrameFoldsEverythingButTheNewest) {
  tp::Tape t(10, 1);
  const auto a = t.intern(1, "a");
  frame(t, 0.0, {{a, {1, 1, 1, 1, 1}}});
  frame(t, 0.1, {{a, {2, 1, 1, 1, 1}}});
  frame(t, 0.2, {{a, {2, 3, 1, 1, 1}}});
  ASSERT_EQ(t.marks().size(), 1u);
  EXPECT_EQ(t.marks().front(), (tp::Mark{0.2, 2}));
  EXPECT_EQ(words(t), (Words{2, 3}));
  ASSERT_TRUE(t.base()[a]);
  EXPECT_EQ(*t.base()[a], (tp::Sample{2, 1, 1, 1, 1}));
}

TEST(RewindTape, TheHorizonFoldsOldFramesAndEndsClearTheBase) {
  tp::Tape t(1.0, 1 << 20);
  const auto a = t.intern(1, "a");
  frame(t, 0.0, {{a, {1, 1, 1, 1, 1}}});
  frame(t, 0.5, {});
  frame(t, 1.6, {});  // the first two are older than a second
  EXPECT_EQ(t.marks().size(), 1u);
  EXPECT_FALSE(t.base()[a]);  // a ended in the folded frame
}

TEST(RewindTape, FrameNumbersWrapPastZero) {
  tp::Tape t(10, 1 << 20);
  const auto a = t.intern(1, "a");
  t.set_frame(std::numeric_limits<std::uint32_t>::max() - 1);
  frame(t, 0.0, {{a, {1, 1, 1, 1, 1}}});
  EXPECT_EQ(t.frame(), std::numeric_limits<std::uint32_t>::max());
  frame(t, 0.1, {{a, {1, 1, 1, 1, 1}}});
  EXPECT_EQ(t.frame(), 1u);
  EXPECT_EQ(words(t).size(), 6u);  // still seen as the previous frame's: nothing new
}

TEST(RewindTape, RestingCompactsTracksNothingNames) {
  tp::Tape t(0.05, 1 << 20);
  const auto a = t.intern(1, "a");
  const auto b = t.intern(2, "bee");
  frame(t, 0.0, {{a, {1, 1, 1, 1, 1}}, {b, {2, 2, 2, 2, 2}}});
  frame(t, 0.1, {{b, {2, 2, 2, 2, 2}}});  // a ends
  frame(t, 0.2, {{b, {2, 2, 2, 2, 2}}});  // the first two frames fold; a's base is cleared
  t.rest();
  ASSERT_EQ(t.tracks(), 1u);
  EXPECT_EQ(t.names(), (std::vector<std::string>{"bee"}));
  EXPECT_EQ(t.track_of(1), std::nullopt);
  EXPECT_EQ(t.track_of(2), 0u);
  EXPECT_EQ(t.byte_size(), 4u * 0 + 16 * 1 + 3 + 80);
  // b goes on as track 0; a returns as a new track.
  frame(t, 0.3, {{0, {2, 2, 2, 2, 3}}});
  EXPECT_EQ(words(t), (Words{16, 3}));
  EXPECT_EQ(t.intern(1, "a"), 1u);
}

TEST(RewindTape, RestIsSharedThroughTheHandle) {
  veda::rewind::Rewind rewind(10, 1 << 20);
  {
    std::lock_guard lock(rewind.shared()->mutex);
    auto& t = rewind.shared()->tape;
    t.intern(1, "a");
    frame(t, 0, {});
  }
  rewind.rest();
  std::lock_guard lock(rewind.shared()->mutex);
  EXPECT_EQ(rewind.shared()->tape.tracks(), 0u);
}

}  // namespace
