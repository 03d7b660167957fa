#include <veda/runtime/flight.hpp>
#include <veda/runtime/motion/flights.hpp>
#include <veda/runtime/motion/reveal_phase.hpp>
#include <veda/runtime/motion/tracks.hpp>
#include <veda/runtime/paint/state.hpp>

#include <gtest/gtest.h>

#include <variant>

namespace {

using veda::runtime::motion::flights::Armed;
using veda::runtime::motion::flights::Captured;
using veda::runtime::motion::flights::Launches;
using veda::runtime::motion::tracks::MotionState;
using veda::runtime::paint::state::PaintState;

TEST(MotionState, StartsEmptyWithTheLoopClockUnprimed) {
  const MotionState m;
  EXPECT_FALSE(m.has_previous);
  EXPECT_EQ(m.lag, 0);
  EXPECT_EQ(m.offset, 0);
  EXPECT_EQ(m.reveal_wake, 0);
  EXPECT_EQ(m.early_time, 0);
  EXPECT_EQ(m.scroll_time, 0);
  EXPECT_TRUE(m.landing.empty() && m.text_flights.empty() && m.loops.empty());
  EXPECT_TRUE(m.grow_tracks.empty() && m.stacks.empty() && m.reveals.empty());
  EXPECT_TRUE(m.held.empty() && m.detached_reveals.empty() && m.matched.empty());
  EXPECT_TRUE(m.launches.list.empty());
  EXPECT_EQ(m.launches.generation, 0u);
  EXPECT_EQ(m.rewind, nullptr);
}

TEST(MotionState, CopiesOwnTheirTables) {
  MotionState a;
  a.landing.push_back({4, {1, 2, 3, 4}});
  a.reveals[4] = veda::runtime::motion::reveal_phase::Idle{12};
  MotionState b = a;
  b.landing.clear();
  std::get<veda::runtime::motion::reveal_phase::Idle>(b.reveals[4]).processed = 0;
  ASSERT_EQ(a.landing.size(), 1u);
  EXPECT_EQ(std::get<veda::runtime::motion::reveal_phase::Idle>(a.reveals.at(4)).processed, 12u);
}

TEST(RevealPhase, ANewPhaseIsIdleWithNothingSeen) {
  const veda::runtime::motion::reveal_phase::RevealPhase p;
  ASSERT_TRUE(std::holds_alternative<veda::runtime::motion::reveal_phase::Idle>(p));
  EXPECT_EQ(std::get<veda::runtime::motion::reveal_phase::Idle>(p).processed, 0u);
}

TEST(Launches, EntriesOfDifferentKindsDiffer) {
  Launches captured;
  captured.list.push_back(Captured{"", {}, 3});
  Launches armed;
  armed.list.push_back(Armed{0, 3});
  EXPECT_NE(captured, armed);
  Launches again = captured;
  EXPECT_EQ(again, captured);
}

TEST(TextFlight, StartsOpaqueAtTheSource) {
  const veda::flight::TextFlight f;
  EXPECT_EQ(f.opacity, 1.0f);
  EXPECT_EQ(f.spare, 0.0f);
  EXPECT_EQ(f.progress.sample(0), 0.0f);
}

TEST(PaintState, StartsDarkWithTreeOrderAndNoEncoding) {
  const PaintState p;
  EXPECT_TRUE(p.dark);
  EXPECT_EQ(p.encode, 0);
  EXPECT_EQ(p.frame, 0u);
  EXPECT_TRUE(p.order.empty() && p.anchor_raised.empty());
  EXPECT_TRUE(p.caches.empty() && p.placements.empty() && p.reported.empty());
  EXPECT_NE(veda::runtime::paint::cache_layer::NodeCache{}.hash, 0u);
  EXPECT_EQ(veda::runtime::paint::state::Placement{}.zoom, 1.0f);
}

}  // namespace
